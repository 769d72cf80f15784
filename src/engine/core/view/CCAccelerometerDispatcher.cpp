/*
 * Lazily creates one shared dispatcher that turns motion-manager accelerometer samples into
 * acceleration events. Construction registers enable and interval callbacks with the platform, and
 * these reach the shared instance. Enabling starts updates whose samples are rotated from device
 * axes into the current interface orientation. Each sample is stored in a single Acceleration
 * object and dispatched through an explicitly set event dispatcher, or the director's when none is
 * set.
 */
#include "engine/core/view/CCAccelerometerDispatcher.h"

#include "engine/base/Log.h"
#include "engine/core/Acceleration.h"
#include "engine/core/Director.h"
#include "engine/core/EventAcceleration.h"
#include "engine/core/EventDispatcher.h"
#include "engine/platform/device/Device.h"
#include "engine/platform/device/DeviceProfile.h"

namespace calyx {

namespace {

CCAccelerometerDispatcher* sharedDispatcher = nullptr;

} // namespace

CCAccelerometerDispatcher* CCAccelerometerDispatcher::sharedAccelerometerDispather()
{
    if (sharedDispatcher == nullptr) {
        // Construction also registers the platform callbacks, so the first call here wires up
        // device control.
        sharedDispatcher = new CCAccelerometerDispatcher();
    }
    return sharedDispatcher;
}

void CCAccelerometerDispatcher::destroyInstance()
{
    // Deleting null does nothing; the destructor resets the shared pointer, so a later call
    // creates a fresh instance.
    delete sharedDispatcher;
}

CCAccelerometerDispatcher::CCAccelerometerDispatcher()
    : _acceleration(new Acceleration())
    , _motionManager(std::make_unique<platform::MotionManager>())
{
    connectDevice();
}

void CCAccelerometerDispatcher::connectDevice()
{
    // The lambdas capture nothing and look the instance up on each call, so a platform request
    // after destroyInstance creates a new dispatcher.
    platform::setAccelerometerControl({
        [](bool isEnabled) { sharedAccelerometerDispather()->setAccelerometerEnabled(isEnabled); },
        [](float interval) { sharedAccelerometerDispather()->setAccelerometerInterval(interval); },
    });
}

CCAccelerometerDispatcher::~CCAccelerometerDispatcher()
{
    if (sharedDispatcher == this) {
        sharedDispatcher = nullptr;
    }
    // Updates stop first because the sample callback captures this and writes into _acceleration,
    // which is released below.
    _motionManager->stopAccelerometerUpdates();
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->release();
    }
    _acceleration->release();
}

void CCAccelerometerDispatcher::setAccelerometerEnabled(bool isEnabled)
{
    if (isEnabled) {
        _motionManager->startAccelerometerUpdates(
            [this](const platform::AccelerometerSample* sample) { accelerometer(sample); });
    } else {
        _motionManager->stopAccelerometerUpdates();
    }
}

void CCAccelerometerDispatcher::setAccelerometerInterval(float interval)
{
    _motionManager->setAccelerometerUpdateInterval(interval);
}

void CCAccelerometerDispatcher::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher) {
        return;
    }
    if (dispatcher != nullptr) {
        // The new dispatcher is retained before the old one is released; passing the same
        // dispatcher again already returned early.
        dispatcher->retain();
    }
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->release();
    }
    _eventDispatcher = dispatcher;
}

bool CCAccelerometerDispatcher::mapToInterfaceOrientation(int orientation, double& x, double& y)
{
    // The original axes are kept in copies so that each assignment reads them, rather than a value
    // already rewritten by an earlier line.
    const double readX = x;
    const double readY = y;
    switch (orientation) {
    case 1: // portrait
        return true;
    case 2: // upside down: a half turn flips both axes
        x = -readX;
        y = -readY;
        return true;
    case 3: // landscape right
        // Example: a reading of (1, 0) becomes (0, 1).
        x = -readY;
        y = readX;
        return true;
    case 4: // landscape left
        x = readY;
        y = -readX;
        return true;
    default:
        return false;
    }
}

bool CCAccelerometerDispatcher::mapFromInterfaceOrientation(int orientation, double& x, double& y)
{
    // The half turn undoes itself; each quarter turn is undone by the other.
    return mapToInterfaceOrientation(orientation == 3 ? 4 : orientation == 4 ? 3 : orientation, x, y);
}

void CCAccelerometerDispatcher::accelerometer(const platform::AccelerometerSample* sample)
{
    // A null sample still gets dispatched, as an all-zero reading with timestamp 0.
    _acceleration->x = sample != nullptr ? sample->x : 0.0;
    _acceleration->y = sample != nullptr ? sample->y : 0.0;
    _acceleration->z = sample != nullptr ? sample->z : 0.0;
    _acceleration->timestamp = sample != nullptr ? sample->timestamp : 0.0;

    // Values 1 to 4 match the switch cases; any other value leaves x and y in device axes.
    const int orientation = platform::deviceProfile().statusBarOrientation;
    if (!mapToInterfaceOrientation(orientation, _acceleration->x, _acceleration->y)) {
        // A listener still gets the reading, in device axes: dropping it would
        // freeze a tilt-controlled game on a device we do not know. Reported
        // once per orientation, not sixty times a second.
        if (orientation != _reportedOrientation) {
            _reportedOrientation = orientation;
            logMessage("internal error: unknow orientation");
        }
    } else {
        // A known orientation also updates the record, so coming back to the same unknown
        // orientation later logs again.
        _reportedOrientation = orientation;
    }

    EventDispatcher* dispatcher = _eventDispatcher;
    if (dispatcher == nullptr) {
        // Without an explicitly set dispatcher, the director's dispatcher is looked up on every
        // sample.
        dispatcher = Director::getInstance()->getEventDispatcher();
    }
    if (dispatcher == nullptr) {
        return;
    }
    // The event is a local, so it exists only for the duration of this dispatchEvent call.
    EventAcceleration event(*_acceleration);
    dispatcher->dispatchEvent(&event);
}

} // namespace calyx
