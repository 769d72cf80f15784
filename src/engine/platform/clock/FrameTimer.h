#pragma once

#include <chrono>
#include <cstdint>

namespace calyx::platform {

// Paces the main loop at a fixed frame interval on a steady clock. Frames are
// due at start + k × interval, so rounding never accumulates into drift; when
// the loop falls more than one interval behind, the missed frames are dropped
// and the cadence starts again from that moment instead of running a burst of
// late frames. Main thread only. Tests step it with their own time points.
class FrameTimer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameTimer(double intervalSeconds = 1.0 / 60.0);

    // Changes the interval from the next frame on. A value that is not a
    // finite number above zero is refused: logged, false, interval unchanged.
    bool setInterval(double seconds);
    double interval() const { return _intervalSeconds; }

    // When the next frame is due, given that the caller is ready at `now`,
    // and moves the schedule past that frame. The first call answers `now`.
    // The answer is never later than now + interval.
    Clock::time_point nextFrameTime(Clock::time_point now);

    // Sleeps until the next frame is due (at once for the first frame).
    void waitForNextFrame();

    // Forgets the cadence: the next frame is due at once.
    void reset();

private:
    Clock::time_point frameTime(std::int64_t index) const;

    double _intervalSeconds;
    bool _started = false;
    Clock::time_point _origin {};
    std::int64_t _nextIndex = 0;
};

} // namespace calyx::platform
