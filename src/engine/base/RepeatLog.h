#pragma once

// A log for lines that can come again and again (a script callback that
// throws every frame, a resource misused every frame), so that they do not
// bury everything else:
//  - the first report of a text is logged in full;
//  - a repeat (the same text, every line of it) logs nothing at once; while
//    repeats go on, one summary line follows at most once a second per text:
//    "<PREFIX>the same <KIND> again (N times): FIRST LINE" (the first line
//    without the prefix, when it has it);
//  - a different text first summarises every count still open, then is
//    logged in full, so the log keeps the order in which things happened;
//  - flush() summarises what is open and forgets every text.
// The last kRemembered different texts are remembered, so two that come in
// turn are both counted rather than logged in full each time.
//
// One thread only (each user keeps its log on its thread).

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace calyx {

class RepeatLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSummaryInterval = std::chrono::seconds(1);
    static constexpr size_t kRemembered = 8;

    // `prefix` starts every line of the log's users ("JS: "), `kind` names
    // what repeats in the summary ("error").
    RepeatLog(std::string prefix, std::string kind);

    // Logs a text of `lines` (first line first; not empty) as described
    // above, at time `now`.
    void report(const std::vector<std::string>& lines, Clock::time_point now);
    // Summarises every open count and forgets every text.
    void flush();

private:
    struct Seen {
        std::string text; // every line, joined
        std::string firstLine;
        long unsummarised = 0;
        Clock::time_point lastLine;
    };

    // Logs the summary line of the open count, if any, as of `now`.
    void summarise(Seen& seen, Clock::time_point now) const;

    std::string _prefix;
    std::string _kind;
    // Most recently reported last.
    std::vector<Seen> _seen;
};

} // namespace calyx
