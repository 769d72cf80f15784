#include "app/SwapPacing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace swappacingtest {

using calyx::SwapPacing;
using namespace std::chrono_literals;

// Presents at the intervals `interval(i)` gives for frame i (frames from 0),
// up to `frames`; answers the frame at which the swaps were judged not to
// wait, or -1.
int judgedAt(bool swapsMayWait, int frames, const std::function<SwapPacing::Clock::duration(int)>& interval)
{
    SwapPacing pacing(swapsMayWait, 60);
    SwapPacing::Clock::time_point now {};
    int judged = -1;
    for (int i = 0; i < frames; ++i) {
        now += interval(i);
        if (pacing.presented(now)) {
            EXPECT_EQ(judged, -1) << "judged twice";
            judged = i;
        }
    }
    EXPECT_EQ(pacing.pacedBySwaps(), swapsMayWait && judged < 0);
    return judged;
}

// Loops paced by swaps that wait are never judged otherwise, however slow
// their start or uneven their cadence; loops faster than the display are,
// every time, whatever their first frames cost.
TEST(SwapPacing, OnlyLoopsFasterThanTheDisplayAreJudgedUnpaced)
{
    constexpr SwapPacing::Clock::duration kRefresh = 16'666'667ns;
    struct Case {
        const char* name;
        std::function<SwapPacing::Clock::duration(int)> interval;
        bool judged;
    } cases[] = {
        { "swaps that wait, after a slow start", [&](int i) { return i < 5 ? 400ms : kRefresh; }, false },
        { "swaps that wait, a driver's queue filled at once first", [&](int i) { return i < 3 ? 1ms : kRefresh; },
            false },
        { "swaps that wait, each refresh 20% early or late in turn",
            [&](int i) { return i % 2 ? kRefresh * 6 / 5 : kRefresh * 4 / 5; }, false },
        { "swaps that wait, frames now and then taking two refreshes",
            [&](int i) { return i % 7 ? kRefresh : 2 * kRefresh; }, false },
        { "a light loop on swaps that never wait (170 Hz)", [](int) { return 5882us; }, true },
        { "the same after 30 slow frames of loading", [](int i) { return i < 30 ? 50ms : 5882us; }, true },
        { "a loop of 77 Hz", [](int) { return 12987us; }, true },
        { "a loop below the display's rate (50 Hz)", [](int) { return 20ms; }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int judged = judgedAt(true, 600, c.interval);
        EXPECT_EQ(judged >= 0, c.judged) << judged;
        // A light loop is judged within its first frames.
        if (std::string(c.name).starts_with("a light loop")) {
            EXPECT_EQ(judged, static_cast<int>(SwapPacing::kShortRun));
        }
    }
    // A window granted no waiting swaps is paced by the timer from the start.
    EXPECT_EQ(judgedAt(false, 100, [](int) { return 1ms; }), -1);
}

} // namespace swappacingtest
