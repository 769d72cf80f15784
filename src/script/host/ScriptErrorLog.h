#pragma once

// How uncaught script errors reach the engine log. An error is logged as its
// first line ("JS: FILE:LINE:COLUMN MESSAGE") followed by one line per frame of
// the stack it was thrown with, innermost first ("    at NAME@FILE:LINE:COLUMN",
// NAME empty for top-level code), as the script engine gives them.
//
// A script that fails the same way again and again (a frame callback that
// throws every frame) would bury everything else, so repeats are counted:
//  - the first report of an error is logged in full;
//  - a repeat (the same text: message, place and stack) logs nothing at once;
//    while repeats go on, one summary line follows at most once a second per
//    error:  "JS: the same error again (N times): FIRST LINE";
//  - a different error first summarises every count still open, then is
//    logged in full, so the log keeps the order in which things happened;
//  - flush() (when the script context is torn down) summarises what is open.
// The last kRemembered different errors are remembered, so two callbacks that
// fail in turn are both summarised rather than logged in full each frame.
//
// Main thread only.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace calyx::script {

class ErrorRepeatLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSummaryInterval = std::chrono::seconds(1);
    static constexpr size_t kRemembered = 8;

    // Logs an error whose text is `lines` (first line first; not empty) as
    // described above, at time `now`.
    void report(const std::vector<std::string>& lines, Clock::time_point now);
    // Summarises every open count and forgets every error.
    void flush();

private:
    struct Seen {
        std::string text; // every line, joined
        std::string firstLine;
        long unsummarised = 0;
        Clock::time_point lastLine;
    };

    // Logs the summary line of the open count, if any, as of `now`.
    static void summarise(Seen& seen, Clock::time_point now);

    // Most recently reported last.
    std::vector<Seen> _seen;
};

} // namespace calyx::script
