/*
 * Supplies the process-wide gettimeofday clock and a virtual clock, held as whole microseconds
 * since the epoch, that moves only when advanced or set.
 */
#include "engine/platform/clock/WallClock.h"

#include <cmath>

namespace calyx::platform {

namespace {

class SystemWallClock : public WallClock {
public:
    bool now(timeval& now) override
    {
        timeval read {};
        if (gettimeofday(&read, nullptr) != 0)
            return false;
        now = read;
        return true;
    }
};

} // namespace

WallClock& systemWallClock()
{
    // Built on first use; every caller shares this one instance.
    static SystemWallClock clock;
    return clock;
}

VirtualWallClock::VirtualWallClock(std::int64_t startMicroseconds)
    : _microseconds(startMicroseconds)
{
}

bool VirtualWallClock::now(timeval& now)
{
    if (_failing)
        return false;
    // Floor division keeps tv_usec in 0..999999 for times before the epoch too.
    std::int64_t seconds = _microseconds / 1000000;
    std::int64_t micros = _microseconds % 1000000;
    // Example: -1500000 µs gives -1 s and -500000 µs here, corrected to -2 s plus 500000 µs.
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    now.tv_sec = static_cast<time_t>(seconds);
    now.tv_usec = static_cast<suseconds_t>(micros);
    return true;
}

void VirtualWallClock::advance(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double exact = seconds * 1e6 + _carry;
    const double whole = std::round(exact);
    // Example: advancing 1.0000004 s twice adds 1000000 µs (carry 0.4), then 1000001 µs (carry
    // -0.2).
    _carry = exact - whole;
    _microseconds += static_cast<std::int64_t>(whole);
}

void VirtualWallClock::setMicroseconds(std::int64_t microseconds)
{
    _microseconds = microseconds;
    // A leftover fraction would otherwise shift the new time.
    _carry = 0.0;
}

} // namespace calyx::platform
