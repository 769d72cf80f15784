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
// What a manifest may cost is bounded: a file is read as it streams (never
// whole into memory), assets are kept in one compact table (AssetTable), and
// a file of more than kMaxFileBytes or listing more than kMaxEntries assets,
// groups and search paths is refused, as is one listing more search paths
// than kMaxSearchPaths or one too long to name a folder. The asset table's
// index hashes keys with a key of the process's own (AssetTable.h). Members the engine does not use are
// kept and written back when the manifest is saved. A UTF-8 byte order mark
// before the JSON is skipped.
//
// Main thread only, but for ManifestReading::run (ManifestReading.h), which
// reads a file on any thread for take().

#include "engine/base/Ref.h"
#include "engine/hot-update/ManifestContent.h"
#include "engine/network/Downloader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calyx::extension {

class AssetTable;
class ManifestReading;
struct ManifestSnapshot;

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

    // One asset. Its texts belong to the manifest that answered it: they stay
    // valid until that manifest is parsed again or released.
    struct AssetRecord {
        std::string_view md5;
        std::string_view path; // relative to the package URL and to the manifest's folder
        bool compressed = false; // a zip to unpack once downloaded
        int32_t downloadState = static_cast<int32_t>(AssetState::PENDING);
    };

    struct AssetChange {
        AssetRecord asset;
        ChangeKind type = ChangeKind::NEW_ASSET;
    };

    // The assets in file order (the first of a repeated key), found by key.
    // Iterating gives (key, record) pairs; a position (index) names an asset
    // until the manifest is parsed again.
    class AssetMap {
    public:
        using value_type = std::pair<std::string_view, AssetRecord>;
        static constexpr size_t npos = SIZE_MAX;

        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = AssetMap::value_type;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = value_type;

            struct Arrow {
                value_type value;
                const value_type* operator->() const { return &value; }
            };

            const_iterator() = default;
            const_iterator(const AssetMap* map, size_t index)
                : _map(map)
                , _index(index)
            {
            }
            value_type operator*() const { return { _map->keyAt(_index), _map->recordAt(_index) }; }
            Arrow operator->() const { return { **this }; }
            const_iterator& operator++()
            {
                ++_index;
                return *this;
            }
            const_iterator operator++(int)
            {
                const_iterator before = *this;
                ++_index;
                return before;
            }
            bool operator==(const const_iterator& other) const { return _index == other._index; }
            size_t index() const { return _index; }

        private:
            const AssetMap* _map = nullptr;
            size_t _index = 0;
        };
        using iterator = const_iterator;

        AssetMap();
        size_t size() const { return _states.size(); }
        bool empty() const { return _states.empty(); }
        const_iterator begin() const { return { this, 0 }; }
        const_iterator end() const { return { this, size() }; }
        const_iterator find(std::string_view key) const { return { this, std::min(indexOf(key), size()) }; }
        size_t count(std::string_view key) const { return indexOf(key) == npos ? 0 : 1; }
        // Throws std::out_of_range for a key the manifest does not list.
        AssetRecord at(std::string_view key) const;
        // The position of key, or npos.
        size_t indexOf(std::string_view key) const;
        std::string_view keyAt(size_t index) const;
        AssetRecord recordAt(size_t index) const;

    private:
        friend class Manifest;
        std::shared_ptr<const AssetTable> _table;
        std::vector<uint8_t> _states;
    };

    // Keys and records point into the two manifests compared.
    using DiffMap = std::unordered_map<std::string_view, AssetChange, KeyHash>;

    // Parses the manifest at url unless it is empty.
    explicit Manifest(const std::string& url = "");
    ~Manifest() override;
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // The most bytes a downloaded manifest or version file may have.
    static constexpr long kMaxDownloadBytes = 32L << 20;
    // The most assets, groups and search paths one manifest may list, in
    // all: a manifest of that many small assets takes some 100 MB.
    static constexpr size_t kMaxEntries = 2000000;
    // The most search paths one manifest may list: every lookup of a file
    // the search paths do not hold walks them all. Each is shorter than
    // kMaxSearchPathBytes (a path the system takes) and none of its parts
    // passes kMaxSearchPathPart bytes (the longest name of a folder). A
    // manifest past these bounds is not loaded (a log line says which).
    static constexpr size_t kMaxSearchPaths = 1024;
    static constexpr size_t kMaxSearchPathBytes = 4096;
    static constexpr size_t kMaxSearchPathPart = 255;
    // The most bytes a manifest file may have to be read, and so the most
    // saveToFile writes. What the engine writes back is larger than what it
    // downloaded (indented, with download states): each asset gains at most
    // some 70 bytes, under 180 MB for a download at both bounds above.
    // Members the engine does not use are written back as compact as they
    // were read, so nesting them deep adds nothing.
    static constexpr long kMaxFileBytes = 256L << 20;

    // Forgets what was loaded and reads the manifest at url (resolved along
    // the search paths). A missing file leaves the manifest unloaded quietly;
    // text that is not a JSON object, a file larger than kMaxFileBytes (never
    // read) or one listing more than kMaxEntries leaves it unloaded with a
    // log line.
    void parse(const std::string& url);
    // As parse, for a version file: only the version part is read
    // (isVersionLoaded, never isLoaded), so what it holds never stands for a
    // whole manifest, is never diffed as one and is never saved.
    void parseVersionFile(const std::string& url);
    // Forgets what was loaded and takes what reading found, as parse (or
    // parseVersionFile) would have left the manifest.
    void take(ManifestReading& reading);

    // A version part was read (always true once the whole manifest is).
    bool isVersionLoaded() const { return _versionLoaded; }
    // A whole manifest was read, assets included.
    bool isLoaded() const { return _loaded; }

    const std::string& getPackageUrl() const { return *_packageUrl; }
    const std::string& getManifestFileUrl() const { return _content->remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return _content->remoteVersionUrl; }
    const std::string& getVersion() const { return _content->version; }
    const std::string& getEngineVersion() const { return _content->engineVersion; }
    // The folder of the manifest file, ending with its separator.
    const std::string& getManifestRoot() const { return _manifestRoot; }
    const std::vector<std::string>& getGroups() const { return _content->groups; }
    const std::unordered_map<std::string, std::string, KeyHash>& getGroupVersions() const
    {
        return _content->groupVersions;
    }
    const AssetMap& getAssets() const { return _assets; }
    const std::vector<std::string>& getSearchPaths() const { return _content->searchPaths; }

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
    // front of the file service's search paths, in one pass (time linear in
    // the paths). Unsafe search paths are skipped with a log line. Calling it
    // again adds them again.
    void addSearchPathsToFront();

    // Records the state of the asset, for getAssets and what is saved.
    void setAssetDownloadState(std::string_view key, AssetState state);
    // The same by position (AssetMap::indexOf).
    void setAssetDownloadStateAt(size_t index, AssetState state);

    // Writes the manifest, indented by 4 spaces (the members the engine does
    // not use each on one line, compact) and ending with a line feed,
    // replacing the file at path in one step (the old file stays whole when
    // writing fails). Nothing is written unless a whole manifest is loaded,
    // nor when the text would pass kMaxFileBytes, which the engine would not
    // read back (a log line says so). Answers whether the file was written.
    bool saveToFile(const std::string& path) const;
    // What saveToFile writes, as it is now (the texts and the asset table
    // shared, the download states copied), for writing on another thread
    // with ManifestSnapshot::write; null unless a whole manifest is loaded.
    std::shared_ptr<const ManifestSnapshot> snapshot() const;

    // Names this manifest (its version, groups and number of assets) in the
    // journal of its download states (StateJournal.h).
    uint64_t journalIdentity() const;

    // A relative path that stays inside the folder it is joined to: not
    // empty, not absolute, no drive prefix, no ".." part ('/' and '\\' both
    // separate parts).
    static bool isSafeRelativePath(std::string_view path);

protected:
    void reset();

private:
    void read(const std::string& url, bool whole);

    bool _versionLoaded = false;
    bool _loaded = false;
    std::string _manifestRoot;
    // Kept when a manifest naming none is read after one that does.
    std::shared_ptr<const std::string> _packageUrl;
    // The other texts (never null), shared with the snapshots.
    std::shared_ptr<const ManifestContent> _content;
    AssetMap _assets;
};

} // namespace calyx::extension
