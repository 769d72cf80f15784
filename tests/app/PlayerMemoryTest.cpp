// The player's memory measured from outside its process, as a user sees it
// grow: a game that keeps dropping objects which hold native memory must not
// need forceGC() to get that memory back.

#include "app/PlayerProcess.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>

namespace {

using calyx::test::finishPlayer;
using calyx::test::LocalHttpServer;
using calyx::test::RunResult;
using calyx::test::startPlayer;
using calyx::test::TempDir;

// The resident memory of a running process, in KiB; 0 once it is gone.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// Sends `count` GETs of `url`, `inFlight` at a time, and drops each request
// once answered, reading only its status and a header (the body stays
// native). Logs "requests: warm" after `warm` answers and "requests: done N
// failed F" at the end, then ends the game. No forceGC().
std::string droppingGame(const std::string& url, int count, int inFlight, int warm)
{
    return "var COUNT = " + std::to_string(count) + ", IN_FLIGHT = " + std::to_string(inFlight)
        + ", WARM = " + std::to_string(warm) + ", URL = '" + url + "';\n" + R"(
var started = 0, answered = 0, failed = 0;
function fetchOne() {
    started++;
    var xhr = new XMLHttpRequest();
    xhr.onreadystatechange = function () {
        if (xhr.readyState !== 4)
            return;
        if (xhr.status !== 200 || !xhr.getResponseHeader("Content-Length"))
            failed++;
        if (++answered === WARM)
            cc.log("requests: warm");
    };
    xhr.open("GET", URL);
    xhr.send();
}
var Fetcher = cc.Scene.extend({
    onEnter: function () {
        this._super();
        this.scheduleUpdate();
    },
    update: function () {
        while (started - answered < IN_FLIGHT && started < COUNT)
            fetchOne();
        if (answered === COUNT) {
            cc.log("requests: done " + answered + " failed " + failed);
            this.unscheduleUpdate();
            cc.Director.getInstance().end();
        }
    }
});
cc.Director.getInstance().runWithScene(new Fetcher());
)";
}

TEST(PlayerMemory, AnsweredRequestsAGameDropsGiveTheirBodiesBack)
{
    // 2,000 answers of 128 KiB, 4 in flight, each dropped once answered: held
    // until collected, they would add some 225 MiB after the warm-up. The
    // collector knows what each request holds and collects as it grows, so
    // the player stays within a small multiple of its own trigger (38 MiB).
    LocalHttpServer server;
    ASSERT_TRUE(server.running());
    TempDir dir;
    std::ifstream boot(CALYX_SOURCE_DIR "/samples/demo/script/jsb_boot.js");
    ASSERT_TRUE(boot.good());
    dir.write("game/script/jsb_boot.js", std::string(std::istreambuf_iterator<char>(boot), {}));
    dir.write("game/main.js", droppingGame(server.url("/endless/131072?announce=1"), 2000, 4, 200));

    // The sanitizer's quarantine would keep every freed body resident for a
    // while, collected or not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + ":quarantine_size_mb=4";
    const pid_t pid = startPlayer(dir,
        { dir.path() + "game", "--headless", "--frames", "100000000", "--size", "320x240", "--writable-path",
            dir.path() + "state" },
        { { "ASAN_OPTIONS", asanOptions } });
    ASSERT_GT(pid, 0);
    const std::string outPath = dir.path() + "player.out";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    long warm = 0;
    long peak = 0;
    for (;;) {
        const std::string out = TempDir::read(outPath);
        const long now = residentKiB(pid);
        if (warm == 0 && out.find("requests: warm") != std::string::npos)
            warm = now;
        if (warm != 0)
            peak = std::max(peak, now);
        if (out.find("requests: done") != std::string::npos || now == 0 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const RunResult run = finishPlayer(dir, pid);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("requests: done 2000 failed 0"), std::string::npos) << run.out;
    ASSERT_GT(warm, 0);
    EXPECT_LT(peak - warm, 96 * 1024) << "KiB resident after the warm-up: " << warm << ", at most: " << peak;
}

} // namespace
