/*
 * Holds one manifest's loaded state and answers questions about it. A ManifestReading parses the
 * file, and take() moves what it found into the manifest: the shared ManifestContent texts, the
 * package URL, the compact AssetTable and a parallel vector of per-asset download states. AssetMap
 * reads records straight out of that table, so the views it hands out live only until the next
 * take() or reset(). Until something loads, the manifest points at process-wide empty table and
 * content, so no pointer is ever null. Snapshots share the table and texts but copy the states, so
 * they can be written on another thread.
 */
#include "engine/hot-update/Manifest.h"

#include "engine/base/Log.h"
#include "engine/hot-update/AssetTable.h"
#include "engine/hot-update/ManifestReading.h"
#include "engine/hot-update/ManifestSnapshot.h"
#include "engine/hot-update/StateJournal.h"
#include "engine/platform/files/FileUtils.h"

#include <cctype>
#include <stdexcept>

namespace calyx::extension {

namespace {

const std::shared_ptr<const AssetTable>& emptyTable()
{
    // One shared empty table for every unloaded map, made once, so indexOf and keyAt work before
    // any load without each manifest allocating its own.
    static const std::shared_ptr<const AssetTable> table = std::make_shared<AssetTable>();
    return table;
}

const std::shared_ptr<const ManifestContent>& emptyContent()
{
    static const std::shared_ptr<const ManifestContent> content = std::make_shared<ManifestContent>();
    return content;
}

} // namespace

// ---- the asset map ---------------------------------------------------------

Manifest::AssetMap::AssetMap()
    : _table(emptyTable())
{
}

size_t Manifest::AssetMap::indexOf(std::string_view key) const
{
    return _table->find(key);
}

std::string_view Manifest::AssetMap::keyAt(size_t index) const
{
    return _table->key(index);
}

Manifest::AssetRecord Manifest::AssetMap::recordAt(size_t index) const
{
    const AssetTable::Entry& entry = _table->entry(index);
    // Index must be below size(); the md5 and path views point into the table's text storage, and
    // the state comes from the parallel _states vector at the same position.
    return AssetRecord { _table->text(entry.md5), _table->text(entry.path), entry.compressed, _states[index] };
}

Manifest::AssetRecord Manifest::AssetMap::at(std::string_view key) const
{
    const size_t index = indexOf(key);
    // indexOf answers npos (SIZE_MAX) for an unknown key, which is turned into an exception here
    // rather than read out of range.
    if (index == npos)
        throw std::out_of_range("the manifest lists no asset \"" + std::string(key) + "\"");
    return recordAt(index);
}

// ---- the manifest ----------------------------------------------------------

Manifest::Manifest(const std::string& url)
    : _packageUrl(std::make_shared<const std::string>())
    , _content(emptyContent())
{
    if (!url.empty())
        parse(url);
}

Manifest::~Manifest() = default;

void Manifest::parse(const std::string& url)
{
    read(url, true);
}

void Manifest::parseVersionFile(const std::string& url)
{
    read(url, false);
}

void Manifest::read(const std::string& url, bool whole)
{
    ManifestReading reading(url, whole);
    reading.run();
    take(reading);
}

void Manifest::take(ManifestReading& reading)
{
    reset();
    // The reset comes first, so a failed or missing file leaves the manifest unloaded rather than
    // holding the previous one.
    if (!reading.loaded())
        return;
    const std::string& url = reading.url();
    // The root keeps the separator: "res/project.manifest" gives "res/". A URL with no separator
    // leaves _manifestRoot as it was.
    size_t slash = url.find_last_of("/\\");
    if (slash != std::string::npos)
        _manifestRoot = url.substr(0, slash + 1);
    _content = std::move(reading._content);
    _versionLoaded = true;
    // A version file stops here: only _versionLoaded is set, and the assets, states and package
    // URL keep what reset left.
    if (!reading._whole)
        return;
    // _package is null when the file named no packageUrl, so the earlier URL survives.
    if (reading._package)
        _packageUrl = std::move(reading._package);
    _assets._table = std::move(reading._table);
    _assets._states = std::move(reading._states);
    _loaded = true;
}

void Manifest::reset()
{
    // Nothing loaded means there is nothing to drop, and the shared empty content is already in
    // place.
    if (!_versionLoaded && !_loaded)
        return;
    _content = emptyContent();
    _versionLoaded = false;
    if (_loaded) {
        _assets = AssetMap();
        _loaded = false;
    }
}

bool Manifest::sameVersionAs(const Manifest* other) const
{
    if (!other)
        return false;
    const ManifestContent& mine = *_content;
    const ManifestContent& theirs = *other->_content;
    // Groups are compared by position, so ["a","b"] against ["b","a"] differs even when the
    // versions match.
    if (mine.version != theirs.version || mine.groups.size() != theirs.groups.size())
        return false;
    for (size_t i = 0; i < mine.groups.size(); ++i) {
        const std::string& name = mine.groups[i];
        if (name != theirs.groups[i])
            return false;
        auto mineVersion = mine.groupVersions.find(name);
        auto theirVersion = theirs.groupVersions.find(name);
        // A group missing from either version map counts as a difference.
        if (mineVersion == mine.groupVersions.end() || theirVersion == theirs.groupVersions.end()
            || mineVersion->second != theirVersion->second)
            return false;
    }
    return true;
}

Manifest::DiffMap Manifest::genDiff(const Manifest* other) const
{
    DiffMap diff;
    if (!other)
        return diff;
    const AssetMap& theirs = other->_assets;
    // Walks local assets first. Keys missing remotely become GONE with the local record; keys
    // whose MD5 differs become CHANGED with the remote record. The second loop then adds keys only
    // the remote has as NEW.
    for (const auto& [key, asset] : _assets) {
        const size_t found = theirs.indexOf(key);
        if (found == AssetMap::npos)
            diff.emplace(key, AssetChange { asset, ChangeKind::GONE_ASSET });
        else if (theirs.recordAt(found).md5 != asset.md5)
            diff.emplace(key, AssetChange { theirs.recordAt(found), ChangeKind::CHANGED_ASSET });
    }
    for (const auto& [key, asset] : theirs) {
        if (_assets.indexOf(key) == AssetMap::npos)
            diff.emplace(key, AssetChange { asset, ChangeKind::NEW_ASSET });
    }
    return diff;
}

void Manifest::collectUnfinishedUnits(Downloader::DownloadUnits& units) const
{
    for (const auto& [key, asset] : _assets) {
        // DONE assets are skipped. PENDING and IN_PROGRESS both get a unit.
        if (asset.downloadState == static_cast<int32_t>(AssetState::DONE))
            continue;
        const std::string name(key);
        // The path is joined to a URL and to a storage folder below, so a path like "../x" or
        // "/etc/x" must never reach that join.
        if (!isSafeRelativePath(asset.path)) {
            logMessage("Manifest: asset \"%s\" has the unsafe path \"%.*s\"; not downloaded", name.c_str(),
                static_cast<int>(asset.path.size()), asset.path.data());
            continue;
        }
        Downloader::DownloadUnit unit;
        unit.srcUrl = *_packageUrl;
        unit.srcUrl += asset.path;
        unit.storagePath = _manifestRoot;
        unit.storagePath += asset.path;
        unit.customId = name;
        unit.resumeDownload = asset.downloadState == static_cast<int32_t>(AssetState::IN_PROGRESS);
        units.emplace(name, std::move(unit));
    }
}

void Manifest::addSearchPathsToFront()
{
    FileUtils* files = FileUtils::getInstance();
    if (!files)
        return;
    // earlier refers to the file service's own list. Its entries are copied into paths before
    // setSearchPaths replaces that list.
    const std::vector<std::string>& earlier = files->getSearchPaths();
    std::vector<std::string> paths;
    paths.reserve(_content->searchPaths.size() + 1 + earlier.size());
    for (const std::string& path : _content->searchPaths) {
        if (!isSafeRelativePath(path)) {
            logMessage("Manifest: the unsafe search path \"%s\" is skipped", path.c_str());
            continue;
        }
        paths.push_back(_manifestRoot + path);
        // back() is safe because a safe path is never empty. Example: root "/w/" with
        // ["src","res/"] and earlier ["/a/"] gives ["/w/src/","/w/res/","/w/","/a/"].
        if (path.back() != '/')
            paths.back() += '/';
    }
    paths.push_back(_manifestRoot);
    paths.insert(paths.end(), earlier.begin(), earlier.end());
    files->setSearchPaths(paths);
}

void Manifest::setAssetDownloadState(std::string_view key, AssetState state)
{
    setAssetDownloadStateAt(_assets.indexOf(key), state);
}

void Manifest::setAssetDownloadStateAt(size_t index, AssetState state)
{
    // Covers npos from an unknown key and any stale index; both are ignored.
    if (index < _assets._states.size())
        _assets._states[index] = static_cast<uint8_t>(state);
}

std::shared_ptr<const ManifestSnapshot> Manifest::snapshot() const
{
    if (!_loaded)
        return nullptr;
    // The texts and table are shared by pointer while _states is copied, so later state changes on
    // the main thread do not reach a snapshot being written.
    auto copy = std::make_shared<ManifestSnapshot>();
    copy->packageUrl = _packageUrl;
    copy->content = _content;
    copy->assets = _assets._table;
    copy->states = _assets._states;
    return copy;
}

bool Manifest::saveToFile(const std::string& path) const
{
    if (!_loaded) {
        if (_versionLoaded)
            logMessage("Manifest: only a version file is loaded; nothing is saved into %s", path.c_str());
        else
            logMessage("Manifest: nothing loaded to save into %s", path.c_str());
        return false;
    }
    // _loaded guarantees snapshot() is non-null here.
    return snapshot()->write(path, kMaxFileBytes);
}

uint64_t Manifest::journalIdentity() const
{
    // Must match what ManifestReading::foldJournal computes for the same content and asset count,
    // or the journal would not be applied to this manifest.
    return journal::identityOf(*_content, _assets.size());
}

bool Manifest::isSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\')
        return false;
    // A drive prefix like "C:" makes the path absolute on Windows.
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return false;
    if (path.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The loop runs to start == size so a trailing part is checked. Example: "a/../b" splits into
    // "a", "..", "b" and is refused; "a..b" is one part and passes.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace calyx::extension
