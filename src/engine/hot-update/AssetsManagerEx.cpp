#include "engine/hot-update/AssetsManagerEx.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/hot-update/AssetDigest.h"
#include "engine/hot-update/EventAssetsManagerEx.h"
#include "engine/hot-update/EventListenerAssetsManagerEx.h"
#include "engine/hot-update/Folders.h"
#include "engine/hot-update/Installation.h"
#include "engine/hot-update/JobQueue.h"
#include "engine/hot-update/ManifestReading.h"
#include "engine/hot-update/ManifestSnapshot.h"
#include "engine/hot-update/StateJournal.h"
#include "engine/platform/files/FileUtils.h"

#include <minizip/unzip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <unordered_set>

namespace calyx::extension {

const std::string AssetsManagerEx::VERSION_ID = "@version";
const std::string AssetsManagerEx::MANIFEST_ID = "@manifest";
const std::string AssetsManagerEx::BATCH_UPDATE_ID = "@batch_update";
const std::string AssetsManagerEx::UNPACK_ID = "@unpack";
const std::string AssetsManagerEx::VERSION_FILENAME = "version.manifest";
const std::string AssetsManagerEx::MANIFEST_FILENAME = "project.manifest";
const std::string AssetsManagerEx::TEMP_MANIFEST_FILENAME = "project.manifest.temp";
const std::string AssetsManagerEx::COMMIT_MANIFEST_FILENAME = "project.manifest.commit";
const std::string AssetsManagerEx::STAGING_FOLDER = ".update-staging/";

namespace {

using Code = EventAssetsManagerEx::EventCode;
using State = Manifest::AssetState;

constexpr int kConnectionTimeout = 8;
constexpr size_t kZipNameBuffer = 512;
constexpr size_t kZipCopyBuffer = 8192;
// The download states reached are written to disk at most this often while
// assets arrive, so an update killed mid-batch resumes most of its files.
constexpr auto kStateSaveInterval = std::chrono::seconds(1);
std::string folderOf(std::string_view path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Whether a download can be written for relative under root: it goes to
// root + relative + ".temp" first, and each part of that must fit the
// system's bound on a file name, the whole its bound on a path. Checked
// before anything is made of the path: a key of megabytes (the path when the
// asset names none) is refused here, not carried to the downloader.
bool storable(const std::string& root, std::string_view relative)
{
    constexpr size_t kTempSuffix = 5; // ".temp"
    if (root.size() + relative.size() + kTempSuffix >= PATH_MAX)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const size_t end = slash == std::string_view::npos ? relative.size() : slash;
        if (end - start + (slash == std::string_view::npos ? kTempSuffix : 0) > NAME_MAX)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

// Also on the unpacking thread: the file service is not used there.
bool createFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

bool createParentFolder(const std::string& path)
{
    std::string folder = folderOf(path);
    return folder.empty() || createFolder(folder);
}

// What the entries of the zip at path say they unpack to; 0 when it cannot
// be read. Only the progress of the unpacking relies on it.
uint64_t declaredSize(const std::string& path)
{
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
        return 0;
    uint64_t total = 0;
    for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip)) {
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        total += std::min<uint64_t>(info.uncompressed_size, AssetsManagerEx::kMaxUnpackedBytes);
    }
    unzClose(zip);
    return total;
}

} // namespace

// What the manager and its unpacking thread share. The thread reads the
// archives, the folders, the hook and the scheduler, which stay as they were
// when it started, and `stop`; `owner`, `whole` and `percentBefore` belong to
// the main thread.
struct AssetsManagerEx::Unpacking {
    struct Archive {
        std::string key;
        std::string path;
    };
    std::vector<Archive> archives;
    std::string storagePath;
    std::string stagingPath;
    std::function<void(const char*)> hook;
    Scheduler* scheduler = nullptr;
    std::atomic<bool> stop { false };
    // Null once the manager is gone: reports still queued are then dropped.
    AssetsManagerEx* owner = nullptr;
    bool whole = true;
    float percentBefore = 0;

    // Runs report with the manager on the main thread, unless it is gone by
    // then; the manager stays alive until report returns, whatever its
    // listeners do.
    template <typename Report> static void post(const std::shared_ptr<Unpacking>& job, Report report)
    {
        job->scheduler->performFunctionInCalyxThread([job, report] {
            AssetsManagerEx* owner = job->owner;
            if (!owner)
                return;
            owner->retain();
            report(owner);
            owner->release();
        });
    }
};

// The newest states to write into the temporary manifest: a save asked for
// while another waits to run only changes what that one writes. Batches of
// the journal are numbered as they are flushed; a whole save holds the
// batches flushed before it was asked for, so those still queued after its
// write are not appended again.
struct AssetsManagerEx::SaveSlot {
    std::mutex mutex;
    std::shared_ptr<const ManifestSnapshot> snapshot;
    uint64_t batches = 0; // the batches the waiting snapshot holds
    uint64_t savedBatches = 0; // the batches the written record holds
};

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath)
{
    auto* manager = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    if (manager)
        manager->autorelease();
    return manager;
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath)
    : _eventName(EventListenerAssetsManagerEx::listenerIdFor(this))
    , _eventDispatcher(Director::getInstance()->getEventDispatcher())
    , _fileUtils(FileUtils::getInstance())
    , _manifestUrl(manifestUrl)
    , _jobs(std::make_unique<JobQueue>(this, Director::getInstance()->getScheduler()))
    , _saveSlot(std::make_shared<SaveSlot>())
{
    _downloader = std::make_shared<Downloader>();
    _downloader->setConnectionTimeout(kConnectionTimeout);
    _downloader->setErrorCallback([this](const Downloader::Error& error) { onError(error); });
    _downloader->setProgressCallback(
        [this](double total, double downloaded, const std::string& url, const std::string& customId) {
            onProgress(total, downloaded, url, customId);
        });
    _downloader->setSuccessCallback([this](const std::string& srcUrl, const std::string& storagePath,
                                        const std::string& customId) { onSuccess(srcUrl, storagePath, customId); });

    setStoragePath(storagePath);
    _cacheVersionPath = _storagePath + VERSION_FILENAME;
    _cacheManifestPath = _storagePath + MANIFEST_FILENAME;
    _tempManifestPath = _storagePath + TEMP_MANIFEST_FILENAME;
    _journalPath = _tempManifestPath + journal::kSuffix;
    _stagingPath = _storagePath + STAGING_FOLDER;

    removeAbandonedWrites();

    // An install the last run left unfinished is finished (or undone) before
    // anything reads the storage folder.
    Installation::recover(_storagePath);

    _localManifest = new Manifest();
    loadLocalManifest(manifestUrl);

    // The states record of an interrupted update is as large as its manifest:
    // it is read meanwhile, and a manifest download (which replaces the file)
    // waits for it.
    _tempManifest = new Manifest();
    _remoteManifest = new Manifest();
    _readingTemp = true;
    readLater(
        _tempManifestPath, true, [this](ManifestReading& reading) { onTempManifestRead(reading); }, _journalPath);
}

AssetsManagerEx::~AssetsManagerEx()
{
    if (_unpacking) {
        _unpacking->stop = true;
        _unpacking->owner = nullptr;
    }
    if (_unpackThread.joinable())
        _unpackThread.join();
    // A reading stops; a manifest being written is written whole.
    _jobs.reset();
    if (_scheduler)
        _scheduler->release();
    _downloader->setErrorCallback(nullptr);
    _downloader->setProgressCallback(nullptr);
    _downloader->setSuccessCallback(nullptr);
    if (_tempManifest && _tempManifest != _localManifest && _tempManifest != _remoteManifest)
        _tempManifest->release();
    if (_localManifest)
        _localManifest->release();
    if (_remoteManifest)
        _remoteManifest->release();
}

// A manifest is written into a temporary file renamed over it once whole; a
// process that died meanwhile leaves that file behind ("<name>.tmp-<pid>-<n>").
void AssetsManagerEx::removeAbandonedWrites()
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(_storagePath, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const size_t mark = name.find(".tmp-");
        if (mark == std::string::npos
            || (name.compare(0, MANIFEST_FILENAME.size(), MANIFEST_FILENAME) != 0
                && name.compare(0, mark, Installation::PLAN_FILENAME) != 0))
            continue;
        const long pid = std::strtol(name.c_str() + mark + 5, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove(it->path(), error);
    }
}

void AssetsManagerEx::setStoragePath(const std::string& storagePath)
{
    if (!_storagePath.empty())
        _fileUtils->removeDirectory(_storagePath);
    _storagePath = storagePath;
    if (_storagePath.empty() || _storagePath.back() != '/')
        _storagePath += '/';
    if (!_fileUtils->createDirectory(_storagePath))
        logMessage("AssetsManagerEx: cannot create the storage folder %s", _storagePath.c_str());
}

void AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl)
{
    // A cached manifest that is not a regular file (a named pipe, a link) is
    // none of the update's: set aside, and the bundle's manifest used.
    struct stat info { };
    if (::lstat(_cacheManifestPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        const std::string aside = _cacheManifestPath + ".damaged";
        std::error_code error;
        std::filesystem::remove_all(aside, error);
        std::filesystem::rename(_cacheManifestPath, aside, error);
        logMessage("AssetsManagerEx: the cached %s is not a regular file; set aside as %s", _cacheManifestPath.c_str(),
            aside.c_str());
    }
    if (_fileUtils->isFileExist(_cacheManifestPath)) {
        _localManifest->parse(_cacheManifestPath);
        if (_localManifest->isLoaded()) {
            _assets = &_localManifest->getAssets();
            _localManifest->addSearchPathsToFront();
        } else {
            logMessage("AssetsManagerEx: the cached %s does not load; the bundle's manifest is used",
                _cacheManifestPath.c_str());
            _fileUtils->removeFile(_cacheManifestPath);
        }
    }
    if (!_localManifest->isLoaded()) {
        _localManifest->parse(manifestUrl);
        if (_localManifest->isLoaded()) {
            _assets = &_localManifest->getAssets();
            _localManifest->addSearchPathsToFront();
        }
    }
    if (!_localManifest->isLoaded()) {
        logMessage("AssetsManagerEx: no local manifest could be loaded from %s", manifestUrl.c_str());
        dispatchUpdateEvent(static_cast<int>(Code::LOCAL_MANIFEST_MISSING));
    }
}

void AssetsManagerEx::dispatchUpdateEvent(
    int code, std::string assetId, std::string message, int curleCode, int curlmCode)
{
    EventAssetsManagerEx event(_eventName, this, static_cast<Code>(code), _percent, _percentByFile, std::move(assetId),
        std::move(message), curleCode, curlmCode);
    _eventDispatcher->dispatchEvent(&event);
}

void AssetsManagerEx::checkUpdate()
{
    if (!_localManifest->isLoaded()) {
        dispatchUpdateEvent(static_cast<int>(Code::LOCAL_MANIFEST_MISSING));
        return;
    }
    switch (_updateState) {
    case UpdateState::NOT_CHECKED:
    case UpdateState::VERSION_QUEUED:
        downloadVersion();
        break;
    case UpdateState::UPDATE_AVAILABLE:
    case UpdateState::INCOMPLETE:
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_AVAILABLE));
        break;
    case UpdateState::CURRENT:
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_CURRENT));
        break;
    default:
        break;
    }
}

void AssetsManagerEx::update()
{
    if (!_localManifest->isLoaded()) {
        dispatchUpdateEvent(static_cast<int>(Code::LOCAL_MANIFEST_MISSING));
        return;
    }
    _waitToUpdate = true;
    switch (_updateState) {
    case UpdateState::NOT_CHECKED:
        setState(UpdateState::VERSION_QUEUED);
        [[fallthrough]];
    case UpdateState::VERSION_QUEUED:
        downloadVersion();
        break;
    case UpdateState::VERSION_FETCHED:
        parseVersion();
        break;
    case UpdateState::MANIFEST_QUEUED:
        downloadManifest();
        break;
    case UpdateState::MANIFEST_FETCHED:
        parseManifest();
        break;
    case UpdateState::UPDATE_AVAILABLE:
    case UpdateState::INCOMPLETE:
        if (_remoteManifest->isLoaded()) {
            startUpdate();
        } else {
            _waitToUpdate = true;
            setState(UpdateState::MANIFEST_QUEUED);
            downloadManifest();
        }
        break;
    case UpdateState::ASSETS_LOADING:
    case UpdateState::CURRENT:
        _waitToUpdate = false;
        break;
    default:
        break;
    }
}

void AssetsManagerEx::downloadVersion()
{
    if (_updateState != UpdateState::NOT_CHECKED && _updateState != UpdateState::VERSION_QUEUED)
        return;
    const std::string& versionUrl = _localManifest->getVersionFileUrl();
    if (!versionUrl.empty()) {
        setState(UpdateState::VERSION_LOADING);
        _downloader->setMaxFileSize(_maxManifestBytes);
        _downloader->downloadAsync(versionUrl, _cacheVersionPath, VERSION_ID);
    } else {
        setState(UpdateState::MANIFEST_QUEUED);
        downloadManifest();
    }
}

void AssetsManagerEx::readLater(
    const std::string& path, bool whole, std::function<void(ManifestReading&)> done, const std::string& journalPath)
{
    auto reading = std::make_shared<ManifestReading>(path, whole);
    if (!reading->opened()) {
        done(*reading); // nothing to read: at once
        return;
    }
    _jobs->push(
        [reading, hook = _stepHook, journalPath](const std::atomic<bool>& stop) {
            if (hook)
                hook("reading");
            reading->run(&stop);
            if (!journalPath.empty())
                reading->foldJournal(journalPath);
        },
        [reading, done = std::move(done)] { done(*reading); }, false);
}

void AssetsManagerEx::onTempManifestRead(ManifestReading& reading)
{
    _readingTemp = false;
    _tempManifest->take(reading);
    if (!_tempManifest->isLoaded()) {
        _fileUtils->removeFile(_tempManifestPath);
        _fileUtils->removeFile(_journalPath);
        if (_fileUtils->isDirectoryExist(_stagingPath))
            _fileUtils->removeDirectory(_stagingPath);
    }
    if (_manifestWaits) {
        _manifestWaits = false;
        fetchManifest();
    }
}

void AssetsManagerEx::downloadManifest()
{
    if (_updateState != UpdateState::MANIFEST_QUEUED)
        return;
    const std::string& manifestUrl = _localManifest->getManifestFileUrl();
    if (!manifestUrl.empty()) {
        setState(UpdateState::MANIFEST_LOADING);
        if (_readingTemp)
            _manifestWaits = true;
        else
            fetchManifest();
    } else {
        logMessage("AssetsManagerEx: the local manifest names no remote manifest URL");
        dispatchUpdateEvent(static_cast<int>(Code::MANIFEST_DOWNLOAD_FAILED));
        setState(UpdateState::NOT_CHECKED);
    }
}

// The download replaces the states record: the journal of its states goes.
void AssetsManagerEx::fetchManifest()
{
    _fileUtils->removeFile(_journalPath);
    _downloader->setMaxFileSize(_maxManifestBytes);
    _downloader->downloadAsync(_localManifest->getManifestFileUrl(), _tempManifestPath, MANIFEST_ID);
}

void AssetsManagerEx::parseVersion()
{
    readRemote(UpdateState::VERSION_FETCHED, _cacheVersionPath, false);
}

void AssetsManagerEx::parseManifest()
{
    readRemote(UpdateState::MANIFEST_FETCHED, _tempManifestPath, true);
}

void AssetsManagerEx::readRemote(UpdateState fetched, const std::string& path, bool whole)
{
    if (_updateState != fetched || _reading)
        return;
    _reading = true;
    readLater(path, whole, [this, fetched](ManifestReading& reading) {
        _reading = false;
        if (_updateState != fetched)
            return;
        _remoteManifest->take(reading);
        if (fetched == UpdateState::VERSION_FETCHED)
            versionRead();
        else
            manifestRead();
    });
}

void AssetsManagerEx::versionRead()
{
    if (!_remoteManifest->isVersionLoaded()) {
        logMessage("AssetsManagerEx: the version file does not load; the manifest is fetched instead");
        setState(UpdateState::MANIFEST_QUEUED);
        downloadManifest();
    } else if (_localManifest->sameVersionAs(_remoteManifest)) {
        setState(UpdateState::CURRENT);
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_CURRENT));
    } else {
        setState(UpdateState::UPDATE_AVAILABLE);
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_AVAILABLE));
        // A listener calling update() has already sent for the manifest.
        if (_waitToUpdate && _updateState == UpdateState::UPDATE_AVAILABLE) {
            setState(UpdateState::MANIFEST_QUEUED);
            downloadManifest();
        }
    }
}

void AssetsManagerEx::manifestRead()
{
    if (!_remoteManifest->isLoaded()) {
        logMessage("AssetsManagerEx: the downloaded manifest %s does not load", _tempManifestPath.c_str());
        dispatchUpdateEvent(static_cast<int>(Code::MANIFEST_PARSE_FAILED));
        setState(UpdateState::NOT_CHECKED);
    } else if (_localManifest->sameVersionAs(_remoteManifest)) {
        setState(UpdateState::CURRENT);
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_CURRENT));
    } else {
        setState(UpdateState::UPDATE_AVAILABLE);
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_AVAILABLE));
        if (_waitToUpdate)
            startUpdate();
    }
}

// What startUpdate works out on the job queue's thread, from copies of the
// manifests' asset maps (their tables are shared, never changed): for a
// million assets that takes a few frames' time.
struct AssetsManagerEx::UpdatePlan {
    Manifest::AssetMap local;
    Manifest::AssetMap assets; // the temporary manifest's
    bool resuming = false;
    std::string stagingPath;
    // Where each path to fetch goes once installed, checked once a folder
    // here; and where it is staged, its folders made here.
    std::unique_ptr<Folders> installed;
    std::unique_ptr<Folders> staged;

    std::vector<PendingUnit> pending;
    std::vector<Refusal> refused; // assets whose path cannot be a download target
    std::vector<uint32_t> unchanged; // assets the local version has as they are: DONE
    size_t kept = 0; // local assets the new version keeps
    std::vector<double> sizes;

    void make(const std::atomic<bool>& stop)
    {
        std::error_code error;
        std::filesystem::create_directories(stagingPath, error);
        for (size_t index = 0; index < assets.size() && !stop; ++index) {
            const std::string_view key = assets.keyAt(index);
            const Manifest::AssetRecord asset = assets.recordAt(index);
            const size_t found = local.indexOf(key);
            const bool same = found != Manifest::AssetMap::npos && local.recordAt(found).md5 == asset.md5;
            kept += found != Manifest::AssetMap::npos;
            if (resuming) {
                // Every asset not yet staged: not DONE, or DONE but its staged
                // file is gone (assets the local version already has stay DONE).
                if (refuse(key, asset.path))
                    continue;
                std::error_code error;
                if (asset.downloadState == static_cast<int32_t>(State::DONE)
                    && (same || std::filesystem::exists(stagingPath + std::string(asset.path), error)))
                    continue;
                pending.push_back(
                    { static_cast<uint32_t>(index), asset.downloadState == static_cast<int32_t>(State::IN_PROGRESS) });
                staged->makeFolders(asset.path);
            } else if (same) {
                unchanged.push_back(static_cast<uint32_t>(index));
            } else if (!refuse(key, asset.path)) {
                pending.push_back({ static_cast<uint32_t>(index), false });
                staged->makeFolders(asset.path);
            }
        }
        sizes.assign(assets.size(), -1.0);
    }

    // Records the asset as refused when its path cannot be a download target.
    // A path through a link is one too: the file would be moved through it
    // when the update is installed.
    bool refuse(std::string_view key, std::string_view path)
    {
        if (!Manifest::isSafeRelativePath(path))
            refused.push_back({ std::string(key), Refusal::Unsafe });
        else if (!storable(stagingPath, path))
            refused.push_back({ std::string(key), Refusal::TooLong });
        else if (!installed->staysInside(path))
            refused.push_back({ std::string(key), Refusal::Unsafe });
        else
            return false;
        return true;
    }
};

void AssetsManagerEx::startUpdate()
{
    // Only a whole remote manifest, assets included, is updated to.
    if (_updateState != UpdateState::UPDATE_AVAILABLE || !_remoteManifest->isLoaded())
        return;
    setState(UpdateState::ASSETS_LOADING);
    _failedUnits.clear();
    _batchUnits.clear();
    _pendingUnits.clear();
    _nextUnit = 0;
    _refusedUnits = 0;
    _compressedFiles.clear();
    _totalWaitToDownload = _totalToDownload = 0;
    _totalSize = 0;
    _sizeCollected = 0;
    _percent = _percentByFile = 0;
    _downloadedSize.clear();
    _downloadedSum = 0;
    _totalEnabled = false;
    _waitToUpdate = false;

    auto plan = std::make_shared<UpdatePlan>();
    plan->resuming = _tempManifest->isLoaded() && _tempManifest->sameVersionAs(_remoteManifest);
    if (!plan->resuming) {
        // A states record of another version is of no use any more.
        if (_tempManifest != _remoteManifest) {
            _tempManifest->release();
            _tempManifest = _remoteManifest;
        }
        if (_fileUtils->isDirectoryExist(_stagingPath))
            _fileUtils->removeDirectory(_stagingPath);
        Installation::forgetUnpacked(_storagePath);
    }
    plan->local = _localManifest->getAssets();
    plan->assets = _tempManifest->getAssets();
    plan->stagingPath = _stagingPath;
    plan->installed = std::make_unique<Folders>(_storagePath);
    plan->staged = std::make_unique<Folders>(_stagingPath);
    _jobs->push([plan](const std::atomic<bool>& stop) { plan->make(stop); }, [this, plan] { planMade(*plan); }, false);
}

// The changes from the local version are genDiff's: new and changed assets are
// fetched, unchanged ones are DONE already, dropped ones are deleted when the
// new version is installed. Units are kept by position and made kBatchUnits
// at a time: a manifest of a million assets costs a few bytes an asset here.
void AssetsManagerEx::planMade(UpdatePlan& plan)
{
    if (_updateState != UpdateState::ASSETS_LOADING)
        return;
    for (uint32_t index : plan.unchanged)
        _tempManifest->setAssetDownloadStateAt(index, State::DONE);
    if (!plan.resuming && plan.pending.empty() && plan.refused.empty() && plan.kept == plan.local.size()) {
        setState(UpdateState::CURRENT);
        _fileUtils->removeFile(_journalPath);
        _fileUtils->renameFile(_storagePath, TEMP_MANIFEST_FILENAME, MANIFEST_FILENAME);
        dispatchUpdateEvent(static_cast<int>(Code::VERSION_CURRENT));
        return;
    }
    _pendingUnits = std::move(plan.pending);
    _downloadedSize = std::move(plan.sizes);
    _journalIdentity = _tempManifest->journalIdentity();
    saveTempManifest();

    _totalWaitToDownload = _totalToDownload = static_cast<int>(_pendingUnits.size() + plan.refused.size());
    char message[128];
    std::snprintf(message, sizeof message,
        plan.resuming ? "Resuming from previous unfinished update, %d files remains to be finished."
                      : "Start to update %d files from remote package.",
        _totalToDownload);
    dispatchUpdateEvent(static_cast<int>(Code::PROGRESS), "", message);

    // An asset whose path would leave the storage folder is never fetched,
    // and the update it belongs to is never installed.
    for (Refusal& refusal : plan.refused)
        refuseUnit(std::move(refusal));
    if (_updateState != UpdateState::ASSETS_LOADING)
        return; // a listener ended the update meanwhile
    downloadNextUnits();
}

void AssetsManagerEx::refuseUnit(Refusal refusal)
{
    ++_refusedUnits;
    const bool unsafe = refusal.why == Refusal::Unsafe;
    logMessage("AssetsManagerEx: asset %s has %s; the update cannot be installed", shownForLog(refusal.key).c_str(),
        unsafe ? "an unsafe path" : "a path too long to be stored");
    // The key is moved into the event: it may be megabytes long.
    dispatchUpdateEvent(static_cast<int>(Code::ASSET_FAILED), std::move(refusal.key),
        unsafe ? "The asset's path leaves the storage folder" : "The asset's path is too long to be stored");
}

void AssetsManagerEx::downloadNextUnits()
{
    const Manifest::AssetMap& assets = _tempManifest->getAssets();
    const std::string& packageUrl = _tempManifest->getPackageUrl();
    Downloader::DownloadUnits units;
    _batchUnits.clear();
    // The plan checked each path and made the folders it is staged in (off
    // this thread); a link made on the way since is found when the files are
    // moved into place.
    while (_nextUnit < _pendingUnits.size() && units.size() < kBatchUnits) {
        const PendingUnit unit = _pendingUnits[_nextUnit++];
        std::string key(assets.keyAt(unit.index));
        const std::string_view path = assets.recordAt(unit.index).path;
        std::string target = stagedPath(path);
        std::string url = packageUrl;
        url += path;
        _batchUnits.emplace(unit.index, unit.resume);
        // The downloader reads only the units, not the names they are filed
        // under: filed by position, the key (of any length) is copied once.
        units.emplace(std::to_string(unit.index),
            Downloader::DownloadUnit { std::move(url), std::move(target), std::move(key), unit.resume });
    }
    if (!units.empty()) {
        _downloader->setMaxFileSize(_maxAssetBytes);
        _downloader->batchDownloadAsync(std::move(units), BATCH_UPDATE_ID);
    } else if (_nextUnit < _pendingUnits.size()) {
        downloadNextUnits();
    } else {
        batchEnded();
    }
}

void AssetsManagerEx::batchEnded()
{
    if (!_failedUnits.empty() || _totalWaitToDownload > 0)
        endIncomplete();
    else
        updateSucceed();
}

void AssetsManagerEx::updateAssets()
{
    if (_updateState == UpdateState::ASSETS_LOADING || !_localManifest->isLoaded() || !_remoteManifest
        || !_remoteManifest->isLoaded())
        return;
    if (!_failedUnits.empty()) {
        setState(UpdateState::ASSETS_LOADING);
        _pendingUnits.clear();
        _nextUnit = 0;
        for (const auto& [index, resume] : _failedUnits)
            _pendingUnits.push_back({ index, resume });
        downloadNextUnits();
    } else if (_totalWaitToDownload == 0) {
        updateSucceed();
    }
}

void AssetsManagerEx::downloadFailedAssets()
{
    if (_updateState != UpdateState::INCOMPLETE) {
        checkUpdate();
        return;
    }
    if (_failedUnits.empty() && _totalWaitToDownload > 0) {
        // Assets refused for their path are never fetched: a retry cannot
        // complete the update.
        logMessage(
            "AssetsManagerEx: %d assets of the update cannot be fetched; it stays incomplete", _totalWaitToDownload);
        dispatchUpdateEvent(static_cast<int>(Code::UPDATE_INCOMPLETE));
        return;
    }
    updateAssets();
}

bool AssetsManagerEx::failUnit(size_t index, bool resume)
{
    auto unit = _batchUnits.find(static_cast<uint32_t>(index));
    if (index == Manifest::AssetMap::npos || unit == _batchUnits.end())
        return false;
    _failedUnits.emplace(unit->first, resume && unit->second);
    return true;
}

void AssetsManagerEx::onError(const Downloader::Error& error)
{
    if (error.customId == VERSION_ID) {
        logMessage("AssetsManagerEx: the version file could not be fetched (%s); the manifest is fetched instead",
            error.message.c_str());
        setState(UpdateState::MANIFEST_QUEUED);
        downloadManifest();
    } else if (error.customId == MANIFEST_ID) {
        dispatchUpdateEvent(static_cast<int>(Code::MANIFEST_DOWNLOAD_FAILED), error.customId, error.message,
            error.curlEasyCode, error.curlMultiCode);
        setState(UpdateState::NOT_CHECKED);
    } else {
        failUnit(_tempManifest->getAssets().indexOf(error.customId), true);
        dispatchUpdateEvent(static_cast<int>(Code::ASSET_FAILED), error.customId, error.message, error.curlEasyCode,
            error.curlMultiCode);
    }
}

void AssetsManagerEx::onProgress(double total, double downloaded, const std::string&, const std::string& customId)
{
    if (customId == VERSION_ID || customId == MANIFEST_ID) {
        _percent = total > 0 ? static_cast<float>((total - downloaded) * 100 / total) : 0.0f;
        dispatchUpdateEvent(static_cast<int>(Code::PROGRESS), customId);
        return;
    }
    // The sum of what every asset reported is kept as they report (byte
    // counts: the sum stays exact), not added up again at each report.
    const size_t index = _tempManifest->getAssets().indexOf(customId);
    if (index >= _downloadedSize.size())
        return;
    double& reported = _downloadedSize[index];
    double sum = _downloadedSum;
    if (reported >= 0) {
        _downloadedSum += downloaded - reported;
        sum = _downloadedSum;
        reported = downloaded;
    } else {
        // The first report gives the asset's size; it is not part of the sum yet.
        recordState(index, State::IN_PROGRESS);
        reported = downloaded;
        _downloadedSum += downloaded;
        _totalSize += total;
        if (++_sizeCollected == _totalToDownload)
            _totalEnabled = true;
    }
    if (_totalEnabled && _updateState == UpdateState::ASSETS_LOADING && _totalSize > 0) {
        float current = static_cast<float>(100 * sum / _totalSize);
        if (static_cast<int>(current) != static_cast<int>(_percent)) {
            _percent = current;
            dispatchUpdateEvent(static_cast<int>(Code::PROGRESS));
        }
    }
}

void AssetsManagerEx::onSuccess(const std::string&, const std::string& storagePath, const std::string& customId)
{
    if (customId == VERSION_ID) {
        setState(UpdateState::VERSION_FETCHED);
        parseVersion();
        return;
    }
    if (customId == MANIFEST_ID) {
        setState(UpdateState::MANIFEST_FETCHED);
        parseManifest();
        return;
    }
    if (customId == BATCH_UPDATE_ID) {
        if (_nextUnit < _pendingUnits.size())
            downloadNextUnits();
        else
            batchEnded();
        return;
    }

    const size_t index = _tempManifest->getAssets().indexOf(customId);
    const bool inBatch = _batchUnits.count(static_cast<uint32_t>(index)) > 0;
    const Manifest::AssetMap& assets = _remoteManifest->getAssets();
    auto asset = assets.find(customId);
    if (asset != assets.end()) {
        const bool verified = _verifyCallback ? _verifyCallback(storagePath, asset->second)
                                              : fileMatchesDigest(storagePath, asset->second.md5);
        if (!verified) {
            logMessage("AssetsManagerEx: asset %s does not match its manifest entry; discarded",
                shownForLog(customId).c_str());
            _fileUtils->removeFile(storagePath);
            recordState(index, State::PENDING);
            failUnit(index, false);
            dispatchUpdateEvent(static_cast<int>(Code::ASSET_FAILED), customId,
                "The downloaded file does not match its manifest entry");
            return;
        }
        recordState(index, State::DONE);
        if (asset->second.compressed)
            _compressedFiles.push_back(storagePath);
    }
    if (inBatch) {
        _totalWaitToDownload -= 1;
        _percentByFile = static_cast<float>(100.0 * (_totalToDownload - _totalWaitToDownload) / _totalToDownload);
        dispatchUpdateEvent(static_cast<int>(Code::PROGRESS));
    }
    dispatchUpdateEvent(static_cast<int>(Code::ASSET_DONE), customId);
    if (index != Manifest::AssetMap::npos)
        _failedUnits.erase(static_cast<uint32_t>(index));
    step("asset-staged");
    if (std::chrono::steady_clock::now() - _lastStateSave >= kStateSaveInterval)
        flushStates();
}

void AssetsManagerEx::recordState(size_t index, State state)
{
    if (index >= _tempManifest->getAssets().size())
        return;
    _tempManifest->setAssetDownloadStateAt(index, state);
    _journalChanges.push_back({ static_cast<uint32_t>(index), static_cast<uint8_t>(state) });
}

// The states changed since the last save or flush go to the end of the
// journal, after any save queued before them.
void AssetsManagerEx::flushStates()
{
    _lastStateSave = std::chrono::steady_clock::now();
    if (_journalChanges.empty())
        return;
    const uint64_t batch = ++_journalBatches;
    _jobs->push(
        [slot = _saveSlot, path = _journalPath, identity = _journalIdentity, changes = std::move(_journalChanges),
            batch](const std::atomic<bool>&) {
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                if (batch <= slot->savedBatches)
                    return; // a whole save written meanwhile holds them
            }
            journal::append(path, identity, changes);
        },
        nullptr, true);
    _journalChanges.clear();
}

// The whole record, with every state reached: the journal is emptied once it
// is written.
void AssetsManagerEx::saveTempManifest()
{
    _lastStateSave = std::chrono::steady_clock::now();
    std::shared_ptr<const ManifestSnapshot> snapshot = _tempManifest->snapshot();
    if (!snapshot)
        return;
    _journalChanges.clear();
    {
        std::lock_guard<std::mutex> lock(_saveSlot->mutex);
        const bool waiting = _saveSlot->snapshot != nullptr;
        _saveSlot->snapshot = std::move(snapshot);
        _saveSlot->batches = _journalBatches;
        if (waiting)
            return; // the save waiting to run writes this one
    }
    _jobs->push(
        [slot = _saveSlot, path = _tempManifestPath, journalPath = _journalPath](const std::atomic<bool>&) {
            std::shared_ptr<const ManifestSnapshot> newest;
            uint64_t batches = 0;
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                newest.swap(slot->snapshot);
                batches = slot->batches;
            }
            if (!newest || !newest->write(path, Manifest::kMaxFileBytes))
                return;
            std::remove(journalPath.c_str());
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->savedBatches = std::max(slot->savedBatches, batches);
        },
        nullptr, true);
}

// Reported once the states reached are on disk (the queue runs its jobs in
// order), so a game may end at UPDATE_INCOMPLETE and resume at its next start.
void AssetsManagerEx::endIncomplete()
{
    saveTempManifest();
    _jobs->push([](const std::atomic<bool>&) {},
        [this] {
            setState(UpdateState::INCOMPLETE);
            dispatchUpdateEvent(static_cast<int>(Code::UPDATE_INCOMPLETE));
        },
        false);
}

void AssetsManagerEx::updateSucceed()
{
    if (_unpacking || _installing || !_remoteManifest || !_remoteManifest->isLoaded())
        return;
    // Assets refused for their path keep the update from being installed.
    if (_refusedUnits > 0) {
        endIncomplete();
        return;
    }
    if (!startUnpacking())
        installUpdate();
}

bool AssetsManagerEx::startUnpacking()
{
    _compressedFiles.clear();
    auto job = std::make_shared<Unpacking>();
    for (const auto& [key, asset] : _tempManifest->getAssets()) {
        if (!asset.compressed || !Manifest::isSafeRelativePath(asset.path))
            continue;
        std::string zip = stagedPath(asset.path);
        if (_fileUtils->isFileExist(zip))
            job->archives.push_back({ std::string(key), zip });
    }
    if (job->archives.empty())
        return false;

    // The states reached are on disk before the long step: a manager that
    // starts after this one was killed meanwhile only unpacks again.
    saveTempManifest();
    job->hook = _stepHook;
    job->storagePath = _storagePath;
    job->stagingPath = _stagingPath;
    job->owner = this;
    job->percentBefore = _percent;
    if (!_scheduler) {
        _scheduler = Director::getInstance()->getScheduler();
        _scheduler->retain();
    }
    job->scheduler = _scheduler;
    _unpacking = job;
    _percent = 0;
    dispatchUpdateEvent(static_cast<int>(Code::PROGRESS), UNPACK_ID);
    try {
        _unpackThread = std::thread([job] { unpackArchives(job); });
    } catch (const std::system_error& failure) {
        logMessage("AssetsManagerEx: no thread to unpack on (%s); unpacking here", failure.what());
        unpackArchives(job);
    }
    return true;
}

void AssetsManagerEx::unpackArchives(const std::shared_ptr<Unpacking>& job)
{
    std::vector<uint64_t> sizes;
    uint64_t total = 0;
    for (const Unpacking::Archive& archive : job->archives) {
        sizes.push_back(declaredSize(archive.path));
        total += sizes.back();
    }
    uint64_t finished = 0; // the declared bytes of the archives done with
    int reported = 0;
    auto report = [&](uint64_t unpacked) {
        int percent = total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(unpacked, total) * 100 / total);
        if (percent == reported)
            return;
        reported = percent;
        Unpacking::post(job, [percent](AssetsManagerEx* owner) {
            owner->_percent = static_cast<float>(percent);
            owner->dispatchUpdateEvent(static_cast<int>(Code::PROGRESS), UNPACK_ID);
        });
    };
    for (size_t i = 0; i < job->archives.size(); ++i) {
        const Unpacking::Archive& archive = job->archives[i];
        if (job->stop)
            return;
        if (job->hook)
            job->hook("unpacking");
        // Its files are recorded before they are written: only the update's
        // own files are installed from the staging folder.
        const std::string folder = folderOf(archive.path).substr(job->stagingPath.size());
        auto record = [&](const std::vector<std::string>& files) {
            std::vector<std::string> staged;
            staged.reserve(files.size());
            for (const std::string& file : files)
                staged.push_back(folder + file);
            return Installation::recordUnpacked(job->storagePath, staged);
        };
        bool unpacked = decompress(
            archive.path, kMaxUnpackedBytes, kMaxEntries,
            [&](uint64_t bytes) {
                report(finished + std::min(bytes, sizes[i]));
                return !job->stop.load();
            },
            record);
        // A stopped archive stays staged, for the next manager to unpack.
        if (job->stop)
            return;
        std::remove(archive.path.c_str());
        finished += sizes[i];
        report(finished);
        Unpacking::post(job, [key = archive.key, path = archive.path, unpacked](AssetsManagerEx* owner) {
            owner->onArchiveUnpacked(key, path, unpacked);
        });
    }
    Unpacking::post(job, [](AssetsManagerEx* owner) { owner->onUnpackingEnded(); });
}

void AssetsManagerEx::onArchiveUnpacked(const std::string& key, const std::string& zip, bool unpacked)
{
    if (unpacked || !_unpacking)
        return;
    _unpacking->whole = false;
    logMessage("AssetsManagerEx: %s%s", EventAssetsManagerEx::kUnzipFailedMessage, zip.c_str());
    dispatchUpdateEvent(static_cast<int>(Code::UNZIP_FAILED), key, EventAssetsManagerEx::kUnzipFailedMessage + zip);
    // Fetched again (from its start) by downloadFailedAssets.
    const size_t index = _tempManifest->getAssets().indexOf(key);
    if (index == Manifest::AssetMap::npos)
        return;
    recordState(index, State::PENDING);
    _failedUnits[static_cast<uint32_t>(index)] = false;
    _totalWaitToDownload += 1;
}

void AssetsManagerEx::onUnpackingEnded()
{
    if (_unpackThread.joinable())
        _unpackThread.join();
    std::shared_ptr<Unpacking> job = std::move(_unpacking);
    if (!job)
        return;
    _percent = job->percentBefore;
    if (job->whole)
        installUpdate();
    else
        endIncomplete();
}

// The install is planned and its plan and the commit manifest written on
// the job queue's thread, after any states record still waiting there; the
// files are then moved on the main thread, between frames, so a game never
// reads a mix of versions.
void AssetsManagerEx::installUpdate()
{
    _installing = true;
    auto outcome = std::make_shared<PlannedInstall>();
    _jobs->push(
        [snapshot = _tempManifest->snapshot(), storagePath = _storagePath, previous = _localManifest->getAssets(),
            incoming = _tempManifest->getAssets(), hook = _stepHook, outcome](const std::atomic<bool>&) {
            if (!Installation::plan(storagePath, previous, incoming, outcome->plan, outcome->why, outcome->unstaged))
                return;
            if (!Installation::writePlan(storagePath, outcome->plan)) {
                outcome->why = "the plan of the install cannot be written";
                return;
            }
            const std::string commit = storagePath + COMMIT_MANIFEST_FILENAME;
            if (!snapshot || !snapshot->write(commit, Manifest::kMaxFileBytes)) {
                outcome->why = "the new manifest cannot be written";
                std::remove((storagePath + Installation::PLAN_FILENAME).c_str());
                return;
            }
            outcome->committed = true;
            if (hook)
                hook("commit-written");
        },
        [this, outcome] { commitWritten(*outcome); }, true);
}

void AssetsManagerEx::commitWritten(const PlannedInstall& install)
{
    _installing = false;
    if (!install.committed) {
        logMessage("AssetsManagerEx: %s; the update is not installed and stays incomplete", install.why.c_str());
        // Fetched again by downloadFailedAssets.
        for (uint32_t index : install.unstaged) {
            recordState(index, State::PENDING);
            _failedUnits[index] = false;
            _totalWaitToDownload += 1;
        }
        endIncomplete();
        return;
    }
    if (Installation::carryOut(_storagePath, install.plan, _stepHook) != Installation::Outcome::installed) {
        endIncomplete();
        return;
    }

    _localManifest->release();
    if (_tempManifest != _remoteManifest)
        _tempManifest->release();
    _localManifest = _remoteManifest;
    _tempManifest = _localManifest;
    _remoteManifest = nullptr;
    _assets = &_localManifest->getAssets();
    _localManifest->addSearchPathsToFront();
    _fileUtils->purgeCachedEntries();

    setState(UpdateState::CURRENT);
    dispatchUpdateEvent(static_cast<int>(Code::UPDATE_DONE));
}

void AssetsManagerEx::step(const char* name) const
{
    if (_stepHook)
        _stepHook(name);
}

bool AssetsManagerEx::decompress(const std::string& zipPath, uint64_t maxBytes, uint64_t maxEntries,
    const std::function<bool(uint64_t unpacked)>& onPiece,
    const std::function<bool(const std::vector<std::string>& files)>& beforeWriting)
{
    const std::string root = folderOf(zipPath);
    if (root.empty())
        return false;
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) {
        logMessage("AssetsManagerEx: %s is not a zip archive", zipPath.c_str());
        return false;
    }
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer { zip };

    unz_global_info64 global {};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return false;
    if (global.number_entry == 0)
        return true;
    if (global.number_entry > maxEntries) {
        logMessage("AssetsManagerEx: %s holds %llu entries, more than %llu; nothing is unpacked", zipPath.c_str(),
            static_cast<unsigned long long>(global.number_entry), static_cast<unsigned long long>(maxEntries));
        return false;
    }

    // Every name is checked before anything is written, each folder once.
    Folders folders(root);
    std::vector<std::string> names;
    for (int result = unzGoToFirstFile(zip); result != UNZ_END_OF_LIST_OF_FILE; result = unzGoToNextFile(zip)) {
        if (result != UNZ_OK)
            return false;
        char name[kZipNameBuffer];
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename >= sizeof name) {
            logMessage("AssetsManagerEx: %s holds an entry name too long to unpack", zipPath.c_str());
            return false;
        }
        std::string entry(name, info.size_filename);
        bool folder = !entry.empty() && entry.back() == '/';
        std::string checked = folder ? entry.substr(0, entry.size() - 1) : entry;
        if (!folders.staysInside(checked)) {
            logMessage("AssetsManagerEx: %s holds the unsafe entry \"%s\"; nothing is unpacked", zipPath.c_str(),
                entry.c_str());
            return false;
        }
        names.push_back(entry);
    }
    if (beforeWriting) {
        std::vector<std::string> files;
        for (const std::string& name : names)
            if (name.back() != '/')
                files.push_back(name);
        if (!beforeWriting(files))
            return false;
    }

    std::vector<char> buffer(kZipCopyBuffer);
    uint64_t unpacked = 0;
    size_t index = 0;
    for (int result = unzGoToFirstFile(zip); result != UNZ_END_OF_LIST_OF_FILE;
         result = unzGoToNextFile(zip), ++index) {
        if (result != UNZ_OK || index >= names.size())
            return false;
        const std::string& entry = names[index];
        std::string target = root + entry;
        if (entry.back() == '/') {
            if (!createFolder(target))
                return false;
            continue;
        }
        // A folder made by an earlier entry may not be a link either.
        if (!folders.staysInside(entry) || !createParentFolder(target))
            return false;
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            return false;
        // Written as a new file: a name already there (a file of an earlier
        // unpacking, or a link planted meanwhile) is removed, never written
        // through.
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            unzCloseCurrentFile(zip);
            return false;
        }
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!out) {
            if (fd >= 0)
                ::close(fd);
            unzCloseCurrentFile(zip);
            return false;
        }
        bool ok = true;
        bool tooLarge = false;
        bool stopped = false;
        for (;;) {
            int read = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (read < 0) {
                ok = false;
                break;
            }
            if (read == 0)
                break;
            unpacked += static_cast<uint64_t>(read);
            if (unpacked > maxBytes) {
                logMessage("AssetsManagerEx: %s unpacks to more than %llu bytes; nothing more is unpacked",
                    zipPath.c_str(), static_cast<unsigned long long>(maxBytes));
                ok = false;
                tooLarge = true;
                break;
            }
            if (std::fwrite(buffer.data(), 1, static_cast<size_t>(read), out) != static_cast<size_t>(read)) {
                ok = false;
                break;
            }
            if (onPiece && !onPiece(unpacked)) {
                ok = false;
                stopped = true;
                break;
            }
        }
        if (std::fclose(out) != 0)
            ok = false;
        // Closing the entry checks its CRC.
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            ok = false;
        if (!ok) {
            if (stopped)
                logMessage("AssetsManagerEx: unpacking %s was stopped at \"%s\"", zipPath.c_str(), entry.c_str());
            else if (!tooLarge)
                logMessage("AssetsManagerEx: %s is damaged at \"%s\"", zipPath.c_str(), entry.c_str());
            std::remove(target.c_str());
            return false;
        }
    }
    return true;
}

} // namespace calyx::extension
