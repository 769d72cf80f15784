#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace calyx::platform {

// The application's persistent settings database: 32-bit integers under text
// keys, held in memory and kept in an XML property list (a <dict> of <key> and
// <integer> pairs) that is always replaced whole and atomically, so a crash
// never leaves a half-written file. Changes reach the file on synchronize(),
// when the store is closed, and at process exit.
//
// Keys are UTF-8 text. A key made only of whitespace, or holding a carriage
// return, is kept in memory but does not survive a reopen (XML cannot carry it
// as element text).
//
// Thread-safe: every member may be called from any thread.
class DefaultsStore {
public:
    // Where the standard store lives, relative to the writable root.
    static constexpr const char* kFileName = "Preferences/settings.plist";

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
    // changes, or they were written).
    static bool synchronizeStandardWithoutWaiting();

    // Opens the store kept in filePath, reading the file when it exists. A
    // file that cannot be read or is not a settings list is logged, moved
    // aside to filePath + ".unreadable" and the store starts empty. An
    // entry whose value is not an integer in the 32-bit range is logged and
    // skipped. An empty path keeps the store in memory only.
    explicit DefaultsStore(std::string filePath);
    // Synchronises pending changes.
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // The value stored under key, or nothing.
    std::optional<int32_t> intForKey(const std::string& key) const;
    // Stores the value (in memory; the file follows on the next synchronize).
    void setInt(const std::string& key, int32_t value);
    // Forgets the key.
    void removeKey(const std::string& key);

    // Writes the settings to the file when they changed since the last write.
    // Answers true when the file now holds the current settings (or nothing
    // needed writing), false (logged) when writing failed or the store has no
    // file; the previous file is then left as it was.
    bool synchronize();

    const std::string& filePath() const { return _filePath; }

    // Replaces the file at path with bytes so that it is either the old file
    // or the complete new one, never a mix: the bytes go to a temporary file
    // in the same folder, are flushed to disk and renamed over the path.
    // Missing parent folders are created. False (logged) on any failure, with
    // no temporary file left behind.
    static bool replaceFile(const std::string& path, std::string_view bytes);

private:
    void load();
    bool writeLocked();

    mutable std::mutex _mutex;
    const std::string _filePath;
    std::map<std::string, int32_t> _values;
    bool _dirty = false;
};

} // namespace calyx::platform
