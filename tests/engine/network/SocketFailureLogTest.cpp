#include "engine/network/SocketFailureLog.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace calyx::network {
namespace socket_failure_log_test {

// Sockets failing the same way on their threads: the line in full once, then
// counted, every count told by the flush.
TEST(SocketFailureLog, AFailureFromManyThreadsIsLoggedOnceThenCounted)
{
    constexpr int kThreads = 4;
    constexpr int kReports = 500;
    const std::string failure = "connection to ws://127.0.0.1:9/ failed (connection refused)";
    flushFailures();
    test::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kReports; ++i)
                reportFailure(failure);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    flushFailures();

    const std::vector<std::string> lines = capture.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "WebSocket: " + failure);
    const std::string again = "WebSocket: the same failure again (";
    long repeats = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind(again, 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].find("): ") + 3), failure);
        repeats += std::stol(lines[i].substr(again.size()));
    }
    EXPECT_EQ(repeats, kThreads * kReports - 1);

    // Forgotten at the flush: in full again.
    capture.clear();
    reportFailure(failure);
    EXPECT_EQ(capture.lines(), std::vector<std::string> { "WebSocket: " + failure });
    flushFailures();
}

} // namespace socket_failure_log_test
} // namespace calyx::network
