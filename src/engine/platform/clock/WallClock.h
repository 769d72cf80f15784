#pragma once

#include <cstdint>
#include <sys/time.h>

namespace calyx::platform {

// The wall clock the director times its frames with (seconds and microseconds,
// like gettimeofday: it may jump). Main thread only.
class WallClock {
public:
    virtual ~WallClock() = default;
    // Writes the current time to `now`; false when the clock cannot be read
    // (`now` is then left alone).
    virtual bool now(timeval& now) = 0;
};

// gettimeofday.
WallClock& systemWallClock();

// A clock that moves only when told to: the headless host and tests step it
// frame by frame so runs are deterministic. It can be made to fail.
class VirtualWallClock : public WallClock {
public:
    // Starts at `startMicroseconds` past the epoch.
    explicit VirtualWallClock(std::int64_t startMicroseconds = 1000000000LL * 1000000LL);

    bool now(timeval& now) override;

    // Moves the time on by `seconds` (negative moves it back), rounded to the
    // nearest microsecond; fractions below a microsecond carry to the next step.
    void advance(double seconds);
    // Sets the time outright.
    void setMicroseconds(std::int64_t microseconds);
    std::int64_t microseconds() const { return _microseconds; }
    // While failing, now() answers false.
    void setFailing(bool failing) { _failing = failing; }

private:
    std::int64_t _microseconds;
    double _carry = 0.0;
    bool _failing = false;
};

} // namespace calyx::platform
