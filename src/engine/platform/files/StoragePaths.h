#pragma once

#include <string>

namespace calyx::platform {

// Where the game's files are and where it may write; set once by the host at
// start-up (tests set it per case). Main thread only.
struct StoragePaths {
    std::string bundleRoot; // the game folder; ends with '/' once set
    std::string writableRoot; // documents, "update/", settings; ends with '/' once set
};

// Stores the paths, adding a missing trailing '/' to each non-empty one, and
// creates writableRoot (with its parents) when it does not exist yet; a
// folder that cannot be created is logged and the paths are kept anyway.
void setStoragePaths(const StoragePaths& paths);

// The paths last set (both empty before the first setStoragePaths).
const StoragePaths& storagePaths();

// The writable root itself (the documents folder).
std::string documentsPath();

// writableRoot + "Caches/", created on first use; empty while no writable
// root is set.
std::string cachesPath();

} // namespace calyx::platform
