#include "engine/platform/clock/FrameTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using calyx::platform::FrameTimer;
using Clock = FrameTimer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(FrameTimer, KeepsTheCadenceWithoutDriftAndDropsFramesAfterAStall)
{
    FrameTimer timer(0.010);
    const Clock::time_point start {};
    EXPECT_EQ(timer.nextFrameTime(start), start);

    // A caller that is always a little late still gets the fixed grid: 10 ms,
    // 20 ms, … 1000 ms after the start, never 1000 ms plus the sum of its delays.
    Clock::time_point due;
    for (int frame = 1; frame <= 100; ++frame)
        due = timer.nextFrameTime(start + milliseconds(10 * frame) - milliseconds(10) + microseconds(300));
    EXPECT_EQ(due, start + milliseconds(1000));

    // Late by less than a frame: the frame is due at once, and the grid holds.
    EXPECT_EQ(timer.nextFrameTime(start + milliseconds(1015)), start + milliseconds(1010));
    EXPECT_EQ(timer.nextFrameTime(start + milliseconds(1016)), start + milliseconds(1020));

    // A stall of several frames: no burst of catch-up frames, a new grid from now.
    const Clock::time_point afterStall = start + milliseconds(1500);
    EXPECT_EQ(timer.nextFrameTime(afterStall), afterStall);
    EXPECT_EQ(timer.nextFrameTime(afterStall + milliseconds(1)), afterStall + milliseconds(10));
}

TEST(FrameTimer, ChangesIntervalFromTheScheduledFrameAndRefusesNonsense)
{
    FrameTimer timer(0.010);
    const Clock::time_point start {};
    timer.nextFrameTime(start);
    EXPECT_TRUE(timer.setInterval(0.250));
    EXPECT_EQ(timer.nextFrameTime(start + milliseconds(1)), start + milliseconds(10));
    EXPECT_EQ(timer.nextFrameTime(start + milliseconds(11)), start + milliseconds(260));

    for (double bad : { 0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e12 }) {
        EXPECT_FALSE(timer.setInterval(bad)) << bad;
        EXPECT_EQ(timer.interval(), 0.250);
    }
}

} // namespace
