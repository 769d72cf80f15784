#pragma once

#include "engine/base/Data.h"
#include "engine/base/Value.h"

#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace calyx {

// The engine's file-access singleton. Relative resource names are turned into
// full paths by walking the search paths (outer) crossed with the resolution
// directories (inner), with an optional filename lookup dictionary in front
// and a cache of full paths behind. Also reads whole files and zip entries
// and offers small file-system operations.
//
// Failures are answered, not raised: a lookup that finds nothing answers the
// name unchanged, readers answer empty results, tests answer false. Nothing
// is logged except by removeDirectory, by the property-list readers of the
// platform form when a file's content is malformed, and by the readers when
// a name holds something that is not a regular file (a folder, a named pipe,
// a device, a socket): that is never opened or waited on, and said once per
// path.
//
// Main thread only, except getDataFromFile of an absolute path (the texture
// loader thread), which touches neither the cache nor the lists.
class FileUtils {
public:
    // The shared instance, a FileUtilsApple created and initialised on the
    // first call; null when initialisation failed (the next call retries).
    static FileUtils* getInstance();
    // Deletes the shared instance; the next getInstance makes a fresh one.
    static void destroyInstance();

    virtual ~FileUtils();

    // Adds a search path (a relative one is placed under the default resource
    // root, a '/' is appended when missing) at the front or at the end.
    // Duplicates are kept and the full-path cache is left as it is, so names
    // resolved earlier keep their answers until the cache is purged. Takes
    // the same short time at the front as at the end, however long the list.
    void addSearchPath(const std::string& path, bool front = false);

    // The file-data cache is never switched on in this engine; answers 0.
    int reloadFileDataCache();

    // Clears the full-path cache (not the lookup dictionary, not the lists).
    virtual void purgeCachedEntries();

    // The whole file as text, up to its first 0 byte; empty when missing,
    // unreadable or empty.
    virtual std::string getStringFromFile(const std::string& filename);
    // As getStringFromFile, for a file of at most maxBytes bytes: a larger
    // one is not read at all (empty text, *tooLarge set when given; it is
    // false otherwise).
    std::string getStringFromFileAtMost(const std::string& filename, long maxBytes, bool* tooLarge = nullptr);
    // The whole file as bytes; an empty Data when missing, unreadable or empty.
    virtual Data getDataFromFile(const std::string& filename);
    // The whole file opened with the given fopen mode, in a malloc'd buffer
    // the caller frees. Null with *size 0 when it cannot be opened or read.
    // size may be null.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // One entry of a zip archive (the archive path is used as given, the entry
    // name matched exactly and case-sensitively), in a malloc'd buffer the
    // caller frees. Null with *size 0 on any failure, including an entry whose
    // bytes fall short of its declared size or fail their checksum.
    virtual unsigned char* getFileDataFromZip(
        const std::string& zipFilePath, const std::string& filename, ssize_t* size);

    // The full path of a resource name: "" for "", an absolute name as is,
    // otherwise the first hit of the search, or the name unchanged when none.
    virtual std::string fullPathForFilename(const std::string& filename) const;

    // Reads a lookup dictionary file ("metadata" with "version" 1 and
    // "filenames"); any other content changes nothing.
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    // Replaces the lookup dictionary and clears the full-path cache.
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    // The folder of relativeFile (up to its last '/') followed by the looked-up
    // name; no search, no existence test.
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    // Replaces the resolution directories ('/' appended where missing; the
    // empty directory appended when absent) and clears the full-path cache.
    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    // Adds one resolution directory; the full-path cache is left as it is.
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;

    // Replaces the search paths (relative ones under the default resource
    // root, '/' appended where missing, the default root appended when
    // absent) and clears the full-path cache.
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual const std::vector<std::string>& getSearchPaths() const;

    // The folder the game may write to, ending in '/'.
    virtual std::string getWritablePath() const = 0;
    // The names looked up so far, each with the full path it resolved to.
    const std::unordered_map<std::string, std::string>& getFullPathCache() const { return _fullPathCache; }

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    // Property lists; the base forms answer empty results and false.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual bool writeToFile(ValueMap& dict, const std::string& fullPath);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    // An absolute name is tested as is; a relative one is resolved along the
    // search paths first.
    virtual bool isFileExist(const std::string& filename) const;
    // True when the first character is '/'.
    virtual bool isAbsolutePath(const std::string& path) const;
    // An absolute path is tested as is; a relative one along the search paths
    // (search path + directory + resolution directory), the hit being cached.
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    // Creates the folder and any missing parents; true when the folder exists
    // at the end.
    virtual bool createDirectory(const std::string& path);
    // Removes a folder and everything in it. The path must end with '/'.
    // Symbolic links are removed as links, never followed. Logs the first
    // entry it fails to remove and stops there.
    virtual bool removeDirectory(const std::string& path);
    // remove() of the path exactly as given.
    virtual bool removeFile(const std::string& path);
    // rename() of path + oldname to path + newname (plain concatenation).
    virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
    // Size in bytes; 0 when a relative name is not found, -1 when stat fails.
    virtual long getFileSize(const std::string& filepath);

protected:
    FileUtils();

    // Puts the default resource root in the search paths and the empty
    // directory in the resolution order; answers true.
    virtual bool init();
    // The lookup dictionary's replacement for the name, or the name itself.
    virtual std::string getNewFilename(const std::string& filename) const;
    // Existence of one resolved path.
    virtual bool isFileExistInternal(const std::string& filename) const = 0;
    // stat succeeds and says directory.
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    // One candidate: searchPath + (folder part of filename) + resolutionDirectory,
    // joined with the file part; empty when it does not exist.
    virtual std::string getPathForFilename(
        const std::string& filename, const std::string& resolutionDirectory, const std::string& searchPath) const;
    // directory, a '/' when needed, filename; empty when it does not exist.
    virtual std::string getFullPathForDirectoryAndFilename(
        const std::string& directory, const std::string& filename) const;
    // An absolute name as given; otherwise the search's hit, or empty.
    virtual std::string fullPathOrEmpty(const std::string& filename) const;

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    // The search paths, less those added at the front since the list was
    // last read (below). Read it through searchPaths().
    mutable std::vector<std::string> _searchPathArray;
    // Paths added at the front and not yet moved into _searchPathArray, the
    // latest last: one at a time, each would move the whole list along.
    mutable std::vector<std::string> _searchPathsAddedInFront;
    // Empty here: the empty search path stands for the bundle root.
    std::string _defaultResRootPath;
    // Keyed by the name exactly as asked. Entries are only inserted, never
    // replaced; mutable because the const directory test fills it.
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    // Present for callers of the cache API; never filled in this engine.
    std::unordered_map<std::string, Data> _fileDataCache;

    // The whole list of search paths, in search order.
    const std::vector<std::string>& searchPaths() const;

private:
    // Shared by getStringFromFile and getDataFromFile. A file of more than
    // maxBytes (when not negative) is not read: an empty Data, *tooLarge set.
    Data readFileData(const std::string& filename, bool asText, long maxBytes = -1, bool* tooLarge = nullptr);
};

} // namespace calyx
