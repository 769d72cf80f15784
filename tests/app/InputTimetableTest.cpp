// Scripted options filed by frame answer, frame by frame, exactly the
// options a walk over all of them finds acting, in the order given.

#include "app/InputTimetable.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace calyx::app {
namespace input_timetable_test {

struct Option {
    long start;
    long span;
};

// The options acting in `frame`, found by walking them all.
std::vector<size_t> walkAll(const std::vector<Option>& options, long frame)
{
    std::vector<size_t> acting;
    for (size_t i = 0; i < options.size(); ++i) {
        if (frame >= options[i].start && frame <= options[i].start + options[i].span)
            acting.push_back(i);
    }
    return acting;
}

TEST(InputTimetable, AnswersEachFrameTheOptionsAWalkFindsInTheOrderGiven)
{
    // Options out of frame order, several in one frame, spans that overlap
    // (a drag's 11 frames over taps), spans of 0 (wheel turns, tilts).
    std::vector<Option> options
        = { { 9, 1 }, { 3, 11 }, { 3, 1 }, { 1, 0 }, { 5, 0 }, { 3, 0 }, { 14, 1 }, { 4, 11 }, { 2, 1 }, { 9, 0 } };
    std::mt19937 random(56);
    for (int i = 0; i < 2000; ++i)
        options.push_back({ std::uniform_int_distribution<long>(1, 400)(random),
            std::uniform_int_distribution<long>(0, 2)(random) == 0 ? 11 : 1 });
    InputTimetable filed;
    for (const Option& option : options)
        filed.add(option.start, option.span);
    for (long frame = 1; frame <= 420; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(filed.actingIn(frame), walkAll(options, frame));
        // Asked again, the same frame answers the same.
        ASSERT_EQ(filed.actingIn(frame), walkAll(options, frame));
    }
}

// A run that asks from a later frame on (frames skipped) finds the options
// of the frame asked for, and none whose frames all went by.
TEST(InputTimetable, FramesSkippedLeaveTheirOptionsBehind)
{
    InputTimetable filed;
    filed.add(2, 0); // 0: gone by frame 5
    filed.add(3, 11); // 1: a drag still moving at 5 and 9
    filed.add(5, 1); // 2: pressed at 5, released at 6
    filed.add(1, 3); // 3: released at 4
    filed.add(9, 0); // 4
    EXPECT_EQ(filed.actingIn(5), (std::vector<size_t> { 1, 2 }));
    EXPECT_EQ(filed.actingIn(9), (std::vector<size_t> { 1, 4 }));
    EXPECT_TRUE(filed.actingIn(15).empty());
    EXPECT_TRUE(filed.actingIn(3).empty()); // an earlier frame: nothing
}

} // namespace input_timetable_test
} // namespace calyx::app
