#include "engine/storage/LocalStorage.h"
#include "support/LogCapture.h"
#include "support/NonFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using calyx::test::LogCapture;
using calyx::test::TempDir;

// Every test leaves the process-wide store closed.
class LocalStorage : public ::testing::Test {
protected:
    void TearDown() override { localStorageClose(); }

    void reopen(const std::string& path)
    {
        localStorageClose();
        localStorageInit(path);
        ASSERT_TRUE(localStorageIsOpen());
    }

    TempDir dir;
};

// The rows of the file's table as another program sees them: "key=value"
// in key order.
std::vector<std::string> rowsOf(const std::string& path)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT key, value FROM data ORDER BY key;", -1, &select, nullptr);
        while (select && sqlite3_step(select) == SQLITE_ROW) {
            const auto column = [select](int i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
                return std::string(text, static_cast<size_t>(sqlite3_column_bytes(select, i)));
            };
            rows.push_back(column(0) + "=" + column(1));
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return rows;
}

TEST_F(LocalStorage, ValuesSurviveACloseAndReopenAndOneKeyHoldsOneRow)
{
    const std::string path = dir.path() + "jsb.sqlite";
    reopen(path);
    const std::string key = "h\xc3\xb6he \xe2\x9c\x93 \xf0\x9f\x8e\xae"; // höhe ✓ 🎮
    const std::string value = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e / \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a";
    EXPECT_TRUE(localStorageSetItem("score", "10"));
    EXPECT_TRUE(localStorageSetItem("score", "12"));
    EXPECT_TRUE(localStorageSetItem(key, value));
    EXPECT_TRUE(localStorageSetItem("empty", ""));
    EXPECT_TRUE(localStorageSetItem("gone", "soon"));
    EXPECT_TRUE(localStorageRemoveItem("gone"));
    EXPECT_TRUE(localStorageRemoveItem("never stored"));
    // Keys and values are kept whole, NULs included, and bytes that are not
    // UTF-8 (lone surrogates from scripts) as they are.
    const std::string nulKey("nul\0key", 7);
    const std::string nulValue("\0kept\0whole\0", 13);
    const std::string surrogate = "x\xed\xa0\x80y";
    EXPECT_TRUE(localStorageSetItem(nulKey, nulValue));
    EXPECT_TRUE(localStorageSetItem(surrogate, surrogate));

    reopen(path);
    EXPECT_EQ(localStorageGetItem("score"), "12");
    EXPECT_EQ(localStorageGetItem(key), value);
    EXPECT_EQ(localStorageGetItem("empty"), "");
    EXPECT_EQ(localStorageGetItem("never stored"), "");
    EXPECT_EQ(localStorageGetItem("gone"), "");
    EXPECT_EQ(localStorageGetItem(nulKey), nulValue);
    EXPECT_EQ(localStorageGetItem("nul"), "");
    EXPECT_EQ(localStorageGetItem(surrogate), surrogate);
    localStorageClose();
    EXPECT_EQ(rowsOf(path),
        (std::vector<std::string> {
            "empty=", key + "=" + value, nulKey + "=" + nulValue, "score=12", surrogate + "=" + surrogate }));
}

TEST_F(LocalStorage, EveryWriteIsInTheFileWhenItReturns)
{
    const std::string path = dir.path() + "jsb.sqlite";
    // A process that writes and dies without closing anything.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        localStorageInit(path);
        localStorageSetItem("level", "7");
        localStorageSetItem("level", "8");
        localStorageSetItem("name", "ada");
        localStorageRemoveItem("name");
        _exit(localStorageIsOpen() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rowsOf(path), std::vector<std::string> { "level=8" });

    // Seen by another connection while the store stays open, too.
    reopen(path);
    EXPECT_TRUE(localStorageSetItem("level", "9"));
    EXPECT_EQ(rowsOf(path), std::vector<std::string> { "level=9" });
}

TEST_F(LocalStorage, InitOpensOnceAndAnEmptyPathKeepsNothing)
{
    localStorageClose(); // never opened: nothing happens
    const std::string first = dir.path() + "first.sqlite";
    const std::string second = dir.path() + "second.sqlite";
    localStorageInit(first);
    localStorageInit(second); // already open: ignored
    EXPECT_TRUE(localStorageSetItem("k", "v"));
    localStorageClose();
    EXPECT_EQ(rowsOf(first), std::vector<std::string> { "k=v" });
    EXPECT_EQ(TempDir::read(second), "");

    reopen("");
    EXPECT_TRUE(localStorageSetItem("k", "in memory"));
    EXPECT_EQ(localStorageGetItem("k"), "in memory");
    reopen("");
    EXPECT_EQ(localStorageGetItem("k"), "");
}

// A database that cannot be used: the init says so and why, every operation
// fails with its line and no crash, what stands at the path is left as it
// was, and the store opens again at a good path.
TEST_F(LocalStorage, AnUnusableDatabaseFailsEveryOperationCleanly)
{
    const std::string corrupt(4096, 'x');
    dir.write("corrupt/jsb.sqlite", "SQLite format 3" + corrupt);
    dir.write("a-file", "not a folder");
    dir.write("folder/jsb.sqlite/inside", "a folder in the database's place");
    // The rest of the kinds, each in the folder named by its last word.
    for (const calyx::test::NonFile& thing : calyx::test::kNonFiles) {
        const std::string kind = thing.kind;
        const std::string folder = kind.substr(kind.rfind(' ') + 1);
        if (folder != "folder") {
            dir.write(folder + "/keep", "");
            ASSERT_TRUE(thing.make(dir.path() + folder + "/jsb.sqlite")) << kind;
        }
    }
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        { "a corrupt file", dir.path() + "corrupt/jsb.sqlite", "file is not a database" },
        // Nothing but a regular file is handed to SQLite, which would open a
        // named pipe or a device for writing.
        { "a folder in its place", dir.path() + "folder/jsb.sqlite", "it is a folder, not a regular file" },
        { "a named pipe in its place", dir.path() + "pipe/jsb.sqlite", "it is a named pipe, not a regular file" },
        { "a socket in its place", dir.path() + "socket/jsb.sqlite", "it is a socket, not a regular file" },
        { "a device in its place", dir.path() + "device/jsb.sqlite", "it is a device, not a regular file" },
        { "a folder that cannot be written", "/proc/jsb.sqlite", "unable to open" },
        { "a file where the folder should be", dir.path() + "a-file/jsb.sqlite", "unable to open" },
        { "a folder that does not exist", dir.path() + "missing/jsb.sqlite", "unable to open" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        localStorageClose();
        LogCapture log;
        ::testing::internal::CaptureStdout();
        localStorageInit(c.path);
        EXPECT_FALSE(localStorageIsOpen());
        EXPECT_FALSE(localStorageSetItem("k", "v"));
        EXPECT_EQ(localStorageGetItem("k"), "");
        EXPECT_FALSE(localStorageRemoveItem("k"));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error in CREATE TABLE\nError initializing DB\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Error in localStorage.setItem()\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Error in localStorage.getItem()\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Error in localStorage.removeItem()\n"), std::string::npos) << out;
        EXPECT_TRUE(log.contains("localStorage: cannot use the database " + c.path + ": " + c.reason)) << out;
        EXPECT_TRUE(log.contains("localStorage: setItem(\"k\") failed"));
    }
    EXPECT_EQ(TempDir::read(dir.path() + "corrupt/jsb.sqlite"), "SQLite format 3" + corrupt);
    EXPECT_EQ(TempDir::read(dir.path() + "folder/jsb.sqlite/inside"), "a folder in the database's place");

    reopen(dir.path() + "good.sqlite");
    EXPECT_TRUE(localStorageSetItem("k", "v"));
    EXPECT_EQ(localStorageGetItem("k"), "v");
}

// A database another program holds locked for writing still answers what it
// holds; writes fail (after a short wait) and say so.
TEST_F(LocalStorage, AReadOnlyDatabaseAnswersButRefusesWrites)
{
    const std::string path = dir.path() + "jsb.sqlite";
    reopen(path);
    ASSERT_TRUE(localStorageSetItem("kept", "yes"));
    localStorageClose();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Another program holds the file locked for writing.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    reopen(path);
    LogCapture log;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(localStorageSetItem("kept", "no"));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error in localStorage.setItem()\n"), std::string::npos) << out;
    EXPECT_TRUE(log.contains("database is locked"));
    sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(localStorageGetItem("kept"), "yes");
}

// A link planted where SQLite keeps the database's journal, to a file
// outside or to a name outside: removed with a line when the store opens,
// never followed, and the store works. A journal of its own (what a killed
// write left) is SQLite's to roll back and stays until then.
TEST_F(LocalStorage, ALinkAtTheJournalsNameIsRemovedAndNeverFollowed)
{
    const std::string path = dir.path() + "jsb.sqlite";
    reopen(path);
    ASSERT_TRUE(localStorageSetItem("kept", "yes"));
    localStorageClose();
    const std::string target = dir.write("outside/target", "do not touch");
    for (const std::string suffix : { "-journal", "-wal", "-shm" }) {
        for (const std::string& to : { target, dir.path() + "outside/made" }) {
            SCOPED_TRACE(suffix + " to " + to);
            ASSERT_EQ(symlink(to.c_str(), (path + suffix).c_str()), 0);
            LogCapture log;
            reopen(path);
            EXPECT_TRUE(localStorageSetItem("k", suffix));
            EXPECT_EQ(localStorageGetItem("kept"), "yes");
            EXPECT_EQ(localStorageGetItem("k"), suffix);
            localStorageClose();
            EXPECT_EQ(TempDir::read(target), "do not touch");
            EXPECT_FALSE(calyx::test::standsAt(dir.path() + "outside/made"));
            EXPECT_EQ(log.lines(),
                std::vector<std::string> { "localStorage: removed " + path + suffix
                    + " (a link at the name of the database's journal; never followed)" });
        }
    }
}

} // namespace
