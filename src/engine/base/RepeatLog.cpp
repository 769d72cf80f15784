/*
 * Keeps each remembered text in a list ordered by last report, indexed by a map whose string_view
 * keys point into the list's own strings. List nodes never move, so splicing a repeat to the end
 * keeps keys and iterators valid. report counts or logs a text and summarises when a second has
 * passed. forgetOldest trims the front to stay within the count and byte bounds.
 */
#include "engine/base/RepeatLog.h"

#include "engine/base/Log.h"

#include <algorithm>
#include <utility>

namespace calyx {

namespace {

std::string times(long count)
{
    // Gives "1 time" and "2 times".
    return std::to_string(count) + (count == 1 ? " time" : " times");
}

} // namespace

RepeatLog::RepeatLog(std::string prefix, std::string kind)
    : _prefix(std::move(prefix))
    , _kind(std::move(kind))
{
}

void RepeatLog::summarise()
{
    std::vector<Seen*> open;
    for (Seen& seen : _seen) {
        if (seen.unsummarised > 0)
            open.push_back(&seen);
    }
    long otherTexts = _forgottenTexts;
    long otherRepeats = _forgottenRepeats;
    // nth_element puts the kSummaryLines most repeated texts first, with ties going to the one
    // logged earlier. With twelve open, the last two are closed into the "other" count.
    if (open.size() > kSummaryLines) {
        const auto mostRepeated = [](const Seen* a, const Seen* b) {
            return a->unsummarised != b->unsummarised ? a->unsummarised > b->unsummarised : a->order < b->order;
        };
        std::nth_element(open.begin(), open.begin() + kSummaryLines, open.end(), mostRepeated);
        for (auto it = open.begin() + kSummaryLines; it != open.end(); ++it) {
            ++otherTexts;
            otherRepeats += (*it)->unsummarised;
            (*it)->unsummarised = 0;
        }
        open.resize(kSummaryLines);
    }
    // Restores first-logged order for the lines that are printed.
    std::sort(open.begin(), open.end(), [](const Seen* a, const Seen* b) { return a->order < b->order; });
    for (Seen* seen : open) {
        logMessage("%sthe same %s again (%s): %.*s", _prefix.c_str(), _kind.c_str(), times(seen->unsummarised).c_str(),
            static_cast<int>(seen->firstLineLength), seen->text.c_str() + seen->firstLineStart);
        seen->unsummarised = 0;
    }
    if (otherTexts > 0) {
        logMessage("%s%ld other %s%s again (%s in all)", _prefix.c_str(), otherTexts, _kind.c_str(),
            otherTexts == 1 ? "" : "s", times(otherRepeats).c_str());
    }
    _forgottenTexts = 0;
    _forgottenRepeats = 0;
}

void RepeatLog::forgetOldest()
{
    // Open repeats of a forgotten text still reach the next "other" line. Its map entry is erased
    // before its node, since the key views that node's text.
    Seen& oldest = _seen.front();
    if (oldest.unsummarised > 0) {
        ++_forgottenTexts;
        _forgottenRepeats += oldest.unsummarised;
    }
    _bytes -= oldest.text.size();
    _byText.erase(oldest.text);
    _seen.pop_front();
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

    auto found = _byText.find(text);
    if (found != _byText.end()) {
        ++found->second->unsummarised;
        // splice moves the node without copying, so the iterator held in the map stays valid.
        _seen.splice(_seen.end(), _seen, found->second);
    }
    // The summary runs before a new text is stored, so a first report never appears in the summary
    // it triggers.
    if (!_summarised || now - _lastSummaries >= kSummaryInterval) {
        summarise();
        _summarised = true;
        _lastSummaries = now;
    }
    if (found != _byText.end())
        return;

    for (const std::string& line : lines)
        logMessage("%s", line.c_str());
    // The summary has the prefix in front of its own.
    const std::string& first = lines.front();
    // rfind at 0 tests for the prefix at the start. With prefix "JS: " and first line "JS: boom",
    // start is 4 and length is 4.
    const size_t start = !_prefix.empty() && first.rfind(_prefix, 0) == 0 ? _prefix.size() : 0;
    Seen& seen = _seen.emplace_back(Seen { std::move(text), start, first.size() - start, _logged++, 0 });
    // The key is made from the stored text, since the local one has just been moved from.
    _byText.emplace(seen.text, std::prev(_seen.end()));
    _bytes += seen.text.size();
    // One text past the bound on its own is still remembered.
    while (_seen.size() > 1 && (_seen.size() > kRemembered || _bytes > kRememberedBytes))
        forgetOldest();
}

void RepeatLog::flush()
{
    summarise();
    _byText.clear();
    _seen.clear();
    _bytes = 0;
    // Cleared so the next report summarises at once and starts a new second.
    _summarised = false;
}

} // namespace calyx
