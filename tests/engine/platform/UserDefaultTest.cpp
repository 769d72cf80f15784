#include "engine/platform/files/UserDefault.h"

#include "engine/base/Log.h"
#include "engine/platform/files/DefaultsStore.h"
#include "engine/platform/files/StoragePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {
namespace userdefault_test {

using calyx::UserDefault;
using calyx::platform::DefaultsStore;
using calyx::test::TempDir;

std::string& capturedLog()
{
    static std::string log;
    return log;
}

void captureLog(const char* text)
{
    capturedLog() += text;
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
        capturedLog().clear();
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

    // Nothing but the settings file is left in its folder by the writes.
    EXPECT_EQ(folderEntries(root().path() + "Preferences"), std::vector<std::string> { "settings.plist" });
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
        capturedLog().clear();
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

    // A rename that cannot happen leaves the old file and no temporary one.
    EXPECT_FALSE(DefaultsStore::replaceFile(root().path() + "store", "x"));
    EXPECT_EQ(TempDir::read(path), before);
    EXPECT_EQ(folderEntries(root().path() + "store"), std::vector<std::string> { "settings.plist" });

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
}

} // namespace userdefault_test
} // namespace
