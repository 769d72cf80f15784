#pragma once

// The model of one hot-update manifest: a JSON file naming a package
// version, the URLs of the newest manifest and version file on the server,
// the base URL of the package's files, its assets with their MD5 sums and
// download states, and the search paths the package adds. "version.manifest"
// holds only the version part, "project.manifest" everything; both share the
// form below (a top-level object, every key optional):
//
//   "packageUrl"        string  base URL of the files ("/" appended when missing)
//   "remoteManifestUrl" string  URL of the newest "project.manifest"
//   "remoteVersionUrl"  string  URL of the newest "version.manifest"
//   "version"           string  package version
//   "groupVersions"     object  group name -> version string (other types: "0")
//   "engineVersion"     string  engine version (kept, not used)
//   "assets"            object  key -> {"md5", "path", "compressed", "downloadState"}
//   "searchPaths"       array   folders relative to the manifest's folder
//
// A key of the wrong type is skipped with a log line. A manifest usually comes
// from a server, so asset paths and search paths are checked before they are
// joined to the storage folder: an absolute path or one with a ".." part is
// never turned into a download target or a search path.
//
// Main thread only.

#include "engine/base/Ref.h"
#include "engine/network/Downloader.h"

#include <rapidjson/fwd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyx::extension {

class Manifest : public Ref {
public:
    enum class AssetState : int32_t {
        PENDING = 0,
        IN_PROGRESS = 1,
        DONE = 2,
    };

    enum class ChangeKind : int32_t {
        NEW_ASSET = 0,
        GONE_ASSET = 1,
        CHANGED_ASSET = 2,
    };

    struct AssetRecord {
        std::string md5;
        std::string path; // relative to the package URL and to the manifest's folder
        bool compressed = false; // a zip to unpack once downloaded
        int32_t downloadState = static_cast<int32_t>(AssetState::PENDING);
    };

    struct AssetChange {
        AssetRecord asset;
        ChangeKind type = ChangeKind::NEW_ASSET;
    };

    using AssetMap = std::unordered_map<std::string, AssetRecord>;
    using DiffMap = std::unordered_map<std::string, AssetChange>;

    // Parses the manifest at url unless it is empty.
    explicit Manifest(const std::string& url = "");
    ~Manifest() override;
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // The most bytes a manifest or version file may have, on disk or
    // downloaded: 32 MiB, far more than a manifest of tens of thousands of
    // assets takes.
    static constexpr long kMaxFileBytes = 32L << 20;

    // Forgets what was loaded and reads the manifest at url (resolved along
    // the search paths). A missing file leaves the manifest unloaded quietly;
    // text that is not a JSON object, or a file larger than kMaxFileBytes
    // (never read into memory), leaves it unloaded with a log line.
    void parse(const std::string& url);
    // As parse, for a version file: only the version part is read
    // (isVersionLoaded, never isLoaded), so what it holds never stands for a
    // whole manifest, is never diffed as one and is never saved.
    void parseVersionFile(const std::string& url);

    // A version part was read (always true once the whole manifest is).
    bool isVersionLoaded() const { return _versionLoaded; }
    // A whole manifest was read, assets included.
    bool isLoaded() const { return _loaded; }

    const std::string& getPackageUrl() const { return _packageUrl; }
    const std::string& getManifestFileUrl() const { return _remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return _remoteVersionUrl; }
    const std::string& getVersion() const { return _version; }
    const std::string& getEngineVersion() const { return _engineVersion; }
    // The folder of the manifest file, ending with its separator.
    const std::string& getManifestRoot() const { return _manifestRoot; }
    const std::vector<std::string>& getGroups() const { return _groups; }
    const std::unordered_map<std::string, std::string>& getGroupVersions() const { return _groupVersions; }
    const AssetMap& getAssets() const { return _assets; }
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }

    // Equal version strings and the same groups, in the same order, with the
    // same versions. Versions have no order: any difference counts.
    bool sameVersionAs(const Manifest* other) const;

    // What changes from this (local) manifest to other (remote): assets whose
    // MD5 differs (CHANGED_ASSET, other's record), assets other lacks
    // (GONE_ASSET, this record) and assets only other has (NEW_ASSET).
    DiffMap genDiff(const Manifest* other) const;

    // Adds a unit per asset not yet DONE: package URL + path into manifest
    // root + path, its key as custom id, resumable when IN_PROGRESS. An asset
    // whose path is unsafe is left out with a log line.
    void collectUnfinishedUnits(Downloader::DownloadUnits& units) const;

    // Puts root + each search path (in file order), then the root itself, in
    // front of the file service's search paths. Unsafe search paths are
    // skipped with a log line. Calling it again adds them again.
    void addSearchPathsToFront();

    // Records the state in the asset map and in the document that
    // saveToFile writes.
    void setAssetDownloadState(const std::string& key, AssetState state);

    // Writes the document, indented by 4 spaces and ending with a line feed,
    // replacing the file at path in one step (the old file stays whole when
    // writing fails). Nothing is written unless a whole manifest is loaded.
    // Answers whether the file was written.
    bool saveToFile(const std::string& path) const;

    // A relative path that stays inside the folder it is joined to: not
    // empty, not absolute, no drive prefix, no ".." part ('/' and '\\' both
    // separate parts).
    static bool isSafeRelativePath(const std::string& path);

protected:
    void loadVersion(const rapidjson::Document& json);
    void loadManifest(rapidjson::Document& json);
    AssetRecord parseAsset(const std::string& key, const rapidjson::Value& json) const;
    void reset();

private:
    void read(const std::string& url, bool whole);

    bool _versionLoaded = false;
    bool _loaded = false;
    std::string _manifestRoot;
    std::string _packageUrl;
    std::string _remoteManifestUrl;
    std::string _remoteVersionUrl;
    std::string _version;
    std::vector<std::string> _groups;
    std::unordered_map<std::string, std::string> _groupVersions;
    std::string _engineVersion;
    AssetMap _assets;
    std::vector<std::string> _searchPaths;
    std::unique_ptr<rapidjson::Document> _json;
    // Each asset's object in _json (the first when a key repeats), so a state
    // change does not search the "assets" object.
    std::unordered_map<std::string, rapidjson::Value*> _assetJson;
};

} // namespace calyx::extension
