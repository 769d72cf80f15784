/*
 * Holds one process-wide StoragePaths, normalises each root to end in '/', and creates the
 * writable root and its Caches subfolder on demand. Folders are created by makeTree, which makes
 * each level of a path in turn.
 */
#include "engine/platform/files/StoragePaths.h"

#include "engine/base/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace calyx::platform {

namespace {

StoragePaths& current()
{
    // A function-local static, so any read before setStoragePaths sees two empty strings.
    static StoragePaths paths;
    return paths;
}

std::string withSlash(std::string path)
{
    // An empty path stays empty, so it still reads as unset; "a/b" becomes "a/b/".
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

// mkdir -p; answers false (and logs) when some level cannot be made.
bool makeTree(const std::string& path)
{
    // For "/x/y/", the prefixes "/" and "/x/y/" are skipped for ending in '/', and "/x" then
    // "/x/y" are created.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string prefix = path.substr(0, pos);
        if (prefix.empty() || prefix.back() == '/')
            continue;
        // EEXIST counts as success, so levels that already exist are passed over.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            logMessage("cannot create folder %s: %s", prefix.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

} // namespace

void setStoragePaths(const StoragePaths& paths)
{
    StoragePaths& stored = current();
    stored.bundleRoot = withSlash(paths.bundleRoot);
    stored.writableRoot = withSlash(paths.writableRoot);
    if (!stored.writableRoot.empty())
        makeTree(stored.writableRoot);
}

const StoragePaths& storagePaths()
{
    return current();
}

std::string documentsPath()
{
    return current().writableRoot;
}

std::string cachesPath()
{
    const std::string& root = current().writableRoot;
    if (root.empty())
        return std::string();
    std::string caches = root + "Caches/";
    struct stat info;
    // The stat check skips makeTree when the folder is already there.
    if (stat(caches.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        makeTree(caches);
    return caches;
}

} // namespace calyx::platform
