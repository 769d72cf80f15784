#pragma once

#include "engine/platform/files/FileUtils.h"

#include <string>

namespace calyx {

// The platform form of FileUtils, the one getInstance creates. Relative
// lookups are answered by the bundle (the game folder), absolute ones by the
// file system; the writable path is the documents folder under the writable
// root; property lists are read from XML, binary and (from memory) old text
// form, and written as XML, atomically.
class FileUtilsApple : public FileUtils {
public:
    // Takes the bundle root from the storage paths now; a relative one is
    // taken from the current folder, and when none is set the current folder
    // itself stands for the bundle.
    FileUtilsApple();
    ~FileUtilsApple() override;

    // The documents folder (the writable root), ending in '/'; empty while
    // the host has set no writable root.
    std::string getWritablePath() const override;

    // The name resolved along the search paths and read as an XML or binary
    // property list whose root is a dictionary; an empty map otherwise
    // (malformed content is logged, a missing file is not).
    ValueMap getValueMapFromFile(const std::string& filename) override;
    // Bytes in any of the three property-list syntaxes whose root is a
    // dictionary; an empty map otherwise (malformed bytes are logged).
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    // Writes the map as an XML property list, atomically: the file at fullPath
    // is either the old one or the complete new one. Byte, IntKeyMap and None
    // entries are left out.
    bool writeToFile(ValueMap& dict, const std::string& fullPath) override;
    // As getValueMapFromFile, for a property list whose root is an array.
    ValueVector getValueVectorFromFile(const std::string& filename) override;

    // The folder the bundle stands for, ending in '/'.
    const std::string& bundleRoot() const { return _bundleRoot; }

protected:
    // "" is false; an absolute path exists on the file system (folders count);
    // a relative one is looked up in the bundle.
    bool isFileExistInternal(const std::string& filename) const override;
    // A relative path is taken from the bundle root, so that relative search
    // paths ("res/") find the game's folders wherever the process runs.
    bool isDirectoryExistInternal(const std::string& dirPath) const override;
    // An absolute directory is joined to the file name directly (no '/' is
    // inserted) and tested; otherwise the bundle is asked for the file in that
    // directory ("" is the bundle root). Empty when not found.
    std::string getFullPathForDirectoryAndFilename(
        const std::string& directory, const std::string& filename) const override;

private:
    // The bundle's resource lookup: the full path of fileName inside directory
    // (relative to the bundle root), or empty when nothing is there.
    std::string bundlePathForResource(const std::string& fileName, const std::string& directory) const;

    std::string _bundleRoot;
};

} // namespace calyx
