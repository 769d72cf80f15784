// Single downloads against the loopback server: into a file and into a
// buffer with their progress, the size probe, the failures and the files
// they leave (never a half file under the final name), the low-speed abort,
// certificates, and what a released downloader still does.

#include "DownloaderSupport.h"
#include "support/LogCapture.h"

#include <curl/curl.h>

#include <filesystem>

namespace calyx::test {
namespace {

namespace fs = std::filesystem;

class DownloaderTest : public DownloaderFixture {
protected:
    LocalHttpServer server;
};

TEST_F(DownloaderTest, FileDownloadReportsProgressThenSuccessAndLeavesOnlyTheTarget)
{
    ASSERT_TRUE(server.running());
    const std::string target = dir.path() + "sub.bin";
    const std::string url = server.url("/bytes/300000");
    downloader->downloadAsync(url, target, "f1");
    // Waits for the success report only; progress and success both travel through the scheduler,
    // so they are seen only because pumpUntil ticks it.
    ASSERT_TRUE(pumpUntilReport('s', "f1"));

    EXPECT_EQ(TempDir::read(target), patternBytes(0, 300000));
    // The body is first written to the target's name plus .temp, and that file must be gone once
    // success has arrived.
    EXPECT_FALSE(fs::exists(target + ".temp"));
    // Every progress report for f1 carries a total of 300000 and a strictly rising count that ends
    // at exactly 300000.
    expectProgressRises("f1", 300000);
    // Success is the last report, so no progress for f1 arrives after it.
    const Report& last = reports.back();
    EXPECT_EQ(last.kind, 's');
    EXPECT_EQ(last.url, url);
    EXPECT_EQ(last.path, target);
    EXPECT_EQ(count('e', "f1"), 0u);
}

TEST_F(DownloaderTest, BufferDownloadFitsExactlyAndFailsOneByteShort)
{
    ASSERT_TRUE(server.running());
    const std::string url = server.url("/bytes/5000");
    std::vector<unsigned char> exact(5000), shorter(4999);
    downloader->downloadToBufferAsync(url, exact.data(), 5000, "exact");
    downloader->downloadToBufferAsync(url, shorter.data(), 4999, "short");
    // A null buffer is turned away before any request is made, and it reports nothing at all.
    downloader->downloadToBufferAsync(url, nullptr, 5000, "null");
    // The wait leaves out "null", because it never reports and would keep the loop running until
    // the limit.
    ASSERT_TRUE(pumpUntil([&] { return find('s', "exact") && find('e', "short"); }));

    const std::string expected = patternBytes(0, 5000);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), expected);
    EXPECT_EQ(find('s', "exact")->path, "");
    expectProgressRises("exact", 5000);
    const Downloader::Error& error = find('e', "short")->error;
    EXPECT_EQ(error.code, Downloader::ErrorCode::CURL_EASY_FAILURE);
    EXPECT_EQ(error.curlEasyCode, CURLE_WRITE_ERROR);
    // The library's own account of the failure.
    EXPECT_EQ(error.message, "Unable to download file: [curl error]Failure writing output to destination");
    EXPECT_EQ(count('s', "short"), 0u);
    // One request from "exact" and one from "short" make the 2; "null" adds none.
    EXPECT_EQ(server.requestCount("/bytes/5000"), 2); // the null buffer never asked
    EXPECT_EQ(count('e', "null") + count('s', "null") + count('p', "null"), 0u);
}

TEST_F(DownloaderTest, FailedDownloadsReportOnceAndLeaveNoFile)
{
    ASSERT_TRUE(server.running());
    struct Case {
        const char* id;
        std::string url;
        std::string target;
        Downloader::ErrorCode code;
        // An empty message means only the codes are checked, because the library's own wording is
        // not pinned for those cases.
        std::string message; // empty: only the code is pinned
        int easyCode;
    };
    // The folder "missing" is never created, so opening missing/a.bin.temp fails with ENOENT.
    const std::string missingFolder = dir.path() + "missing/a.bin";
    const std::string cases_url = server.url("/bytes/10");
    const std::string folderTarget = dir.path() + "taken";
    // A file inside makes "taken" a folder. The download itself succeeds, but renaming the .temp
    // file onto that name fails with EISDIR.
    dir.write("taken/inside", "x");
    std::vector<Case> cases = {
        { "no-folder-separator", cases_url, "plain.bin", Downloader::ErrorCode::BAD_TARGET_PATH,
            "Invalid url or filename not exist error: " + cases_url, 0 },
        { "no-file-name", cases_url, dir.path() + "folder/", Downloader::ErrorCode::BAD_TARGET_PATH,
            "Invalid url or filename not exist error: " + cases_url, 0 },
        { "missing-folder", cases_url, missingFolder, Downloader::ErrorCode::CANNOT_CREATE_FILE,
            "Can not create file " + missingFolder + ".temp: errno " + std::to_string(ENOENT), 0 },
        { "not-found", server.url("/status/404"), dir.path() + "404.bin", Downloader::ErrorCode::CURL_EASY_FAILURE, "",
            CURLE_HTTP_RETURNED_ERROR },
        { "dropped", server.url("/drop/100000/40000"), dir.path() + "drop.bin",
            Downloader::ErrorCode::CURL_EASY_FAILURE, "", CURLE_PARTIAL_FILE },
        // The whole body arrived, but a folder holds the target's name.
        { "target-is-a-folder", cases_url, folderTarget, Downloader::ErrorCode::CANNOT_CREATE_FILE,
            "Can not rename " + folderTarget + ".temp to " + folderTarget + ": errno " + std::to_string(EISDIR), 0 },
    };
    // An existing target stays as it was when its download fails.
    dir.write("404.bin", "kept");

    for (const Case& c : cases)
        downloader->downloadAsync(c.url, c.target, c.id);
    // Preparing failures are reported at once, on the calling thread.
    EXPECT_EQ(reports.size(), 3u);
    // Waits only for the three cases that reach the network; the other three have already reported
    // synchronously.
    ASSERT_TRUE(
        pumpUntil([&] { return find('e', "not-found") && find('e', "dropped") && find('e', "target-is-a-folder"); }));
    // One more tick lets any report still queued arrive, so a duplicate report would fail the
    // count check below.
    scheduler->update(0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(count('e', c.id), 1u);
        const Downloader::Error& error = find('e', c.id)->error;
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.curlEasyCode, c.easyCode);
        EXPECT_EQ(error.curlMultiCode, 0);
        EXPECT_TRUE(error.url.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_EQ(count('s', c.id), 0u);
        // No case leaves its partial file behind, whether it failed before, during or after the
        // transfer.
        EXPECT_FALSE(fs::exists(c.target + ".temp"));
    }
    // The earlier 404.bin keeps its content, because a failed download never replaces or removes
    // an existing target.
    EXPECT_EQ(TempDir::read(dir.path() + "404.bin"), "kept");
    EXPECT_FALSE(fs::exists(dir.path() + "drop.bin"));
    EXPECT_FALSE(fs::exists(dir.path() + "plain.bin.temp"));
}

TEST_F(DownloaderTest, ContentSizeIsTheAnnouncedLengthOrMinusOne)
{
    ASSERT_TRUE(server.running());
    EXPECT_EQ(downloader->getContentSize(server.url("/bytes/1234")), 1234);
    EXPECT_EQ(downloader->getContentSize(server.url("/bytes/0")), 0);
    // A chunked answer announces no length, so the size probe gives -1 instead of counting the
    // body.
    EXPECT_EQ(downloader->getContentSize(server.url("/bytes/1234?chunked=1")), -1);
    // An error status gives -1, even though the server sends some body with the 404.
    EXPECT_EQ(downloader->getContentSize(server.url("/status/404")), -1);
    // A port nobody listens on.
    EXPECT_EQ(downloader->getContentSize("http://127.0.0.1:1/x"), -1);
}

TEST_F(DownloaderTest, StalledTransferIsAbortedByTheLowSpeedRule)
{
    ASSERT_TRUE(server.running());
    const std::string target = dir.path() + "stall.bin";
    auto start = std::chrono::steady_clock::now();
    downloader->downloadAsync(server.url("/stall"), target, "stall");
    ASSERT_TRUE(pumpUntilReport('e', "stall"));
    auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(find('e', "stall")->error.curlEasyCode, CURLE_OPERATION_TIMEDOUT);
    // The server never sends, so the error arrives only after the low-speed rule gives up; the
    // test expects this to take at least four seconds.
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + ".temp"));
}

// Uses no fixture; it builds its own scheduler and a fresh downloader for each case, so one case's
// trust setting cannot carry into the next.
TEST(DownloaderTls, CertificatesAreVerified)
{
    LocalHttpServer good({ .https = true, .certificate = "server", .root = "" });
    LocalHttpServer wrongHost({ .https = true, .certificate = "wrong", .root = "" });
    ASSERT_TRUE(good.running() && wrongHost.running());
    struct Case {
        const char* id;
        const LocalHttpServer* server;
        bool trustTestAuthority;
        bool succeeds;
    };
    const Case cases[] = {
        { "trusted", &good, true, true },
        { "wrong-host", &wrongHost, true, false },
        { "unknown-authority", &good, false, false },
    };
    TempDir dir;
    // Owned by the test and freed through release() after the loop, once the last downloader has
    // gone out of scope.
    auto* scheduler = new Scheduler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto downloader = std::make_shared<Downloader>(scheduler);
        if (c.trustTestAuthority)
            downloader->setCertificateAuthorityFileForTesting(c.server->caFile());
        // Set by whichever callback fires first; the loop below ticks until it leaves 0 or until
        // 20 seconds have passed.
        int outcome = 0; // 1 success, -1 error
        downloader->setErrorCallback([&](const Downloader::Error&) { outcome = -1; });
        downloader->setSuccessCallback(
            [&](const std::string&, const std::string&, const std::string&) { outcome = 1; });
        const std::string target = dir.path() + c.id;
        downloader->downloadAsync(c.server->url("/bytes/2000"), target, c.id);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (outcome == 0 && std::chrono::steady_clock::now() < end) {
            scheduler->update(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(outcome, c.succeeds ? 1 : -1);
        // The final file exists only when the certificate was accepted, and no case leaves a .temp
        // file.
        EXPECT_EQ(fs::exists(target), c.succeeds);
        EXPECT_FALSE(fs::exists(target + ".temp"));
    }
    scheduler->release();
}

// A refused certificate fails a single download and a batch unit alike with
// the reason, whichever it is, in the error message and the log line.
TEST_F(DownloaderTest, RefusedCertificatesSayWhy)
{
    for (const RefusedCertificate& refused : kRefusedCertificates) {
        SCOPED_TRACE(refused.certificate);
        LocalHttpServer tls({ .https = true, .certificate = refused.certificate, .root = "" });
        ASSERT_TRUE(tls.running());
        // Trusting the server's own authority means the refusal comes from something in the
        // certificate itself, and that is the cause the test checks for.
        downloader->setCertificateAuthorityFileForTesting(tls.caFile());
        const std::string single = std::string(refused.certificate) + "-single";
        const std::string unit = std::string(refused.certificate) + "-unit";
        LogCapture logs;
        downloader->downloadAsync(tls.url("/bytes/100"), dir.path() + single, single);
        downloader->batchDownloadAsync({ { unit, { tls.url("/bytes/100"), dir.path() + unit, unit, false } } }, "b");
        ASSERT_TRUE(pumpUntil([&] { return find('e', single) && find('e', unit); }));
        for (const std::string& id : { single, unit }) {
            const std::string& message = find('e', id)->error.message;
            // rfind at position 0 returns 0 only when the message starts with the curl prefix.
            EXPECT_EQ(message.rfind("Unable to download file: [curl error]", 0), 0u) << message;
            EXPECT_NE(message.find(refused.cause), std::string::npos) << message;
            EXPECT_FALSE(fs::exists(dir.path() + id));
        }
        EXPECT_EQ(find('e', single)->error.curlEasyCode, CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_TRUE(logs.contains("Downloader: " + tls.url("/bytes/100") + " failed: "));
        EXPECT_TRUE(logs.contains("Downloader: " + tls.url("/bytes/100") + " ended short: "));
        // Every log line that names this server's address must also carry the cause of the
        // refusal.
        for (const std::string& line : logs.lines()) {
            if (line.find(tls.url("")) != std::string::npos) {
                EXPECT_NE(line.find(refused.cause), std::string::npos) << line;
            }
        }
        // Waits for the batch's own end before the next certificate, so no report from this round
        // spills into the next.
        ASSERT_TRUE(pumpUntilReport('s', "b"));
        // Clearing makes sure find() in the next round cannot match a report from this round.
        reports.clear();
    }
}

TEST_F(DownloaderTest, ReportsPostedBeforeTheDownloaderWentAreDropped)
{
    ASSERT_TRUE(server.running());
    const std::string target = dir.path() + "late.bin";
    downloader->downloadAsync(server.url("/bytes/1000"), target, "late");
    // Let the worker finish without ticking: its reports wait in the queue.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls the file system instead of ticking, so the worker's progress and success reports stay
    // queued on the scheduler.
    while (!fs::exists(target) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(fs::exists(target));
    // Releasing the downloader before any tick means the two ticks that follow must deliver none
    // of the queued reports.
    downloader.reset();
    scheduler->update(0);
    scheduler->update(0);
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace calyx::test
