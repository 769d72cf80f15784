/*
 * Judges from present times, kept in a ring of kLongRun + 1 slots, whether swaps really wait,
 * giving up that trust once and for good.
 */
#include "app/SwapPacing.h"

namespace calyx {

SwapPacing::SwapPacing(bool swapsMayWait, int refreshRate)
    : _pacedBySwaps(swapsMayWait)
    , _refresh(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / refreshRate)))
{
}

SwapPacing::Clock::duration SwapPacing::lastRun(size_t count) const
{
    // Needs _seen > count, as checked in presented; e.g. 61 slots, _seen 70, count 10: newest slot
    // 8, oldest slot 59.
    const size_t newest = (_seen - 1) % _presents.size();
    const size_t oldest = (_seen - 1 - count) % _presents.size();
    return _presents[newest] - _presents[oldest];
}

bool SwapPacing::presented(Clock::time_point when)
{
    if (!_pacedBySwaps)
        return false;
    _presents[_seen % _presents.size()] = when;
    ++_seen;
    const bool shortRunFast = _seen > kShortRun && lastRun(kShortRun) * 2 < _refresh * kShortRun;
    // Compares durations in integers: the run took under nine tenths of 60 refreshes.
    const bool longRunFast = _seen > kLongRun && lastRun(kLongRun) * 10 < _refresh * (kLongRun * 9);
    if (!shortRunFast && !longRunFast)
        return false;
    _pacedBySwaps = false;
    return true;
}

} // namespace calyx
