// Batch downloads against the loopback server: a batch larger than a group
// with a missing file and an empty one, resumption of partial files (and
// servers that ignore ranges), a unit cut off mid-file and resumed by the
// next batch, units past the size bound, the wait rule between steps, and
// releasing the downloader while transfers run.

#include "DownloaderSupport.h"

#include "support/LogCapture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace calyx::test {
namespace {

namespace fs = std::filesystem;

class DownloaderBatchTest : public DownloaderFixture {
protected:
    void startBatch(const Downloader::DownloadUnits& units, const std::string& batchId)
    {
        downloader->batchDownloadAsync(units, batchId);
    }
    bool waitForBatch(const std::string& batchId) { return pumpUntilReport('s', batchId); }
};

TEST_F(DownloaderBatchTest, BatchLargerThanAGroupDeliversEveryFileThenTheBatchId)
{
    TempDir files;
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 44; ++i) {
        std::string name = "f" + std::to_string(i) + ".bin";
        contents[name] = patternBytes(static_cast<size_t>(i), static_cast<size_t>(i * 997 + 1));
        files.write("assets/" + name, contents[name]);
    }
    contents["empty.bin"] = "";
    files.write("assets/empty.bin", "");
    LocalHttpServer server({ .https = false, .root = files.path() });
    ASSERT_TRUE(server.running());

    Downloader::DownloadUnits units;
    for (const auto& [name, bytes] : contents)
        units[name] = { server.url("/files/assets/" + name), dir.path() + name, name, false };
    units["missing"] = { server.url("/files/assets/missing.bin"), dir.path() + "missing.bin", "missing", false };
    // Arrives whole, but a folder holds its name.
    units["blocked"] = { server.url("/files/assets/f1.bin"), dir.path() + "blocked", "blocked", false };
    dir.write("blocked/inside", "x");
    // A unit's file carries its final name by the time its success arrives.
    std::map<std::string, bool> presentAtSuccess;
    downloader->setSuccessCallback([&](const std::string& url, const std::string& path, const std::string& id) {
        presentAtSuccess[id] = fs::exists(path);
        reports.push_back({ 's', {}, 0, 0, url, path, id });
    });

    startBatch({}, "empty-batch");
    startBatch(units, "batch");
    ASSERT_TRUE(waitForBatch("batch"));

    EXPECT_EQ(reports.back().kind, 's');
    EXPECT_EQ(reports.back().id, "batch");
    EXPECT_EQ(reports.back().url, "");
    EXPECT_EQ(reports.back().path, "");
    EXPECT_EQ(count('s', "batch"), 1u);
    EXPECT_EQ(count('s', "empty-batch"), 0u);
    for (const auto& [name, bytes] : contents) {
        SCOPED_TRACE(name);
        EXPECT_EQ(count('s', name), 1u);
        EXPECT_TRUE(presentAtSuccess[name]);
        EXPECT_EQ(find('s', name)->path, dir.path() + name);
        EXPECT_EQ(TempDir::read(dir.path() + name), bytes);
        EXPECT_FALSE(fs::exists(dir.path() + name + ".temp"));
        EXPECT_EQ(count('e', name), 0u);
    }
    expectProgressRises("f43.bin", 43 * 997 + 1 - 43);

    ASSERT_EQ(count('e', "missing"), 1u);
    const Downloader::Error& error = find('e', "missing")->error;
    EXPECT_EQ(error.code, Downloader::ErrorCode::INCOMPLETE_DOWNLOAD);
    EXPECT_EQ(error.message, "Unable to download file: [curl error]The requested URL returned error: 404");
    EXPECT_EQ(count('s', "missing"), 0u);
    EXPECT_FALSE(fs::exists(dir.path() + "missing.bin"));
    EXPECT_TRUE(fs::exists(dir.path() + "missing.bin.temp")); // kept for a later batch

    ASSERT_EQ(count('e', "blocked"), 1u);
    EXPECT_EQ(find('e', "blocked")->error.code, Downloader::ErrorCode::CANNOT_CREATE_FILE);
    EXPECT_EQ(count('s', "blocked"), 0u);
}

TEST_F(DownloaderBatchTest, PartialFilesResumeOnlyWhereTheServerSendsTheRest)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.running());
    const std::string marker(1000, 'X'); // what the earlier, interrupted transfer left
    const std::string whole = patternBytes(0, 5000);
    const std::string resumed = marker + patternBytes(1000, 5000);

    // The resume probe asks the first unit's server: make it one that
    // honours ranges, then give the others their cases.
    Downloader::DownloadUnits units { { "a", {} }, { "b", {} }, { "c", {} } };
    struct Case {
        const char* id;
        std::string url;
        bool resume;
        std::string expected;
    };
    const Case cases[] = {
        { "resumed", server.url("/bytes/5000"), true, resumed },
        { "server-ignores-range", server.url("/bytes/5000?norange=1"), true, whole },
        { "resume-not-asked", server.url("/bytes/5000"), false, whole },
    };
    size_t next = 0;
    for (auto& [key, unit] : units) {
        const Case& c = cases[next++];
        unit = { c.url, dir.path() + c.id, c.id, c.resume };
        dir.write(std::string(c.id) + ".temp", marker);
    }
    // Without a 206 to the probe, nothing is resumed.
    Downloader::DownloadUnits noRanges { { "d",
        { server.url("/bytes/5000?norange=1"), dir.path() + "no-ranges", "no-ranges", true } } };
    dir.write("no-ranges.temp", marker);

    startBatch(units, "with-ranges");
    ASSERT_TRUE(waitForBatch("with-ranges"));
    startBatch(noRanges, "without-ranges");
    ASSERT_TRUE(waitForBatch("without-ranges"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(count('s', c.id), 1u);
        EXPECT_EQ(TempDir::read(dir.path() + c.id), c.expected);
    }
    EXPECT_EQ(TempDir::read(dir.path() + "no-ranges"), whole);
    // A resumed unit counts the bytes it already had.
    expectProgressRises("resumed", 5000);
}

// What was planted at a unit's partial-file name: a link to a file outside,
// a link to a name outside where nothing is yet, another name of a file
// outside (a hard link), a named pipe. Resumed or not, none is written
// through or waited on: each is removed with a line and the file comes
// whole. A single download opens its partial file the same way.
TEST_F(DownloaderBatchTest, NothingPlantedAtAPartialFilesNameIsWrittenThrough)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.running());
    TempDir outside;
    const std::string target = outside.write("target", "do not touch");
    // Beside the downloads: a hard link needs the same file system.
    const std::string linked = dir.write("elsewhere/linked", "do not touch");
    struct Case {
        const char* id;
        const char* kind; // as the line names it
        std::function<int(const std::string& temp)> plant;
    };
    const Case cases[] = {
        { "link", "a link", [&](const std::string& temp) { return symlink(target.c_str(), temp.c_str()); } },
        { "dangling", "a link",
            [&](const std::string& temp) { return symlink((outside.path() + "made").c_str(), temp.c_str()); } },
        { "hard", "a file with another name elsewhere",
            [&](const std::string& temp) { return link(linked.c_str(), temp.c_str()); } },
        { "pipe", "a named pipe", [](const std::string& temp) { return mkfifo(temp.c_str(), 0644); } },
    };
    for (const bool resume : { true, false }) {
        SCOPED_TRACE(resume ? "resumed" : "not resumed");
        Downloader::DownloadUnits units;
        for (const Case& c : cases) {
            const std::string path = dir.path() + c.id;
            fs::remove(path);
            ASSERT_EQ(c.plant(path + ".temp"), 0) << c.id;
            units[c.id] = { server.url("/bytes/5000"), path, c.id, resume };
        }
        LogCapture log;
        const std::string batch = resume ? "resumed" : "fresh";
        startBatch(units, batch);
        ASSERT_TRUE(waitForBatch(batch));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            const std::string path = dir.path() + c.id;
            EXPECT_EQ(TempDir::read(path), patternBytes(0, 5000));
            EXPECT_TRUE(log.contains("Downloader: removed " + path + ".temp (" + c.kind
                + " at the name of a partial download; never written through)"));
        }
        EXPECT_EQ(TempDir::read(target), "do not touch");
        EXPECT_EQ(TempDir::read(linked), "do not touch");
        EXPECT_FALSE(fs::exists(outside.path() + "made"));
    }

    // A single download: the link goes in one line, the file comes whole.
    const std::string single = dir.path() + "single";
    ASSERT_EQ(symlink(target.c_str(), (single + ".temp").c_str()), 0);
    LogCapture log;
    downloader->downloadAsync(server.url("/bytes/300"), single, "single");
    ASSERT_TRUE(pumpUntilReport('s', "single"));
    EXPECT_EQ(TempDir::read(single), patternBytes(0, 300));
    EXPECT_EQ(TempDir::read(target), "do not touch");
    const std::vector<std::string> lines = log.lines();
    const std::string said = "Downloader: removed " + single + ".temp (a link";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [&](const std::string& line) { return line.find(said) != std::string::npos; }),
        1);
    struct stat made;
    ASSERT_EQ(lstat(single.c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
}

TEST_F(DownloaderBatchTest, UnitCutOffMidFileKeepsItsPartForTheNextBatch)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.running());
    const std::string target = dir.path() + "big.bin";

    startBatch({ { "big", { server.url("/drop/10000/4000"), target, "big", true } } }, "first");
    ASSERT_TRUE(waitForBatch("first"));
    ASSERT_EQ(count('e', "big"), 1u);
    EXPECT_EQ(find('e', "big")->error.code, Downloader::ErrorCode::INCOMPLETE_DOWNLOAD);
    EXPECT_EQ(count('s', "big"), 0u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(TempDir::read(target + ".temp"), patternBytes(0, 4000));

    // This server again sends at most 6000 bytes of what is asked: only a
    // transfer that continues at byte 4000 can complete the file.
    reports.clear();
    startBatch({ { "big", { server.url("/drop/10000/6000"), target, "big", true } } }, "second");
    ASSERT_TRUE(waitForBatch("second"));
    EXPECT_EQ(count('e', "big"), 0u);
    EXPECT_EQ(count('s', "big"), 1u);
    EXPECT_EQ(TempDir::read(target), patternBytes(0, 10000));
    EXPECT_FALSE(fs::exists(target + ".temp"));
}

// A unit that passes the bound, announced or not, is stopped there (the
// server writes little more than the sockets hold, not the whole answer) and
// leaves no partial file: resuming it could only stop at the bound again. A
// unit exactly at the bound arrives.
TEST_F(DownloaderBatchTest, UnitsPastTheSizeBoundStopThereAndLeaveNoPartialFile)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.running());
    const long long bound = 65536;
    downloader->setMaxFileSize(bound);
    const std::string endless = "/endless/268435456", announced = "/endless/268435457";
    LogCapture log;
    startBatch(
        { { "endless", { server.url(endless), dir.path() + "endless.bin", "endless", true } },
            { "announced", { server.url(announced + "?announce=1"), dir.path() + "announced.bin", "announced", true } },
            { "fits", { server.url("/bytes/65536"), dir.path() + "fits.bin", "fits", true } } },
        "batch");
    ASSERT_TRUE(waitForBatch("batch"));
    for (const char* id : { "endless", "announced" }) {
        SCOPED_TRACE(id);
        ASSERT_EQ(count('e', id), 1u);
        EXPECT_EQ(count('s', id), 0u);
        EXPECT_NE(find('e', id)->error.message.find("larger than 65536 bytes"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path() + id + ".bin"));
        EXPECT_FALSE(fs::exists(dir.path() + id + ".bin.temp"));
    }
    EXPECT_TRUE(log.contains("larger than 65536 bytes"));
    EXPECT_EQ(TempDir::read(dir.path() + "fits.bin"), patternBytes(0, 65536));
    const long long slack = server.socketBuffers() + (1 << 20);
    for (const std::string& path : { endless, announced }) {
        long long sent = server.endlessSent(path);
        EXPECT_GE(sent, 0) << path;
        EXPECT_LE(sent, bound + slack) << path;
    }
}

TEST(DownloaderBatchWait, FollowsTheLibraryAdviceUpToOneSecondAndAFraction)
{
    const std::pair<long, long> cases[] = {
        { 2500, 1000000 },
        { 1500, 1500000 },
        { 1999, 1999000 },
        { 300, 300000 },
        { 0, 0 },
        { -1, 1000000 },
    };
    for (const auto& [advisedMs, expected] : cases)
        EXPECT_EQ(Downloader::batchWaitMicroseconds(advisedMs), expected) << advisedMs;
}

TEST_F(DownloaderBatchTest, ReleasingTheDownloaderStopsTransfersInFlight)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.running());
    Downloader::DownloadUnits units;
    for (int i = 0; i < 25; ++i) {
        std::string id = "slow" + std::to_string(i);
        units[id] = { server.url("/slow/200000/100?u=" + id), dir.path() + id, id, false };
    }
    units["stall"] = { server.url("/stall"), dir.path() + "stall", "stall", false };
    std::vector<unsigned char> buffer(200000);
    startBatch(units, "batch");
    downloader->downloadAsync(server.url("/slow/200000/100"), dir.path() + "single", "single");
    downloader->downloadToBufferAsync(server.url("/slow/200000/100"), buffer.data(), 200000, "buffer");
    ASSERT_TRUE(pumpUntil([&] { return find('p', "single") && find('p', "buffer"); }));

    auto start = std::chrono::steady_clock::now();
    downloader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    size_t seen = reports.size();
    for (int i = 0; i < 5; ++i)
        scheduler->update(0);
    EXPECT_EQ(reports.size(), seen);
    EXPECT_EQ(count('s', "batch"), 0u);
    for (const auto& [id, unit] : units)
        EXPECT_FALSE(fs::exists(unit.storagePath)) << id;
    EXPECT_FALSE(fs::exists(dir.path() + "single"));
}

} // namespace
} // namespace calyx::test
