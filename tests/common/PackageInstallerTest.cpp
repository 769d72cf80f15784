#include "common/PackageInstaller.h"
#include "common/PackageTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using calyx::common::PackageInstaller;
using calyx::test::filesUnder;
using calyx::test::TempDir;
using calyx::test::writeZip;
using calyx::test::ZipEntry;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// What an installed game had before the new package.
const Files kOldFiles = { { "main.js", "old main" }, { "res/a.txt", "old a" }, { "keep.txt", "kept" } };

void writeFiles(const TempDir& dir, const std::string& folder, const Files& files)
{
    for (const auto& [name, data] : files)
        dir.write(folder + name, data);
}

// The folders an install leaves nothing in when it is done or rolled back.
void expectNoLeftovers(const std::string& folder)
{
    for (const char* name : { "update.new", "update.ready", "update.old" })
        EXPECT_FALSE(fs::exists(folder + name)) << name;
}

} // namespace

TEST(PackageInstaller, UnpacksOverTheInstalledFilesMakingMissingFolders)
{
    TempDir dir;
    writeFiles(dir, "update/", kOldFiles);
    const std::string big(3 * 8192 + 17, 'x'); // crosses the read buffer
    ASSERT_TRUE(writeZip(dir.path() + "pkg.zip",
        { { "main.js", "new main" }, { "res/deep/b.txt", "b" }, { "res/", "" }, { "res/a.txt", "new a" },
            { "empty/", "" }, { "big.bin", big }, { "./dot.txt", "dot" } }));

    ASSERT_TRUE(PackageInstaller::installPackage(dir.path() + "pkg.zip"));
    const Files expected = { { "main.js", "new main" }, { "res/a.txt", "new a" }, { "keep.txt", "kept" },
        { "res/deep/b.txt", "b" }, { "big.bin", big }, { "dot.txt", "dot" } };
    EXPECT_EQ(filesUnder(dir.path() + "update"), expected);
    EXPECT_TRUE(fs::is_directory(dir.path() + "update/empty"));
    expectNoLeftovers(dir.path());

    // An archive without entries installs nothing and succeeds.
    ASSERT_TRUE(writeZip(dir.path() + "empty.zip", {}));
    EXPECT_TRUE(PackageInstaller::installPackage(dir.path() + "empty.zip"));
    EXPECT_EQ(filesUnder(dir.path() + "update"), expected);
}

// Every hostile or broken package is refused whole: the installed files stay
// as they were and nothing is written outside "update/".
TEST(PackageInstaller, HostilePackagesLeaveTheInstalledFiles)
{
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        size_t truncateTo = 0; // cut the written zip to this size
    };
    const std::string longName(600, 'n');
    std::string noise; // does not compress: the cut falls inside it
    for (unsigned i = 0, x = 12345; i < 5000; ++i, x = x * 1103515245u + 12345u)
        noise += static_cast<char>(x >> 24);
    const std::vector<Case> cases = {
        { "parent folder", { { "ok.txt", "fine" }, { "../evil", "x" } } },
        { "parent inside", { { "a/../../evil", "x" } } },
        { "absolute", { { "/tmp/calyx-evil-abs", "x" } } },
        { "backslashes", { { "a\\..\\..\\evil", "x" } } },
        { "drive letter", { { "C:evil", "x" } } },
        { "symbolic link", { { "link", "/etc", true } } },
        { "name cut short", { { longName, "x" } } },
        { "truncated archive", { { "main.js", noise }, { "b.txt", "b" } }, 3000 },
        { "not a zip", {}, 0 },
        { "unpacks to too much", { { "ok.txt", "fine" }, { "big.txt", std::string(300000, 'z') } } },
        { "too many entries", std::vector<ZipEntry>(61, ZipEntry { "same.txt", "x" }) },
    };
    // Limits small enough for the tests; every other case is far below them.
    PackageInstaller::setUnpackLimitsForTesting(200000, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFiles(dir, "game/update/", kOldFiles);
        const std::string zip = dir.path() + "game/pkg.zip";
        if (std::string(c.what) == "not a zip") {
            dir.write("game/pkg.zip", "PK\3\4 not really");
        } else {
            ASSERT_TRUE(writeZip(zip, c.entries));
            if (c.truncateTo)
                fs::resize_file(zip, c.truncateTo);
        }
        calyx::test::LogCapture log;
        EXPECT_FALSE(PackageInstaller::installPackage(zip));
        EXPECT_FALSE(log.lines().empty());
        EXPECT_EQ(filesUnder(dir.path() + "game/update"), kOldFiles);
        EXPECT_FALSE(fs::exists(dir.path() + "evil"));
        EXPECT_FALSE(fs::exists(dir.path() + "game/evil"));
        EXPECT_FALSE(fs::exists("/tmp/calyx-evil-abs"));
        expectNoLeftovers(dir.path() + "game/");
    }
    PackageInstaller::setUnpackLimitsForTesting(0, 0);
    EXPECT_FALSE(PackageInstaller::installPackage("pkg.zip")); // no folder part
}

// A symbolic link found in "update/" is not carried over: an entry under its
// name lands in a real folder inside "update/", never where the link pointed.
TEST(PackageInstaller, LinksInTheInstalledFolderAreNotFollowed)
{
    TempDir dir;
    dir.write("outside/keep.txt", "outside");
    writeFiles(dir, "update/", kOldFiles);
    fs::create_directory_symlink(dir.path() + "outside", dir.path() + "update/link");
    ASSERT_TRUE(writeZip(dir.path() + "pkg.zip", { { "link/x.txt", "x" } }));

    ASSERT_TRUE(PackageInstaller::installPackage(dir.path() + "pkg.zip"));
    EXPECT_EQ(filesUnder(dir.path() + "outside"), (Files { { "keep.txt", "outside" } }));
    EXPECT_FALSE(fs::is_symlink(dir.path() + "update/link"));
    EXPECT_EQ(TempDir::read(dir.path() + "update/link/x.txt"), "x");
}

// A link planted at the name of one of the install's own folders, to a
// folder outside: removed with a line and never followed (nothing is copied,
// unpacked, installed or emptied there), and the package installs.
TEST(PackageInstaller, ALinkAtTheNameOfAnInstallsFolderIsNeverFollowed)
{
    for (const char* name : { "update.new", "update.ready", "update.old" }) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.write("outside/keep.txt", "outside");
        writeFiles(dir, "update/", kOldFiles);
        fs::create_directory_symlink(dir.path() + "outside", dir.path() + name);
        ASSERT_TRUE(writeZip(dir.path() + "pkg.zip", { { "main.js", "new main" } }));

        calyx::test::LogCapture log;
        ASSERT_TRUE(PackageInstaller::installPackage(dir.path() + "pkg.zip"));
        EXPECT_EQ(filesUnder(dir.path() + "outside"), (Files { { "keep.txt", "outside" } }));
        EXPECT_EQ(TempDir::read(dir.path() + "update/main.js"), "new main");
        EXPECT_EQ(TempDir::read(dir.path() + "update/keep.txt"), "kept");
        EXPECT_FALSE(fs::is_symlink(dir.path() + "update"));
        expectNoLeftovers(dir.path());
        EXPECT_TRUE(log.contains("PackageInstaller: removed " + dir.path() + name
            + " (a link at the name of an install's folder; never followed)"));
    }
}

TEST(PackageInstaller, SafeEntryNames)
{
    for (const char* name : { "a", "a/b.txt", "a/", "./a", "a..b", "..a/b", "a/b../c" })
        EXPECT_TRUE(PackageInstaller::isSafeEntryName(name)) << name;
    for (const char* name : { "", "..", "../a", "a/..", "a/../b", "/a", "\\a", "a\\..\\b", "C:a", "c:/a" })
        EXPECT_FALSE(PackageInstaller::isSafeEntryName(name)) << name;
}

// The installed files seen after a kill at any step of an install are the
// old set or the new one, never a mix, once the next launch has recovered.
TEST(PackageInstaller, AKillAtAnyStepLeavesTheOldOrTheNewFiles)
{
    const std::vector<ZipEntry> entries
        = { { "main.js", "new main" }, { "res/a.txt", "new a" }, { "res/b.txt", "new b" } };
    Files newFiles = kOldFiles;
    for (const ZipEntry& e : entries)
        newFiles[e.name] = e.data;

    static int killAt;
    static int steps;
    bool sawOld = false;
    bool sawNew = false;
    // 3 entries, "ready" and "swapped": a kill after each of the five steps.
    for (killAt = 1; killAt <= 5; ++killAt) {
        SCOPED_TRACE(killAt);
        TempDir dir;
        writeFiles(dir, "update/", kOldFiles);
        ASSERT_TRUE(writeZip(dir.path() + "pkg.zip", entries));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            steps = 0;
            PackageInstaller::setStepHookForTesting([](const char*) {
                if (++steps == killAt)
                    raise(SIGKILL);
            });
            PackageInstaller::installPackage(dir.path() + "pkg.zip");
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        PackageInstaller::recoverInterruptedInstall(dir.path());
        const Files seen = filesUnder(dir.path() + "update");
        EXPECT_TRUE(seen == kOldFiles || seen == newFiles);
        sawOld = sawOld || seen == kOldFiles;
        sawNew = sawNew || seen == newFiles;
        expectNoLeftovers(dir.path());
        // The package is still there: the next launch installs it whole.
        ASSERT_TRUE(PackageInstaller::installPackage(dir.path() + "pkg.zip"));
        EXPECT_EQ(filesUnder(dir.path() + "update"), newFiles);
    }
    EXPECT_TRUE(sawOld && sawNew);
}
