#pragma once

#include <functional>

namespace calyx::platform {

// One reading of the accelerometer, in g, with the time it was taken (seconds).
struct AccelerometerSample {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

// The accelerometer source. Samples are pulled by update() from a provider
// (the player's: a game controller's accelerometer or scripted readings) or
// pushed in by tests; while updates are started each one reaches the handler
// on the calling thread, which is the main thread in this engine.
class MotionManager {
public:
    // Receives a sample; null stands for a reading that failed.
    using Handler = std::function<void(const AccelerometerSample* sample)>;
    // Fills a sample and answers true, or answers false when none is ready.
    using Provider = std::function<bool(AccelerometerSample& sample)>;

    // Seconds between samples pulled by update(). Values that are not finite
    // and above zero are ignored. The default is 1/60 s.
    void setAccelerometerUpdateInterval(double seconds);
    double getAccelerometerUpdateInterval() const { return _interval; }

    // Starts delivering samples to the handler, replacing an earlier handler
    // and restarting the interval clock.
    void startAccelerometerUpdates(Handler handler);
    // Stops delivering; samples pushed meanwhile are dropped.
    void stopAccelerometerUpdates();
    bool isAccelerometerActive() const { return _active; }

    // Hands one sample (or null) to the handler; false when updates are off.
    bool deliverSample(const AccelerometerSample* sample);

    // Where update() takes its samples from; an empty provider clears it.
    void setSampleProvider(Provider provider);
    // Advances the interval clock by dt seconds; when a whole interval has
    // passed (to within a microsecond), pulls one sample from the provider
    // and delivers it. At most one sample per call, so a long stall does not
    // flood the handler.
    void update(double dt);

private:
    Handler _handler;
    Provider _provider;
    double _interval = 1.0 / 60.0;
    double _elapsed = 0;
    bool _active = false;
};

} // namespace calyx::platform
