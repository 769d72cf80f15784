#include "engine/base/SharedRepeatLog.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace calyx {
namespace shared_repeat_log_test {

using Clock = SharedRepeatLog::Clock;

// Threads reporting at once, each the texts all share and one of its own,
// over 2.5 s of their time, more texts than a second's summaries have lines
// for: each text is logged in full once, before any summary of it, and every
// repeat is counted once; every line is whole.
TEST(SharedRepeatLog, ThreadsReportingAtOnceHaveEachTextLoggedOnceAndEveryRepeatCounted)
{
    constexpr int kThreads = 8;
    constexpr int kShared = 4;
    constexpr long kReports = 2500;
    const auto textOf = [](const std::string& name) { return "P: " + name + " failed"; };
    test::LogCapture capture;
    SharedRepeatLog log("P: ", "failure");
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) { }
            for (long i = 0; i < kReports; ++i) {
                const std::string name
                    = i % 2 ? "own " + std::to_string(t) : "shared " + std::to_string(i / 2 % kShared);
                log.report({ textOf(name) }, Clock::time_point {} + std::chrono::milliseconds(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    log.flush();

    std::map<std::string, int> full;
    long repeats = 0;
    long summaries = 0;
    const std::string again = "P: the same failure again (";
    for (const std::string& line : capture.lines()) {
        if (line.rfind(again, 0) == 0) {
            EXPECT_EQ(full.count("P: " + line.substr(line.find("): ") + 3)), 1u) << line;
            ++summaries;
            repeats += std::stol(line.substr(again.size()));
        } else if (line.find(" other failure") != std::string::npos) {
            ++summaries;
            repeats += std::stol(line.substr(line.find("again (") + 7));
        } else {
            ++full[line];
        }
    }
    std::map<std::string, int> expected;
    for (int i = 0; i < kShared; ++i)
        expected[textOf("shared " + std::to_string(i))] = 1;
    for (int t = 0; t < kThreads; ++t)
        expected[textOf("own " + std::to_string(t))] = 1;
    EXPECT_EQ(full, expected);
    EXPECT_EQ(repeats, kThreads * kReports - static_cast<long>(expected.size()));
    // At the start, at 1 s, at 2 s, at the flush; at most a second's lines each.
    EXPECT_LE(summaries, 4 * static_cast<long>(RepeatLog::kSummaryLines + 1));
    EXPECT_GT(summaries, 3);
}

// A log line that waits to be let through, standing for a report under way on
// a worker thread that never finishes (a pipe nobody reads).
struct HeldLine {
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool held = false;
    static inline bool released = false;
    static inline std::vector<std::string> lines;

    static void forward(const char* text)
    {
        std::unique_lock<std::mutex> lock(mutex);
        lines.emplace_back(text);
        if (lines.back() == "P: slow\n") {
            held = true;
            changed.notify_all();
            changed.wait(lock, [] { return released; });
        }
    }
};

// flushWithoutWaiting gives up while a report is under way, and flushes
// once none is.
TEST(SharedRepeatLog, FlushWithoutWaitingGivesUpWhileAReportIsUnderWay)
{
    HeldLine::held = false;
    HeldLine::released = false;
    HeldLine::lines.clear();
    SharedRepeatLog log("P: ", "failure");
    log.report({ "P: fast" });
    log.report({ "P: fast" });
    setLogForwarder(&HeldLine::forward);
    std::thread worker([&] { log.report({ "P: slow" }); });
    {
        std::unique_lock<std::mutex> lock(HeldLine::mutex);
        HeldLine::changed.wait(lock, [] { return HeldLine::held; });
    }
    EXPECT_FALSE(log.flushWithoutWaiting());
    {
        std::lock_guard<std::mutex> lock(HeldLine::mutex);
        HeldLine::released = true;
    }
    HeldLine::changed.notify_all();
    worker.join();
    EXPECT_TRUE(log.flushWithoutWaiting());
    setLogForwarder(nullptr);
    EXPECT_EQ(
        HeldLine::lines, (std::vector<std::string> { "P: slow\n", "P: the same failure again (1 time): fast\n" }));
}

} // namespace shared_repeat_log_test
} // namespace calyx
