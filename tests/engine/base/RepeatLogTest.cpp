#include "engine/base/RepeatLog.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace calyx {
namespace repeat_log_test {

using Clock = RepeatLog::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0 {};

Clock::time_point at(long ms)
{
    return t0 + milliseconds(ms);
}

// A text of two lines, as a script error with its stack.
std::vector<std::string> text(const std::string& name)
{
    return { "JS: " + name + ".js:1:1 Error: " + name, "    at f@" + name + ".js:1:1" };
}

std::string again(long times, const std::string& name)
{
    return "JS: the same error again (" + std::to_string(times) + (times == 1 ? " time): " : " times): ") + name
        + ".js:1:1 Error: " + name;
}

// What a run logged, line by line, with the (simulated) time of the report
// that logged it.
struct Reports {
    RepeatLog log { "JS: ", "error" };
    test::LogCapture capture;
    std::vector<long> times;

    void report(const std::vector<std::string>& lines, long ms)
    {
        log.report(lines, at(ms));
        times.resize(capture.count(), ms);
    }
    void flush()
    {
        log.flush();
        times.resize(capture.count(), -1);
    }
};

// Texts taking turns, one report every millisecond for 5.5 s, then a flush: each
// text is logged in full once, however many take turns, as long as they
// fit what the log remembers; every repeat is counted once, in summaries
// that come together at most once a second, at most kSummaryLines + 1 lines
// a time.
TEST(RepeatLog, TextsTakingTurnsAreEachLoggedOnceThenCounted)
{
    const size_t counts[] = { 2, 9, RepeatLog::kSummaryLines + 1, 100, RepeatLog::kRemembered };
    for (size_t count : counts) {
        SCOPED_TRACE(std::to_string(count) + " texts");
        Reports run;
        long reports = 0;
        for (long ms = 0; ms < 5500; ++ms, ++reports)
            run.report(text("t" + std::to_string(reports % count)), ms);
        run.flush();

        const std::vector<std::string> lines = run.capture.lines();
        std::map<std::string, int> full;
        std::map<long, size_t> summariesAt;
        long repeats = 0;
        bool others = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const bool other = line.find(" other error") != std::string::npos;
            if (other || line.rfind("JS: the same error again (", 0) == 0) {
                others |= other;
                repeats += std::stol(line.substr(line.find("again (") + 7));
                ++summariesAt[run.times[i]];
            } else if (line.rfind("JS: ", 0) == 0) {
                ++full[line];
            }
        }
        EXPECT_EQ(full.size(), count);
        EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](const auto& line) { return line.second == 1; }));
        EXPECT_EQ(repeats, reports - static_cast<long>(count));
        EXPECT_EQ(others, count > RepeatLog::kSummaryLines);
        // Every second, then at the flush.
        EXPECT_EQ(summariesAt.size(), 6u);
        long last = -1000;
        for (const auto& [ms, summaries] : summariesAt) {
            EXPECT_LE(summaries, RepeatLog::kSummaryLines + 1) << "at " << ms;
            if (ms >= 0) {
                EXPECT_GE(ms - last, 1000);
            }
            last = ms;
        }
    }
}

// The summaries of the second: counts left open by other texts, in the order
// the texts were first logged; none for a text not repeated since; one more
// for a repeat after a quiet second; the flush's.
TEST(RepeatLog, SummariesComeTogetherOnceASecondAndANewTextLeavesTheCountsOpen)
{
    Reports run;
    const auto a = text("a");
    const auto b = text("b");
    const auto c = text("c");
    run.report(a, 0);
    run.report(b, 100);
    run.report(b, 200);
    run.report(a, 300);
    run.report(a, 999);
    run.report(c, 1000);
    run.report(b, 1500);
    run.report(c, 2000);
    run.report(a, 5000);
    run.report(a, 5100);
    run.flush();
    const std::vector<std::string> expected { a[0], a[1], b[0], b[1], again(2, "a"), again(1, "b"), c[0], c[1],
        again(1, "b"), again(1, "c"), again(1, "a"), again(1, "a") };
    EXPECT_EQ(run.capture.lines(), expected);
    EXPECT_EQ(run.times, (std::vector<long> { 0, 0, 100, 100, 1000, 1000, 1000, 1000, 2000, 2000, 5000, -1 }));

    // Forgotten at the flush: logged in full again, and the second starts
    // again.
    run.capture.clear();
    run.times.clear();
    run.report(b, 6000);
    run.report(b, 6001);
    run.report(b, 7000);
    EXPECT_EQ(run.capture.lines(), (std::vector<std::string> { b[0], b[1], again(2, "b") }));
}

// Past kSummaryLines texts repeated in a second, the most repeated get a line
// each, in the order first logged, and the rest one line.
TEST(RepeatLog, ASecondOfSummariesIsBoundedAndShowsTheMostRepeated)
{
    Reports run;
    const size_t texts = RepeatLog::kSummaryLines + 5;
    long fewest = 0;
    for (size_t i = 0; i < texts; ++i) {
        // Text i repeats i + 1 times, but t3 most of all.
        const long repeats = i == 3 ? 100 : static_cast<long>(i) + 1;
        for (long r = 0; r <= repeats; ++r)
            run.report(text("t" + std::to_string(i)), 10);
        if (i < 6 && i != 3)
            fewest += repeats;
    }
    run.capture.clear();
    run.report(text("t0"), 1010);
    std::vector<std::string> expected { again(100, "t3") };
    for (size_t i = 6; i < texts; ++i)
        expected.push_back(again(static_cast<long>(i) + 1, "t" + std::to_string(i)));
    expected.push_back("JS: 5 other errors again (" + std::to_string(fewest + 1) + " times in all)");
    EXPECT_EQ(run.capture.lines(), expected);
}

// The texts remembered are bounded in number and in bytes; the one reported
// longest ago is forgotten first, its open count told among the others.
TEST(RepeatLog, WhatItRemembersIsBoundedAndTheOldestGoesFirst)
{
    struct Case {
        const char* what;
        size_t fit; // texts that fit
        size_t lines;
        size_t lineBytes; // with its newline
    };
    const Case cases[] = {
        { "by number", RepeatLog::kRemembered, 1, 20 },
        { "by bytes", 4, 256, RepeatLog::kRememberedBytes / 4 / 256 }, // each a quarter of the bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reports run;
        const auto textOf = [&](size_t i) {
            const std::string first = "JS: " + std::to_string(i) + " ";
            std::vector<std::string> lines(c.lines, std::string(c.lineBytes - 1, 'x'));
            lines[0].replace(0, first.size(), first);
            return lines;
        };
        for (size_t i = 0; i < c.fit; ++i)
            run.report(textOf(i), 0);
        // All fit: the first again is a repeat.
        run.report(textOf(0), 0);
        EXPECT_EQ(run.capture.count(), c.fit * c.lines);
        // One more pushes out text 1, now reported longest ago: it is logged
        // in full again, and pushes out text 2; the first is still counted.
        run.report(textOf(c.fit), 0);
        run.report(textOf(1), 0);
        run.report(textOf(0), 0);
        run.report(textOf(c.fit), 0);
        EXPECT_EQ(run.capture.count(), (c.fit + 2) * c.lines);
        // As many new texts push out every one, the open counts of two among
        // them told with the next summaries.
        for (size_t i = 0; i < c.fit; ++i)
            run.report(textOf(c.fit + 1 + i), 0);
        run.capture.clear();
        run.report(textOf(0), 1000);
        std::vector<std::string> expected { "JS: 2 other errors again (3 times in all)" };
        for (const std::string& line : textOf(0))
            expected.push_back(line);
        EXPECT_EQ(run.capture.lines(), expected);
    }

    // A text longer than the bound is remembered alone.
    Reports run;
    const std::vector<std::string> huge { "JS: " + std::string(RepeatLog::kRememberedBytes, 'h') };
    run.report(text("a"), 0);
    run.report(huge, 0);
    run.report(huge, 0);
    run.report(text("a"), 0);
    EXPECT_EQ(run.capture.count(), 5u);
}

} // namespace repeat_log_test
} // namespace calyx
