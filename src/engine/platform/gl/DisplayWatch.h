#pragma once

#include <string>

struct SDL_Window;
union SDL_Event;

namespace calyx::platform {

// What the window system took away from an open window.
enum class SurfaceLoss {
    NotLost,
    WindowDestroyed, // another program destroyed the window; the display is still there
    DisplayLost, // the connection to the display broke: the server stopped, or cut the connection
};

// Keeps a window's X11 display from ending the process when the window or the
// display goes away. Xlib's own handlers end the process from inside Xlib on
// any X error and on a broken connection: exit() runs the static destructors
// while the engine's other threads still run, and the exit handlers then wait
// forever on a display that will never answer. Watching, an X error is
// logged and work goes on, an error about the watched window being gone marks
// it destroyed, and a broken connection is recorded and Xlib returns to its
// caller, every later request on that display then doing nothing.
//
// The handlers are the process's: one watch is started at a time. Main
// thread only, except that the handlers record from whichever thread Xlib
// runs them on.
class DisplayWatch {
public:
    DisplayWatch() = default;
    ~DisplayWatch() { stop(); }
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Forgets any earlier loss and starts watching `window`'s display when it
    // is an X11 one, nothing more otherwise (the offscreen driver has no
    // display to lose). Replaces the
    // error handler that SDL put in place at its start, and Xlib's handlers
    // for a broken connection, and has the window system hand on the
    // window's raw events (notice takes them). SIGPIPE is ignored meanwhile,
    // unless someone handles or ignores it already: writing to a connection
    // the server closed raises it, and a write that fails tells the loss
    // instead. Call after the window and its GL context are made: SDL puts
    // handlers of its own in place for the time of some of its calls.
    void start(SDL_Window* window);
    // Puts back the handlers and SIGPIPE's disposition found at start, those
    // not replaced by others since. Call once the window system no longer
    // uses the display (after SDL's video subsystem has quit): an error still
    // coming from it would reach the handler put back. After the display was
    // lost nothing is put back: the watch's handlers stay for the rest of the
    // process.
    void stop();
    bool isWatching() const { return _watching; }
    // Waits until the display has answered every request sent so far, so
    // that the errors they cause (destroying a window that is already gone)
    // reach this watch's handler rather than one put back later. Nothing when
    // no display is watched or it is lost.
    void settle();

    // Whether the display may still be asked anything: false once the window
    // or the display is lost. Looks at the connection itself, so that a
    // connection that broke under the GL driver (which shares it, and fails
    // its own requests without telling Xlib) counts as lost at once: the
    // driver's present runs for a very long time on a connection already
    // broken, so ask before each present.
    bool stillThere();

    // Takes one event of the window system: the window's own notice that it
    // was destroyed marks the loss. Other events are left alone.
    void notice(const SDL_Event& event);

    // What was lost since start; NotLost when nothing was, or nothing is
    // watched. A loss stays until the next start.
    SurfaceLoss loss() const;
    // The loss in words for the user: "another program destroyed the window",
    // "the connection to the display :0 broke (the X server stopped or cut
    // it)"; empty when nothing was lost.
    std::string describeLoss() const;

private:
    bool _watching = false;
    std::string _displayName;
};

} // namespace calyx::platform
