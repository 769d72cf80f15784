#include "engine/base/RepeatLog.h"

#include "engine/base/Log.h"

#include <algorithm>
#include <utility>

namespace calyx {

RepeatLog::RepeatLog(std::string prefix, std::string kind)
    : _prefix(std::move(prefix))
    , _kind(std::move(kind))
{
}

void RepeatLog::summarise(Seen& seen, Clock::time_point now) const
{
    if (seen.unsummarised == 0)
        return;
    seen.lastLine = now;
    logMessage("%sthe same %s again (%ld time%s): %s", _prefix.c_str(), _kind.c_str(), seen.unsummarised,
        seen.unsummarised == 1 ? "" : "s", seen.firstLine.c_str());
    seen.unsummarised = 0;
}

void RepeatLog::report(const std::vector<std::string>& lines, Clock::time_point now)
{
    if (lines.empty())
        return;
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }

    auto found = std::find_if(_seen.begin(), _seen.end(), [&](const Seen& seen) { return seen.text == text; });
    if (found != _seen.end()) {
        Seen seen = std::move(*found);
        _seen.erase(found);
        ++seen.unsummarised;
        if (now - seen.lastLine >= kSummaryInterval)
            summarise(seen, now);
        _seen.push_back(std::move(seen));
        return;
    }

    for (Seen& seen : _seen)
        summarise(seen, now);
    if (_seen.size() >= kRemembered)
        _seen.erase(_seen.begin());
    for (const std::string& line : lines)
        logMessage("%s", line.c_str());
    // The summary has the prefix in front of its own.
    const std::string& first = lines.front();
    const bool prefixed = !_prefix.empty() && first.rfind(_prefix, 0) == 0;
    _seen.push_back(Seen { std::move(text), prefixed ? first.substr(_prefix.size()) : first, 0, now });
}

void RepeatLog::flush()
{
    for (Seen& seen : _seen)
        summarise(seen, Clock::now());
    _seen.clear();
}

} // namespace calyx
