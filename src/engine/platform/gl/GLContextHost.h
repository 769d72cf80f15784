#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/device/LifecycleTracker.h"
#include "engine/platform/device/MotionManager.h"
#include "engine/platform/gl/DisplayWatch.h"

struct SDL_Window;

namespace calyx::platform {

// A pointer on the window: the mouse (its left button acts as one finger) or
// a finger on a touch screen. Positions in window points, origin top left.
struct PointerInput {
    enum class Phase { Began, Moved, Ended, Cancelled };
    Phase phase;
    std::intptr_t id; // the same from began to ended
    float x;
    float y;
};

// Keyboard input meant for text: typed characters (UTF-8, as the window
// system composed them), the Return key and the Backspace key. `tag` tells
// typing queued by the program (GLContextHost::queueTextInput) from the
// keyboard's: the tag it was queued with, -1 for the keyboard's.
// `keysBefore` places it among the keys: the length the key list had when
// it came (the keys polled before it, those of earlier polls into the same
// list included); a Return or Backspace comes after its own press.
struct TextInput {
    enum class Kind { Text, Newline, Backspace };
    Kind kind;
    std::string text; // Kind::Text only
    int tag = -1;
    size_t keysBefore = 0;
};

// A key of the keyboard pressed or released, by its engine key code (the
// key table, platform/input/KeyTable.h). A key held down repeats its press
// as the window system repeats it, with no release in between.
struct KeyInput {
    int code;
    bool pressed;
    bool repeat; // a press repeated while the key is held
};

// The mouse as mouse events take it: a button going down or up, a move or a
// turn of the wheel, with the cursor in window points (origin top left).
// Kinds are numbered as the engine's mouse event types. Buttons: 0 left,
// 1 middle, 2 right, 3 back, 4 forward; a move carries the lowest of the
// buttons held, -1 when none is, and a scroll -1. Scroll amounts are in
// wheel steps, y positive when the wheel turns away from the user, x
// positive to the right.
struct MouseInput {
    enum class Kind { Down = 1, Up = 2, Move = 3, Scroll = 4 };
    Kind kind;
    int button;
    float x;
    float y;
    float scrollX = 0.0f;
    float scrollY = 0.0f;
};

// A game controller's accelerometer reading (SDL's axes and units: m/s²,
// pointing away from the earth at rest; x to the controller's right, y up
// out of its face, z towards the player holding it) as the screen's: in g,
// pointing towards the earth at rest, x to the right of the screen, y up
// it, z out of it, the controller held flat like a device lying face up
// with its top away from the player. The timestamp is left at 0.
AccelerometerSample controllerAcceleration(const float (&reading)[3]);

// How the drawing surface is opened.
struct SurfaceOptions {
    int width = 960; // pixels
    int height = 640; // pixels
    bool offscreen = false; // no window on screen: SDL's offscreen video driver
    std::string title = "Calyx";
    bool vsync = true; // windowed only: swap at the display's refresh when it can
};

// The window (or offscreen surface) with its OpenGL ES 2.0 context: RGBA8
// colour, 24-bit depth, 8-bit stencil, double-buffered, no multisampling.
// Owns SDL's video subsystem while open; one host is open at a time in a
// process, and one still open at exit is closed then (when the thread that
// opened it ends the process). Main thread only.
class GLContextHost {
public:
    GLContextHost() = default;
    ~GLContextHost();
    GLContextHost(const GLContextHost&) = delete;
    GLContextHost& operator=(const GLContextHost&) = delete;

    // Opens the surface and makes its context current. On failure answers
    // false, keeps the reason in lastError() (SDL's own text where SDL
    // failed) and leaves nothing open. Sizes outside 1..16384 fail, and so
    // does every open once a display was lost in the process (see close).
    bool open(const SurfaceOptions& options);
    // Closes the surface and lets the window system go. After the display
    // was lost (loss()), nothing that would reach it is called: the window,
    // its context and the window system are left as they are until the
    // process ends. After the window alone was lost, the rest closes as usual.
    void close();
    bool isOpen() const { return _window != nullptr; }
    const std::string& lastError() const { return _lastError; }

    // What the window system took from the open window: the window itself
    // (destroyed by another program) or the connection to its display.
    // Noticed by pollEvents, and by any call that reaches the display, within
    // a poll or two of the loss; NotLost offscreen. Once lost, the surface
    // stays lost until closed: present() shows nothing and makeCurrent()
    // leaves the context current as it was, so that what is drawn and torn
    // down after the loss never waits on a display that will not answer.
    SurfaceLoss loss() const { return _displayWatch.loss(); }
    // The loss in words for the user (DisplayWatch::describeLoss); empty when
    // nothing was lost.
    std::string describeLoss() const { return _displayWatch.describeLoss(); }

    // The GL version and renderer strings of the open context.
    const std::string& glVersion() const { return _glVersion; }
    const std::string& glRenderer() const { return _glRenderer; }

    // True when present() waits for the display's refresh; the caller paces
    // frames itself otherwise.
    bool hasVsync() const { return _vsync; }
    // The refresh rate of the window's display in Hz; 0 when unknown or offscreen.
    int refreshRate() const { return _refreshRate; }
    int drawableWidth() const { return _drawableWidth; }
    int drawableHeight() const { return _drawableHeight; }

    bool makeCurrent();
    // Clears colour (to the given colour), depth and stencil of the whole surface.
    void clear(float red, float green, float blue, float alpha);
    // Shows the frame drawn since the last present. The back buffer's content
    // is undefined afterwards: read pixels before presenting. Offscreen, where
    // nothing waits for a display, it returns once the frame before this one
    // has finished drawing: at most one frame is in flight, so the driver
    // does not queue frames without limit and frame times stay honest.
    void present();
    // Runs `step` at the start of every present, while the frame is still in
    // the back buffer (a screenshot reads it there). Empty: nothing runs.
    void setBeforePresent(std::function<void()> step) { _beforePresent = std::move(step); }

    // Reads the frame being drawn (before present) into `out`: `channels`
    // bytes a pixel (4 for R,G,B,A, 3 for R,G,B), rows bottom to top as GL
    // stores them. False (and logged) when closed or on a GL error.
    bool readPixels(std::vector<std::uint8_t>& out, int channels) const;

    // Takes every pending window-system event and appends the life-cycle
    // events they cause to `out`. Pointer input goes to `pointers`, text
    // input to `text`, the readings of game controllers' accelerometers
    // (controllerAcceleration, in the order they came) to `motion`, keys of
    // the key table to `keys` and the mouse to `mouse` when given; each is
    // dropped otherwise. One key or mouse event may feed two of them: the
    // left button is a pointer and a mouse button, Return and Backspace are
    // text input and keys. Touch screens feed pointers only. Takes nothing
    // once the display is lost.
    void pollEvents(std::vector<HostEvent>& out, std::vector<PointerInput>* pointers = nullptr,
        std::vector<TextInput>* text = nullptr, std::vector<AccelerometerSample>* motion = nullptr,
        std::vector<KeyInput>* keys = nullptr, std::vector<MouseInput>* mouse = nullptr);

    // Starts the window system's game-controller support while the surface
    // is open: controllers with an accelerometer, those attached now and
    // those plugged in later, are opened with their accelerometer on, and
    // pollEvents reports their readings. Others are left alone. False
    // (logged) when the surface is not open or the support cannot start.
    bool startControllers();
    // Controllers open with their accelerometer on.
    int accelerometerCount() const { return static_cast<int>(_accelerometers.size()); }

    // Queues typed input as window-system events, in order, for pollEvents to
    // take like keys pressed on the keyboard. A character that one key of a
    // US keyboard types (keyTyping) goes as that keyboard sends it: Left
    // Shift pressed where needed, the key pressed, the character as a text
    // event, the key released, Shift released. Other characters go as text
    // events alone, as an input method hands over what it composed: each run
    // of them cut between characters to fit the window system's event, each
    // piece one edit; so does text that is not well-formed UTF-8, whole. The
    // Return and Backspace keys go as a press and a release. pollEvents gives
    // each item's text input back with the item's tag. The window system's
    // queue holds 65535 events, a keyed character takes 3 to 5: queue at
    // most a few thousand characters between two polls. False (logged) when
    // the window system is not started or refuses an event; the events
    // queued before it stay.
    bool queueTextInput(const std::vector<TextInput>& input);
    // Queues a press or release of the window-system key `windowKey` (an
    // SDL_Keycode, KeyTableEntry::windowKey) like one on the keyboard. False
    // (logged) as for queueTextInput.
    bool queueKey(std::int32_t windowKey, bool pressed);

    // Frames presented since the surface was opened.
    long presentCount() const { return _presentCount; }

private:
    void fail(const std::string& reason);
    // Waits for the previous offscreen frame and marks the one just
    // presented (an EGL fence; a full finish where fences are missing).
    void limitFramesInFlight();
    // Lets go of both frame fences once every frame drawn has finished; the
    // context must be current.
    void dropFrameFences();
    void addController(int deviceIndex);
    void removeController(int instanceId);
    void closeControllers();
    // close() after the display was lost, once the controllers are closed.
    void abandon();
    // Clears what describes the open surface.
    void forgetSurface();

    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    bool _videoStarted = false;
    bool _controllersStarted = false;
    std::vector<void*> _accelerometers; // SDL_GameController*, each with its accelerometer on
    bool _vsync = false;
    bool _offscreen = false;
    void* _display = nullptr; // EGLDisplay of the context; null when it is not an EGL one
    void* _frameFence = nullptr; // EGLSync of the last offscreen frame, not yet waited for
    void* _finishedFence = nullptr; // EGLSync of the frame before it, finished (see limitFramesInFlight)
    int _refreshRate = 0;
    long _presentCount = 0;
    std::function<void()> _beforePresent;
    int _typingTag = -1; // the tag of the queued typing being polled
    bool _mouseDown = false; // the left button, as a pointer
    float _mouseX = 0.0f;
    float _mouseY = 0.0f;
    int _drawableWidth = 0;
    int _drawableHeight = 0;
    std::string _lastError;
    std::string _glVersion;
    std::string _glRenderer;
    LifecycleTracker _lifecycle;
    DisplayWatch _displayWatch;
};

} // namespace calyx::platform
