#pragma once

// The manifest-driven hot updater. A game gives it the path of the
// "project.manifest" in its bundle and a storage folder under the writable
// path. It loads the local manifest (a "project.manifest" in the storage
// folder wins over the bundle's), puts the package's search paths in front so
// updated files are found first, and on request fetches the remote version
// file and manifest, compares versions and downloads the changed assets into
// the storage folder. Every step is reported as an EventAssetsManagerEx to the
// listeners made for this manager (EventListenerAssetsManagerEx).
//
// Files in the storage folder:
//   "version.manifest"        the downloaded remote version file
//   "project.manifest.temp"   the downloaded remote manifest, then the record
//                             of each asset's download state (for resuming)
//   "project.manifest"        the manifest of the installed update
//   ".update-staging/"        assets of the update in progress
//   "project.manifest.temp.journal"
//                             the download states reached since that record
//                             was last written whole (StateJournal.h)
//   ".update-unpacked"        the files the update's archives unpacked to
//   ".update-install"         the plan of the install under way
//   "project.manifest.commit" the new manifest while an update is installed
//   ".update-backup/"         the old version's files, set aside meanwhile
//
// An update never mixes versions: assets are downloaded (and zips unpacked)
// into the staging folder, and only when every asset has arrived is the
// install planned and the new manifest written as "project.manifest.commit";
// then the staged files are moved into place and the assets the new version
// dropped set aside, and the commit file is renamed to "project.manifest"
// (Installation.h). An install that cannot be carried out is refused before
// anything changes, or undone, and the update stays incomplete. A process
// that died during the moves leaves them to Installation::recover, which the
// player runs before any script and every manager before it reads its
// folder, so a game always starts on the old version or the new one.
//
// Paths from the server (asset paths, zip entries, search paths) never reach
// outside the storage folder: absolute paths, ".." parts and paths through a
// symbolic link are refused.
//
// Main thread only; downloads run on the downloader's worker threads, the
// downloaded archives are unpacked on a thread of the manager's own, and
// manifests are read and written on another (JobQueue), all reporting on the
// main thread, so frames go on being drawn meanwhile, also for a manifest of
// a million assets. A manager released while it unpacks stops its thread
// (within one piece of an entry) before it is gone; the interrupted update
// resumes with the next manager. One released while it reads a manifest stops
// reading; one released while it writes one waits until the file is written.
//
// The assets of an update are handed to the downloader kBatchUnits at a time,
// so what a batch costs does not grow with the manifest.

#include "engine/base/Ref.h"
#include "engine/hot-update/Installation.h"
#include "engine/hot-update/Manifest.h"
#include "engine/hot-update/StateJournal.h"
#include "engine/network/Downloader.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace calyx {
class EventDispatcher;
class FileUtils;
class Scheduler;
} // namespace calyx

namespace calyx::extension {

class EventAssetsManagerEx;
class JobQueue;
class ManifestReading;

class AssetsManagerEx : public Ref {
public:
    enum class UpdateState : int32_t {
        NOT_CHECKED = 0,
        VERSION_QUEUED = 1,
        VERSION_LOADING = 2,
        VERSION_FETCHED = 3,
        MANIFEST_QUEUED = 4,
        MANIFEST_LOADING = 5,
        MANIFEST_FETCHED = 6,
        UPDATE_AVAILABLE = 7,
        ASSETS_LOADING = 8,
        CURRENT = 9,
        INCOMPLETE = 10,
    };

    // Custom ids of the manager's own downloads.
    static const std::string VERSION_ID;
    static const std::string MANIFEST_ID;
    static const std::string BATCH_UPDATE_ID;
    // The asset id of the PROGRESS events sent while the downloaded archives
    // are unpacked: their percent is the share of the archives' bytes
    // unpacked so far.
    static const std::string UNPACK_ID;

    // Files and folders in the storage folder.
    static const std::string VERSION_FILENAME;
    static const std::string MANIFEST_FILENAME;
    static const std::string TEMP_MANIFEST_FILENAME;
    static const std::string COMMIT_MANIFEST_FILENAME;
    static const std::string STAGING_FOLDER;

    // Checks a downloaded asset (its staged file and its record in the new
    // manifest) before it counts as arrived; false fails the asset. Without
    // one, an asset whose "md5" is an MD5 digest (32 hexadecimal digits) must
    // match it; other "md5" texts are only compared between manifests.
    using VerifyCallback = std::function<bool(const std::string& path, const Manifest::AssetRecord& asset)>;

    // An autoreleased manager. Construction cannot fail: problems are sent as
    // events.
    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
    ~AssetsManagerEx() override;
    AssetsManagerEx(const AssetsManagerEx&) = delete;
    AssetsManagerEx& operator=(const AssetsManagerEx&) = delete;

    // Finds out whether a new version exists.
    void checkUpdate();
    // Checks and updates in one go.
    void update();
    // Downloads again the assets whose download failed (after
    // UPDATE_INCOMPLETE). Every call is answered by an event: the retry's own
    // end (UPDATE_DONE or UPDATE_INCOMPLETE), UPDATE_INCOMPLETE at once when
    // nothing missing can be fetched again, or, with no incomplete update to
    // retry, what checkUpdate answers.
    void downloadFailedAssets();

    int getState() const { return static_cast<int>(_updateState); }
    UpdateState getUpdateState() const { return _updateState; }
    const std::string& getStoragePath() const { return _storagePath; }
    // Owned by the manager (not retained for the caller); the remote one is
    // null after a finished update.
    Manifest* getLocalManifest() const { return _localManifest; }
    Manifest* getRemoteManifest() const { return _remoteManifest; }
    const std::string& getEventName() const { return _eventName; }

    // Replaces the digest check; see VerifyCallback.
    void setVerifyCallback(const VerifyCallback& callback) { _verifyCallback = callback; }

    // Tests only: called with the name of each step of an update
    // ("asset-staged", "commit-written", "file-set-aside", "file-moved",
    // "committed"), with "unpacking" before each archive, on the unpacking
    // thread, and with "reading" before each manifest is read, on the thread
    // that reads it.
    void setStepHookForTesting(std::function<void(const char*)> hook) { _stepHook = std::move(hook); }

    // Unpacks the zip at zipPath into the folder that holds it. Every entry
    // name is checked first: an absolute name, a ".." part, a name cut short
    // or a path through a symbolic link refuses the whole archive before
    // anything is written. Missing parent folders are created. Answers
    // whether every entry was unpacked. An archive of more than maxEntries
    // entries, or one that unpacks to more than maxBytes (counted as it is
    // written, whatever its headers say), is refused with a log line and the
    // entry being written removed: a small download cannot fill the disk.
    // onPiece, when given, is called after each piece written with the bytes
    // unpacked so far; answering false stops the unpack there (as a failure,
    // the entry being written removed). beforeWriting, when given, hears the
    // names of the file entries once all are checked and before any is
    // written; answering false refuses the archive. Safe on any thread.
    static constexpr uint64_t kMaxUnpackedBytes = uint64_t(1) << 30;
    static constexpr uint64_t kMaxEntries = 65536;
    static bool decompress(const std::string& zipPath, uint64_t maxBytes = kMaxUnpackedBytes,
        uint64_t maxEntries = kMaxEntries, const std::function<bool(uint64_t unpacked)>& onPiece = nullptr,
        const std::function<bool(const std::vector<std::string>& files)>& beforeWriting = nullptr);

    // The most bytes each download may bring: the version file and the
    // manifest Manifest::kMaxDownloadBytes, each asset kMaxUnpackedBytes. A
    // download past its bound is stopped there and its partial file removed;
    // it fails as any failed download of its kind does (the version file is
    // skipped, MANIFEST_DOWNLOAD_FAILED, or ASSET_FAILED then
    // UPDATE_INCOMPLETE).
    static constexpr long long kMaxManifestBytes = Manifest::kMaxDownloadBytes;
    static constexpr long long kMaxAssetBytes = static_cast<long long>(kMaxUnpackedBytes);
    // The most assets handed to the downloader at once.
    static constexpr size_t kBatchUnits = 1024;

    // Tests only: other bounds for the downloads started afterwards.
    void setDownloadBoundsForTesting(long long manifestBytes, long long assetBytes)
    {
        _maxManifestBytes = manifestBytes;
        _maxAssetBytes = assetBytes;
    }

    // Tests only: trust this PEM file of certificate authorities in place of
    // the trust store's bundle for the downloads started afterwards.
    void setCertificateAuthorityFileForTesting(const std::string& caFile)
    {
        _downloader->setCertificateAuthorityFileForTesting(caFile);
    }

    // Downloader reports (the downloader calls them on the main thread).
    virtual void onError(const Downloader::Error& error);
    virtual void onProgress(double total, double downloaded, const std::string& url, const std::string& customId);
    virtual void onSuccess(const std::string& srcUrl, const std::string& storagePath, const std::string& customId);

protected:
    void setStoragePath(const std::string& storagePath);
    void loadLocalManifest(const std::string& manifestUrl);
    void downloadVersion();
    void downloadManifest();
    void parseVersion();
    void parseManifest();
    void startUpdate();
    // Downloads the failed assets again.
    void updateAssets();
    void updateSucceed();
    void endIncomplete();
    // The asset id and message are moved into the event: a key may be
    // megabytes long, and the main thread should not copy it.
    void dispatchUpdateEvent(
        int code, std::string assetId = {}, std::string message = {}, int curleCode = 0, int curlmCode = 0);

private:
    struct Unpacking;
    struct SaveSlot;
    struct UpdatePlan;
    // An asset of the temporary manifest to download (by position).
    struct PendingUnit {
        uint32_t index;
        bool resume;
    };
    // An asset whose path can never be a download target.
    struct Refusal {
        std::string key;
        enum Why { Unsafe, TooLong } why;
    };

    void setState(UpdateState state) { _updateState = state; }
    void removeAbandonedWrites();
    // Reads a manifest file on the job queue's thread; then `done` takes it
    // on the main thread.
    // With a journalPath, the states journal there is applied to what was
    // read (on that thread too).
    void readLater(const std::string& path, bool whole, std::function<void(ManifestReading&)> done,
        const std::string& journalPath = {});
    void onTempManifestRead(ManifestReading& reading);
    void fetchManifest();
    // Reads the downloaded version file or manifest (in state `fetched`)
    // into the remote manifest, then compares versions.
    void readRemote(UpdateState fetched, const std::string& path, bool whole);
    void versionRead();
    void manifestRead();
    void planMade(UpdatePlan& plan);
    // Hands the next kBatchUnits pending units to the downloader; ends the
    // batch when none is left.
    void downloadNextUnits();
    void batchEnded();
    std::string stagedPath(std::string_view relative) const
    {
        std::string path = _stagingPath;
        path += relative;
        return path;
    }
    // An asset never fetched for its path (ASSET_FAILED): the update stays
    // incomplete.
    void refuseUnit(Refusal refusal);
    // Records the asset at index, when it is a unit of the current batch, as
    // failed for downloadFailedAssets (resumable when resume and the unit
    // was); false when it is none.
    bool failUnit(size_t index, bool resume);
    // Starts unpacking every staged zip of the new manifest on the unpacking
    // thread; false when there is none.
    bool startUnpacking();
    static void unpackArchives(const std::shared_ptr<Unpacking>& job);
    void onArchiveUnpacked(const std::string& key, const std::string& zip, bool unpacked);
    void onUnpackingEnded();
    // An install planned, and committed when its plan and the commit
    // manifest were written; otherwise why it was not.
    struct PlannedInstall {
        Installation::Plan plan;
        std::string why;
        // New or changed assets found missing from the staging folder, to
        // fetch again.
        std::vector<uint32_t> unstaged;
        bool committed = false;
    };
    // Plans the install, writes the commit manifest, installs it and makes
    // the new manifest the local one (UPDATE_DONE); an install that cannot
    // be carried out leaves the update incomplete with the old version whole.
    void installUpdate();
    void commitWritten(const PlannedInstall& install);
    // Writes the whole states record ("project.manifest.temp"), which then
    // holds every state reached: its journal is emptied.
    void saveTempManifest();
    // Records the state of the temporary manifest's asset at index, also for
    // the journal.
    void recordState(size_t index, Manifest::AssetState state);
    // Appends the states recorded since the last save or flush to the
    // journal: while assets arrive, what is written grows with what changed,
    // not with the manifest.
    void flushStates();
    void step(const char* name) const;

    std::string _eventName;
    EventDispatcher* _eventDispatcher = nullptr;
    FileUtils* _fileUtils = nullptr;
    UpdateState _updateState = UpdateState::NOT_CHECKED;
    std::shared_ptr<Downloader> _downloader;
    const Manifest::AssetMap* _assets = nullptr;
    std::string _storagePath;
    std::string _stagingPath;
    std::string _cacheVersionPath;
    std::string _cacheManifestPath;
    std::string _tempManifestPath;
    std::string _journalPath;
    std::string _manifestUrl;
    Manifest* _localManifest = nullptr;
    Manifest* _tempManifest = nullptr;
    Manifest* _remoteManifest = nullptr;
    bool _waitToUpdate = false;
    // The assets handed to the downloader now (by position, with their resume
    // flags), and those still to hand.
    std::unordered_map<uint32_t, bool> _batchUnits;
    std::vector<PendingUnit> _pendingUnits;
    size_t _nextUnit = 0;
    // The assets whose download failed, by position, each with its resume flag.
    std::unordered_map<uint32_t, bool> _failedUnits;
    // Assets never fetched for their path: the update cannot be installed.
    int _refusedUnits = 0;
    std::vector<std::string> _compressedFiles;
    float _percent = 0;
    float _percentByFile = 0;
    bool _totalEnabled = false;
    int _sizeCollected = 0;
    double _totalSize = 0;
    // Per asset of the temporary manifest, the bytes it reported (-1: none
    // yet), and their sum.
    std::vector<double> _downloadedSize;
    double _downloadedSum = 0;
    int _totalToDownload = 0;
    int _totalWaitToDownload = 0;
    long long _maxManifestBytes = kMaxManifestBytes;
    long long _maxAssetBytes = kMaxAssetBytes;
    VerifyCallback _verifyCallback;
    std::function<void(const char*)> _stepHook;
    std::chrono::steady_clock::time_point _lastStateSave;
    // Retained while the unpacking thread may post to it.
    Scheduler* _scheduler = nullptr;
    std::shared_ptr<Unpacking> _unpacking;
    std::thread _unpackThread;
    std::unique_ptr<JobQueue> _jobs;
    // The newest states to write into "project.manifest.temp".
    std::shared_ptr<SaveSlot> _saveSlot;
    // The states changed since the last save or flush, the batches flushed so
    // far and the manifest the journal belongs to.
    std::vector<journal::Change> _journalChanges;
    uint64_t _journalBatches = 0;
    uint64_t _journalIdentity = 0;
    bool _readingTemp = false; // the states record is being read
    bool _manifestWaits = false; // its download waits for that reading
    bool _reading = false; // a downloaded version file or manifest is being read
    bool _installing = false; // the commit manifest is being written
};

} // namespace calyx::extension
