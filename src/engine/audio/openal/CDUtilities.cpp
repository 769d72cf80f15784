#include "engine/audio/openal/CDUtilities.h"

#include "engine/platform/files/StoragePaths.h"

#include <sys/stat.h>

namespace calyx {

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath)
{
    if (relPath.empty() || relPath[0] == '/')
        return relPath;
    // The bundle is the game folder; without one the current folder stands for it.
    const std::string& root = platform::storagePaths().bundleRoot;
    std::string candidate = root + relPath;
    struct stat st { };
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return candidate;
    return relPath;
}

} // namespace calyx
