#include "engine/storage/LocalStorage.h"

#include "engine/base/Log.h"
#include "engine/platform/files/RegularFile.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

struct Store {
    bool initialized = false;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* replace = nullptr;
    sqlite3_stmt* remove = nullptr;
    std::string path;
};

Store& store()
{
    static Store instance;
    return instance;
}

const char* const kCreateTable = "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY,value TEXT);";
const char* const kSelect = "SELECT value FROM data WHERE key=?;";
const char* const kReplace = "REPLACE INTO data (key, value) VALUES (?,?);";
const char* const kDelete = "DELETE FROM data WHERE key=?;";

// The fixed failure lines go to standard output as they stand, without the
// engine's log prefix; the log line beside them says why.
void writeFixedLine(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

const char* shownPath(const Store& s)
{
    return s.path.empty() ? ":memory:" : s.path.c_str();
}

std::string reasonOf(const Store& s)
{
    return s.db ? sqlite3_errmsg(s.db) : "the database is not open";
}

void finalizeAll(Store& s)
{
    sqlite3_finalize(s.select);
    sqlite3_finalize(s.remove);
    sqlite3_finalize(s.replace);
    s.select = s.remove = s.replace = nullptr;
    if (s.db && sqlite3_close(s.db) != SQLITE_OK)
        calyx::logMessage("localStorage: closing %s failed: %s", shownPath(s), sqlite3_errmsg(s.db));
    s.db = nullptr;
}

int bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    // Bound by its length: the text is stored whole, NULs included.
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void reportFailure(
    const Store& s, const char* fixedLine, const char* operation, const std::string& key, const std::string& reason)
{
    writeFixedLine(fixedLine);
    calyx::logMessage(
        "localStorage: %s(\"%s\") failed in %s: %s", operation, key.c_str(), shownPath(s), reason.c_str());
}

// Binds the key (and the value, when given) to a write statement, steps it
// once and resets it; answers whether the write is done, after reporting a
// failure.
bool runWrite(sqlite3_stmt* statement, const std::string& key, const std::string* value, const char* fixedLine,
    const char* operation)
{
    const Store& s = store();
    if (!statement) {
        reportFailure(s, fixedLine, operation, key, reasonOf(s));
        return false;
    }
    int rc = bindText(statement, 1, key);
    if (rc == SQLITE_OK && value)
        rc = bindText(statement, 2, *value);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    const std::string reason = rc == SQLITE_DONE ? std::string() : reasonOf(s);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        reportFailure(s, fixedLine, operation, key, reason);
        return false;
    }
    return true;
}

// SQLite keeps a journal beside the database, under the database's name
// and a suffix, made and removed as it writes. It never follows a link
// there, but one planted there keeps every write (and read) from working, so
// anything at those names that is no regular file goes, with a line. A
// regular journal is the database's own (what a killed write left, which
// SQLite rolls back) and stays.
void removePlantedCompanions(const std::string& fullPath)
{
    for (const char* suffix : { "-journal", "-wal", "-shm" }) {
        const std::string companion = fullPath + suffix;
        struct stat info;
        if (::lstat(companion.c_str(), &info) != 0 || S_ISREG(info.st_mode))
            continue;
        const char* kind = calyx::platform::nonFileKind(info.st_mode);
        if (std::remove(companion.c_str()) == 0)
            calyx::logMessage("localStorage: removed %s (%s at the name of the database's journal; never followed)",
                companion.c_str(), kind);
        else
            calyx::logMessage("localStorage: %s is %s at the name of the database's journal and cannot be removed: %s",
                companion.c_str(), kind, std::strerror(errno));
    }
}

} // namespace

void localStorageInit(const std::string& fullPath)
{
    Store& s = store();
    if (s.initialized)
        return;
    s.initialized = true;
    s.path = fullPath;

    const char* name = fullPath.empty() ? ":memory:" : fullPath.c_str();
    // Only a regular file (or nothing, for a new database) is handed to
    // SQLite, which would open a named pipe or a device for writing.
    std::string notAFile;
    if (!fullPath.empty()) {
        struct stat info;
        if (::stat(name, &info) == 0 && !S_ISREG(info.st_mode))
            notAFile = std::string("it is ") + calyx::platform::nonFileKind(info.st_mode) + ", not a regular file";
        removePlantedCompanions(fullPath);
    }
    const int opened = notAFile.empty()
        ? sqlite3_open_v2(name, &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        : SQLITE_CANTOPEN;
    if (opened == SQLITE_OK) {
        // Another process on the same file waits up to a second instead of failing.
        sqlite3_busy_timeout(s.db, 1000);
        // Every write is its own transaction, synced before it returns. The
        // rollback journal (not a write-ahead log) keeps a database in a
        // folder that became read-only readable.
        sqlite3_exec(s.db, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    }

    bool tableMade = false;
    if (opened == SQLITE_OK) {
        sqlite3_stmt* create = nullptr;
        if (sqlite3_prepare_v2(s.db, kCreateTable, -1, &create, nullptr) == SQLITE_OK)
            tableMade = sqlite3_step(create) == SQLITE_DONE;
        sqlite3_finalize(create);
    }
    // Read before the statements below overwrite it.
    std::string reason = notAFile.empty() ? reasonOf(s) : notAFile;
    if (!tableMade)
        writeFixedLine("Error in CREATE TABLE");

    bool prepared = opened == SQLITE_OK && sqlite3_prepare_v2(s.db, kSelect, -1, &s.select, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(s.db, kReplace, -1, &s.replace, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(s.db, kDelete, -1, &s.remove, nullptr) == SQLITE_OK;
    if (tableMade && !prepared)
        reason = reasonOf(s);
    if (!prepared)
        writeFixedLine("Error initializing DB");

    if (!tableMade || !prepared) {
        calyx::logMessage(
            "localStorage: cannot use the database %s: %s; stored values are not kept", name, reason.c_str());
        // Nothing half-open stays behind, and the file found there is left as
        // it was: later operations fail cleanly until the next init.
        finalizeAll(s);
    }
}

void localStorageClose()
{
    Store& s = store();
    if (!s.initialized)
        return;
    finalizeAll(s);
    s.initialized = false;
}

bool localStorageIsOpen()
{
    return store().db != nullptr;
}

bool localStorageSetItem(const std::string& key, const std::string& value)
{
    return runWrite(store().replace, key, &value, "Error in localStorage.setItem()", "setItem");
}

std::string localStorageGetItem(const std::string& key)
{
    Store& s = store();
    if (!s.select) {
        reportFailure(s, "Error in localStorage.getItem()", "getItem", key, reasonOf(s));
        return {};
    }
    sqlite3_reset(s.select);
    int rc = bindText(s.select, 1, key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(s.select);
    std::string value;
    if (rc == SQLITE_ROW) {
        // A NULL column (a row written by another program) reads as "".
        if (const unsigned char* text = sqlite3_column_text(s.select, 0))
            value.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s.select, 0)));
    }
    const bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    const std::string reason = failed ? reasonOf(s) : std::string();
    // Reset at once: a statement left stepped keeps a read open on the file.
    sqlite3_reset(s.select);
    if (failed)
        reportFailure(s, "Error in localStorage.getItem()", "getItem", key, reason);
    return value;
}

bool localStorageRemoveItem(const std::string& key)
{
    return runWrite(store().remove, key, nullptr, "Error in localStorage.removeItem()", "removeItem");
}
