// A windowed run under a real X server (Xvfb) whose swaps accept an interval
// and never wait: every launch is paced at the display's rate, however long
// its first frames took.

#include "app/PlayerProcess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace calyx::test {
namespace {

// The game's second update loads for 400 ms, as a game's first frames often
// do; it logs the time of its 60th and 240th update.
constexpr const char* kPacedGame = R"(
var scene = new cc.Scene();
var updates = 0, from = 0;
scene.update = function () {
    if (++updates == 2) {
        var until = Date.now() + 400;
        while (Date.now() < until) {}
    }
    if (updates == 60)
        from = Date.now();
    if (updates == 240) {
        console.log('180 updates in ' + (Date.now() - from) + ' ms');
        cc.Director.getInstance().end();
    }
};
scene.scheduleUpdate();
cc.Director.getInstance().runWithScene(scene);
)";

TEST(WindowPacing, EveryLaunchIsPacedAtTheDisplaysRate)
{
    TempDir dir;
    const std::string game = writeGame(dir, "paced", kPacedGame);
    XvfbServer server;
    ASSERT_FALSE(server.display().empty());
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        const RunResult run = runPlayer(
            dir, { game, "--size", "64x48", "--writable-path", dir.path() + "w" }, { { "DISPLAY", server.display() } });
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const size_t at = run.out.find("180 updates in ");
        ASSERT_NE(at, std::string::npos) << run.out;
        const long ms = std::strtol(run.out.c_str() + at + 15, nullptr, 10);
        // 180 refreshes of the display's 60 Hz take 3 s; a busy machine only
        // makes them slower. A loop the swaps were trusted to pace, as a slow
        // start once had them, ran at hundreds of hertz.
        EXPECT_GE(ms, 2700) << run.out;
        // Said at most once: a machine too busy for the display's rate needs
        // no pacing and may not say it.
        const std::string said = "swaps do not wait for the display";
        const size_t first = run.out.find(said);
        EXPECT_TRUE(first == std::string::npos || run.out.find(said, first + 1) == std::string::npos) << run.out;
    }
}

} // namespace
} // namespace calyx::test
