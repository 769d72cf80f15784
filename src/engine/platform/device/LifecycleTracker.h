#pragma once

#include <vector>

namespace calyx::platform {

// What the host loop hands on to the application: the life-cycle messages a
// phone would send, plus the request to end.
enum class HostEvent {
    Quit, // the window was closed or the process was asked to end
    WillResignActive, // input focus lost: the game should pause
    DidBecomeActive, // input focus back
    DidEnterBackground, // the window was hidden or minimised
    WillEnterForeground, // the window is visible again
};

// What the window system reports about the game's window.
enum class WindowSignal { Shown, Hidden, Minimized, Restored, FocusGained, FocusLost, CloseRequested };

// Turns window signals into life-cycle events the way a phone orders them:
// only changes of state are reported (a window shown at start says nothing),
// the game resigns active before it enters the background, and it becomes
// active again only once it is in the foreground. Starts active and in the
// foreground.
class LifecycleTracker {
public:
    // Appends the events `signal` causes to `out` (possibly none).
    void handle(WindowSignal signal, std::vector<HostEvent>& out);

    bool isActive() const { return _active; }
    bool isInBackground() const { return _background; }

private:
    bool _active = true;
    bool _background = false;
    bool _focused = true;
    bool _quitSent = false;
};

} // namespace calyx::platform
