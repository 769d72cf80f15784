/*
 * Implements file access for this platform: relative names are checked under a bundle root fixed
 * at construction, absolute ones with stat, and property lists are read by resolving the name,
 * loading its bytes and parsing them. The constructor must make _bundleRoot absolute and
 * '/'-terminated before any lookup, because the existence tests and the directory-and-filename
 * join all prefix it. The property-list readers answer an empty container whenever the parsed root
 * is not the kind asked for.
 */
#include "engine/platform/files/FileUtilsApple.h"

#include "engine/base/Log.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/PlistReader.h"
#include "engine/platform/xml/PlistWriter.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace calyx {

namespace {

// Any entry stat can reach counts, folders and special files included, not only regular files.
bool pathExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Reads a property list file of the XML or binary form.
Value readPlistFile(FileUtils& files, const std::string& filename)
{
    Value root;
    const std::string fullPath = files.fullPathForFilename(filename);
    Data data = files.getDataFromFile(fullPath);
    // A missing or unreadable file yields a null Data, and root goes back untouched for the
    // caller's kind check.
    if (data.isNull())
        return root;
    // Files accept only the XML and binary syntaxes; the read result is ignored because callers
    // judge success by the root's kind alone.
    platform::PlistReader::read(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()),
        platform::PlistReader::Xml | platform::PlistReader::Binary, &root, fullPath.c_str());
    return root;
}

} // namespace

FileUtilsApple::FileUtilsApple()
{
    // Answers must be full paths whatever folder the process later runs in,
    // so a relative (or missing) bundle root is taken from the current folder.
    _bundleRoot = platform::storagePaths().bundleRoot;
    // With bundle root "game" and current folder "/opt/run", the root becomes "/opt/run/game",
    // then "/opt/run/game/" below; if getcwd fails it stays relative.
    if (_bundleRoot.empty() || _bundleRoot[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof(cwd))) {
            std::string base = cwd;
            if (base.back() != '/')
                base.push_back('/');
            _bundleRoot = base + _bundleRoot;
        }
    }
    if (!_bundleRoot.empty() && _bundleRoot.back() != '/')
        _bundleRoot.push_back('/');
}

FileUtilsApple::~FileUtilsApple() = default;

std::string FileUtilsApple::getWritablePath() const
{
    return platform::documentsPath();
}

ValueMap FileUtilsApple::getValueMapFromFile(const std::string& filename)
{
    Value root = readPlistFile(*this, filename);
    if (root.getKind() != Value::Kind::Map)
        return ValueMap();
    // Moving out of the local root avoids copying the whole dictionary.
    return std::move(root.mapRef());
}

ValueMap FileUtilsApple::getValueMapFromData(const char* filedata, int filesize)
{
    if (!filedata || filesize <= 0)
        return ValueMap();
    Value root;
    // From memory every syntax is accepted, the old text form included; "data" takes the place the
    // full path holds in readPlistFile.
    if (!platform::PlistReader::read(
            filedata, static_cast<size_t>(filesize), platform::PlistReader::Any, &root, "data"))
        return ValueMap();
    if (root.getKind() != Value::Kind::Map)
        return ValueMap();
    return std::move(root.mapRef());
}

bool FileUtilsApple::writeToFile(ValueMap& dict, const std::string& fullPath)
{
    return platform::PlistWriter::writeToFile(dict, fullPath);
}

ValueVector FileUtilsApple::getValueVectorFromFile(const std::string& filename)
{
    Value root = readPlistFile(*this, filename);
    if (root.getKind() != Value::Kind::Vector)
        return ValueVector();
    return std::move(root.vectorRef());
}

bool FileUtilsApple::isFileExistInternal(const std::string& filename) const
{
    if (filename.empty())
        return false;
    if (filename[0] == '/')
        return pathExists(filename);
    std::string directory;
    std::string file = filename;
    // "sub/a.png" splits into directory "sub/" and file "a.png"; a name without '/' is looked up
    // at the bundle root.
    const size_t slash = filename.rfind('/');
    if (slash != std::string::npos) {
        directory = filename.substr(0, slash + 1);
        file = filename.substr(slash + 1);
    }
    return !bundlePathForResource(file, directory).empty();
}

bool FileUtilsApple::isDirectoryExistInternal(const std::string& dirPath) const
{
    if (!dirPath.empty() && dirPath[0] == '/')
        return FileUtils::isDirectoryExistInternal(dirPath);
    // "res/" is tested as _bundleRoot + "res/", independent of the current folder.
    return FileUtils::isDirectoryExistInternal(_bundleRoot + dirPath);
}

std::string FileUtilsApple::getFullPathForDirectoryAndFilename(
    const std::string& directory, const std::string& filename) const
{
    if (!directory.empty() && directory[0] == '/') {
        // Joined as given: callers pass directories that end in '/'.
        std::string fullPath = directory + filename;
        return pathExists(fullPath) ? fullPath : std::string();
    }
    return bundlePathForResource(filename, directory);
}

std::string FileUtilsApple::bundlePathForResource(const std::string& fileName, const std::string& directory) const
{
    if (fileName.empty())
        return std::string();
    std::string fullPath = _bundleRoot + directory;
    // Directory "fonts" gives root + "fonts/" + name; an empty directory relies on the root
    // already ending in '/'.
    if (!directory.empty() && fullPath.back() != '/')
        fullPath.push_back('/');
    fullPath += fileName;
    return pathExists(fullPath) ? fullPath : std::string();
}

} // namespace calyx
