#pragma once

// The texts of a manifest but for its package URL and its assets, as one
// reading found them. Made on the thread that reads the file, never changed
// afterwards: the manifest and every snapshot it saves share them, so a value
// of megabytes is never copied on the main thread.

#include "engine/hot-update/AssetTable.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace calyx::extension {

struct ManifestContent {
    std::string remoteManifestUrl;
    std::string remoteVersionUrl;
    std::string version;
    std::vector<std::string> groups; // in file order
    std::unordered_map<std::string, std::string, KeyHash> groupVersions;
    std::string engineVersion;
    std::vector<std::string> searchPaths;
    std::string extra; // other top-level members, one compact JSON object ("" for none)
};

} // namespace calyx::extension
