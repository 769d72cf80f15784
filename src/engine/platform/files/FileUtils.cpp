/*
 * Resolves resource names to absolute paths and reads files and zip entries into buffers for the
 * engine. One shared instance, made by getInstance, keeps the search paths, the resolution folders
 * and a filename lookup dictionary. fullPathForFilename tries each search path with each
 * resolution folder in turn and caches a hit under the name asked for. The readers go through
 * openRegularFile, which refuses anything but a regular file, and hand back malloc'd buffers sized
 * from the file or the zip entry's header. setSearchPaths, setSearchResolutionsOrder and
 * setFilenameLookupDictionary clear the path cache; adding one search path or one resolution does
 * not.
 */
#include "engine/platform/files/FileUtils.h"

#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/platform/files/FileUtilsApple.h"
#include "engine/platform/files/RegularFile.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <iterator>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace calyx {

namespace {

// Made by getInstance and deleted by destroyInstance; null between the two, or after a failed
// init.
FileUtils* s_sharedFileUtils = nullptr;
// A static, so every FileUtils instance reads and sets the same flag.
bool s_popupNotify = true;
// Nothing in the engine turns the file-data cache on; kept for reloadFileDataCache.
bool s_fileDataCacheEnabled = false;

// An empty string stays empty, so an empty resolution means no subfolder at all; "hd" becomes
// "hd/" and "hd/" is left as it is.
std::string withTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

// Opens a regular file for reading and answers its size; null for anything
// else, so that a folder (whose seek end is meaningless) never sizes a buffer
// and a named pipe or a device is never waited on or read (see
// RegularFile.h). Such a thing is said once per path.
FILE* openRegularFile(const std::string& path, const char* mode, long* size)
{
    int fd = -1;
    struct stat info;
    std::string why;
    const platform::FileCheck check = platform::openRegularFile(path, -1, &fd, &info, &why);
    // Only a non-regular file is logged here; a missing file fails quietly. The set keeps each
    // path so that a path polled every frame is logged once, not every time.
    if (check == platform::FileCheck::NotRegular) {
        static std::mutex mutex;
        static std::unordered_set<std::string> reported;
        std::lock_guard<std::mutex> lock(mutex);
        if (reported.insert(path).second)
            logMessage("FileUtils: %s %s; not read", path.c_str(), why.c_str());
    }
    if (check != platform::FileCheck::Opened)
        return nullptr;
    // The FILE takes over the descriptor only when fdopen succeeds, so on failure it is closed
    // here.
    FILE* file = fdopen(fd, mode);
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    *size = static_cast<long>(info.st_size);
    return file;
}

// Called by nftw for each entry. With FTW_DEPTH the children come before their folder, so by the
// time std::remove reaches a folder it is empty. Answering -1 stops the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    if (std::remove(path) != 0) {
        logMessage("Fail to remove:%s ", path);
        return -1;
    }
    return 0;
}

} // namespace

FileUtils* FileUtils::getInstance()
{
    if (!s_sharedFileUtils) {
        // Built with nothrow new, so a failed allocation or a failed init gives null and the next
        // call tries again.
        s_sharedFileUtils = new (std::nothrow) FileUtilsApple();
        if (s_sharedFileUtils && !s_sharedFileUtils->init()) {
            delete s_sharedFileUtils;
            s_sharedFileUtils = nullptr;
        }
    }
    return s_sharedFileUtils;
}

void FileUtils::destroyInstance()
{
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

bool FileUtils::init()
{
    // The default root is always a search path, and the empty resolution makes each name be tried
    // directly in its folder.
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.push_back("");
    return true;
}

void FileUtils::addSearchPath(const std::string& searchpath, bool front)
{
    // A relative path is taken under the default root; the trailing slash lets names be appended
    // directly.
    std::string path = isAbsolutePath(searchpath) ? searchpath : _defaultResRootPath + searchpath;
    path = withTrailingSlash(std::move(path));
    if (front)
        _searchPathsAddedInFront.push_back(std::move(path));
    else
        _searchPathArray.push_back(std::move(path));
}

const std::vector<std::string>& FileUtils::searchPaths() const
{
    if (_searchPathsAddedInFront.empty())
        return _searchPathArray;
    // One pass for all the paths added in front since the last read.
    std::vector<std::string> paths;
    paths.reserve(_searchPathsAddedInFront.size() + _searchPathArray.size());
    // The front list is reversed, so the path added in front last comes first: adding A then B in
    // front gives B, A, then the earlier paths.
    std::move(_searchPathsAddedInFront.rbegin(), _searchPathsAddedInFront.rend(), std::back_inserter(paths));
    std::move(_searchPathArray.begin(), _searchPathArray.end(), std::back_inserter(paths));
    // Declared const but rewrites the arrays, so they must be mutable; the merge happens lazily on
    // the next read.
    _searchPathArray.swap(paths);
    _searchPathsAddedInFront.clear();
    return _searchPathArray;
}

int FileUtils::reloadFileDataCache()
{
    if (s_fileDataCacheEnabled) {
        // Unreachable in this engine: no caller ever enables the cache.
        _fileDataCache.clear();
    }
    return 0;
}

void FileUtils::purgeCachedEntries()
{
    _fullPathCache.clear();
}

Data FileUtils::readFileData(const std::string& filename, bool asText, long maxBytes, bool* tooLarge)
{
    if (filename.empty())
        return Data();
    // A name the search did not find comes back relative; it must not be
    // read from whatever folder the process happens to run in.
    const std::string fullPath = fullPathForFilename(filename);
    if (!isAbsolutePath(fullPath))
        return Data();
    long size = 0;
    FILE* file = openRegularFile(fullPath, asText ? "rt" : "rb", &size);
    if (!file)
        return Data();
    // The size of the file as opened: one that grows meanwhile is not read
    // past it either.
    if (maxBytes >= 0 && size > maxBytes) {
        std::fclose(file);
        if (tooLarge)
            *tooLarge = true;
        return Data();
    }

    // Text mode adds one byte for a terminator: a 10-byte file gets an 11-byte buffer and
    // buffer[10] = 0.
    const size_t capacity = static_cast<size_t>(size) + (asText ? 1 : 0);
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity > 0 ? capacity : 1));
    if (!buffer) {
        std::fclose(file);
        return Data();
    }
    // fread may return fewer bytes than the size; readSize, not size, decides where the terminator
    // goes and how much Data holds.
    const size_t readSize = size > 0 ? std::fread(buffer, 1, static_cast<size_t>(size), file) : 0;
    std::fclose(file);
    if (asText)
        buffer[readSize] = 0;

    Data data;
    // An empty file and a failed read both give null Data, the same as a missing file.
    if (readSize == 0) {
        std::free(buffer);
        return data;
    }
    data.takeBuffer(buffer, static_cast<ssize_t>(readSize));
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    Data data = readFileData(filename, true);
    if (data.isNull())
        return std::string();
    // The buffer carries a terminator after the bytes read.
    return std::string(reinterpret_cast<const char*>(data.getBytes()));
}

std::string FileUtils::getStringFromFileAtMost(const std::string& filename, long maxBytes, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    // A negative limit becomes 0, so any non-empty file counts as too large; an empty one gives an
    // empty string.
    Data data = readFileData(filename, true, maxBytes < 0 ? 0 : maxBytes, tooLarge);
    if (data.isNull())
        return std::string();
    return std::string(reinterpret_cast<const char*>(data.getBytes()));
}

Data FileUtils::getDataFromFile(const std::string& filename)
{
    return readFileData(filename, false);
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size)
{
    if (size)
        *size = 0;
    if (filename.empty() || !mode)
        return nullptr;
    const std::string fullPath = fullPathForFilename(filename);
    if (!isAbsolutePath(fullPath))
        return nullptr;
    long fileSize = 0;
    FILE* file = openRegularFile(fullPath, mode, &fileSize);
    if (!file)
        return nullptr;
    // The caller frees the buffer with free. An empty file still gives a non-null one-byte buffer
    // with *size 0, and no terminator is added even in text mode.
    auto* buffer = static_cast<unsigned char*>(std::malloc(fileSize > 0 ? static_cast<size_t>(fileSize) : 1));
    if (!buffer) {
        std::fclose(file);
        return nullptr;
    }
    const size_t readSize = fileSize > 0 ? std::fread(buffer, 1, static_cast<size_t>(fileSize), file) : 0;
    std::fclose(file);
    if (size)
        *size = static_cast<ssize_t>(readSize);
    return buffer;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename, ssize_t* size)
{
    if (size)
        *size = 0;
    if (zipFilePath.empty())
        return nullptr;
    unzFile zip = unzOpen(zipFilePath.c_str());
    if (!zip)
        return nullptr;

    unsigned char* buffer = nullptr;
    ssize_t entrySize = 0;
    do {
        // The final 1 asks minizip for a case-sensitive match of the entry name.
        if (unzLocateFile(zip, filename.c_str(), 1) != UNZ_OK)
            break;
        char entryName[260];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, entryName, sizeof(entryName), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // The read call takes an unsigned int and answers an int. The sizes
        // are the entry header's claims, checked before the declared size is
        // allocated: the data must fit in the archive and cannot inflate past
        // deflate's ratio.
        std::error_code error;
        const uintmax_t archiveBytes = std::filesystem::file_size(zipFilePath, error);
        // The header's sizes are compared against the archive's real size and the inflation limit
        // before anything is allocated, so a forged header cannot size a huge buffer.
        if (info.uncompressed_size > static_cast<uLong>(INT_MAX) || error || info.compressed_size > archiveBytes
            || info.uncompressed_size > maxInflatedLength(info.compressed_size)) {
            logMessage("FileUtils: entry \"%s\" of %s declares %lu bytes from %lu stored; not read", filename.c_str(),
                zipFilePath.c_str(), static_cast<unsigned long>(info.uncompressed_size),
                static_cast<unsigned long>(info.compressed_size));
            break;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        const auto declared = static_cast<unsigned>(info.uncompressed_size);
        buffer = static_cast<unsigned char*>(std::malloc(declared > 0 ? declared : 1));
        unsigned filled = 0;
        // One read may return only part of the entry, so reading goes on until the declared size
        // is filled, or a read gives 0 (end) or a negative value (error).
        while (buffer && filled < declared) {
            const int got = unzReadCurrentFile(zip, buffer + filled, declared - filled);
            if (got <= 0)
                break;
            filled += static_cast<unsigned>(got);
        }
        // A truncated or corrupt entry must not pass its declared size off as
        // data: the bytes must all arrive and match the entry's checksum,
        // which minizip verifies when the fully read entry is closed.
        const int closeResult = unzCloseCurrentFile(zip);
        if (!buffer || filled != declared || closeResult != UNZ_OK) {
            std::free(buffer);
            buffer = nullptr;
            break;
        }
        entrySize = static_cast<ssize_t>(declared);
    } while (false);

    unzClose(zip);
    if (buffer && size)
        *size = entrySize;
    return buffer;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    if (filename.empty())
        return std::string();
    if (isAbsolutePath(filename))
        return filename;

    // The cache is keyed by the name asked for, not the lookup dictionary's replacement, and holds
    // hits only.
    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end())
        return cached->second;

    const std::string newFilename = getNewFilename(filename);
    // Paths form the outer loop: with paths /a/ and /r/ and resolutions "hd/" and "", "img/x.png"
    // is tried as /a/img/hd/x.png, /a/img/x.png, /r/img/hd/x.png, then /r/img/x.png.
    for (const std::string& searchPath : searchPaths()) {
        for (const std::string& resolution : _searchResolutionsOrderArray) {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty()) {
                _fullPathCache.emplace(filename, fullPath);
                return fullPath;
            }
        }
    }
    // The popup flag is consulted but shows nothing on this platform; a miss
    // is not cached so that a later search path can still supply the file.
    (void)isPopupNotify();
    // A miss answers the name unchanged, so a relative result means "not found"; readFileData and
    // getFileData rely on this.
    return filename;
}

std::string FileUtils::fullPathOrEmpty(const std::string& filename) const
{
    if (isAbsolutePath(filename))
        return filename;
    std::string fullPath = fullPathForFilename(filename);
    // Tells a miss apart from a hit by comparing the result with the name given.
    return fullPath == filename ? std::string() : fullPath;
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return;
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty())
        return;
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getKind() != Value::Kind::Map)
        return;
    const ValueMap& meta = metadata->second.mapRef();
    auto version = meta.find("version");
    // Only a dictionary whose metadata names version 1 and which carries a "filenames" map is
    // taken; anything else leaves the current lookup untouched.
    if (version == meta.end() || version->second.toInt() != 1)
        return;
    auto filenames = dict.find("filenames");
    if (filenames == dict.end() || filenames->second.getKind() != Value::Kind::Map)
        return;
    setFilenameLookupDictionary(filenames->second.mapRef());
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    // Cached paths were found through the old name mapping, so they are dropped with it.
    _fullPathCache.clear();
    _filenameLookupDict = filenameLookupDict;
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    const size_t slash = relativeFile.rfind('/');
    // Keeps the folder part with its slash: "maps/a.plist" with "x.png" gives "maps/x.png";
    // without a slash the mapped name alone comes back. Nothing checks that the file exists.
    const std::string folder = slash == std::string::npos ? std::string() : relativeFile.substr(0, slash + 1);
    return folder + getNewFilename(filename);
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    bool hasEmpty = false;
    _fullPathCache.clear();
    _searchResolutionsOrderArray.clear();
    for (const std::string& entry : searchResolutionsOrder) {
        if (entry.empty())
            hasEmpty = true;
        _searchResolutionsOrderArray.push_back(withTrailingSlash(entry));
    }
    // The empty resolution is appended when absent, so the plain folder is always tried last.
    if (!hasEmpty)
        _searchResolutionsOrderArray.push_back("");
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front)
{
    // Adds no cache clear and no duplicate check, so a name cached before still resolves the old
    // way.
    std::string resolution = withTrailingSlash(order);
    if (front)
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), resolution);
    else
        _searchResolutionsOrderArray.push_back(resolution);
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return _searchResolutionsOrderArray;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    bool hasDefaultRoot = false;
    _fullPathCache.clear();
    _searchPathArray.clear();
    _searchPathsAddedInFront.clear();
    for (const std::string& entry : searchPaths) {
        std::string path = isAbsolutePath(entry) ? entry : _defaultResRootPath + entry;
        path = withTrailingSlash(std::move(path));
        // The default root is appended when no entry names it, so it stays a search path whatever
        // the list.
        if (path == _defaultResRootPath)
            hasDefaultRoot = true;
        _searchPathArray.push_back(std::move(path));
    }
    if (!hasDefaultRoot)
        _searchPathArray.push_back(_defaultResRootPath);
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return searchPaths();
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    return s_popupNotify;
}

ValueMap FileUtils::getValueMapFromFile(const std::string&)
{
    return ValueMap();
}

ValueMap FileUtils::getValueMapFromData(const char*, int)
{
    return ValueMap();
}

bool FileUtils::writeToFile(ValueMap&, const std::string&)
{
    return false;
}

ValueVector FileUtils::getValueVectorFromFile(const std::string&)
{
    return ValueVector();
}

bool FileUtils::isFileExist(const std::string& filename) const
{
    if (isAbsolutePath(filename))
        return isFileExistInternal(filename);
    const std::string fullPath = fullPathForFilename(filename);
    return !fullPath.empty() && isFileExistInternal(fullPath);
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    // Only a leading '/' counts; there are no drive letters or "~" on this platform.
    return !path.empty() && path[0] == '/';
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const
{
    if (isAbsolutePath(dirPath))
        return isDirectoryExistInternal(dirPath);

    // Shares the cache with file lookups, so a name cached as a file path is tested here as a
    // folder.
    auto cached = _fullPathCache.find(dirPath);
    if (cached != _fullPathCache.end())
        return isDirectoryExistInternal(cached->second);

    for (const std::string& searchPath : searchPaths()) {
        for (const std::string& resolution : _searchResolutionsOrderArray) {
            // For folders the resolution goes after the whole name, whereas file lookups insert it
            // between the name's folder and its file name.
            std::string candidate = searchPath + dirPath + resolution;
            if (isDirectoryExistInternal(candidate)) {
                _fullPathCache.emplace(dirPath, std::move(candidate));
                return true;
            }
        }
    }
    return false;
}

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const
{
    struct stat info;
    return stat(dirPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileUtils::createDirectory(const std::string& path)
{
    if (isDirectoryExist(path))
        return true;

    // Only '/' separates folders here: a backslash is an ordinary character in
    // a Linux file name, and cutting at it would leave stray folders behind.
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t pos = 0; pos < path.size(); ++pos) {
        if (path[pos] == '/') {
            // Each component keeps its trailing '/': "/a/b" gives "/", "a/" and "b", and the
            // prefix grows as "/", "/a/", "/a/b".
            components.push_back(path.substr(start, pos + 1 - start));
            start = pos + 1;
        }
    }
    if (start < path.size())
        components.push_back(path.substr(start));

    std::string prefix;
    for (const std::string& component : components) {
        prefix += component;
        DIR* dir = opendir(prefix.c_str());
        if (dir) {
            closedir(dir);
            continue;
        }
        // EEXIST is tolerated, since another process or thread may make the folder between opendir
        // and mkdir.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    // A plain file already standing at some level makes mkdir answer "exists"
    // without giving a folder; only a folder at the end is a success. Tested
    // where mkdir made it, not through the bundle-relative virtual test.
    struct stat info;
    return !prefix.empty() && stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileUtils::removeDirectory(const std::string& path)
{
    // Only a path ending in '/' is taken, so a plain file name is never handed to the recursive
    // walk.
    if (path.empty() || path.back() != '/')
        return false;

    // The path given may itself be a link to a folder elsewhere: the trailing
    // '/' would make the walk enter the target. Only the link is removed.
    std::string linkPath = path;
    // The slashes are stripped so lstat sees the link itself; a lone "/" is kept.
    while (linkPath.size() > 1 && linkPath.back() == '/')
        linkPath.pop_back();
    struct stat info;
    if (lstat(linkPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (unlink(linkPath.c_str()) != 0) {
            logMessage("Fail to remove:%s ", linkPath.c_str());
            return false;
        }
        return true;
    }

    // Depth first, links reported as themselves and never entered.
    return nftw(path.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

bool FileUtils::removeFile(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name)
{
    const std::string oldPath = path + oldname;
    const std::string newPath = path + name;
    // The names are appended to path as they are, so path must end with its own '/'.
    return std::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

long FileUtils::getFileSize(const std::string& filepath)
{
    std::string fullPath = filepath;
    if (!isAbsolutePath(filepath)) {
        fullPath = fullPathOrEmpty(filepath);
        // A name the search does not find answers 0, while a path that cannot be stat'ed answers
        // -1.
        if (fullPath.empty())
            return 0;
    }
    struct stat info;
    if (stat(fullPath.c_str(), &info) != 0)
        return -1;
    return static_cast<long>(info.st_size);
}

std::string FileUtils::getNewFilename(const std::string& filename) const
{
    auto entry = _filenameLookupDict.find(filename);
    // Names absent from the lookup dictionary map to themselves.
    return entry == _filenameLookupDict.end() ? filename : entry->second.toString();
}

std::string FileUtils::getPathForFilename(
    const std::string& filename, const std::string& resolutionDirectory, const std::string& searchPath) const
{
    std::string file = filename;
    std::string filePath;
    const size_t slash = filename.rfind('/');
    if (slash != std::string::npos) {
        filePath = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    // The resolution folder goes between the name's folder and its file: "img/x.png" with "hd/"
    // under "/r/" is tested as "/r/img/hd/x.png".
    return getFullPathForDirectoryAndFilename(searchPath + filePath + resolutionDirectory, file);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(
    const std::string& directory, const std::string& filename) const
{
    std::string path = directory;
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    path += filename;
    // An empty string tells the caller that no file is at this place, so the search moves on.
    return isFileExistInternal(path) ? path : std::string();
}

} // namespace calyx
