// What a game that fails again and again writes to the log, read from the
// player's output as a user reads it.

#include "app/PlayerProcess.h"
#include "engine/base/RepeatLog.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

namespace {

using calyx::test::runPlayer;
using calyx::test::RunResult;
using calyx::test::TempDir;
using calyx::test::writeGame;

// Forty callbacks that each throw an error of their own every frame: each
// error is logged in full once, then every repeat is counted in summaries
// of a bounded number of lines a second.
TEST(RepeatedErrors, ManyCallbacksThrowingEveryFrameLogABoundedNumberOfLinesASecond)
{
    constexpr int kCallbacks = 40;
    TempDir dir;
    const std::string game = writeGame(dir, "game",
        "var calls = 0;\n"
        "var scene = new cc.Scene();\n"
        "scene.onExit = function () { console.log('calls ' + calls); };\n"
        "for (var i = 0; i < "
            + std::to_string(kCallbacks)
            + "; ++i)\n"
              "    (function (k) { scene.schedule(function () { ++calls; throw new Error('failure ' + k); }); })(i);\n"
              "cc.Director.getInstance().runWithScene(scene);\n");
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = runPlayer(
        dir, { game, "--headless", "--frames", "300", "--size", "8x8", "--writable-path", dir.path() + "w" });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 1) << run.err;

    long full = 0, summaries = 0, repeats = 0, calls = -1;
    std::set<std::string> failures;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        long times = 0;
        if (std::sscanf(line.c_str(), "calyx: JS: the same error again (%ld", &times) == 1
            || std::sscanf(line.c_str(), "calyx: JS: %*d other errors again (%ld", &times) == 1) {
            ++summaries;
            repeats += times;
        } else if (line.find("Error: failure ") != std::string::npos) {
            ++full;
            failures.insert(line.substr(line.find("Error: failure ")));
        } else {
            std::sscanf(line.c_str(), "calyx: calls %ld", &calls);
        }
    }
    // Each error is one text with its stack, however many throws came before
    // it: in full once.
    EXPECT_EQ(failures.size(), static_cast<size_t>(kCallbacks)) << run.out;
    EXPECT_EQ(full, kCallbacks) << run.out;
    ASSERT_GT(calls, kCallbacks * 100) << run.out;
    EXPECT_EQ(repeats, calls - full) << run.out;
    // A second of summaries at the start, one a second after, one at the end.
    EXPECT_LE(summaries, (static_cast<long>(seconds) + 2) * static_cast<long>(calyx::RepeatLog::kSummaryLines + 1))
        << seconds << " s\n"
        << run.out;
}

} // namespace
