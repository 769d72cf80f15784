#include "UpdateSupport.h"

#include "engine/base/DocumentDepth.h"
#include "engine/hot-update/StateJournal.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

using namespace calyx::test;
using calyx::FileUtils;
using State = AssetsManagerEx::UpdateState;

// The bytes the main thread takes in blocks of 1 MiB or more, counted at
// every operator new of the test binary while a test asks: a step that
// copies a key of megabytes there shows, without timing anything.
namespace assetsmanagerextest {
constexpr size_t kLargeBlock = size_t(1) << 20;
std::atomic<bool> counting { false };
std::thread::id countedThread;
std::atomic<size_t> largeTaken { 0 };
} // namespace assetsmanagerextest

void* operator new(size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    using namespace assetsmanagerextest;
    if (size >= kLargeBlock && counting.load() && std::this_thread::get_id() == countedThread)
        largeTaken += size;
    return block;
}

// Not inlined: the compiler would see a block from new handed to free.
__attribute__((noinline)) void operator delete(void* block) noexcept
{
    std::free(block);
}

// Every other plain form goes through the two above.
#include "support/PlainNewForms.h"

namespace {

// ~50 assets: plain files in folders, and one zip holding folders.
Package firstVersion()
{
    Package package;
    for (int i = 0; i < 47; ++i)
        package["res/file" + std::to_string(i) + ".txt"] = { "v1 file " + std::to_string(i) };
    package["res/gone.txt"] = { "v1 gone" };
    return package;
}

class AssetsManagerExTest : public ::testing::Test, public UpdateFixture {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << "the loopback server did not start";
    }
    void TearDown() override { close(); }

    // Version 2: half the files changed, one dropped, a zip with folders added.
    Package secondVersion()
    {
        Package package = firstVersion();
        for (int i = 0; i < 47; i += 2)
            package["res/file" + std::to_string(i) + ".txt"] = { "v2 file " + std::to_string(i) };
        package.erase("res/gone.txt");
        std::string zip = makeZip(dir.path() + "made.zip",
            { { "pack/", "" }, { "pack/deep/", "" }, { "pack/deep/a.txt", "zipped a" },
                { "pack/loose/b.txt", std::string(20000, 'b') } });
        package["res/pack.zip"] = { zip, true };
        return package;
    }

    bool runUpdate()
    {
        events.clear();
        open()->update();
        return runUntilEnd();
    }
};

TEST_F(AssetsManagerExTest, UpdatesInOrderThenIsCurrentThenDropsWhatTheNextVersionDrops)
{
    ship("1.0", firstVersion());
    Package second = secondVersion();
    publish("2.0", second);

    ASSERT_TRUE(runUpdate());
    // Version file, manifest, start message, one PROGRESS and ASSET_DONE per
    // changed file (24 files and the zip), UPDATE_DONE last.
    std::vector<UpdateCode> expected = { UpdateCode::VERSION_AVAILABLE, UpdateCode::VERSION_AVAILABLE };
    expected.insert(expected.end(), 25, UpdateCode::ASSET_DONE);
    expected.push_back(UpdateCode::UPDATE_DONE);
    EXPECT_EQ(milestones(), expected);
    auto start = std::find_if(events.begin(), events.end(), [](const Event& e) { return !e.message.empty(); });
    ASSERT_NE(start, events.end());
    EXPECT_EQ(start->message, "Start to update 25 files from remote package.");
    EXPECT_FLOAT_EQ(events.back().percentByFile, 100.0f);
    EXPECT_EQ(manager->getUpdateState(), State::CURRENT);
    EXPECT_EQ(manager->getRemoteManifest(), nullptr);
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");

    // Updated files are found first, unchanged ones still come from the bundle.
    EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
    EXPECT_EQ(FileUtils::getInstance()->fullPathForFilename("res/file0.txt"), storage() + "res/file0.txt");
    EXPECT_EQ(found("res/file1.txt"), "v1 file 1");
    EXPECT_EQ(found("res/pack/deep/a.txt"), "zipped a");
    EXPECT_EQ(found("res/pack/loose/b.txt"), std::string(20000, 'b'));
    EXPECT_FALSE(std::filesystem::exists(storage() + "res/pack.zip"));
    EXPECT_FALSE(std::filesystem::exists(storage() + AssetsManagerEx::STAGING_FOLDER));
    EXPECT_TRUE(std::filesystem::exists(storage() + "project.manifest"));
    EXPECT_FALSE(std::filesystem::exists(storage() + "project.manifest.temp"));

    // A new manager loads the installed manifest and finds nothing to do.
    int fetched = server.requestCount("/files/pkg/res/file0.txt");
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(milestones(), std::vector<UpdateCode> { UpdateCode::VERSION_CURRENT });
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(server.requestCount("/files/pkg/res/file0.txt"), fetched);

    // Version 3 drops an updated file: it leaves the storage folder.
    Package third = second;
    third.erase("res/file0.txt");
    third["res/file2.txt"] = { "v3 file 2" };
    publish("3.0", third);
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(count(UpdateCode::UPDATE_DONE), 1u);
    EXPECT_FALSE(std::filesystem::exists(storage() + "res/file0.txt"));
    EXPECT_EQ(found("res/file2.txt"), "v3 file 2");
    EXPECT_EQ(found("res/file4.txt"), "v2 file 4");
}

TEST_F(AssetsManagerExTest, AnIncompleteBatchInstallsNothingAndTheNextManagerResumesOnlyWhatIsMissing)
{
    ship("1.0", firstVersion());
    Package second = secondVersion();
    publish("2.0", second);
    std::filesystem::remove(dir.path() + "server/pkg/res/file2.txt"); // 404 for one asset

    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(count(UpdateCode::ASSET_FAILED), 1u);
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 24u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_EQ(manager->getUpdateState(), State::INCOMPLETE);
    // Nothing of version 2 is visible yet.
    EXPECT_EQ(found("res/file0.txt"), "v1 file 0");
    EXPECT_EQ(found("res/pack/deep/a.txt"), "");
    // update() in INCOMPLETE does nothing; downloadFailedAssets is the way on.
    events.clear();
    manager->update();
    EXPECT_TRUE(events.empty());

    dir.write("server/pkg/res/file2.txt", second["res/file2.txt"].bytes);
    int fetched = server.requestCount("/files/pkg/res/file0.txt");
    ASSERT_TRUE(runUpdate());
    bool resumed = false;
    for (const Event& event : events)
        resumed |= event.message == "Resuming from previous unfinished update, 1 files remains to be finished.";
    EXPECT_TRUE(resumed);
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 1u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(server.requestCount("/files/pkg/res/file0.txt"), fetched);
    EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
    EXPECT_EQ(found("res/file2.txt"), "v2 file 2");
    EXPECT_EQ(found("res/pack/deep/a.txt"), "zipped a");
}

TEST_F(AssetsManagerExTest, AFileFailingVerificationIsDiscardedUntilARetryBringsTheRightOne)
{
    ship("1.0", firstVersion());
    Package second = secondVersion();
    publish("2.0", second);
    dir.write("server/pkg/res/file4.txt", "tampered");

    open()->setVerifyCallback([](const std::string& path, const Manifest::AssetRecord& asset) {
        return contentSum(TempDir::read(path)) == asset.md5;
    });
    manager->update();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(count(UpdateCode::ASSET_FAILED), 1u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_EQ(found("res/file4.txt"), "v1 file 4");

    dir.write("server/pkg/res/file4.txt", second["res/file4.txt"].bytes);
    events.clear();
    manager->downloadFailedAssets();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(milestones(), (std::vector<UpdateCode> { UpdateCode::ASSET_DONE, UpdateCode::UPDATE_DONE }));
    EXPECT_EQ(found("res/file4.txt"), "v2 file 4");
    // After the update is done there is nothing left to retry: the answer is
    // that the version is current.
    events.clear();
    manager->downloadFailedAssets();
    EXPECT_EQ(milestones(), std::vector<UpdateCode> { UpdateCode::VERSION_CURRENT });
}

// Without a verification hook, a download whose manifest "md5" is a digest
// must match it; a mismatch keeps the installed file.
TEST_F(AssetsManagerExTest, ADownloadNotMatchingItsDigestIsDiscardedAndTheOldFileStays)
{
    ship("1.0", firstVersion());
    publish("2.0", secondVersion());
    dir.write("server/pkg/res/file4.txt", "tampered");

    open()->update();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(count(UpdateCode::ASSET_FAILED), 1u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_EQ(found("res/file4.txt"), "v1 file 4");
}

TEST(AssetDigestTest, DigestsAndWhatCountsAsOne)
{
    using namespace calyx::extension;
    // RFC 1321's test suite.
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");

    const struct {
        const char* text;
        bool digest;
    } cases[] = {
        { "900150983cd24fb0d6963f7d28e17f72", true },
        { "900150983CD24FB0D6963F7D28E17F72", true },
        { "900150983cd24fb0d6963f7d28e17f7", false }, // 31 digits
        { "900150983cd24fb0d6963f7d28e17f72a", false },
        { "900150983cd24fb0d6963f7d28e17fxx", false },
        { "a1", false },
        { "", false },
    };
    for (const auto& row : cases)
        EXPECT_EQ(isMd5Digest(row.text), row.digest) << row.text;

    TempDir files;
    const std::string path = files.write("abc.txt", "abc");
    EXPECT_TRUE(fileMatchesDigest(path, "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_FALSE(fileMatchesDigest(path, "d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_TRUE(fileMatchesDigest(path, "v2")); // not a digest: nothing to check
    EXPECT_FALSE(fileMatchesDigest(files.path() + "missing.txt", "900150983cd24fb0d6963f7d28e17f72"));
}

// Paths and archives from the server never reach outside the storage folder,
// and a bad archive keeps the installed version.
// A small archive that unpacks to too much, or holds too many entries, is
// refused with a log line and leaves no partly written entry; within the
// limits the same archive unpacks.
TEST_F(AssetsManagerExTest, ArchivesPastTheUnpackLimitsAreRefused)
{
    const std::vector<std::pair<std::string, std::string>> entries
        = { { "a.txt", std::string(40000, 'a') }, { "b.txt", std::string(40000, 'b') } };
    struct Case {
        const char* name;
        uint64_t maxBytes, maxEntries;
        bool unpacks;
        const char* logged;
    } cases[] = {
        { "within the limits", 80000, 2, true, nullptr },
        { "too many bytes", 60000, 2, false, "unpacks to more than 60000 bytes" },
        { "too many entries", 80000, 1, false, "holds 2 entries, more than 1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string zip = folder.path() + "big.zip";
        makeZip(zip, entries);
        LogCapture log;
        EXPECT_EQ(AssetsManagerEx::decompress(zip, c.maxBytes, c.maxEntries), c.unpacks);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
        }
        EXPECT_EQ(std::filesystem::exists(folder.path() + "b.txt"), c.unpacks);
        if (c.unpacks) {
            EXPECT_EQ(std::filesystem::file_size(folder.path() + "b.txt"), 40000u);
        }
    }
}

TEST_F(AssetsManagerExTest, UnsafePathsAndBadArchivesNeverWriteOutsideAndKeepTheOldVersion)
{
    std::string outside = dir.path() + "outside/";
    dir.write("outside/keep.txt", "untouched");
    std::string truncated = makeZip(dir.path() + "t.zip", { { "x.txt", std::string(50000, 'x') } });
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* name;
        Package changes;
        UpdateCode failure;
        bool linkRes = false;
    } cases[] = {
        { "dot-dot asset", { { "evil", { "evil", false, "../outside/evil.txt" } } }, UpdateCode::ASSET_FAILED },
        { "absolute asset", { { "abs", { "evil", false, outside + "abs.txt" } } }, UpdateCode::ASSET_FAILED },
        { "asset through a link", { { "res/file1.txt", { "evil" } } }, UpdateCode::ASSET_FAILED, true },
        { "zip slip",
            { { "res/slip.zip",
                { makeZip(dir.path() + "s.zip", { { "ok.txt", "ok" }, { "../../outside/slip.txt", "evil" } }),
                    true } } },
            UpdateCode::UNZIP_FAILED },
        { "absolute zip entry",
            { { "res/abs.zip", { makeZip(dir.path() + "a.zip", { { outside + "zabs.txt", "evil" } }), true } } },
            UpdateCode::UNZIP_FAILED },
        { "corrupt zip", { { "res/bad.zip", { truncated, true } } }, UpdateCode::UNZIP_FAILED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storage());
        std::filesystem::create_directories(storage());
        if (c.linkRes)
            std::filesystem::create_directory_symlink(outside, storage() + "res");
        ship("1.0", firstVersion());
        Package next = firstVersion();
        next["res/file0.txt"] = { "v2 file 0" };
        for (const auto& [key, asset] : c.changes)
            next[key] = asset;
        publish("2.0", next);

        LogCapture log;
        ASSERT_TRUE(runUpdate());
        EXPECT_GE(count(c.failure), 1u);
        EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
        EXPECT_FALSE(log.lines().empty());
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");
        EXPECT_EQ(found("res/file0.txt"), "v1 file 0");
        std::vector<std::string> inside;
        for (const auto& entry : std::filesystem::directory_iterator(outside))
            inside.push_back(entry.path().filename().string());
        EXPECT_EQ(inside, std::vector<std::string> { "keep.txt" });
        close();
    }
}

// One asset more than a manifest may list (a 26 MB download, inside its
// bound) fails as a malformed manifest does, with a line naming the limit.
std::string manifestPastTheEntryBound()
{
    std::string text = "{\"version\":\"2.0\",\"assets\":{";
    char key[32];
    for (size_t i = 0; i <= Manifest::kMaxEntries; ++i) {
        std::snprintf(key, sizeof key, "%s\"%07zu\":{}", i ? "," : "", i);
        text += key;
    }
    return text + "}}";
}

TEST_F(AssetsManagerExTest, MalformedRemoteManifestsEndInAParseFailureAndTheCheckStartsOver)
{
    ship("1.0", firstVersion());
    struct Case {
        const char* name;
        std::string body;
        const char* logged;
    } cases[] = {
        { "an array", "[1, 2, 3]", "holds an array" },
        { "cut short", "{\"version\": \"2.0\", \"assets\": ", "is not valid JSON" },
        { "a number past a double", "{\"version\": 1e999999}", "is not valid JSON" },
        { "empty", "", "does not load" },
        { "too many assets", manifestPastTheEntryBound(), "lists more than 2000000 assets, groups and search paths" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() + "server/version.manifest");
        dir.write("server/project.manifest", c.body);
        LogCapture log;
        ASSERT_TRUE(runUpdate());
        EXPECT_EQ(milestones(), std::vector<UpdateCode> { UpdateCode::MANIFEST_PARSE_FAILED });
        EXPECT_EQ(manager->getUpdateState(), State::NOT_CHECKED);
        EXPECT_TRUE(log.contains("does not load"));
        EXPECT_TRUE(log.contains(c.logged)) << testing::PrintToString(log.lines());
        EXPECT_EQ(found("res/file0.txt"), "v1 file 0");
    }
    // Wrong types are skipped: a manifest whose assets are not an object still
    // loads, and its version alone makes an update with nothing to fetch.
    dir.write("server/project.manifest", "{\"version\":\"2.0\",\"assets\":7,\"searchPaths\":\"x\"}");
    LogCapture log;
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_TRUE(log.contains("\"assets\""));
}

TEST_F(AssetsManagerExTest, ChecksOnlyAndFailuresOfTheManifestDownload)
{
    ship("1.0", firstVersion());
    publish("1.0", firstVersion(), ",\"groupVersions\":{\"g\":\"2\"}");
    // Same version string, another group version: a new version.
    std::string versionFile = TempDir::read(dir.path() + "server/version.manifest");
    dir.write(
        "server/version.manifest", versionFile.substr(0, versionFile.size() - 1) + ",\"groupVersions\":{\"g\":\"2\"}}");
    open()->checkUpdate();
    manager->checkUpdate(); // while the version file downloads: nothing
    ASSERT_TRUE(pumpUntil([&] { return count(UpdateCode::VERSION_AVAILABLE) > 0; }));
    EXPECT_EQ(count(UpdateCode::VERSION_AVAILABLE), 1u);
    EXPECT_EQ(manager->getUpdateState(), State::UPDATE_AVAILABLE);
    manager->checkUpdate(); // answered without downloading
    EXPECT_EQ(count(UpdateCode::VERSION_AVAILABLE), 2u);

    // A manifest that cannot be fetched: the downloader's message, then a
    // later update starts over with the version file.
    std::filesystem::remove(dir.path() + "server/version.manifest");
    std::filesystem::remove(dir.path() + "server/project.manifest");
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(milestones(), std::vector<UpdateCode> { UpdateCode::MANIFEST_DOWNLOAD_FAILED });
    EXPECT_EQ(events.back().assetId, "@manifest");
    EXPECT_FALSE(events.back().message.empty());
    EXPECT_EQ(manager->getUpdateState(), State::NOT_CHECKED);
    int versionFetches = server.requestCount("/files/version.manifest");
    manager->update();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(server.requestCount("/files/version.manifest"), versionFetches + 1);

    // Manifest progress falls toward 0: 25 of 100 bytes is 75 still to come.
    events.clear();
    manager->onProgress(100, 25, "", AssetsManagerEx::MANIFEST_ID);
    manager->onProgress(0, 0, "", AssetsManagerEx::MANIFEST_ID);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FLOAT_EQ(events[0].percent, 75.0f);
    EXPECT_FLOAT_EQ(events[1].percent, 0.0f);
}

// A package server whose certificate is refused: the manifest download
// fails, and its event names the reason, whichever it is.
TEST(AssetsManagerExTls, RefusedCertificatesSayWhy)
{
    for (const RefusedCertificate& refused : kRefusedCertificates) {
        SCOPED_TRACE(refused.certificate);
        UpdateFixture update(refused.certificate);
        ASSERT_TRUE(update.server.running());
        update.ship("1.0", firstVersion());
        update.publish("2.0", firstVersion());
        update.open()->setCertificateAuthorityFileForTesting(update.server.caFile());
        update.manager->update();
        ASSERT_TRUE(update.runUntilEnd());
        ASSERT_EQ(update.milestones(), std::vector<UpdateCode> { UpdateCode::MANIFEST_DOWNLOAD_FAILED });
        const std::string& message = update.events.back().message;
        EXPECT_NE(message.find(refused.cause), std::string::npos) << message;
        update.close();
    }
}

// A server that never stops sending, or a file larger than its bound: the
// download stops near the bound (the server writes little more than the
// sockets hold, not its whole answer), leaves no partial file, and fails as
// any failed download of its kind does: a version file is skipped for the
// manifest, a manifest ends the check, an asset ends the update incomplete.
// The bounds are small here; the same holds at the real ones.
TEST_F(AssetsManagerExTest, DownloadsPastTheirBoundStopThereAndFailAsTheirKindDoes)
{
    const long long bound = 65536;
    dir.write("server/small.txt", "small");
    dir.write("server/big.bin", std::string(bound + 1, 'b'));
    struct Case {
        const char* name;
        std::string versionPath, manifestPath, assetPath;
        std::vector<UpdateCode> milestones;
        std::string endless; // the path whose transfer must stop near the bound
    } cases[] = {
        { "endless version file", "/endless/268435456", "/files/project.manifest", "files/small.txt",
            { UpdateCode::VERSION_AVAILABLE, UpdateCode::ASSET_DONE, UpdateCode::UPDATE_DONE }, "/endless/268435456" },
        { "endless manifest", "/files/version.manifest", "/endless/268435457", "files/small.txt",
            { UpdateCode::VERSION_AVAILABLE, UpdateCode::MANIFEST_DOWNLOAD_FAILED }, "/endless/268435457" },
        { "endless asset", "/files/version.manifest", "/files/project.manifest", "endless/268435458",
            { UpdateCode::VERSION_AVAILABLE, UpdateCode::VERSION_AVAILABLE, UpdateCode::ASSET_FAILED,
                UpdateCode::UPDATE_INCOMPLETE },
            "/endless/268435458" },
        { "asset larger than its bound", "/files/version.manifest", "/files/project.manifest", "files/big.bin",
            { UpdateCode::VERSION_AVAILABLE, UpdateCode::VERSION_AVAILABLE, UpdateCode::ASSET_FAILED,
                UpdateCode::UPDATE_INCOMPLETE },
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storage());
        std::string head = "\"packageUrl\":\"" + server.url("/") + "\",\"remoteVersionUrl\":\""
            + server.url(c.versionPath) + "\",\"remoteManifestUrl\":\"" + server.url(c.manifestPath) + "\"";
        dir.write("bundle/project.manifest", "{\"version\":\"1.0\"," + head + ",\"assets\":{}}");
        dir.write("server/version.manifest", "{\"version\":\"2.0\"}");
        dir.write("server/project.manifest",
            "{\"version\":\"2.0\"," + head + ",\"assets\":{\"a\":{\"md5\":\"x\",\"path\":\"" + c.assetPath + "\"}}}");
        events.clear();
        LogCapture log;
        open()->setDownloadBoundsForTesting(bound, bound);
        manager->update();
        ASSERT_TRUE(runUntilEnd());
        EXPECT_EQ(milestones(), c.milestones);
        EXPECT_TRUE(log.contains("larger than 65536 bytes")) << testing::PrintToString(log.lines());
        for (const Event& event : events) {
            if (event.code == UpdateCode::MANIFEST_DOWNLOAD_FAILED || event.code == UpdateCode::ASSET_FAILED) {
                EXPECT_NE(event.message.find("larger than 65536 bytes"), std::string::npos) << event.message;
            }
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(storage())) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().lexically_relative(storage()).generic_string();
            EXPECT_LE(entry.file_size(), static_cast<uintmax_t>(bound)) << name;
            EXPECT_TRUE(name == "project.manifest.temp" || name.find(".temp") == std::string::npos) << name;
        }
        if (!c.endless.empty()) {
            long long sent = server.endlessSent(c.endless);
            EXPECT_GE(sent, 0);
            EXPECT_LE(sent, bound + server.socketBuffers() + (1 << 20));
        }
        close();
    }
}

TEST_F(AssetsManagerExTest, NoLocalManifestIsReportedAtEveryRequest)
{
    open(); // the bundle has no manifest
    EXPECT_EQ(count(UpdateCode::LOCAL_MANIFEST_MISSING), 0u); // sent before a listener could exist
    manager->checkUpdate();
    manager->update();
    EXPECT_EQ(count(UpdateCode::LOCAL_MANIFEST_MISSING), 2u);
    EXPECT_EQ(manager->getUpdateState(), State::NOT_CHECKED);
    EXPECT_TRUE(std::filesystem::is_directory(storage()));
}

// An update killed at any step leaves a storage folder from which the game
// starts on one whole version: the old one, or the new one once the next
// manager has finished installing it.
TEST_F(AssetsManagerExTest, AnUpdateKilledAtAnyStepLeavesOneWholeVersion)
{
    ship("1.0", firstVersion());
    Package second = secondVersion();
    publish("2.0", second);
    struct Point {
        const char* step;
        int at;
    } points[] = { { "asset-staged", 5 }, { "asset-staged", 24 }, { "commit-written", 1 }, { "file-moved", 1 },
        { "file-moved", 12 }, { "committed", 1 } };
    for (const Point& point : points) {
        SCOPED_TRACE(std::string(point.step) + " " + std::to_string(point.at));
        std::filesystem::remove_all(storage());
        // Left behind by an install whose manifest was lost: version 2 drops
        // it, though the bundle's manifest is the one being replaced.
        dir.write("storage/res/gone.txt", "stale");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            auto* doomed = new AssetsManagerEx(bundleManifest(), storage());
            doomed->setStepHookForTesting([&](const char* name) {
                if (std::string(name) == point.step && ++seen == point.at)
                    raise(SIGKILL);
            });
            doomed->update();
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < end) {
                calyx::Director::getInstance()->getScheduler()->update(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // A manifest the killed process was writing, and one a live process is.
        const std::string abandoned = storage() + "project.manifest.temp.tmp-" + std::to_string(child) + "-3";
        const std::string live = storage() + "project.manifest.tmp-" + std::to_string(getpid()) + "-99999";
        dir.write("storage/" + abandoned.substr(storage().size()), "half");
        dir.write("storage/" + live.substr(storage().size()), "half");

        // What the next start sees.
        open();
        EXPECT_FALSE(std::filesystem::exists(abandoned));
        EXPECT_TRUE(std::filesystem::exists(live));
        std::filesystem::remove(live);
        const std::string version = manager->getLocalManifest()->getVersion();
        bool updated = version == "2.0";
        EXPECT_EQ(updated, std::string(point.step) != "asset-staged");
        for (int i = 0; i < 47; ++i) {
            std::string name = "res/file" + std::to_string(i) + ".txt";
            EXPECT_EQ(found(name), (updated ? second : firstVersion())[name].bytes) << name;
        }
        EXPECT_EQ(found("res/pack/deep/a.txt"), updated ? "zipped a" : "");
        EXPECT_EQ(std::filesystem::exists(storage() + "res/gone.txt"), !updated);
        // And an update from there ends on version 2.
        manager->update();
        ASSERT_TRUE(runUntilEnd());
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
        EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
        EXPECT_EQ(found("res/pack/deep/a.txt"), "zipped a");
        EXPECT_FALSE(std::filesystem::exists(storage() + "res/gone.txt"));
        close();
    }
}

// A check, then an update on the same manager: the version file only told
// that a new version exists, so the update fetches the whole manifest and the
// assets it names, whatever the bundle holds, also when the update is asked
// for by the listener that hears of the new version.
TEST_F(AssetsManagerExTest, AnUpdateAfterACheckOnTheSameManagerFetchesTheManifestAndItsAssets)
{
    const Package second = secondVersion();
    struct Case {
        const char* name;
        Package shipped;
        size_t fetched;
        bool fromListener;
    } cases[] = {
        { "a bundle with assets", firstVersion(), 25, false },
        { "a bundle without assets", {}, second.size(), false },
        { "update() from the listener", firstVersion(), 25, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storage());
        std::filesystem::remove_all(dir.path() + "bundle");
        ship("1.0", c.shipped);
        publish("2.0", second);
        const int manifestFetches = server.requestCount("/files/project.manifest");

        events.clear();
        open()->checkUpdate();
        if (c.fromListener) {
            onEvent = [&](const Event& event) {
                if (event.code == UpdateCode::VERSION_AVAILABLE && count(UpdateCode::VERSION_AVAILABLE) == 1)
                    manager->update();
            };
        } else {
            ASSERT_TRUE(pumpUntil([&] { return !milestones().empty(); }));
            ASSERT_EQ(milestones(), std::vector<UpdateCode> { UpdateCode::VERSION_AVAILABLE });
            EXPECT_EQ(manager->getUpdateState(), State::UPDATE_AVAILABLE);
            EXPECT_TRUE(manager->getRemoteManifest()->isVersionLoaded());
            EXPECT_FALSE(manager->getRemoteManifest()->isLoaded());
            manager->update();
        }
        ASSERT_TRUE(runUntilEnd());
        onEvent = nullptr;
        EXPECT_EQ(server.requestCount("/files/project.manifest"), manifestFetches + 1);
        EXPECT_EQ(count(UpdateCode::MANIFEST_DOWNLOAD_FAILED), 0u);
        EXPECT_EQ(count(UpdateCode::ASSET_DONE), c.fetched);
        EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
        EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
        EXPECT_EQ(found("res/pack/deep/a.txt"), "zipped a");

        // What the next start loads is the whole manifest.
        open();
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
        EXPECT_EQ(manager->getLocalManifest()->getAssets().size(), second.size());
        close();
    }
}

// An asset the new version drops is deleted from the storage folder also
// when the version it replaces is the bundle's.
TEST_F(AssetsManagerExTest, AssetsTheNewVersionDropsLeaveTheStorageFolderOnAFirstUpdateToo)
{
    ship("1.0", firstVersion());
    publish("2.0", secondVersion());
    dir.write("storage/res/gone.txt", "stale");
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_FALSE(std::filesystem::exists(storage() + "res/gone.txt"));
    EXPECT_EQ(found("res/gone.txt"), "v1 gone"); // the bundle's own copy stays
}

// Files that begin with a UTF-8 byte order mark, as some editors and servers
// write them, read as they would without it: the bundle's manifest, the
// version file (two VERSION_AVAILABLE: its own, then the manifest's) and the
// remote manifest.
TEST_F(AssetsManagerExTest, ManifestsBeginningWithAByteOrderMarkReadAsWithoutIt)
{
    const Package second = secondVersion();
    const auto mark = [this](const std::string& relative) {
        dir.write(relative, "\xEF\xBB\xBF" + TempDir::read(dir.path() + relative));
    };
    const struct {
        const char* name;
        bool bundle, versionFile, manifest;
    } cases[] = {
        { "the bundle's manifest", true, false, false },
        { "the version file", false, true, false },
        { "the remote manifest", false, false, true },
        { "all three", true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        std::filesystem::remove_all(storage());
        dir.write("storage/.keep", "");
        ship("1.0", firstVersion());
        publish("2.0", second);
        if (c.bundle)
            mark("bundle/project.manifest");
        if (c.versionFile)
            mark("server/version.manifest");
        if (c.manifest)
            mark("server/project.manifest");
        LogCapture log;
        ASSERT_TRUE(runUpdate());
        EXPECT_EQ(count(UpdateCode::VERSION_AVAILABLE), 2u);
        EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
        EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
        EXPECT_FALSE(log.contains("not valid JSON")) << testing::PrintToString(log.lines());
    }
}

// Every asset carrying a member the engine does not use, nested as deep as
// the reader allows: the record of an interrupted update and the installed
// manifest each stay under four times the download, and the update installs.
TEST_F(AssetsManagerExTest, DeeplyNestedMembersKeepWhatIsWrittenSmallAndTheUpdateInstalls)
{
    ship("1.0", {});
    Package second;
    for (int i = 0; i < 400; ++i)
        second["d/" + std::to_string(i)] = { "deep " + std::to_string(i) };
    publish("2.0", second);
    // The member sits under the top level, "assets" and the asset.
    const int levels = calyx::kMaxDocumentDepth - 3;
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    std::string manifest = TempDir::read(dir.path() + "server/project.manifest");
    for (size_t at = manifest.find("\"md5\":"); at != std::string::npos; at = manifest.find("\"md5\":", at + 1)) {
        manifest.insert(at, "\"x\":" + deep + ",");
        at += deep.size() + 5;
    }
    dir.write("server/project.manifest", manifest);
    const auto download = static_cast<uintmax_t>(manifest.size());
    std::filesystem::remove(dir.path() + "server/pkg/d/7");

    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 399u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_LT(std::filesystem::file_size(storage() + "project.manifest.temp"), 4 * download);

    dir.write("server/pkg/d/7", "deep 7");
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(found("d/7"), "deep 7");
    EXPECT_LT(std::filesystem::file_size(storage() + "project.manifest"), 4 * download);
    open();
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(manager->getLocalManifest()->getAssets().size(), 400u);
}

// Assets whose path (the key, when they name none) cannot be stored here: a
// part longer than a file name may be (the download's ".temp" counted), a
// whole path past the system's bound, a key of megabytes. Each fails alone
// with ASSET_FAILED (its whole key as the asset id) before anything is made
// of it; an asset at the bounds arrives, and the update ends incomplete. The
// main thread takes no block the size of a refused key (no copy of it), nor
// of a long value the record of the update saves; a key of megabytes whose
// asset names a short path downloads, copied there only into its download
// and its ASSET_DONE event. No log line holds more than a key's start.
TEST_F(AssetsManagerExTest, AssetsWhosePathsCannotBeStoredFailAloneWithoutCopiesOfLongTexts)
{
    ship("1.0", firstVersion());
    const std::string folder(NAME_MAX, 'd');
    const std::string file(NAME_MAX - 5, 'f');
    const std::string longKey(size_t(1) << 20, 'L'); // a copy of the 4 MiB texts would pass twice its size
    Package second = firstVersion();
    second[folder + "/" + file] = { "at the bounds" };
    second[longKey] = { "a long key", false, "long/key.txt" };
    publish("2.0", second);
    std::string deepPath;
    while (deepPath.size() < PATH_MAX)
        deepPath += "p/";
    const std::vector<std::string> refused
        = { folder + "d/x", file + "f", deepPath + "x", std::string(size_t(4) << 20, 'k') };
    std::string manifest = TempDir::read(dir.path() + "server/project.manifest");
    for (const std::string& key : refused)
        manifest.insert(manifest.find("\"assets\":{") + 10, "\"" + key + "\":{\"md5\":\"1\"},");
    const std::string notes(size_t(4) << 20, 'n');
    manifest.insert(1, "\"notes\":\"" + notes + "\",");
    dir.write("server/project.manifest", manifest);

    LogCapture log;
    events.clear();
    open();
    assetsmanagerextest::countedThread = std::this_thread::get_id();
    assetsmanagerextest::largeTaken = 0;
    assetsmanagerextest::counting = true;
    manager->update();
    const bool ended = runUntilEnd();
    assetsmanagerextest::counting = false;
    ASSERT_TRUE(ended);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 2u);
    std::vector<std::pair<std::string, size_t>> failed;
    for (const Event& event : events) {
        if (event.code == UpdateCode::ASSET_FAILED) {
            EXPECT_EQ(event.message, "The asset's path is too long to be stored");
            failed.emplace_back(event.assetId, event.assetIdLength);
        }
    }
    std::vector<std::pair<std::string, size_t>> expected;
    for (const std::string& key : refused)
        expected.emplace_back(key.substr(0, kRecordedIdBytes), key.size());
    std::sort(failed.begin(), failed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(TempDir::read(storage() + AssetsManagerEx::STAGING_FOLDER + folder + "/" + file), "at the bounds");
    EXPECT_EQ(TempDir::read(storage() + AssetsManagerEx::STAGING_FOLDER + "long/key.txt"), "a long key");
    EXPECT_LE(assetsmanagerextest::largeTaken, 2 * (longKey.size() + 1));
    EXPECT_GT(std::filesystem::file_size(storage() + "project.manifest.temp"), notes.size() + refused.back().size());
    for (const std::string& line : log.lines())
        EXPECT_LT(line.size(), 1024u) << line.substr(0, 200);
}

// downloadFailedAssets always answers, and never installs a manifest whose
// assets were not fetched.
TEST_F(AssetsManagerExTest, EveryRetryIsAnsweredAndNoneInstallsWhatWasNotFetched)
{
    struct Case {
        const char* name;
        std::function<void()> reach;
        UpdateCode answer;
    } cases[] = {
        { "after assets refused for their path",
            [&] {
                Package next = firstVersion();
                next["res/file0.txt"] = { "v2 file 0" };
                next["evil"] = { "evil", false, "../outside/evil.txt" };
                publish("2.0", next);
                ASSERT_TRUE(runUpdate());
                ASSERT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
            },
            UpdateCode::UPDATE_INCOMPLETE },
        { "after a check",
            [&] {
                publish("2.0", secondVersion());
                open()->checkUpdate();
                ASSERT_TRUE(pumpUntil([&] { return count(UpdateCode::VERSION_AVAILABLE) > 0; }));
            },
            UpdateCode::VERSION_AVAILABLE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storage());
        ship("1.0", firstVersion());
        c.reach();
        events.clear();
        manager->downloadFailedAssets();
        EXPECT_EQ(milestones(), std::vector<UpdateCode> { c.answer });
        EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");
        EXPECT_FALSE(std::filesystem::exists(storage() + "project.manifest"));
        EXPECT_EQ(found("res/file0.txt"), "v1 file 0");
        close();
    }
}

// The record of an interrupted update of many assets (every unchanged one
// marked DONE) is larger than any manifest the engine downloads; the next
// manager reads it back and resumes with the one asset missing, and the
// installed manifest, as large, is the local one after that.
TEST_F(AssetsManagerExTest, TheRecordOfALargeInterruptedUpdateIsReadBackAndResumed)
{
    constexpr int kAssets = 420000;
    std::string assets;
    for (int i = 0; i < kAssets; ++i)
        assets += "\"a/" + std::to_string(i) + "\":{\"md5\":\"x\"},";
    const std::string head = "\"packageUrl\":\"" + server.url("/files/pkg") + "\",\"remoteManifestUrl\":\""
        + server.url("/files/project.manifest") + "\",\"remoteVersionUrl\":\"" + server.url("/files/none") + "\"";
    dir.write("bundle/project.manifest", "{\"version\":\"1.0\"," + head + ",\"assets\":{" + assets + "\"b\":{}}}");
    dir.write("server/project.manifest",
        "{\"version\":\"2.0\"," + head + ",\"assets\":{" + assets
            + "\"new/one.txt\":{\"md5\":\"1\"},\"new/two.txt\":{\"md5\":\"2\"}}}");
    dir.write("server/pkg/new/one.txt", "one");

    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 1u);
    EXPECT_EQ(count(UpdateCode::ASSET_FAILED), 1u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    close(); // the record is on disk once the manager is gone
    const std::string record = storage() + "project.manifest.temp";
    EXPECT_GT(std::filesystem::file_size(record), static_cast<uintmax_t>(Manifest::kMaxDownloadBytes));

    dir.write("server/pkg/new/two.txt", "two");
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                  [](const Event& e) {
                      return e.message == "Resuming from previous unfinished update, 1 files remains to be finished.";
                  }),
        1);
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 1u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(found("new/one.txt"), "one");
    EXPECT_EQ(found("new/two.txt"), "two");

    open();
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(manager->getLocalManifest()->getAssets().size(), static_cast<size_t>(kAssets + 2));
}

// Manifests are read on a thread of the manager's own: the main thread goes
// on ticking while they are read. A manager released while it reads stops
// reading, and the next one updates.
TEST_F(AssetsManagerExTest, ManifestsAreReadWhileTheMainThreadGoesOnTicking)
{
    ship("1.0", firstVersion());
    publish("2.0", secondVersion());
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> ticks { 0 };
    std::atomic<int> reads { 0 };
    std::atomic<bool> offMain { true };
    std::atomic<bool> starved { false };
    std::atomic<bool> letGo { false };
    // Each reading waits until the main thread has ticked a few times since
    // it began (or until let go): were it on the main thread, no tick would
    // come.
    auto waitForTicks = [&](const char* name) {
        if (std::string(name) != "reading")
            return;
        ++reads;
        offMain = offMain && std::this_thread::get_id() != mainThread;
        const int wanted = ticks + 5;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ticks < wanted && !letGo && !starved) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            starved = std::chrono::steady_clock::now() > end;
        }
    };

    events.clear();
    open()->setStepHookForTesting(waitForTicks);
    manager->update();
    ASSERT_TRUE(pumpUntil([&] {
        ++ticks;
        return count(UpdateCode::UPDATE_DONE) + count(UpdateCode::UPDATE_INCOMPLETE) > 0;
    }));
    EXPECT_EQ(reads, 2); // the version file, the manifest
    EXPECT_TRUE(offMain);
    EXPECT_FALSE(starved);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    for (const Event& event : events)
        EXPECT_EQ(event.thread, mainThread);

    // Released while it reads the version file.
    std::filesystem::remove_all(storage());
    publish("3.0", secondVersion());
    reads = 0;
    events.clear();
    open()->setStepHookForTesting(waitForTicks);
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return reads > 0; }));
    letGo = true;
    close();
    for (int i = 0; i < 3; ++i)
        calyx::Director::getInstance()->getScheduler()->update(0);
    EXPECT_TRUE(milestones().empty());
    events.clear();
    open()->update();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "3.0");
}

// Archives of several megabytes, compressed to a few kilobytes.
std::string bigArchive(const std::string& path)
{
    std::string a(16u << 20, 'a'), b(4u << 20, 'b');
    for (size_t i = 0; i < a.size(); i += 4096)
        a[i] = static_cast<char>('0' + i / 4096 % 10);
    return makeZip(path, { { "big/", "" }, { "big/a.bin", a }, { "big/b.bin", b } });
}

// Archives unpack on a thread of their own: the main thread goes on ticking
// (frames are drawn) until the outcome, which arrives there as events, with
// the unpacking's progress before it.
TEST_F(AssetsManagerExTest, ArchivesUnpackWhileTheMainThreadGoesOnTicking)
{
    const std::string whole = bigArchive(dir.path() + "big.zip");
    const std::string damaged = whole.substr(0, whole.size() / 2);
    struct Case {
        const char* name;
        std::string zip;
        UpdateCode outcome;
    } cases[] = {
        { "a whole archive", whole, UpdateCode::UPDATE_DONE },
        { "a damaged archive", damaged, UpdateCode::UPDATE_INCOMPLETE },
    };
    constexpr int kTicksWanted = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(storage());
        ship("1.0", firstVersion());
        Package next = firstVersion();
        next["res/file0.txt"] = { "v2 file 0" };
        next["res/big.zip"] = { c.zip, true };
        publish("2.0", next);

        // The unpacking waits until the main thread has ticked a few times
        // since it began: were it on the main thread, no tick would come.
        std::atomic<bool> unpacking { false };
        std::atomic<bool> starved { false };
        std::atomic<int> ticks { 0 };
        events.clear();
        open()->setStepHookForTesting([&](const char* name) {
            if (std::string(name) != "unpacking")
                return;
            unpacking = true;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (ticks < kTicksWanted && !starved) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                starved = std::chrono::steady_clock::now() > end;
            }
        });
        manager->update();
        ASSERT_TRUE(pumpUntil([&] {
            ticks += unpacking ? 1 : 0;
            return count(UpdateCode::UPDATE_DONE) + count(UpdateCode::UPDATE_INCOMPLETE) > 0;
        }));
        EXPECT_FALSE(starved);
        EXPECT_GE(ticks, kTicksWanted);
        EXPECT_EQ(events.back().code, c.outcome);
        for (const Event& event : events)
            EXPECT_EQ(event.thread, std::this_thread::get_id());

        std::vector<float> progress;
        for (const Event& event : events)
            if (event.code == UpdateCode::PROGRESS && event.assetId == AssetsManagerEx::UNPACK_ID)
                progress.push_back(event.percent);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front(), 0.0f);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        if (c.outcome == UpdateCode::UPDATE_DONE) {
            EXPECT_EQ(progress.back(), 100.0f);
            EXPECT_EQ(std::filesystem::file_size(storage() + "res/big/a.bin"), 16u << 20);
            EXPECT_EQ(found("res/big/b.bin"), std::string(4u << 20, 'b'));
            EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
        } else {
            EXPECT_EQ(count(UpdateCode::UNZIP_FAILED), 1u);
            EXPECT_EQ(found("res/file0.txt"), "v1 file 0");
        }
        close();
    }
}

// A manager released while its thread unpacks stops the thread before it is
// gone; what the thread had queued is dropped, and the next manager finishes
// the update.
TEST_F(AssetsManagerExTest, AManagerReleasedWhileItUnpacksStopsAndTheNextOneFinishes)
{
    ship("1.0", firstVersion());
    Package next = firstVersion();
    next["res/big.zip"] = { bigArchive(dir.path() + "big.zip"), true };
    publish("2.0", next);

    std::atomic<bool> entered { false };
    std::atomic<bool> letGo { false };
    open()->setStepHookForTesting([&](const char* name) {
        if (std::string(name) != "unpacking")
            return;
        entered = true;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!letGo && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    manager->update();
    ASSERT_TRUE(pumpUntil([&] { return entered.load(); }));
    letGo = true;
    close();
    for (int i = 0; i < 3; ++i)
        calyx::Director::getInstance()->getScheduler()->update(0);

    events.clear();
    open()->update();
    ASSERT_TRUE(runUntilEnd());
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(std::filesystem::file_size(storage() + "res/big/a.bin"), 16u << 20);
    EXPECT_EQ(found("res/big/b.bin"), std::string(4u << 20, 'b'));
}

} // namespace

// What a run killed after the whole record was written had reached is in the
// journal beside it: the next manager folds it in and fetches only what
// neither holds as arrived. A record cut short at the journal's end (the
// write the kill interrupted) is not part of it.
TEST_F(AssetsManagerExTest, TheJournalOfStatesIsFoldedIntoTheResumedUpdate)
{
    namespace journal = calyx::extension::journal;
    ship("1.0", firstVersion());
    Package second = secondVersion();
    publish("2.0", second);
    std::filesystem::remove(dir.path() + "server/pkg/res/file2.txt");
    std::filesystem::remove(dir.path() + "server/pkg/res/file4.txt");
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    close();

    const std::string journalPath = storage() + "project.manifest.temp.journal";
    EXPECT_FALSE(std::filesystem::exists(journalPath)); // the whole record holds every state
    {
        Manifest record(storage() + "project.manifest.temp");
        ASSERT_TRUE(record.isLoaded());
        const size_t two = record.getAssets().indexOf("res/file2.txt");
        ASSERT_NE(two, Manifest::AssetMap::npos);
        dir.write("storage/.update-staging/res/file2.txt", second["res/file2.txt"].bytes);
        ASSERT_TRUE(journal::append(journalPath, record.journalIdentity(),
            { { static_cast<uint32_t>(two), static_cast<uint8_t>(Manifest::AssetState::DONE) } }));
        std::FILE* file = std::fopen(journalPath.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fwrite("\x07\x00\x00", 1, 3, file);
        std::fclose(file);
    }

    dir.write("server/pkg/res/file2.txt", "not fetched again");
    dir.write("server/pkg/res/file4.txt", second["res/file4.txt"].bytes);
    const int fetchedTwo = server.requestCount("/files/pkg/res/file2.txt");
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                  [](const Event& e) {
                      return e.message == "Resuming from previous unfinished update, 1 files remains to be finished.";
                  }),
        1);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(server.requestCount("/files/pkg/res/file2.txt"), fetchedTwo);
    EXPECT_EQ(found("res/file2.txt"), "v2 file 2");
    EXPECT_EQ(found("res/file4.txt"), "v2 file 4");
    EXPECT_FALSE(std::filesystem::exists(journalPath));
}

// A link deep in a folder several assets share refuses each of them, and one
// made there while the assets download is found when the install is
// planned, which it refuses: nothing is written through it.
TEST_F(AssetsManagerExTest, PathsThroughALinkDeepInASharedFolderNeverWriteOutside)
{
    const std::string outside = dir.path() + "outside/";
    dir.write("outside/keep.txt", "untouched");
    auto onlyKept = [&] {
        std::vector<std::string> inside;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside))
            inside.push_back(entry.path().lexically_relative(outside).generic_string());
        return inside == std::vector<std::string> { "keep.txt" };
    };
    auto linkMiddle = [&] {
        std::filesystem::create_directories(storage() + "deep/a");
        std::filesystem::create_directory_symlink(outside, storage() + "deep/a/b");
    };
    ship("1.0", {});
    Package next;
    for (int i = 0; i < 4; ++i)
        next["deep/a/b/c/d/f" + std::to_string(i) + ".txt"] = { "through " + std::to_string(i) };
    next["deep/a/ok.txt"] = { "ok" };
    publish("2.0", next);

    linkMiddle();
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(count(UpdateCode::ASSET_FAILED), 4u);
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), 1u);
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_TRUE(onlyKept());
    close();

    std::filesystem::remove_all(storage());
    std::filesystem::create_directories(storage());
    bool linked = false;
    onEvent = [&](const Event& event) {
        if (event.code == UpdateCode::ASSET_DONE && !linked) {
            linked = true;
            linkMiddle();
        }
    };
    LogCapture log;
    ASSERT_TRUE(runUpdate());
    onEvent = nullptr;
    EXPECT_TRUE(linked);
    // A link made while the files arrived refuses the install: an update
    // with files left out is never reported done.
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_INCOMPLETE);
    EXPECT_EQ(count(UpdateCode::UPDATE_DONE), 0u);
    EXPECT_TRUE(log.contains("would be reached through the link \"deep/a/b\"; the update is not installed"))
        << testing::PrintToString(log.lines());
    EXPECT_EQ(found("deep/a/ok.txt"), "");
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");
    EXPECT_TRUE(onlyKept());
}

// A run killed a while after its update began has appended the states it
// reached to the journal (the whole record was written once, at the start):
// the next manager resumes from both.
TEST_F(AssetsManagerExTest, AnUpdateKilledAfterItsJournalWasWrittenResumesFromIt)
{
    ship("1.0", firstVersion());
    publish("2.0", secondVersion());
    const std::string journalPath = storage() + "project.manifest.temp.journal";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int staged = 0;
        auto* doomed = new AssetsManagerEx(bundleManifest(), storage());
        doomed->setStepHookForTesting([&](const char* name) {
            if (std::string(name) != "asset-staged")
                return;
            ++staged;
            if (staged == 3) // the states are flushed once a second has gone by
                std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            if (staged == 5) {
                // The flush after the third is written by now.
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!std::filesystem::exists(journalPath) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                raise(SIGKILL);
            }
        });
        doomed->update();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            calyx::Director::getInstance()->getScheduler()->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(std::filesystem::exists(journalPath));

    ASSERT_TRUE(runUpdate());
    // 25 without the journal; at least the three flushed are not fetched again.
    int remaining = -1;
    for (const Event& event : events)
        std::sscanf(event.message.c_str(), "Resuming from previous unfinished update, %d files", &remaining);
    EXPECT_GE(remaining, 20);
    EXPECT_LE(remaining, 22);
    EXPECT_EQ(count(UpdateCode::ASSET_DONE), static_cast<size_t>(remaining));
    EXPECT_EQ(events.back().code, UpdateCode::UPDATE_DONE);
    EXPECT_EQ(found("res/file0.txt"), "v2 file 0");
    EXPECT_EQ(found("res/pack/deep/a.txt"), "zipped a");
    EXPECT_FALSE(std::filesystem::exists(journalPath));
}
