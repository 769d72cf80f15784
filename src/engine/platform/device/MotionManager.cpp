#include "engine/platform/device/MotionManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace calyx::platform {

void MotionManager::setAccelerometerUpdateInterval(double seconds)
{
    if (std::isfinite(seconds) && seconds > 0) {
        _interval = seconds;
    }
}

void MotionManager::startAccelerometerUpdates(Handler handler)
{
    _handler = std::move(handler);
    _active = true;
    _elapsed = 0;
}

void MotionManager::stopAccelerometerUpdates()
{
    _active = false;
    _handler = nullptr;
}

bool MotionManager::deliverSample(const AccelerometerSample* sample)
{
    if (!_active || !_handler) {
        return false;
    }
    // The handler may stop or restart the updates; call a copy so that the
    // function being run is not the one replaced.
    Handler handler = _handler;
    handler(sample);
    return true;
}

void MotionManager::setSampleProvider(Provider provider)
{
    _provider = std::move(provider);
}

void MotionManager::update(double dt)
{
    if (!_active || !_provider || !std::isfinite(dt) || dt <= 0) {
        return;
    }
    // Frame steps and intervals are rarely exact in binary: three steps of
    // 1/60 s fall short of 0.05 s by a rounding, and an interval set in
    // single precision (0.05f) lies above it. Time within a microsecond of
    // the interval counts as the whole interval.
    constexpr double kSlack = 1e-6;
    _elapsed += dt;
    if (_elapsed + kSlack < _interval) {
        return;
    }
    // Keep the phase but drop whole intervals missed during a stall.
    _elapsed = std::max(0.0, std::fmod(_elapsed + kSlack, _interval) - kSlack);
    AccelerometerSample sample;
    if (_provider(sample)) {
        deliverSample(&sample);
    }
}

} // namespace calyx::platform
