#pragma once

#include <functional>

namespace calyx {

class Director;

// The display link: once per screen refresh the host's main loop asks it to
// fire, and while a link is installed every `interval`-th refresh calls the
// director's main loop (after making the drawing context current). Every
// refresh, whether it calls the director or not, first runs a slice of the
// work the director's debug console queued (Console::runQueuedWork): a
// paused director, called every 15th refresh and running no scheduler
// update, or a stopped one, which draws nothing, still takes the console's
// commands. Main thread only.
class CCDirectorCaller {
public:
    static CCDirectorCaller* sharedDirectorCaller();
    // Stops the link and forgets the instance.
    static void destroy();

    // Installs a link at the current interval (replacing any).
    void startMainLoop();
    // Removes the link: refreshes no longer call the director.
    void stopMainLoop();
    // interval = (int)(seconds x 60), at least 1; then installs a link. Seconds
    // that are not a finite number are refused with a log line (the link
    // stays as it was).
    void setAnimationInterval(double seconds);
    // One call of the director's main loop, as the link does, after the
    // console's work.
    void doCaller();

    // One screen refresh: counts towards the interval and calls doCaller()
    // when due, else runs the console's work alone. Answers whether the
    // director was called.
    bool onRefresh();

    bool isRunning() const { return _linked; }
    // Refreshes per director call; 0 before the first setAnimationInterval.
    int interval() const { return _interval; }
    // Director calls made since the instance was created.
    long calls() const { return _calls; }

    // Runs before every doCaller(); the host makes its context current here
    // when no platform view does. Null removes it.
    void setBeforeFrame(std::function<void()> hook) { _beforeFrame = std::move(hook); }

private:
    CCDirectorCaller() = default;
    static void makeContextCurrent(Director* director);
    // A slice of the director's console's queued work, with the drawing
    // context current.
    static void runConsoleWork(Director* director);

    bool _linked = false;
    int _interval = 0;
    int _refreshesSinceCall = 0;
    long _calls = 0;
    std::function<void()> _beforeFrame;
};

} // namespace calyx
