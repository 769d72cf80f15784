#include "engine/platform/MotionManager.h"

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
    _elapsed += dt;
    if (_elapsed < _interval) {
        return;
    }
    // Keep the phase but drop whole intervals missed during a stall.
    _elapsed = std::fmod(_elapsed, _interval);
    AccelerometerSample sample;
    if (_provider(sample)) {
        deliverSample(&sample);
    }
}

} // namespace calyx::platform
