/*
 * Answers, for frames asked in rising order, which filed options act in each frame. add appends an
 * option and marks the filing stale. The next actingIn then sorts the option numbers by start once
 * and restarts the sweep from frame 0. Each later call drops options whose end has passed and
 * takes in those whose start has come.
 */
#include "app/InputTimetable.h"

#include <algorithm>

namespace calyx::app {

void InputTimetable::add(long start, long span)
{
    // A negative span counts as 0, so end is never below start; add(10, 2) acts in frames 10, 11
    // and 12.
    _options.push_back({ start, start + std::max(span, 0L) });
    _filed = false;
}

const std::vector<size_t>& InputTimetable::actingIn(long frame)
{
    if (!_filed) {
        _byStart.resize(_options.size());
        for (size_t i = 0; i < _byStart.size(); ++i)
            _byStart[i] = i;
        std::stable_sort(_byStart.begin(), _byStart.end(),
            [this](size_t a, size_t b) { return _options[a].start < _options[b].start; });
        _nextStart = 0;
        _acting.clear();
        _frame = 0;
        _filed = true;
    }
    if (frame < _frame) {
        static const std::vector<size_t> kNone;
        return kNone;
    }
    _frame = frame;
    std::erase_if(_acting, [&](size_t option) { return _options[option].end < frame; });
    const size_t before = _acting.size();
    for (; _nextStart < _byStart.size() && _options[_byStart[_nextStart]].start <= frame; ++_nextStart) {
        // An option whose frames all went by unasked is not acting.
        if (_options[_byStart[_nextStart]].end >= frame)
            _acting.push_back(_byStart[_nextStart]);
    }
    // New arrivals come in start order; sorting them and merging them into the number-sorted list
    // keeps the answer in the order the options were added.
    if (_acting.size() > before) {
        const auto added = _acting.begin() + static_cast<std::ptrdiff_t>(before);
        std::sort(added, _acting.end());
        std::inplace_merge(_acting.begin(), added, _acting.end());
    }
    return _acting;
}

} // namespace calyx::app
