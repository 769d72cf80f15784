#include "engine/platform/clock/FrameTimer.h"

#include "engine/base/Log.h"

#include <cmath>
#include <thread>

namespace calyx::platform {

namespace {

// Longer frames than this make no sense for a display and would overflow
// the nanosecond arithmetic after a few years of frames.
constexpr double kMaxIntervalSeconds = 3600.0;

} // namespace

FrameTimer::FrameTimer(double intervalSeconds)
    : _intervalSeconds(1.0 / 60.0)
{
    setInterval(intervalSeconds);
}

bool FrameTimer::setInterval(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > kMaxIntervalSeconds) {
        logMessage("frame interval %g s refused; keeping %g s", seconds, _intervalSeconds);
        return false;
    }
    if (_started) {
        // Keep the frame already scheduled; the new interval counts from it.
        _origin = frameTime(_nextIndex);
        _nextIndex = 0;
    }
    _intervalSeconds = seconds;
    return true;
}

FrameTimer::Clock::time_point FrameTimer::frameTime(std::int64_t index) const
{
    const double offset = std::round(static_cast<double>(index) * _intervalSeconds * 1e9);
    return _origin
        + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(offset)));
}

FrameTimer::Clock::time_point FrameTimer::nextFrameTime(Clock::time_point now)
{
    if (!_started) {
        _started = true;
        _origin = now;
        _nextIndex = 0;
    }
    Clock::time_point due = frameTime(_nextIndex);
    const auto interval = std::chrono::duration<double>(_intervalSeconds);
    if (now - due > interval) {
        _origin = now;
        _nextIndex = 0;
        due = now;
    }
    ++_nextIndex;
    return due;
}

void FrameTimer::waitForNextFrame()
{
    const Clock::time_point due = nextFrameTime(Clock::now());
    std::this_thread::sleep_until(due);
}

void FrameTimer::reset()
{
    _started = false;
}

} // namespace calyx::platform
