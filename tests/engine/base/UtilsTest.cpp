/*
 * Checks the engine's base helpers: the version string, rounding up to a power of two, and the
 * logger's prefix, length cap, trailing newline, forwarding hook and use from several threads at
 * once.
 */
#include "engine/base/Utils.h"
#include "engine/base/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

using namespace calyx;

TEST(Utils, EngineVersion)
{
    EXPECT_STREQ(engineVersion(), "calyx 3.3rc0");
}

TEST(Utils, NextPowerOfTwo)
{
    // Rows of input and expected result; 0 maps to 0, and inputs above 0x80000000 have no 32-bit
    // power of two at or above them, so they expect 0.
    struct {
        unsigned in, out;
    } cases[] = {
        { 0, 0 },
        { 1, 1 },
        { 2, 2 },
        { 3, 4 },
        { 1000, 1024 },
        { 1024, 1024 },
        { 0x80000000u, 0x80000000u },
        { 0x80000001u, 0 },
        { 0xFFFFFFFFu, 0 },
    };
    for (auto c : cases)
        EXPECT_EQ(nextPowerOfTwo(c.in), c.out) << c.in;
}

namespace {
std::string gForwarded;
void forward(const char* text)
{
    gForwarded += text;
}
} // namespace

TEST(Log, PrefixCapNewlineAndForwarding)
{
    setLogForwarder(forward);
    testing::internal::CaptureStdout();
    // The 20000-character message is cut to kMaxLogLength characters. On stdout each message gets
    // the "calyx: " prefix and a newline, while the forwarder receives the text and newline
    // without the prefix.
    logMessage("%s", std::string(20000, 'x').c_str());
    logMessage("n=%d", 5);
    std::string out = testing::internal::GetCapturedStdout();
    // The forwarder is cleared before the checks so later tests do not keep appending to
    // gForwarded.
    setLogForwarder(nullptr);

    std::string expected = "calyx: " + std::string(kMaxLogLength, 'x') + "\n" + "calyx: n=5\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(gForwarded, std::string(kMaxLogLength, 'x') + "\nn=5\n");
}

TEST(Log, CallableFromWorkerThreads)
{
    testing::internal::CaptureStdout();
    std::thread a([] {
        for (int i = 0; i < 50; ++i)
            logMessage("a%d", i);
    });
    std::thread b([] {
        for (int i = 0; i < 50; ++i)
            logMessage("b%d", i);
    });
    a.join();
    b.join();
    std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    // Counts prefix occurrences, stepping 7 characters past each match; 100 means no message from
    // either thread was lost.
    for (size_t pos = 0; (pos = out.find("calyx: ", pos)) != std::string::npos; pos += 7)
        ++lines;
    EXPECT_EQ(lines, 100u);
}
