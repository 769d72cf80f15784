#include "engine/platform/gl/GLContextHost.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/platform/input/KeyTable.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <string_view>

namespace calyx::platform {

namespace {

constexpr int kMaxSide = 16384;

// Logs a pending GL error the way the engine's GL view does; work goes on.
void checkGLError(const char* where, int line)
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        logMessage("OpenGL error 0x%04X in %s %d", static_cast<unsigned>(error), where, line);
}

std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// "OpenGL ES 3.2 Mesa ..." → 3; 0 when the string is not an OpenGL ES one.
int esMajorVersion(const std::string& version)
{
    static constexpr char kPrefix[] = "OpenGL ES ";
    if (version.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return 0;
    int major = 0;
    for (size_t i = sizeof kPrefix - 1; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i)
        major = major * 10 + (version[i] - '0');
    return major;
}

} // namespace

GLContextHost::~GLContextHost()
{
    close();
}

void GLContextHost::fail(const std::string& reason)
{
    _lastError = reason;
    close();
}

namespace {

// Closing the last context unloads the GL driver, and a leak checker then
// reports the driver's own caches (still referenced from its unmapped data)
// as leaks of an unnamed module. The driver stays loaded until the process
// exits, which is when it would have gone anyway for a game.
void keepGLDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// The hosts whose surface is open, in the order opened (never destroyed: a
// host may close after the static objects of this file are gone), and the
// thread that opened them.
std::vector<GLContextHost*>& openHosts()
{
    static auto* hosts = new std::vector<GLContextHost*>();
    return *hosts;
}
pthread_t gHostThread {};
bool gClosesAtExit = false;
// A display was lost and its window system left started (GLContextHost::abandon).
bool gWindowSystemAbandoned = false;

// Surfaces still open at exit are closed then, on the thread that opened
// them: the GL driver's threads (Mesa's rasterisers) end before the
// libraries' own destructors run and before a leak checker stops every thread
// to look.
void closeOpenHostsAtExit()
{
    if (!pthread_equal(pthread_self(), gHostThread))
        return;
    while (!openHosts().empty())
        openHosts().back()->close();
}

} // namespace

bool GLContextHost::open(const SurfaceOptions& options)
{
    close();
    _lastError.clear();
    if (options.width < 1 || options.height < 1 || options.width > kMaxSide || options.height > kMaxSide) {
        _lastError = "surface size " + std::to_string(options.width) + "x" + std::to_string(options.height)
            + " is outside 1..16384";
        return false;
    }
    if (gWindowSystemAbandoned) {
        _lastError = "the window system cannot start again in this process: its display was lost";
        return false;
    }

    // The driver is chosen here, never through the environment of the engine:
    // an override so that an earlier windowed host cannot leave its choice behind.
    if (options.offscreen) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    } else {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        // One context API for both kinds of surface.
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fail(SDL_GetError());
        return false;
    }
    _videoStarted = true;

    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);

    _window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
        options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!_window) {
        fail(SDL_GetError());
        return false;
    }
    _context = SDL_GL_CreateContext(_window);
    if (!_context) {
        logMessage("OpenGL ES 2.O is required.");
        fail(SDL_GetError());
        return false;
    }
    if (SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_context)) != 0) {
        logMessage("OpenGL ES 2.O is required.");
        fail(SDL_GetError());
        return false;
    }
    keepGLDriverLoaded();
    _display = eglGetCurrentDisplay();
    _glVersion = glString(GL_VERSION);
    _glRenderer = glString(GL_RENDERER);
    if (esMajorVersion(_glVersion) < 2) {
        logMessage("OpenGL ES 2.O is required.");
        fail("the context is not OpenGL ES 2.0 or later (GL_VERSION \"" + _glVersion + "\")");
        return false;
    }

    _offscreen = options.offscreen;
    _vsync = !options.offscreen && options.vsync && SDL_GL_SetSwapInterval(1) == 0;
    if (!_vsync)
        SDL_GL_SetSwapInterval(0);
    SDL_DisplayMode mode;
    if (!options.offscreen && SDL_GetWindowDisplayMode(_window, &mode) == 0 && mode.refresh_rate > 0)
        _refreshRate = mode.refresh_rate;
    SDL_GL_GetDrawableSize(_window, &_drawableWidth, &_drawableHeight);
    glViewport(0, 0, _drawableWidth, _drawableHeight);
    checkGLError("GLContextHost::open", __LINE__);
    _lifecycle = LifecycleTracker();
    // Offscreen there is no display to watch; a loss of an earlier surface is
    // forgotten all the same.
    _displayWatch.start(_window);
    if (!gClosesAtExit)
        gClosesAtExit = std::atexit(closeOpenHostsAtExit) == 0;
    openHosts().push_back(this);
    gHostThread = pthread_self();
    return true;
}

void GLContextHost::close()
{
    std::erase(openHosts(), this);
    // Controllers do not go through the display.
    closeControllers();
    if (_displayWatch.loss() == SurfaceLoss::DisplayLost && _videoStarted) {
        abandon();
        return;
    }
    if (_context) {
        if (_frameFence || _finishedFence) {
            SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_context));
            dropFrameFences();
        }
        SDL_GL_MakeCurrent(_window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
        _context = nullptr;
    }
    if (_window) {
        SDL_DestroyWindow(_window);
        _window = nullptr;
    }
    // SDL puts its own error handler back as it quits, and it hands errors on
    // to Xlib's, which ends the process: those of destroying a window already
    // gone come to the watch first.
    _displayWatch.settle();
    if (_videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        _videoStarted = false;
    }
    _displayWatch.stop();
    forgetSurface();
}

void GLContextHost::closeControllers()
{
    for (void* controller : _accelerometers)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(controller));
    _accelerometers.clear();
    if (_controllersStarted) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        _controllersStarted = false;
    }
}

void GLContextHost::abandon()
{
    // Destroying the window or the context, or quitting the video subsystem,
    // would wait for the dead display's answers (Xlib waits for them in a
    // loop that never ends once the connection is broken). The context stays
    // current: nothing draws to it any more, and the process ends soon.
    _context = nullptr;
    _window = nullptr;
    _videoStarted = false;
    gWindowSystemAbandoned = true;
    _displayWatch.stop();
    forgetSurface();
}

void GLContextHost::forgetSurface()
{
    _display = nullptr;
    _frameFence = nullptr;
    _finishedFence = nullptr;
    _vsync = false;
    _offscreen = false;
    _refreshRate = 0;
    _drawableWidth = 0;
    _drawableHeight = 0;
}

bool GLContextHost::makeCurrent()
{
    if (!_context)
        return false;
    // The context was current before the loss and nothing unbinds it; making
    // it current again would ask the display.
    if (!_displayWatch.stillThere())
        return true;
    if (SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_context)) != 0) {
        logMessage("cannot make the GL context current: %s", SDL_GetError());
        return false;
    }
    return true;
}

void GLContextHost::clear(float red, float green, float blue, float alpha)
{
    if (!_context)
        return;
    glClearColor(red, green, blue, alpha);
    glClearDepthf(1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GLContextHost::present()
{
    if (_window && _displayWatch.stillThere()) {
        if (_beforePresent)
            _beforePresent();
        SDL_GL_SwapWindow(_window);
        ++_presentCount;
        if (_offscreen)
            limitFramesInFlight();
    }
}

void GLContextHost::limitFramesInFlight()
{
    if (!_display) {
        glFinish();
        return;
    }
    const EGLDisplay display = static_cast<EGLDisplay>(_display);
    if (_frameFence) {
        if (eglClientWaitSync(display, static_cast<EGLSync>(_frameFence), EGL_SYNC_FLUSH_COMMANDS_BIT, EGL_FOREVER)
            != EGL_CONDITION_SATISFIED)
            glFinish();
        // The fence waited for is kept until the next frame has finished.
        // Mesa's software rasteriser reads a fence as signalled as soon as its
        // last thread has counted, while that thread still holds the fence's
        // own lock, and frees the fence with its last reference: let go at
        // once, it can be freed under that thread, whose unlock then corrupts
        // the heap. Its threads start a frame only when all of them are done
        // with the one before, so once the next frame's fence reads as
        // signalled no thread is left in this one's.
        if (_finishedFence)
            eglDestroySync(display, static_cast<EGLSync>(_finishedFence));
        _finishedFence = _frameFence;
        _frameFence = nullptr;
    }
    EGLSync fence = eglCreateSync(display, EGL_SYNC_FENCE, nullptr);
    if (fence == EGL_NO_SYNC) {
        glFinish();
        return;
    }
    // Flushed now, so that the wait at the next present cannot stall on
    // commands nobody submitted.
    glFlush();
    _frameFence = fence;
}

void GLContextHost::dropFrameFences()
{
    if (!_frameFence && !_finishedFence)
        return;
    // Every frame finished first, so that no rasteriser thread is still
    // signalling a fence let go here (see limitFramesInFlight).
    glFinish();
    const EGLDisplay display = static_cast<EGLDisplay>(_display);
    for (void* fence : { _finishedFence, _frameFence }) {
        if (fence)
            eglDestroySync(display, static_cast<EGLSync>(fence));
    }
    _finishedFence = nullptr;
    _frameFence = nullptr;
}

bool GLContextHost::readPixels(std::vector<std::uint8_t>& out, int channels) const
{
    if (!_context || (channels != 3 && channels != 4)) {
        logMessage("cannot read pixels: %s", _context ? "3 or 4 channels expected" : "no GL surface is open");
        return false;
    }
    const size_t width = static_cast<size_t>(_drawableWidth);
    const size_t height = static_cast<size_t>(_drawableHeight);
    out.resize(width * height * 4);
    // Errors left by earlier drawing must not be taken for a failed read.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) { }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // RGBA with unsigned bytes is the one read format every ES 2.0 context supports.
    glReadPixels(0, 0, _drawableWidth, _drawableHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        logMessage("OpenGL error 0x%04X in %s %d", static_cast<unsigned>(error), "GLContextHost::readPixels", __LINE__);
        out.clear();
        return false;
    }
    if (channels == 3) {
        for (size_t pixel = 0; pixel < width * height; ++pixel)
            std::memmove(&out[pixel * 3], &out[pixel * 4], 3);
        out.resize(width * height * 3);
    }
    return true;
}

namespace {

bool pushQueued(SDL_Event& event, const char* what)
{
    if (SDL_PushEvent(&event) == 1)
        return true;
    logMessage("%s dropped: the window system refused an event (%s)", what, SDL_GetError());
    return false;
}

bool pushKey(Uint32 windowId, SDL_Keycode key, bool pressed, const char* what, Uint16 modifiers = KMOD_NONE)
{
    SDL_Event event {};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.keysym.mod = modifiers;
    return pushQueued(event, what);
}

// The event type that marks where queued typed input of one tag begins; its
// code is the tag (-1 where input of no tag follows). 0 when the window
// system has no event types left to give.
Uint32 tagEventType()
{
    static const Uint32 type = [] {
        const Uint32 registered = SDL_RegisterEvents(1);
        return registered == static_cast<Uint32>(-1) ? 0 : registered;
    }();
    return type;
}

} // namespace

bool GLContextHost::queueKey(std::int32_t windowKey, bool pressed)
{
    if (!_videoStarted) {
        logMessage("key dropped: the window system is not started");
        return false;
    }
    return pushKey(_window ? SDL_GetWindowID(_window) : 0, windowKey, pressed, "key");
}

bool GLContextHost::queueTextInput(const std::vector<TextInput>& input)
{
    if (!_videoStarted) {
        logMessage("typed input dropped: the window system is not started");
        return false;
    }
    const Uint32 windowId = _window ? SDL_GetWindowID(_window) : 0;
    constexpr const char* kWhat = "typed input";
    const auto tapKey
        = [&](SDL_Keycode key) { return pushKey(windowId, key, true, kWhat) && pushKey(windowId, key, false, kWhat); };
    // Pieces that fit the event with its terminator, never ending inside a
    // character.
    const auto pushText = [&](std::string_view text) {
        constexpr size_t kRoom = sizeof(SDL_TextInputEvent::text) - 1;
        for (size_t at = 0; at < text.size();) {
            size_t length = std::min(kRoom, text.size() - at);
            while (at + length < text.size() && length > 0
                && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
                --length;
            if (length == 0)
                length = std::min(kRoom, text.size() - at);
            SDL_Event event {};
            event.type = SDL_TEXTINPUT;
            event.text.windowID = windowId;
            std::memcpy(event.text.text, text.data() + at, length);
            event.text.text[length] = '\0';
            if (!pushQueued(event, kWhat))
                return false;
            at += length;
        }
        return true;
    };
    // A character typed with one key goes as a keyboard gives it: Shift
    // pressed when needed, the key pressed, its text, the key released,
    // Shift released.
    const auto typeWithKey = [&](const KeyTableEntry& key, bool shift, std::string_view character) {
        const Uint16 modifiers = shift ? KMOD_LSHIFT : KMOD_NONE;
        return (!shift || pushKey(windowId, SDLK_LSHIFT, true, kWhat, modifiers))
            && pushKey(windowId, key.windowKey, true, kWhat, modifiers) && pushText(character)
            && pushKey(windowId, key.windowKey, false, kWhat, modifiers)
            && (!shift || pushKey(windowId, SDLK_LSHIFT, false, kWhat));
    };
    // Characters no key types come between them as text alone, as an input
    // method hands over what it composed; so does text that is not
    // well-formed UTF-8, whole.
    const auto typeText = [&](std::string_view text) {
        const auto* bytes = reinterpret_cast<const UTF8*>(text.data());
        if (!isLegalUTF8String(bytes, bytes + text.size()))
            return pushText(text);
        size_t run = 0;
        for (size_t at = 0; at < text.size(); ++at) {
            bool shift = false;
            // In well-formed UTF-8 a byte below 0x80 is a character of its own.
            const KeyTableEntry* key = keyTyping(static_cast<unsigned char>(text[at]), shift);
            if (!key)
                continue;
            if (!pushText(text.substr(run, at - run)) || !typeWithKey(*key, shift, text.substr(at, 1)))
                return false;
            run = at + 1;
        }
        return pushText(text.substr(run));
    };
    const Uint32 tagType = tagEventType();
    int tag = -1;
    const auto markTag = [&](int next) {
        if (next == tag || tagType == 0)
            return true;
        tag = next;
        SDL_Event event {};
        event.type = tagType;
        event.user.windowID = windowId;
        event.user.code = next;
        return pushQueued(event, kWhat);
    };
    for (const TextInput& item : input) {
        if (!markTag(item.tag))
            return false;
        if (item.kind == TextInput::Kind::Newline || item.kind == TextInput::Kind::Backspace) {
            if (!tapKey(item.kind == TextInput::Kind::Newline ? SDLK_RETURN : SDLK_BACKSPACE))
                return false;
            continue;
        }
        if (!typeText(item.text))
            return false;
    }
    return markTag(-1);
}

AccelerometerSample controllerAcceleration(const float (&reading)[3])
{
    // The controller's face up is the screen's out, its far side the
    // screen's top; the reading changes direction from up to down.
    AccelerometerSample sample;
    sample.x = -static_cast<double>(reading[0]) / SDL_STANDARD_GRAVITY;
    sample.y = static_cast<double>(reading[2]) / SDL_STANDARD_GRAVITY;
    sample.z = -static_cast<double>(reading[1]) / SDL_STANDARD_GRAVITY;
    return sample;
}

bool GLContextHost::startControllers()
{
    if (!_videoStarted) {
        logMessage("game controllers not started: the window system is not started");
        return false;
    }
    if (_controllersStarted)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        logMessage("game controllers not started: %s", SDL_GetError());
        return false;
    }
    // Those attached now come as device-added events like later ones.
    _controllersStarted = true;
    return true;
}

void GLContextHost::addController(int deviceIndex)
{
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller)
        return;
    for (void* open : _accelerometers) {
        if (open == controller) {
            // Opening again counted one more reference.
            SDL_GameControllerClose(controller);
            return;
        }
    }
    const char* name = SDL_GameControllerName(controller);
    if (!SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL)
        || SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE) != 0) {
        SDL_GameControllerClose(controller);
        return;
    }
    _accelerometers.push_back(controller);
    logMessage("game controller \"%s\": its accelerometer is the device's", name ? name : "?");
}

void GLContextHost::removeController(int instanceId)
{
    for (auto it = _accelerometers.begin(); it != _accelerometers.end(); ++it) {
        auto* controller = static_cast<SDL_GameController*>(*it);
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instanceId) {
            logMessage("game controller \"%s\" removed",
                SDL_GameControllerName(controller) ? SDL_GameControllerName(controller) : "?");
            SDL_GameControllerClose(controller);
            _accelerometers.erase(it);
            return;
        }
    }
}

namespace {

// The engine's number of a window-system mouse button: left 0, middle 1,
// right 2, back 3, forward 4 (SDL counts from 1 in the same order).
int mouseButton(Uint8 button)
{
    return static_cast<int>(button) - 1;
}

// The lowest of the buttons held in a window-system button state, -1 for none.
int lowestHeldButton(Uint32 state)
{
    for (int button = SDL_BUTTON_LEFT; button <= SDL_BUTTON_X2; ++button) {
        if (state & SDL_BUTTON(button))
            return mouseButton(static_cast<Uint8>(button));
    }
    return -1;
}

} // namespace

void GLContextHost::pollEvents(std::vector<HostEvent>& out, std::vector<PointerInput>* pointers,
    std::vector<TextInput>* text, std::vector<AccelerometerSample>* motion, std::vector<KeyInput>* keys,
    std::vector<MouseInput>* mouse)
{
    // Pumping the window system's events reads from the display.
    if (!_videoStarted || loss() == SurfaceLoss::DisplayLost)
        return;
    // The mouse is pointer 0; fingers follow from 1 on.
    constexpr std::intptr_t kMousePointer = 0;
    const Uint32 tagType = tagEventType();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_SYSWMEVENT) {
            _displayWatch.notice(event);
            continue;
        }
        if (event.type == SDL_QUIT) {
            _lifecycle.handle(WindowSignal::CloseRequested, out);
            continue;
        }
        if (_controllersStarted && event.type == SDL_CONTROLLERDEVICEADDED) {
            addController(event.cdevice.which);
            continue;
        }
        if (_controllersStarted && event.type == SDL_CONTROLLERDEVICEREMOVED) {
            removeController(event.cdevice.which);
            continue;
        }
        if (event.type == SDL_CONTROLLERSENSORUPDATE) {
            if (motion && event.csensor.sensor == SDL_SENSOR_ACCEL)
                motion->push_back(controllerAcceleration(event.csensor.data));
            continue;
        }
        if (event.type == tagType && tagType != 0) {
            _typingTag = event.user.code;
            continue;
        }
        if (text && event.type == SDL_TEXTINPUT) {
            // The buffer is fixed-size; a full one carries no terminator.
            const size_t length = strnlen(event.text.text, sizeof event.text.text);
            if (length > 0)
                text->push_back({ TextInput::Kind::Text, std::string(event.text.text, length), _typingTag,
                    keys ? keys->size() : 0 });
            continue;
        }
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            const SDL_Keycode key = event.key.keysym.sym;
            const bool pressed = event.type == SDL_KEYDOWN;
            if (keys) {
                if (const KeyTableEntry* entry = keyForWindowKey(key))
                    keys->push_back({ entry->code, pressed, pressed && event.key.repeat != 0 });
            }
            // Return and Backspace produce no text event of their own; what
            // they do to the text follows their press.
            if (text && pressed) {
                const size_t afterPress = keys ? keys->size() : 0;
                if (key == SDLK_RETURN || key == SDLK_RETURN2 || key == SDLK_KP_ENTER)
                    text->push_back({ TextInput::Kind::Newline, std::string(), _typingTag, afterPress });
                else if (key == SDLK_BACKSPACE)
                    text->push_back({ TextInput::Kind::Backspace, std::string(), _typingTag, afterPress });
            }
            continue;
        }
        // Touches also arrive as mouse events; they are taken as fingers below.
        switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which == SDL_TOUCH_MOUSEID)
                continue;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            const auto x = static_cast<float>(event.button.x);
            const auto y = static_cast<float>(event.button.y);
            if (mouse) {
                mouse->push_back(
                    { down ? MouseInput::Kind::Down : MouseInput::Kind::Up, mouseButton(event.button.button), x, y });
            }
            if (pointers && event.button.button == SDL_BUTTON_LEFT && down != _mouseDown) {
                _mouseDown = down;
                _mouseX = x;
                _mouseY = y;
                pointers->push_back(
                    { down ? PointerInput::Phase::Began : PointerInput::Phase::Ended, kMousePointer, x, y });
            }
            continue;
        }
        case SDL_MOUSEMOTION: {
            if (event.motion.which == SDL_TOUCH_MOUSEID)
                continue;
            const auto x = static_cast<float>(event.motion.x);
            const auto y = static_cast<float>(event.motion.y);
            if (mouse)
                mouse->push_back({ MouseInput::Kind::Move, lowestHeldButton(event.motion.state), x, y });
            if (pointers && _mouseDown) {
                _mouseX = x;
                _mouseY = y;
                pointers->push_back({ PointerInput::Phase::Moved, kMousePointer, x, y });
            }
            continue;
        }
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID)
                continue;
            if (mouse) {
                // Whole steps where the window system gives no finer amount.
                float scrollX = event.wheel.preciseX != 0.0f ? event.wheel.preciseX : static_cast<float>(event.wheel.x);
                float scrollY = event.wheel.preciseY != 0.0f ? event.wheel.preciseY : static_cast<float>(event.wheel.y);
                if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                    scrollX = -scrollX;
                    scrollY = -scrollY;
                }
                mouse->push_back({ MouseInput::Kind::Scroll, -1, static_cast<float>(event.wheel.mouseX),
                    static_cast<float>(event.wheel.mouseY), scrollX, scrollY });
            }
            continue;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (!pointers)
                continue;
            int windowWidth = 0;
            int windowHeight = 0;
            if (_window)
                SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
            const PointerInput::Phase phase = event.type == SDL_FINGERDOWN ? PointerInput::Phase::Began
                : event.type == SDL_FINGERUP                               ? PointerInput::Phase::Ended
                                                                           : PointerInput::Phase::Moved;
            pointers->push_back({ phase, static_cast<std::intptr_t>(event.tfinger.fingerId) + 1,
                event.tfinger.x * static_cast<float>(windowWidth),
                event.tfinger.y * static_cast<float>(windowHeight) });
            continue;
        }
        default:
            break;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && _mouseDown
            && pointers) {
            // A press that never sees its release would hold a touch forever.
            _mouseDown = false;
            pointers->push_back({ PointerInput::Phase::Cancelled, kMousePointer, _mouseX, _mouseY });
        }
        if (event.type != SDL_WINDOWEVENT)
            continue;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
            _lifecycle.handle(WindowSignal::Shown, out);
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            _lifecycle.handle(WindowSignal::Hidden, out);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            _lifecycle.handle(WindowSignal::Minimized, out);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            _lifecycle.handle(WindowSignal::Restored, out);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            _lifecycle.handle(WindowSignal::FocusGained, out);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            _lifecycle.handle(WindowSignal::FocusLost, out);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            _lifecycle.handle(WindowSignal::CloseRequested, out);
            break;
        default:
            break;
        }
    }
    // Queued typing is taken whole above: a tag left open by a refused event
    // must not mark the keyboard's input of a later poll.
    _typingTag = -1;
}

} // namespace calyx::platform
