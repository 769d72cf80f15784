#include "engine/platform/files/UserDefault.h"

#include "engine/base/Log.h"
#include "engine/platform/files/DefaultsStore.h"
#include "engine/platform/files/StoragePaths.h"
#include "support/NonFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
namespace userdefault_test {

using calyx::UserDefault;
using calyx::platform::DefaultsStore;
using calyx::test::kNonFiles;
using calyx::test::NonFile;
using calyx::test::standsAt;
using calyx::test::TempDir;

using Clock = std::chrono::steady_clock;

// Log lines come from the stores' writer threads too.
std::mutex gLogMutex;
std::string gLog;

std::string capturedLog()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gLog;
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.clear();
}

void captureLog(const char* text)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog += text;
}

// Whether `done` came true within `patience` (a generous bound: the test
// asserts what arrives, not how fast).
bool within(std::chrono::seconds patience, const std::function<bool()>& done)
{
    const Clock::time_point deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the file at path holds under key, as a store opened on it reads it.
std::optional<int32_t> onDisk(const std::string& path, const std::string& key)
{
    return DefaultsStore(path).intForKey(key);
}

// Counts the times a file is put in place by a rename of a temporary file of
// its folder (as every write of a settings file ends), from the folder's
// inotify events. (The temporaries' names differ, so that no two events are
// merged into one as identical ones are.)
class Renames {
public:
    explicit Renames(const std::string& path)
        : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , _prefix(std::filesystem::path(path).filename().string() + ".tmp-")
    {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        EXPECT_GE(inotify_add_watch(_fd, folder.c_str(), IN_MOVED_FROM), 0) << folder;
    }
    ~Renames() { close(_fd); }
    Renames(const Renames&) = delete;
    Renames& operator=(const Renames&) = delete;

    // Those since the last call.
    int take()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = read(_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string(event->name).rfind(_prefix, 0) == 0)
                    ++_count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return std::exchange(_count, 0);
    }

private:
    int _fd;
    std::string _prefix;
    int _count = 0;
};

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The legacy file's place is fixed once per process, so every case shares
// one writable root and starts from an empty one.
class UserDefaultTest : public ::testing::Test {
protected:
    static const TempDir& root()
    {
        static TempDir dir;
        return dir;
    }

    void SetUp() override
    {
        DefaultsStore::closeStandard();
        UserDefault::destroyInstance();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root().path()))
            std::filesystem::remove_all(entry.path(), ignored);
        calyx::platform::setStoragePaths({ "", root().path() });
        clearLog();
        calyx::setLogForwarder(captureLog);
    }

    void TearDown() override
    {
        calyx::setLogForwarder(nullptr);
        DefaultsStore::closeStandard();
        UserDefault::destroyInstance();
    }

    std::string legacyPath() const { return root().path() + "Caches/UserDefault.xml"; }
    std::string storePath() const { return root().path() + DefaultsStore::kFileName; }
    std::string writeLegacy(const std::string& xml) const { return root().write("Caches/UserDefault.xml", xml); }
    std::string legacyText() const { return TempDir::read(legacyPath()); }
};

TEST_F(UserDefaultTest, ValuesPersistAcrossReopen)
{
    UserDefault* defaults = UserDefault::getInstance();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getIntForKey("never"), 0);
    EXPECT_EQ(defaults->getIntForKey("never", 5), 5);

    const std::pair<const char*, int> values[] = { { "score", 7 }, { "min", INT_MIN }, { "max", INT_MAX },
        { "a<&>\"b", -1 }, { "caf\xc3\xa9", 42 }, { "", 3 }, { " ", 4 }, { "\n\t", 5 } };
    for (const auto& [key, value] : values)
        defaults->setIntForKey(key, value);
    EXPECT_EQ(defaults->getIntForKey("score"), 7);

    // Not synchronised explicitly: closing the store writes it.
    DefaultsStore::closeStandard();
    UserDefault::destroyInstance();
    ASSERT_TRUE(exists(storePath()));
    defaults = UserDefault::getInstance();
    for (const auto& [key, value] : values)
        EXPECT_EQ(defaults->getIntForKey(key, 99), value) << key;

    // Nothing but the settings file and the writers' lock file is left in
    // its folder by the writes.
    EXPECT_EQ(folderEntries(root().path() + "Preferences"),
        (std::vector<std::string> { "settings.plist", "settings.plist.lock" }));
}

TEST_F(UserDefaultTest, LegacyKeysMoveOutOneByOne)
{
    writeLegacy("<userDefaultRoot><score>12</score><level>3</level></userDefaultRoot>");
    UserDefault* defaults = UserDefault::getInstance();

    EXPECT_EQ(defaults->getIntForKey("score"), 12);
    // Already on disk in the database, and gone from the legacy file.
    EXPECT_EQ(DefaultsStore(storePath()).intForKey("score"), 12);
    EXPECT_EQ(legacyText().find("score"), std::string::npos);
    EXPECT_NE(legacyText().find("<level>3</level>"), std::string::npos);

    EXPECT_EQ(defaults->getIntForKey("level"), 3);
    ASSERT_TRUE(exists(legacyPath()));
    EXPECT_EQ(legacyText().find("level"), std::string::npos);

    // The next lookup finds a root without children and deletes the file.
    EXPECT_EQ(defaults->getIntForKey("other", 8), 8);
    EXPECT_FALSE(exists(legacyPath()));
    EXPECT_EQ(defaults->getIntForKey("score"), 12);
    EXPECT_EQ(defaults->getIntForKey("level"), 3);
    EXPECT_TRUE(capturedLog().empty()) << capturedLog();
}

TEST_F(UserDefaultTest, SetAndOddLegacyEntries)
{
    writeLegacy("<r><score>12</score><empty/><word>abc</word><huge>99999999999</huge><neg> -42x</neg>"
                "<keep>1</keep></r>");
    UserDefault* defaults = UserDefault::getInstance();

    // Setting a key still in the legacy file removes it there first.
    defaults->setIntForKey("score", 1);
    EXPECT_EQ(legacyText().find("score"), std::string::npos);
    EXPECT_EQ(defaults->getIntForKey("score"), 1);

    // An element without text is dropped and the database answers.
    defaults->setIntForKey("unrelated", 0);
    EXPECT_EQ(defaults->getIntForKey("empty", 9), 9);
    EXPECT_EQ(legacyText().find("empty"), std::string::npos);

    // Values read the way atoi reads them, clamped instead of overflowing.
    EXPECT_EQ(defaults->getIntForKey("word", 9), 0);
    EXPECT_EQ(defaults->getIntForKey("huge"), INT_MAX);
    EXPECT_EQ(defaults->getIntForKey("neg"), -42);
    EXPECT_NE(legacyText().find("<keep>1</keep>"), std::string::npos);

    // A null key is harmless.
    defaults->setIntForKey(nullptr, 3);
    EXPECT_EQ(defaults->getIntForKey(nullptr, 4), 4);
}

TEST_F(UserDefaultTest, BrokenLegacyFileIsKept)
{
    struct Case {
        const char* content;
        const char* log;
    };
    const Case cases[] = {
        { "", "can not read xml file\n" },
        { "just words", "read root node error\n" },
        { "<!-- nothing else -->", "read root node error\n" },
        { "<r><a>1</a>", "read root node error\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeLegacy(c.content);
        DefaultsStore::standard().setInt("a", 5);
        clearLog();
        EXPECT_EQ(UserDefault::getInstance()->getIntForKey("a"), 5);
        EXPECT_EQ(capturedLog(), c.log);
        EXPECT_EQ(legacyText(), c.content);
    }
}

TEST_F(UserDefaultTest, LegacyKeyStaysWhenTheDatabaseCannotBeSaved)
{
    // A file where the settings folder should be makes every save fail.
    root().write("Preferences", "in the way");
    writeLegacy("<r><score>12</score></r>");
    EXPECT_EQ(UserDefault::getInstance()->getIntForKey("score"), 12);
    EXPECT_NE(legacyText().find("<score>12</score>"), std::string::npos);
    EXPECT_NE(capturedLog().find("stays in"), std::string::npos) << capturedLog();
    std::filesystem::remove(root().path() + "Preferences");
}

TEST_F(UserDefaultTest, StoreFileReplacedWholeOrNotAtAll)
{
    const std::string path = root().path() + "store/settings.plist";
    {
        DefaultsStore store(path);
        store.setInt("a", 1);
        ASSERT_TRUE(store.synchronize());
    }
    const std::string before = TempDir::read(path);

    // A rename that cannot happen leaves the old file and no temporary one
    // (the writers' lock file stays).
    EXPECT_FALSE(DefaultsStore::replaceFile(root().path() + "store", "x"));
    EXPECT_EQ(TempDir::read(path), before);
    EXPECT_EQ(
        folderEntries(root().path() + "store"), (std::vector<std::string> { "settings.plist", "settings.plist.lock" }));

    // A file that is not a settings list is moved aside, never overwritten.
    root().write("store/settings.plist", "<plist><dict><key>a</key><integer>1");
    DefaultsStore broken(path);
    EXPECT_FALSE(broken.intForKey("a"));
    EXPECT_EQ(TempDir::read(path + ".unreadable"), "<plist><dict><key>a</key><integer>1");

    // Entries that are not 32-bit integers are skipped, the rest kept.
    root().write("store/settings.plist",
        "<plist version=\"1.0\"><dict><key>big</key><integer>4294967296</integer>"
        "<key>real</key><real>1.5</real><key>ok</key><integer> -7 </integer></dict></plist>");
    DefaultsStore mixed(path);
    EXPECT_FALSE(mixed.intForKey("big"));
    EXPECT_FALSE(mixed.intForKey("real"));
    EXPECT_EQ(mixed.intForKey("ok"), -7);

    // The temporary file of a process killed while writing is removed when
    // the store opens; that of a live process is not.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = "settings.plist.tmp-" + std::to_string(gone) + "-3";
    const std::string live = "settings.plist.tmp-" + std::to_string(getppid()) + "-0";
    root().write("store/" + dead, "<plist><di");
    root().write("store/" + live, "<plist><dict>");
    clearLog();
    DefaultsStore reopened(path);
    EXPECT_EQ(reopened.intForKey("ok"), -7);
    EXPECT_FALSE(exists(root().path() + "store/" + dead));
    EXPECT_TRUE(exists(root().path() + "store/" + live));
    EXPECT_NE(capturedLog().find("left by a write that did not end"), std::string::npos) << capturedLog();
}

// A folder, a named pipe, a socket or a device at the settings file's name,
// at the legacy file's or at the lock file's: none is opened or waited on;
// each is moved aside with one line and the settings go on being kept.
TEST_F(UserDefaultTest, AnythingButAFileAtTheSettingsNamesIsSetAsideUnopened)
{
    const auto fresh = [this] {
        DefaultsStore::closeStandard();
        UserDefault::destroyInstance();
        for (const char* folder : { "Preferences", "Caches" }) {
            std::filesystem::remove_all(root().path() + folder);
            std::filesystem::create_directories(root().path() + folder);
        }
        clearLog();
    };
    for (const NonFile& thing : kNonFiles) {
        SCOPED_TRACE(thing.kind);
        const std::string is = std::string(" is ") + thing.kind + ", not a regular file; moved to ";
        fresh();
        ASSERT_TRUE(thing.make(storePath()));
        EXPECT_EQ(UserDefault::getInstance()->getIntForKey("a", 9), 9);
        EXPECT_EQ(capturedLog(), "settings: " + storePath() + is + storePath() + ".unreadable, starting empty\n");
        EXPECT_TRUE(standsAt(storePath() + ".unreadable"));
        UserDefault::getInstance()->setIntForKey("a", 1);
        EXPECT_TRUE(DefaultsStore::standard().synchronize());
        EXPECT_EQ(onDisk(storePath(), "a"), 1);

        // The legacy file is looked for at every get and set: said once.
        ASSERT_TRUE(thing.make(legacyPath()));
        clearLog();
        EXPECT_EQ(UserDefault::getInstance()->getIntForKey("a"), 1);
        UserDefault::getInstance()->setIntForKey("a", 2);
        EXPECT_EQ(UserDefault::getInstance()->getIntForKey("a"), 2);
        EXPECT_EQ(capturedLog(),
            "UserDefault: " + legacyPath() + is + legacyPath() + ".unreadable, its settings are not moved\n");

        std::filesystem::remove(storePath() + ".lock");
        ASSERT_TRUE(thing.make(storePath() + ".lock"));
        clearLog();
        DefaultsStore::standard().setInt("a", 3);
        EXPECT_TRUE(DefaultsStore::standard().synchronize());
        EXPECT_EQ(onDisk(storePath(), "a"), 3);
        EXPECT_NE(capturedLog().find("settings: " + storePath() + ".lock is "), std::string::npos) << capturedLog();
        EXPECT_NE(capturedLog().find("not the settings' lock file; moved to " + storePath() + ".lock.unreadable"),
            std::string::npos)
            << capturedLog();
    }

    // A settings file far larger than any settings list is not read either.
    fresh();
    {
        std::ofstream(storePath()) << "<plist>";
    }
    std::filesystem::resize_file(storePath(), 16 * 1024 * 1024 + 1);
    EXPECT_EQ(UserDefault::getInstance()->getIntForKey("a", 9), 9);
    EXPECT_EQ(capturedLog(),
        "settings: " + storePath() + " is larger than 16777216 bytes; moved to " + storePath()
            + ".unreadable, starting empty\n");
}

// A link planted at the lock file's name, to a file outside or to a name
// outside where nothing is yet, is never followed: nothing outside is
// written or made, and the link is moved aside with a line.
TEST_F(UserDefaultTest, ALinkAtTheLockFilesNameIsNeverFollowed)
{
    const TempDir outside;
    const std::string target = outside.write("target", "do not touch");
    for (const std::string& to : { target, outside.path() + "made" }) {
        SCOPED_TRACE(to);
        std::filesystem::create_directories(root().path() + "Preferences");
        std::filesystem::remove(storePath() + ".lock");
        ASSERT_EQ(symlink(to.c_str(), (storePath() + ".lock").c_str()), 0);
        clearLog();
        DefaultsStore::standard().setInt("n", 1);
        EXPECT_TRUE(DefaultsStore::standard().synchronize());
        EXPECT_EQ(onDisk(storePath(), "n"), 1);
        EXPECT_EQ(TempDir::read(target), "do not touch");
        EXPECT_FALSE(standsAt(outside.path() + "made"));
        EXPECT_EQ(capturedLog(),
            "settings: " + storePath() + ".lock is a link, not the settings' lock file; moved to " + storePath()
                + ".lock.unreadable, never followed\n");
        DefaultsStore::standard().removeKey("n");
    }
}

// Links planted at the next temporary names a write of the settings would
// take (to a file outside, and to a name outside where nothing is yet):
// each is passed over, never written through, with one line, and the write
// lands whole under another name.
TEST_F(UserDefaultTest, LinksAtTheTemporaryNamesOfAWriteAreNeverFollowed)
{
    const TempDir outside;
    const std::string target = outside.write("target", "do not touch");
    std::filesystem::create_directories(root().path() + "Preferences");
    const std::string path = storePath();
    // The name the last write took, from the folder's events.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, (root().path() + "Preferences").c_str(), IN_MOVED_FROM), 0);
    ASSERT_TRUE(DefaultsStore::replaceFile(path, "first"));
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = read(watch, buffer, sizeof buffer);
    close(watch);
    ASSERT_GT(got, 0);
    const std::string taken = reinterpret_cast<const inotify_event*>(buffer)->name;
    const std::string prefix = "settings.plist.tmp-" + std::to_string(getpid()) + "-";
    ASSERT_EQ(taken.rfind(prefix, 0), 0u) << taken;
    const int last = std::stoi(taken.substr(prefix.size()));

    for (int next = last + 1; next <= last + 4; ++next) {
        const std::string to = next % 2 ? target : outside.path() + "made";
        ASSERT_EQ(symlink(to.c_str(), (root().path() + "Preferences/" + prefix + std::to_string(next)).c_str()), 0);
    }
    clearLog();
    ASSERT_TRUE(DefaultsStore::replaceFile(path, "second"));
    EXPECT_EQ(TempDir::read(path), "second");
    EXPECT_EQ(TempDir::read(target), "do not touch");
    EXPECT_FALSE(standsAt(outside.path() + "made"));
    EXPECT_EQ(capturedLog(),
        "\"" + root().path() + "Preferences/" + prefix + std::to_string(last + 1)
            + "\" is already there (left or put there by another process); not written through, other temporary "
              "names are taken\n");
}

// Two stores on one file, as two copies of a game on one writable folder
// have: each write puts only the store's own changes (sets and removals)
// over the file, so both keep the other's keys, and a key both changed holds
// the last write. A store sees the other's keys after its own next write.
// The writers' lock is honoured: a write waits for it, a write that may not
// wait fails while another holds it.
TEST_F(UserDefaultTest, TwoStoresOnOneFileKeepEachOthersChanges)
{
    const std::string path = storePath();
    DefaultsStore first(path);
    DefaultsStore second(path);
    first.setInt("a", 1);
    first.setInt("gone", 5);
    second.setInt("b", 2);
    ASSERT_TRUE(first.synchronize());
    ASSERT_TRUE(second.synchronize());
    EXPECT_EQ(onDisk(path, "a"), 1);
    EXPECT_EQ(onDisk(path, "b"), 2);
    EXPECT_EQ(second.intForKey("a"), 1);

    second.setInt("both", 2);
    first.setInt("both", 1);
    first.removeKey("gone");
    ASSERT_TRUE(second.synchronize());
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(onDisk(path, "both"), 1);
    EXPECT_FALSE(onDisk(path, "gone"));
    EXPECT_EQ(onDisk(path, "b"), 2);
    EXPECT_EQ(first.intForKey("b"), 2);

    // Another process's write under way.
    DefaultsStore::closeStandard();
    DefaultsStore::standard().setInt("c", 3);
    const int lock = open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    clearLog();
    EXPECT_FALSE(DefaultsStore::synchronizeStandardWithoutWaiting());
    // Said, unless the store's own writer was the one waiting at that moment.
    const std::string said = capturedLog();
    EXPECT_TRUE(said.empty() || said == "cannot write " + path + " now: another process is writing it\n") << said;
    std::thread release([lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(lock);
    });
    const Clock::time_point asked = Clock::now();
    EXPECT_TRUE(DefaultsStore::standard().synchronize());
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(250));
    release.join();
    EXPECT_EQ(onDisk(path, "c"), 3);
    EXPECT_EQ(onDisk(path, "both"), 1);
}

// A change is written by the store's own writer, without synchronize() or a
// close; a burst of changes costs a write or two, and changes that never
// stop still reach the file.
TEST_F(UserDefaultTest, ChangesReachTheFileOnTheirOwnAndBurstsAreWrittenTogether)
{
    std::filesystem::create_directories(root().path() + "own");
    const std::string path = root().path() + "own/settings.plist";
    Renames renames(path);
    DefaultsStore store(path);

    store.setInt("coins", 80);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return onDisk(path, "coins") == 80; }));
    store.removeKey("coins");
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return !onDisk(path, "coins"); }));
    renames.take();

    // 10,000 changes in one go, as a game saving in a loop makes them.
    for (int32_t i = 1; i <= 10000; ++i)
        store.setInt("n", i);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return onDisk(path, "n") == 10000; }));
    std::this_thread::sleep_for(DefaultsStore::kWriteInterval * 2);
    EXPECT_LE(renames.take(), 3);

    // Changes every few milliseconds for a while: they are written every
    // interval at most, and the writer does not wait for a quiet moment
    // either (the file shows one of them while they go on).
    const Clock::time_point start = Clock::now();
    int32_t value = 10000;
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        store.setInt("n", ++value);
        return onDisk(path, "n") > 10000 && Clock::now() - start > DefaultsStore::kWriteInterval * 4;
    }));
    const auto elapsed = Clock::now() - start;
    EXPECT_LE(renames.take(), elapsed / DefaultsStore::kWriteInterval + 2);
    // Nothing else is left in the folder but the writers' lock file.
    EXPECT_EQ(
        folderEntries(root().path() + "own"), (std::vector<std::string> { "settings.plist", "settings.plist.lock" }));
}

// A write that fails is logged once, tried again now and then (not in a
// loop), and the changes reach the file once it can be written.
TEST_F(UserDefaultTest, AFailingWriteIsLoggedOnceAndTriedAgain)
{
    root().write("blocked", "a file where the folder should be");
    const std::string path = root().path() + "blocked/settings.plist";
    DefaultsStore store(path);
    store.setInt("coins", 80);
    EXPECT_TRUE(
        within(std::chrono::seconds(10), [] { return capturedLog().find("trying again") != std::string::npos; }));

    const double before = processSeconds();
    std::this_thread::sleep_for(DefaultsStore::kRetryInterval * 3 / 2);
    EXPECT_LT(processSeconds() - before, 1.0) << "the writer does not spin";
    store.setInt("coins", 81);
    std::this_thread::sleep_for(DefaultsStore::kWriteInterval * 2);
    EXPECT_EQ(capturedLog(),
        "settings: cannot create folder " + root().path() + "blocked: Not a directory; trying again every "
            + std::to_string(DefaultsStore::kRetryInterval.count()) + " s\n");

    std::filesystem::remove(root().path() + "blocked");
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return onDisk(path, "coins") == 81; }));
    EXPECT_TRUE(within(std::chrono::seconds(10),
        [&] { return capturedLog().find("settings: " + path + " saved again\n") != std::string::npos; }));
}

// A forked child has no writer of the parent's: its changes start its own,
// and closing the store ends it cleanly, even when the fork came in the
// middle of the parent's writes. The parent's writer goes on.
TEST_F(UserDefaultTest, AForkedChildWritesWithItsOwnWriter)
{
    const std::string path = root().path() + "fork/settings.plist";
    auto store = std::make_unique<DefaultsStore>(path);
    store->setInt("parent", 1);
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return onDisk(path, "parent") == 1; }));

    const auto child = [&](const std::function<bool()>& body) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(body() ? 0 : 1);
        return pid;
    };
    // Whether the child ended well; one still there at `deadline` is killed.
    const auto ended = [](pid_t pid, Clock::time_point deadline) {
        int status = -1;
        const bool gone = within(std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()),
            [&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!gone) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        return gone && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    EXPECT_TRUE(ended(child([&] {
        store->setInt("child", 7);
        const bool written = within(std::chrono::seconds(10), [&] { return onDisk(path, "child") == 7; });
        store.reset();
        return written;
    }),
        Clock::now() + std::chrono::seconds(60)))
        << "the child's change did not reach the file, or closing the store did not end";
    store->setInt("parent", 2);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return onDisk(path, "parent") == 2; }));

#if defined(__SANITIZE_ADDRESS__)
    // Its allocator's locks are not taken around a fork: a child may find one
    // held by a thread of the parent's that was allocating.
    GTEST_SKIP() << "forks while other threads allocate hang under the address sanitizer";
#endif
    // Forks while several stores are being written all the time.
    std::vector<std::unique_ptr<DefaultsStore>> busy;
    for (int i = 0; i < 8; ++i)
        busy.push_back(std::make_unique<DefaultsStore>(root().path() + "fork/busy" + std::to_string(i)));
    std::atomic<bool> going { true };
    std::thread changer([&] {
        for (int32_t n = 0; going; ++n) {
            for (auto& each : busy)
                each->setInt("n", n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<pid_t> children;
    for (int i = 0; i < 40; ++i) {
        children.push_back(child([&] {
            for (auto& each : busy) {
                each->setInt("child", 1);
                each.reset();
            }
            return true;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    int stuck = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    for (pid_t pid : children)
        stuck += ended(pid, deadline) ? 0 : 1;
    going = false;
    changer.join();
    EXPECT_EQ(stuck, 0) << "children that did not close their stores";
}

} // namespace userdefault_test
} // namespace
