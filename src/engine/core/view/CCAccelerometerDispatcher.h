#pragma once

#include "engine/platform/device/MotionManager.h"

#include <memory>

namespace calyx {

class Acceleration;
class EventDispatcher;

// Turns accelerometer samples into acceleration events: each sample is
// rotated into the axes of the interface orientation (from the device
// profile) and dispatched as an EventAcceleration through the director's
// event dispatcher. Main thread only.
class CCAccelerometerDispatcher {
public:
    // The one dispatcher, created on first use.
    static CCAccelerometerDispatcher* sharedAccelerometerDispather();
    // Destroys the shared dispatcher (stopping its updates); the next
    // sharedAccelerometerDispather() makes a new one.
    static void destroyInstance();
    // Sends Device's accelerometer switch and interval to the shared
    // dispatcher, creating it on first use. The director does this when it is
    // made, so the switch works before anything asked for the dispatcher.
    static void connectDevice();

    ~CCAccelerometerDispatcher();

    // true: (re)starts the motion manager's updates, each sample going to
    // accelerometer(); false: stops them.
    void setAccelerometerEnabled(bool isEnabled);
    // Seconds between samples, handed to the motion manager.
    void setAccelerometerInterval(float interval);

    // One sample (null counts as zeros): copies it, maps the axes to the
    // interface orientation and dispatches the event. An unknown orientation
    // is logged as an internal error (once, until the orientation changes)
    // and the sample is dispatched unmapped.
    void accelerometer(const platform::AccelerometerSample* sample);

    // The accelerometer source; hosts and tests feed samples through it.
    platform::MotionManager* getMotionManager() { return _motionManager.get(); }

    // Where events go instead of the director's dispatcher (null: the
    // director's). Retained while set.
    void setEventDispatcher(EventDispatcher* dispatcher);

    // Rotates (x, y) from device axes into the axes of an interface
    // orientation (1 portrait, 2 upside down, 3 landscape right, 4 landscape
    // left). False, with x and y unchanged, for any other value.
    static bool mapToInterfaceOrientation(int orientation, double& x, double& y);
    // The reverse: (x, y) along the screen of an interface orientation back
    // into device axes, so that mapToInterfaceOrientation gives them again.
    // False, with x and y unchanged, for an unknown orientation.
    static bool mapFromInterfaceOrientation(int orientation, double& x, double& y);

private:
    CCAccelerometerDispatcher();
    CCAccelerometerDispatcher(const CCAccelerometerDispatcher&) = delete;
    CCAccelerometerDispatcher& operator=(const CCAccelerometerDispatcher&) = delete;

    Acceleration* _acceleration;
    std::unique_ptr<platform::MotionManager> _motionManager;
    EventDispatcher* _eventDispatcher = nullptr;
    // The last orientation seen, so an unknown one is reported once.
    int _reportedOrientation = 1;
};

} // namespace calyx
