#pragma once

// Reading a manifest file in two steps, so that a large one is read off the
// main thread: the constructor (main thread) resolves the url along the
// search paths and opens the file; run (any thread, once) streams the file
// through a SAX reader into what Manifest::take then adopts (main thread).
// The file stays open from the constructor on, so a file replaced meanwhile
// (a new download renamed over it) is read as it was when the reading began.

#include "engine/hot-update/AssetTable.h"
#include "engine/hot-update/Manifest.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx::extension {

class ManifestReading {
public:
    // whole: the assets, package URL and search paths too (a manifest), or
    // only the version part (a version file). A file of more than maxBytes
    // is not opened; one listing more than maxEntries assets, groups and
    // search paths is not loaded (both with a log line).
    ManifestReading(const std::string& url, bool whole, long maxBytes = Manifest::kMaxFileBytes,
        size_t maxEntries = Manifest::kMaxEntries);
    ~ManifestReading();
    ManifestReading(const ManifestReading&) = delete;
    ManifestReading& operator=(const ManifestReading&) = delete;

    // Reads the file, logging what is wrong with it (a few lines at most).
    // Once *stop turns true the reading ends early as a failure, quietly.
    void run(const std::atomic<bool>* stop = nullptr);

    const std::string& url() const { return _url; }
    // There is a file to read (missing and oversized files are not opened).
    bool opened() const { return _file != nullptr; }
    // A JSON object was read (within the bounds).
    bool loaded() const { return _loaded; }
    // After a whole manifest was read: applies the states journal at path
    // (StateJournal.h) to the download states read, when it belongs to this
    // manifest. Any thread, as run.
    void foldJournal(const std::string& path);

private:
    friend class Manifest;
    friend class ManifestReader;

    std::string _url;
    bool _whole = true;
    size_t _maxEntries = Manifest::kMaxEntries;
    std::FILE* _file = nullptr;
    long _size = 0;
    bool _loaded = false;

    bool _hasPackageUrl = false;
    std::string _packageUrl;
    std::string _remoteManifestUrl;
    std::string _remoteVersionUrl;
    std::string _version;
    std::string _engineVersion;
    std::vector<std::string> _groups;
    std::unordered_map<std::string, std::string, KeyHash> _groupVersions;
    std::shared_ptr<AssetTable> _table;
    std::vector<uint8_t> _states;
    std::vector<std::string> _searchPaths;
    std::string _extra;

    // What take adopts, made from the above once the file is read.
    std::shared_ptr<const ManifestContent> _content;
    std::shared_ptr<const std::string> _package; // null when the file names none
};

} // namespace calyx::extension
