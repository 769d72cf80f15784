#include "engine/platform/gl/DisplayWatch.h"

#include "engine/base/Log.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <atomic>
#include <csignal>
#include <xcb/xcb.h>

namespace calyx::platform {

namespace {

// The X errors logged in one watch; later ones pass in silence, so that a
// request failing every frame cannot flood the log.
constexpr int kMaxErrorsLogged = 10;

std::atomic<int> gLoss { static_cast<int>(SurfaceLoss::NotLost) };
std::atomic<Window> gWindow { 0 };
Display* gDisplay = nullptr; // main thread only
std::atomic<int> gErrorsLogged { 0 };
XErrorHandler gPreviousErrorHandler = nullptr;
XIOErrorHandler gPreviousIOErrorHandler = nullptr;
bool gIgnoresBrokenPipes = false;
struct sigaction gPreviousBrokenPipe { };

// A broken connection outweighs a destroyed window: the window went with it.
void markLost(SurfaceLoss loss)
{
    int current = gLoss.load();
    while (static_cast<int>(loss) > current && !gLoss.compare_exchange_weak(current, static_cast<int>(loss))) { }
}

bool isAboutAMissingWindow(const XErrorEvent& error)
{
    return error.error_code == BadWindow || error.error_code == BadDrawable;
}

// Runs inside Xlib, the display locked: it may not make requests.
int onXError(Display* display, XErrorEvent* error)
{
    const Window window = gWindow.load();
    if (window != 0 && error->resourceid == window && isAboutAMissingWindow(*error)) {
        markLost(SurfaceLoss::WindowDestroyed);
        return 0;
    }
    // Requests already sent to the window gone keep failing for a while:
    // they tell nothing new.
    if (gLoss.load() != static_cast<int>(SurfaceLoss::NotLost) && isAboutAMissingWindow(*error))
        return 0;
    const int logged = gErrorsLogged.fetch_add(1);
    if (logged < kMaxErrorsLogged) {
        char text[256] = "";
        XGetErrorText(display, error->error_code, text, sizeof text);
        logMessage("X error: %s (request %u.%u, resource 0x%lx); the run goes on%s", text,
            static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code), error->resourceid,
            logged + 1 == kMaxErrorsLogged ? " (later X errors are not logged)" : "");
    }
    return 0;
}

int onBrokenConnection(Display*)
{
    markLost(SurfaceLoss::DisplayLost);
    return 0;
}

// In place of Xlib's exit(): the display is marked broken and Xlib returns to
// its caller; the frame loop sees the loss and ends the run its own way.
void stayAfterBrokenConnection(Display*, void*) { }

} // namespace

void DisplayWatch::start(SDL_Window* window)
{
    stop();
    gLoss.store(static_cast<int>(SurfaceLoss::NotLost));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    gErrorsLogged.store(0);
    gWindow.store(info.info.x11.window);
    gDisplay = display;
    // SDL's handler hands errors on to Xlib's, which ends the process: errors
    // are taken here instead, not chained.
    gPreviousErrorHandler = XSetErrorHandler(onXError);
    gPreviousIOErrorHandler = XSetIOErrorHandler(onBrokenConnection);
    XSetIOErrorExitHandler(display, stayAfterBrokenConnection, nullptr);
    // Xlib and XCB write to the display's socket without asking the system
    // not to raise SIGPIPE: a connection the server closed would end the
    // process by that signal rather than fail the write. A disposition
    // someone chose is left alone.
    struct sigaction current { };
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
        && current.sa_handler == SIG_DFL) {
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        gIgnoresBrokenPipes = sigaction(SIGPIPE, &ignore, &gPreviousBrokenPipe) == 0;
    }
    // DestroyNotify of the window comes only as a raw event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const char* name = DisplayString(display);
    _displayName = name ? name : "";
    _watching = true;
}

void DisplayWatch::stop()
{
    if (!_watching)
        return;
    _watching = false;
    // Once SDL's events have quit, their next start turns raw events off.
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
        SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    gWindow.store(0);
    gDisplay = nullptr;
    if (loss() == SurfaceLoss::DisplayLost)
        return;
    if (gIgnoresBrokenPipes) {
        sigaction(SIGPIPE, &gPreviousBrokenPipe, nullptr);
        gIgnoresBrokenPipes = false;
    }
    // Only what is still this watch's goes back: SDL puts back handlers of
    // its own when its video subsystem quits.
    if (const XErrorHandler current = XSetErrorHandler(gPreviousErrorHandler); current != onXError)
        XSetErrorHandler(current);
    if (const XIOErrorHandler current = XSetIOErrorHandler(gPreviousIOErrorHandler); current != onBrokenConnection)
        XSetIOErrorHandler(current);
}

void DisplayWatch::settle()
{
    if (_watching && gDisplay && loss() != SurfaceLoss::DisplayLost)
        XSync(gDisplay, False);
}

bool DisplayWatch::stillThere()
{
    if (_watching && gDisplay && loss() == SurfaceLoss::NotLost
        && xcb_connection_has_error(XGetXCBConnection(gDisplay)) != 0)
        markLost(SurfaceLoss::DisplayLost);
    return loss() == SurfaceLoss::NotLost;
}

void DisplayWatch::notice(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent& raw = event.syswm.msg->msg.x11.event;
    const Window window = gWindow.load();
    if (raw.type == DestroyNotify && window != 0 && raw.xdestroywindow.window == window)
        markLost(SurfaceLoss::WindowDestroyed);
}

SurfaceLoss DisplayWatch::loss() const
{
    return static_cast<SurfaceLoss>(gLoss.load());
}

std::string DisplayWatch::describeLoss() const
{
    switch (loss()) {
    case SurfaceLoss::NotLost:
        break;
    case SurfaceLoss::WindowDestroyed:
        return "another program destroyed the window";
    case SurfaceLoss::DisplayLost:
        return "the connection to the display " + _displayName + " broke (the X server stopped or cut it)";
    }
    return std::string();
}

} // namespace calyx::platform
