/*
 * Logs uncaught script errors, each error's lines in full the first time. Repeats are counted:
 * report() gets each error's lines, compares their joined text with the errors it remembers, and
 * counts repeats instead of logging them. summarise() writes one count line per error, spaced at
 * least kSummaryInterval apart. flush() writes every pending count and forgets all errors.
 */
#include "script/host/ScriptErrorLog.h"

#include "engine/base/Log.h"

#include <algorithm>
#include <utility>

namespace calyx::script {

void ErrorRepeatLog::summarise(Seen& seen, Clock::time_point now)
{
    // With no repeats since the last summary there is nothing to write, and lastLine stays put.
    if (seen.unsummarised == 0)
        return;
    // The next summary of this error waits a full interval from now.
    seen.lastLine = now;
    calyx::logMessage("JS: the same error again (%ld time%s): %s", seen.unsummarised, seen.unsummarised == 1 ? "" : "s",
        seen.firstLine.c_str());
    seen.unsummarised = 0;
}

void ErrorRepeatLog::report(const std::vector<std::string>& lines, Clock::time_point now)
{
    if (lines.empty())
        return;
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }

    // A repeat moves to the back, so the front is always the error seen longest ago, and that is
    // the one evicted.
    auto found = std::find_if(_seen.begin(), _seen.end(), [&](const Seen& seen) { return seen.text == text; });
    if (found != _seen.end()) {
        Seen seen = std::move(*found);
        _seen.erase(found);
        ++seen.unsummarised;
        // Example: an error first logged at t, then repeated three times within kSummaryInterval,
        // stays silent; its next repeat at or after t + kSummaryInterval writes "(4 times)".
        if (now - seen.lastLine >= kSummaryInterval)
            summarise(seen, now);
        _seen.push_back(std::move(seen));
        return;
    }

    // A new error first writes the pending counts of all the others, so those counts come before
    // its lines.
    for (Seen& seen : _seen)
        summarise(seen, now);
    if (_seen.size() >= kRemembered)
        _seen.erase(_seen.begin());
    for (const std::string& line : lines)
        calyx::logMessage("%s", line.c_str());
    // The summary has its own "JS: " in front.
    const std::string& first = lines.front();
    // Remembered with no repeats yet, and with its first line's "JS: " prefix removed, if it has
    // one.
    _seen.push_back(Seen { std::move(text), first.rfind("JS: ", 0) == 0 ? first.substr(4) : first, 0, now });
}

void ErrorRepeatLog::flush()
{
    // Uses the current time, not the caller's, since no time is passed in.
    for (Seen& seen : _seen)
        summarise(seen, Clock::now());
    _seen.clear();
}

} // namespace calyx::script
