#pragma once

#include <string>

namespace calyx {

// Path helpers of the sound system.
class CDUtilities {
public:
    // An empty path or one that begins with '/' is answered unchanged.
    // Otherwise the path is looked up inside the bundle (the game folder):
    // the bundle's full path when the file is there, else the path unchanged.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};

} // namespace calyx
