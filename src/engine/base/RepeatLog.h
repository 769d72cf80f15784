#pragma once

// A log for lines that can come again and again (a script callback that
// throws every frame, a resource misused every frame), so that they do not
// bury everything else, however many different texts take turns:
//  - the first report of a text is logged in full;
//  - a repeat (the same text, every line of it) logs nothing at once: it is
//    counted. A different text leaves the other counts open.
//  - the open counts are summarised all together, at most once a second:
//    the first report starts a second, and the first report a second or more
//    after the start of the last one summarises, then starts a new second.
//    Each text repeated since the last summaries gets one line,
//    "<PREFIX>the same <KIND> again (N times): FIRST LINE" (the first line
//    without the prefix, when it has it), in the order the texts were first
//    logged; texts not repeated since write nothing. Past kSummaryLines
//    texts, the ones repeated most get their line and the rest share one,
//    "<PREFIX>M other <KIND>s again (N times in all)", so the summaries of a
//    second are at most kSummaryLines + 1 lines whatever the game does;
//  - flush() summarises what is open the same way and forgets every text.
//
// What it remembers is bounded: the kRemembered texts reported last, and
// no more than kRememberedBytes of their lines (a longer text on its own is
// remembered alone). A repeat is found by the hash of its text. A text
// pushed out (the one reported longest ago goes first) is logged in full
// again if it comes back, and its repeats still open count among the
// "other" ones of the next summaries. So up to kRemembered texts (of up to
// 2 KiB each) taking turns are each logged once, then counted.
//
// One thread only (each user keeps its log on its thread).

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calyx {

class RepeatLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSummaryInterval = std::chrono::seconds(1);
    static constexpr size_t kRemembered = 512;
    static constexpr size_t kRememberedBytes = 1024 * 1024;
    static constexpr size_t kSummaryLines = 10;

    // `prefix` starts every line of the log's users ("JS: "), `kind` names
    // what repeats in the summary ("error").
    RepeatLog(std::string prefix, std::string kind);
    RepeatLog(const RepeatLog&) = delete;
    RepeatLog& operator=(const RepeatLog&) = delete;

    // Logs a text of `lines` (first line first; none: nothing happens) as
    // described above, at time `now`.
    void report(const std::vector<std::string>& lines, Clock::time_point now);
    // Summarises every open count and forgets every text.
    void flush();

private:
    struct Seen {
        std::string text; // every line, joined
        // The first line, without the prefix when it has it.
        size_t firstLineStart = 0;
        size_t firstLineLength = 0;
        unsigned long long order = 0; // when first logged, among the others
        long unsummarised = 0;
    };

    // Logs the summaries of the open counts and closes them.
    void summarise();
    // Forgets the text reported longest ago.
    void forgetOldest();

    std::string _prefix;
    std::string _kind;
    // Reported longest ago first.
    std::list<Seen> _seen;
    // Keys view the texts in _seen.
    std::unordered_map<std::string_view, std::list<Seen>::iterator> _byText;
    size_t _bytes = 0;
    unsigned long long _logged = 0;
    // Repeats not yet summarised of texts forgotten since the last summaries.
    long _forgottenTexts = 0;
    long _forgottenRepeats = 0;
    bool _summarised = false;
    Clock::time_point _lastSummaries;
};

} // namespace calyx
