#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>

namespace calyx::platform {

// The application's persistent settings database: 32-bit integers under text
// keys, held in memory and kept in an XML property list (a <dict> of <key> and
// <integer> pairs) that is always replaced whole and atomically, so a crash
// never leaves a half-written file.
//
// Changes reach the file on their own, soon after they are made, as a
// platform's settings store writes itself: a writer thread of the store
// (started by its first change) writes them kWriteDelay after the first
// change not yet written, and never sooner than kWriteInterval after its
// previous write. A burst of changes costs one write, and a change is in the
// file at most kWriteInterval (and the write's own time) after it was made,
// which is all that a kill of the process can lose. A write that fails is
// logged once, then tried again every kRetryInterval until one succeeds
// (which is logged too). synchronize() writes at once; closing the store (its
// destruction, closeStandard(), process exit) stops the writer and writes
// what is left. A fork waits for a write under way; the child has no writer
// thread of the parent's store copies, and its next change starts its own.
//
// Two processes (two copies of a game) may share the file. A write takes an
// advisory lock (flock on kFileName + ".lock" beside the file), reads the
// file as it is on disk, puts this store's changes since its last write over
// it (values set and keys removed; nothing else), writes the result and
// releases the lock. So each copy keeps the keys the other wrote, and a key
// both changed holds the value written last. The store then holds what the
// file holds, with its own later changes over it. Setting a key to the value
// the store holds is no change.
//
// Keys are UTF-8 text. A key made only of whitespace, or holding a carriage
// return, is kept in memory but does not survive a reopen (XML cannot carry it
// as element text).
//
// Thread-safe: every member may be called from any thread.
class DefaultsStore {
public:
    using Clock = std::chrono::steady_clock;

    // Where the standard store lives, relative to the writable root.
    static constexpr const char* kFileName = "Preferences/settings.plist";

    // The writer's schedule (see above).
    static constexpr std::chrono::milliseconds kWriteDelay { 100 };
    static constexpr std::chrono::milliseconds kWriteInterval { 500 };
    static constexpr std::chrono::seconds kRetryInterval { 2 };

    // The standard store, opened on first use from the writable root of
    // StoragePaths + kFileName. While no writable root is set it is kept in
    // memory only (logged once, when opened).
    static DefaultsStore& standard();
    // Synchronises and closes the standard store; the next standard() opens
    // it again from the file (under the writable root set at that time).
    static void closeStandard();
    // Writes the standard store's changes, as synchronize() does, unless the
    // store or its file is in use on another thread at that moment: never
    // waits on a lock. For a process that is about to end at once, from any
    // thread. True when nothing was left unwritten (no store is open, no
    // changes, or they were written). The writer thread writing at that
    // moment counts as the file in use.
    static bool synchronizeStandardWithoutWaiting();

    // Opens the store kept in filePath, reading the file when it exists. A
    // file that cannot be read or is not a settings list (a folder, a named
    // pipe, a device or a socket among them: none is opened or waited on) is
    // logged, moved aside to filePath + ".unreadable" and the store starts
    // empty. An
    // entry whose value is not an integer in the 32-bit range is logged and
    // skipped. An empty path keeps the store in memory only (and it never has
    // a writer thread). Temporary files a process killed while writing this
    // file left behind are removed.
    explicit DefaultsStore(std::string filePath);
    // Stops the writer thread (waiting for a write under way) and
    // synchronises what is left.
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // The value stored under key, or nothing.
    std::optional<int32_t> intForKey(const std::string& key) const;
    // Stores the value in memory; the writer thread follows with the file.
    void setInt(const std::string& key, int32_t value);
    // Forgets the key, likewise.
    void removeKey(const std::string& key);

    // Writes the settings to the file when they changed since the last write,
    // at once, waiting for a write of the writer thread under way. Answers
    // true when the file now holds the current settings (or nothing needed
    // writing), false (logged) when writing failed or the store has no file;
    // the previous file is then left as it was.
    bool synchronize();

    const std::string& filePath() const { return _filePath; }

    // Replaces the file at path with bytes so that it is either the old file
    // or the complete new one, never a mix: the bytes go to a temporary file
    // in the same folder, are flushed to disk and renamed over the path.
    // Missing parent folders are created. False (logged) on any failure, with
    // no temporary file left behind.
    static bool replaceFile(const std::string& path, std::string_view bytes);

private:
    // The fork handlers: a fork waits until no open store's lock is held, and
    // the child knows that it has no writer thread.
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();

    void load();
    // After a change, with _mutex held: answers whether the writer thread
    // must be started (by startWriter, once _mutex is released).
    bool noteChangeLocked();
    void startWriter();
    void runWriter();
    void stopWriter();
    // Writes the changes not yet written over the file (see above). The
    // caller holds _fileMutex and `lock` on _mutex; `lock` is released
    // during the write unless keepLocked, and the file's lock is waited for
    // only when waitForFile (else another writer's lock is a failure). A
    // failure is put in `failure` when given, else logged.
    bool writeLocked(std::unique_lock<std::mutex>& lock, bool keepLocked, bool waitForFile, std::string* failure);

    // Held for the whole of a write, so that writes land in the order of
    // their snapshots: an older one never replaces a newer one. Taken before
    // _mutex.
    std::mutex _fileMutex;
    // Guards everything below.
    mutable std::mutex _mutex;
    const std::string _filePath;
    std::map<std::string, int32_t> _values;
    // The keys changed since the last write: the value set, or nothing for
    // a key removed.
    std::map<std::string, std::optional<int32_t>> _changes;
    // Counts changes; the file holds _writtenVersion.
    uint64_t _version = 0;
    uint64_t _writtenVersion = 0;
    // A change came after the last snapshot, at _firstUnwritten.
    bool _changeWaiting = false;
    Clock::time_point _firstUnwritten;
    // No write by the writer before this (its interval, or a retry).
    Clock::time_point _notBefore;
    // Made with each writer. The child of a fork lets go of the one it
    // copied without destroying it: it may count waiters that stayed in the
    // parent.
    std::unique_ptr<std::condition_variable> _wake;
    pthread_t _writer {};
    bool _writerRuns = false;
    // Set when the store closes (or no thread could be made): no writer
    // starts any more.
    bool _stopWriter = false;
    // The writer's last write failed (and that was logged).
    bool _writerFailing = false;
};

} // namespace calyx::platform
