#include "app/Player.h"

#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "app/InputTimetable.h"
#include "app/LaunchConfig.h"
#include "app/StopSignals.h"
#include "app/SwapPacing.h"
#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/audio/openal/CDAudioManager.h"
#include "engine/core/Console.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/IMEDispatcher.h"
#include "engine/core/view/CCAccelerometerDispatcher.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLView.h"
#include "engine/network/HttpClient.h"
#include "engine/network/SocketFailureLog.h"
#include "engine/network/WebSocket.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/input/KeyTable.h"
#include "engine/scene/Transition.h"

#include "engine/base/DocumentDepth.h"
#include "engine/base/FrameProfile.h"
#include "engine/base/Log.h"
#include "engine/platform/clock/FrameTimer.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/device/SystemLanguages.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/platform/gl/PngWriter.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace calyx::app {

namespace fs = std::filesystem;

namespace {

// "config.json" is a few hundred bytes; anything this large is not one.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;
// The longest name most file systems take for one folder.
constexpr size_t kMaxNameBytes = 255;
// After a stop, what the wait for closing sockets leaves of the grace: the
// cut workers' end and the process's own exit (the libraries' exit handlers,
// a leak checker) on a busy machine.
constexpr std::chrono::milliseconds kRoomForTheExit { 250 };

void complain(const std::string& message)
{
    std::fprintf(stderr, "calyx-player: %s\n", message.c_str());
}

// The text of "init_cfg"."name", or empty when the file, the JSON or the
// member is missing or of another kind.
std::string configuredName(const fs::path& gameDir)
{
    const fs::path config = gameDir / "config.json";
    std::error_code ec;
    if (!fs::is_regular_file(config, ec))
        return std::string();
    const std::uintmax_t size = fs::file_size(config, ec);
    if (ec || size > kMaxConfigBytes) {
        logMessage("%s is unreadable or too large; the game is named after its folder", config.c_str());
        return std::string();
    }
    std::ifstream in(config, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document root;
    std::string reason = "not an object";
    if (!parseJsonDocument(root, text.c_str(), text.size(), &reason) || !root.IsObject()) {
        logMessage("%s is not a JSON object (%s); the game is named after its folder", config.c_str(), reason.c_str());
        return std::string();
    }
    const auto initCfg = root.FindMember("init_cfg");
    if (initCfg == root.MemberEnd() || !initCfg->value.IsObject())
        return std::string();
    const auto name = initCfg->value.FindMember("name");
    if (name == initCfg->value.MemberEnd() || !name->value.IsString())
        return std::string();
    return std::string(name->value.GetString(), name->value.GetStringLength());
}

// One safe folder name, or empty when nothing usable is left.
std::string asFolderName(const std::string& name)
{
    std::string safe;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        safe.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
    }
    if (safe.size() > kMaxNameBytes) {
        safe.resize(kMaxNameBytes);
        // Do not leave half a UTF-8 sequence at the end.
        while (!safe.empty() && (static_cast<unsigned char>(safe.back()) & 0xC0) == 0x80)
            safe.pop_back();
        if (!safe.empty() && (static_cast<unsigned char>(safe.back()) & 0x80))
            safe.pop_back();
    }
    if (safe.find_first_not_of(' ') == std::string::npos || safe == "." || safe == "..")
        return std::string();
    return safe;
}

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty
// when no home folder can be found.
fs::path userDataFolder()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return fs::path(xdg);
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
        home = env;
    } else {
        long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384);
        passwd entry;
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
            && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    if (home.empty())
        return fs::path();
    return fs::path(home) / ".local" / "share";
}

// Whether files can be made in the folder: a probe file is made and removed.
// Permissions alone do not tell (root ignores them; a read-only mount does not).
bool canWriteIn(const fs::path& folder, std::string& why)
{
    std::string probe = (folder / ".calyx-write-probe-XXXXXX").string();
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

const char* eventName(platform::HostEvent event)
{
    switch (event) {
    case platform::HostEvent::Quit:
        return "quit";
    case platform::HostEvent::WillResignActive:
        return "will resign active";
    case platform::HostEvent::DidBecomeActive:
        return "did become active";
    case platform::HostEvent::DidEnterBackground:
        return "did enter background";
    case platform::HostEvent::WillEnterForeground:
        return "will enter foreground";
    }
    return "?";
}

// The last frame drawn, read before it was presented.
struct Capture {
    std::vector<std::uint8_t> pixels; // R,G,B rows bottom to top
    int width = 0;
    int height = 0;
    bool captured = false;
};

void deliverPointer(const platform::PointerInput& input)
{
    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    CCEAGLView* view = glview ? glview->getEAGLView() : nullptr;
    if (!view)
        return;
    const std::vector<PlatformTouch> touches { { input.id, input.x, input.y } };
    switch (input.phase) {
    case platform::PointerInput::Phase::Began:
        view->touchesBegan(touches);
        break;
    case platform::PointerInput::Phase::Moved:
        view->touchesMoved(touches);
        break;
    case platform::PointerInput::Phase::Ended:
        view->touchesEnded(touches);
        break;
    case platform::PointerInput::Phase::Cancelled:
        view->touchesCancelled(touches);
        break;
    }
}

void deliverKey(const platform::KeyInput& key)
{
    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    if (CCEAGLView* view = glview ? glview->getEAGLView() : nullptr)
        view->keyInput(key);
}

void deliverMouse(const platform::MouseInput& mouse)
{
    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    if (CCEAGLView* view = glview ? glview->getEAGLView() : nullptr)
        view->mouseInput(mouse);
}

// The first touch id of the player's own touches, above any the window uses.
constexpr std::intptr_t kFirstTapId = 1 << 20;
// The engine's numbers of the mouse's left button and of no button.
constexpr int kLeftButton = 0;
constexpr int kNoButton = -1;

// Every --tap and --drag, every --click and --wheel, every --key and every
// --tilt, filed by the frames they act in, and the surface their points lie
// in, in window points.
struct ScriptedInput {
    InputTimetable taps;
    InputTimetable mouse;
    InputTimetable keys;
    InputTimetable tilts;
    int width = 0;
    int height = 0;
};

ScriptedInput fileScriptedInput(const PlayerOptions& options, int width, int height)
{
    ScriptedInput filed;
    filed.width = width;
    filed.height = height;
    for (const ScriptedTap& tap : options.taps)
        filed.taps.add(tap.frame, tap.moves + 1);
    for (const ScriptedMouse& input : options.mouse)
        filed.mouse.add(input.frame, input.kind == ScriptedMouse::Kind::Click ? 1 : 0);
    for (const ScriptedKeyPress& key : options.keys)
        filed.keys.add(key.frame, 1);
    for (const ScriptedTilt& tilt : options.tilts)
        filed.tilts.add(tilt.frame, 0);
    return filed;
}

// The touches of --tap and --drag that begin, move or end at refresh
// `frame`, after the window's own, and the same as the mouse with its left
// button. Each has its own touch id, above any the window uses.
void addScriptedTaps(const std::vector<ScriptedTap>& taps, ScriptedInput& scripted, long frame,
    std::vector<platform::PointerInput>& pointers, std::vector<platform::MouseInput>& mouse)
{
    using Kind = platform::MouseInput::Kind;
    for (const size_t i : scripted.taps.actingIn(frame)) {
        const ScriptedTap& tap = taps[i];
        const std::intptr_t id = kFirstTapId + static_cast<std::intptr_t>(i);
        const long step = frame - tap.frame;
        const auto at = [&](double x, double y, platform::PointerInput::Phase phase, Kind kind) {
            const float gameX = pointForGame(x, scripted.width);
            const float gameY = pointForGame(y, scripted.height);
            pointers.push_back({ phase, id, gameX, gameY });
            mouse.push_back({ kind, kLeftButton, gameX, gameY });
        };
        if (step == 0) {
            at(tap.x, tap.y, platform::PointerInput::Phase::Began, Kind::Down);
        } else if (step > 0 && step <= tap.moves) {
            const double t = static_cast<double>(step) / tap.moves;
            at(tap.x + (tap.toX - tap.x) * t, tap.y + (tap.toY - tap.y) * t, platform::PointerInput::Phase::Moved,
                Kind::Move);
        } else if (step == tap.moves + 1) {
            at(tap.toX, tap.toY, platform::PointerInput::Phase::Ended, Kind::Up);
        }
    }
}

// The mouse of --click and --wheel at refresh `frame`, after --tap's and
// --drag's; a left click touches as well, with its own touch id after
// theirs, as the window's left button does.
void addScriptedMouse(const PlayerOptions& options, ScriptedInput& scripted, long frame,
    std::vector<platform::PointerInput>& pointers, std::vector<platform::MouseInput>& mouse)
{
    using Kind = platform::MouseInput::Kind;
    using Phase = platform::PointerInput::Phase;
    const std::intptr_t firstId = kFirstTapId + static_cast<std::intptr_t>(options.taps.size());
    for (const size_t i : scripted.mouse.actingIn(frame)) {
        const ScriptedMouse& input = options.mouse[i];
        const std::intptr_t id = firstId + static_cast<std::intptr_t>(i);
        const float x = pointForGame(input.x, scripted.width);
        const float y = pointForGame(input.y, scripted.height);
        if (input.kind == ScriptedMouse::Kind::Wheel) {
            if (input.frame == frame)
                mouse.push_back(
                    { Kind::Scroll, kNoButton, x, y, stepsForGame(input.scrollX), stepsForGame(input.scrollY) });
            continue;
        }
        const bool down = input.frame == frame;
        if (!down && input.frame + 1 != frame)
            continue;
        if (input.button == kLeftButton)
            pointers.push_back({ down ? Phase::Began : Phase::Ended, id, x, y });
        mouse.push_back({ down ? Kind::Down : Kind::Up, input.button, x, y });
    }
}

// Queues the releases of the --key presses of the refresh before `frame`,
// then the presses of `frame`, in the order given.
void queueScriptedKeys(
    platform::GLContextHost& host, const std::vector<ScriptedKeyPress>& keys, ScriptedInput& scripted, long frame)
{
    const std::vector<size_t>& acting = scripted.keys.actingIn(frame);
    for (const size_t i : acting) {
        if (keys[i].frame + 1 == frame)
            host.queueKey(keys[i].windowKey, false);
    }
    for (const size_t i : acting) {
        if (keys[i].frame == frame)
            host.queueKey(keys[i].windowKey, true);
    }
}

// The readings of --tilt that begin at refresh `frame`, in the order given.
void addScriptedTilts(const std::vector<ScriptedTilt>& tilts, ScriptedInput& scripted, long frame,
    std::vector<platform::AccelerometerSample>& motion)
{
    for (const size_t i : scripted.tilts.actingIn(frame))
        motion.push_back({ tilts[i].x, tilts[i].y, tilts[i].z, 0.0 });
}

// The accelerometer of the running game: the latest reading along the
// screen (a game controller's or --tilt's), which the motion manager takes
// at the interval the game asked for, turned into device axes for the
// accelerometer dispatcher to turn back by the interface orientation.
class Accelerometer {
public:
    // `scripted`: readings come from --tilt, so the machine has an accelerometer.
    Accelerometer(platform::GLContextHost& host, bool scripted)
        : _host(host)
        , _scripted(scripted)
        , _motion(CCAccelerometerDispatcher::sharedAccelerometerDispather()->getMotionManager())
    {
        _motion->setSampleProvider([this](platform::AccelerometerSample& sample) {
            if (!_hasReading)
                return false;
            sample = _reading;
            sample.timestamp = _time;
            CCAccelerometerDispatcher::mapFromInterfaceOrientation(
                platform::deviceProfile().statusBarOrientation, sample.x, sample.y);
            return true;
        });
    }
    ~Accelerometer() { _motion->setSampleProvider({}); }
    Accelerometer(const Accelerometer&) = delete;
    Accelerometer& operator=(const Accelerometer&) = delete;

    // One refresh: the readings that came since the last, then `dt` seconds
    // on, the clock then reading `time` seconds since the run began.
    void refresh(const std::vector<platform::AccelerometerSample>& readings, double dt, double time)
    {
        if (!readings.empty()) {
            _reading = readings.back();
            _hasReading = true;
        }
        if (_motion->isAccelerometerActive() && !_scripted && _host.accelerometerCount() == 0 && !_toldNone) {
            _toldNone = true;
            logMessage("the accelerometer is on, but this machine has none: no acceleration comes until a game "
                       "controller with one is plugged in (--tilt gives scripted readings)");
        }
        _time = time;
        _motion->update(dt);
    }

private:
    platform::GLContextHost& _host;
    const bool _scripted;
    platform::MotionManager* _motion;
    platform::AccelerometerSample _reading;
    bool _hasReading = false;
    bool _toldNone = false;
    double _time = 0;
};

// One piece of what --type and --type-at type (a run of text, Return or
// Backspace), and whether it reached a text field.
struct TypedPiece {
    const ScriptedKey* key;
    long frame; // --type-at's; 0 for --type
    bool missed = false; // some of it came while no text field was attached
    bool reached = false; // some of it came to an attached field
    bool told = false;
    bool keyed = false; // typing it presses keys (pressesKeys)
    const char* keysUnheard = nullptr; // when its keys came while no listener could hear them
    bool toldUnheard = false;
};

// Whether typing the piece presses keys: Return, Backspace, or a character
// that one key types.
bool pressesKeys(const ScriptedKey& key)
{
    if (key.kind != ScriptedKey::Kind::Text)
        return true;
    return std::any_of(key.text.begin(), key.text.end(), [](char c) {
        bool shift = false;
        return static_cast<unsigned char>(c) < 0x80 && platform::keyTyping(static_cast<unsigned char>(c), shift);
    });
}

// Every piece of --type, then of each --type-at by frame, those of one
// frame in the order given.
std::vector<TypedPiece> typedPieces(const PlayerOptions& options)
{
    std::vector<TypedPiece> pieces;
    for (const ScriptedKey& key : options.typing)
        pieces.push_back({ &key, 0 });
    for (const ScriptedTypeAt& typing : options.typingAt) {
        for (const ScriptedKey& key : typing.keys)
            pieces.push_back({ &key, typing.frame });
    }
    for (TypedPiece& piece : pieces)
        piece.keyed = pressesKeys(*piece.key);
    std::stable_sort(pieces.begin() + static_cast<std::ptrdiff_t>(options.typing.size()), pieces.end(),
        [](const TypedPiece& a, const TypedPiece& b) { return a.frame < b.frame; });
    return pieces;
}

// What the window system's queue takes between two polls with room to
// spare, in units of at most 5 events: a byte of text (a character of one
// key is its press and release, its text and Shift's press and release) or
// one item queued (its tag's mark; Return and Backspace a press and a
// release besides).
constexpr size_t kTypingBatchUnits = 4096;

// Queues the pieces [first, last) as typed input tagged with their indices,
// polling the window system's queue after each batch so that it never
// overflows; the input polled (the window's own too) is appended.
void typePieces(platform::GLContextHost& host, const std::vector<TypedPiece>& pieces, size_t first, size_t last,
    std::vector<platform::HostEvent>& events, std::vector<platform::PointerInput>& pointers,
    std::vector<platform::TextInput>& typed, std::vector<platform::AccelerometerSample>& motion,
    std::vector<platform::KeyInput>& keys, std::vector<platform::MouseInput>& mouse)
{
    using Kind = platform::TextInput::Kind;
    std::vector<platform::TextInput> batch;
    size_t units = 0;
    const auto flush = [&] {
        host.queueTextInput(batch);
        host.pollEvents(events, &pointers, &typed, &motion, &keys, &mouse);
        batch.clear();
        units = 0;
    };
    for (size_t i = first; i < last; ++i) {
        const ScriptedKey& key = *pieces[i].key;
        const int tag = static_cast<int>(i);
        if (key.kind != ScriptedKey::Kind::Text) {
            if (units + 1 > kTypingBatchUnits)
                flush();
            batch.push_back(
                { key.kind == ScriptedKey::Kind::Return ? Kind::Newline : Kind::Backspace, std::string(), tag });
            ++units;
            continue;
        }
        for (size_t at = 0; at < key.text.size();) {
            // Room for the item and at least one character of up to 4 bytes.
            if (units + 5 > kTypingBatchUnits)
                flush();
            size_t length = std::min(kTypingBatchUnits - units - 1, key.text.size() - at);
            // Cut between characters.
            while (at + length < key.text.size() && (static_cast<unsigned char>(key.text[at + length]) & 0xC0) == 0x80)
                --length;
            batch.push_back({ Kind::Text, key.text.substr(at, length), tag });
            units += 1 + length;
            at += length;
        }
    }
    if (!batch.empty())
        flush();
}

// The piece as a warning names it: its text quoted (a long one cut short),
// or the key.
std::string describePiece(const ScriptedKey& key)
{
    constexpr size_t kShown = 40;
    if (key.kind == ScriptedKey::Kind::Return)
        return "Return";
    if (key.kind == ScriptedKey::Kind::Backspace)
        return "Backspace";
    if (key.text.size() <= kShown)
        return "\"" + key.text + "\"";
    size_t length = kShown;
    while (length > 0 && (static_cast<unsigned char>(key.text[length]) & 0xC0) == 0x80)
        --length;
    return "\"" + key.text.substr(0, length) + "...\" (" + std::to_string(key.text.size()) + " bytes)";
}

// Whether typed text would reach a text field now: an edit box holding the
// keyboard or a field attached to the IME.
bool textFieldAttached()
{
    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    CCEAGLView* view = glview ? glview->getEAGLView() : nullptr;
    return view && (view->firstResponderField() || IMEDispatcher::getInstance()->getAttachedDelegate());
}

// Names on standard error each piece typed at refresh `frame` that came, in
// part or whole, while no text field was attached, and each whose keys came
// while no keyboard listener could hear them.
void tellMissedPieces(std::vector<TypedPiece>& pieces, long frame)
{
    for (TypedPiece& piece : pieces) {
        const bool missed = piece.missed && !piece.told;
        const bool unheard = piece.keysUnheard && !piece.toldUnheard;
        if (!missed && !unheard)
            continue;
        const std::string typed
            = (piece.frame > 0 ? "--type-at " + std::to_string(piece.frame) + ": " : std::string("--type: "))
            + describePiece(*piece.key) + " was typed"
            + (piece.frame > 0 ? std::string() : " at frame " + std::to_string(frame));
        if (missed) {
            piece.told = true;
            complain(typed + " while no text field was attached; " + (piece.reached ? "part of it" : "it")
                + " reached no field");
        }
        if (unheard) {
            piece.toldUnheard = true;
            complain(typed + " " + piece.keysUnheard
                + ": no keyboard listener heard its keys (an attached text field takes the text all the same)");
        }
    }
}

// When input given now reaches no listener of the game.
enum class Unheard {
    No,
    BeforeTheFirstScene, // no node of a scene can hear it; listeners of a fixed priority can
    InATransition, // a running transition turns the event dispatcher off until it ends
    DispatcherOff, // the game turned the event dispatcher off
};

Unheard inputUnheardNow()
{
    Director* director = Director::peekInstance();
    Scene* scene = director ? director->getRunningScene() : nullptr;
    if (!scene)
        return Unheard::BeforeTheFirstScene;
    if (director->getEventDispatcher()->isEnabled())
        return Unheard::No;
    return dynamic_cast<TransitionScene*>(scene) ? Unheard::InATransition : Unheard::DispatcherOff;
}

// When, as a warning says it; empty for Unheard::No.
const char* unheardWhen(Unheard unheard)
{
    switch (unheard) {
    case Unheard::No:
        return "";
    case Unheard::BeforeTheFirstScene:
        return "before the game's first scene entered";
    case Unheard::InATransition:
        return "while a transition ran (the event dispatcher is off until it ends)";
    case Unheard::DispatcherOff:
        return "while the game had the event dispatcher turned off";
    }
    return "";
}

// Names on standard error the scripted touches, clicks, wheel turns and keys
// that begin at refresh `frame`, given when `unheard` says.
void tellUnheardInput(const PlayerOptions& options, ScriptedInput& scripted, long frame, Unheard unheard)
{
    const std::string why = std::string(unheardWhen(unheard))
        + (unheard == Unheard::BeforeTheFirstScene
                ? ": no node of a scene heard it (only listeners added with a fixed priority could)"
                : ": no listener heard it");
    const auto tell = [&](const char* option) {
        complain(std::string(option) + " at frame " + std::to_string(frame) + " came " + why);
    };
    for (const size_t i : scripted.taps.actingIn(frame)) {
        if (options.taps[i].frame == frame)
            tell(options.taps[i].moves > 0 ? "--drag" : "--tap");
    }
    for (const size_t i : scripted.mouse.actingIn(frame)) {
        if (options.mouse[i].frame == frame)
            tell(options.mouse[i].kind == ScriptedMouse::Kind::Click ? "--click" : "--wheel");
    }
    for (const size_t i : scripted.keys.actingIn(frame)) {
        if (options.keys[i].frame == frame)
            tell("--key");
    }
}

// Typed text goes to the view's text-input methods, which hand it to the
// text field attached to the IME (if any).
void deliverText(const platform::TextInput& input)
{
    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    CCEAGLView* view = glview ? glview->getEAGLView() : nullptr;
    if (!view)
        return;
    switch (input.kind) {
    case platform::TextInput::Kind::Text:
        view->insertText(input.text);
        break;
    case platform::TextInput::Kind::Newline:
        view->insertText("\n");
        break;
    case platform::TextInput::Kind::Backspace:
        view->deleteBackward();
        break;
    }
}

void deliverHostEvent(AppController& controller, platform::HostEvent event)
{
    logMessage("host: %s", eventName(event));
    switch (event) {
    case platform::HostEvent::WillResignActive:
        controller.applicationWillResignActive();
        break;
    case platform::HostEvent::DidBecomeActive:
        controller.applicationDidBecomeActive();
        break;
    case platform::HostEvent::DidEnterBackground:
        controller.applicationDidEnterBackground();
        break;
    case platform::HostEvent::WillEnterForeground:
        controller.applicationWillEnterForeground();
        break;
    case platform::HostEvent::Quit:
        break;
    }
}

// One line on standard error: milliseconds per frame in all (wall clock) and
// by phase (FrameProfile: the main thread's processor time, presenting's
// wall-clock time), the frames counted and the process's peak resident
// memory.
void reportFrameProfile(platform::FrameTimer::Clock::time_point from)
{
    const long frames = FrameProfile::frames();
    const double wall = std::chrono::duration<double>(platform::FrameTimer::Clock::now() - from).count();
    const auto ms = [frames](double seconds) { return frames > 0 ? seconds * 1000.0 / frames : 0.0; };
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    char line[320];
    std::snprintf(line, sizeof line,
        "stats: frames %ld frame_ms %.3f update_ms %.3f scene_ms %.3f render_ms %.3f gl_ms %.3f present_ms %.3f "
        "peak_kib %ld",
        frames, ms(wall), ms(FrameProfile::seconds(FrameProfile::Update)),
        ms(FrameProfile::seconds(FrameProfile::Scene)), ms(FrameProfile::seconds(FrameProfile::Render)),
        ms(FrameProfile::seconds(FrameProfile::GL)), ms(FrameProfile::seconds(FrameProfile::Present)), usage.ru_maxrss);
    complain(line);
}

// Launches the game on the open surface and runs the display link until the
// window closes, the game ends or the requested frames have run. Headless,
// the director's clock moves exactly 1/60 s per refresh and nothing sleeps.
int runEngine(platform::GLContextHost& host, const PlayerOptions& options, Capture& capture, StopSignals& stop)
{
    platform::VirtualWallClock virtualClock;
    Director* director = Director::getInstance();
    if (options.headless)
        director->setWallClock(&virtualClock);

    std::vector<std::uint8_t> frameRead;
    // The step below reads this function's locals: it goes when they do.
    struct ForgetCapture {
        platform::GLContextHost& host;
        ~ForgetCapture() { host.setBeforePresent({}); }
    } forgetCapture { host };
    if (!options.screenshot.empty()) {
        // After the frame is rendered and before the view presents it (the
        // back buffer's content is undefined after a swap), whatever the game
        // does with its events: a running transition turns the director's
        // own off.
        host.setBeforePresent([&] {
            if (host.readPixels(frameRead, 3)) {
                capture.pixels.swap(frameRead);
                capture.width = host.drawableWidth();
                capture.height = host.drawableHeight();
                capture.captured = true;
            }
        });
    }

    AppDelegate application;
    AppController controller;
    if (!controller.didFinishLaunching()) {
        complain("the game could not be launched");
        if (Director* current = Director::peekInstance()) {
            current->end();
            current->mainLoop();
        }
        return kExitFailed;
    }
    // A port that cannot be had is logged; the game runs without the console.
    if (options.consolePort > 0 && director->getConsole())
        director->getConsole()->listenOnTCP(options.consolePort);

    const int refreshRate = host.refreshRate() > 0 ? host.refreshRate() : 60;
    platform::FrameTimer timer(1.0 / refreshRate);
    // Some servers (virtual displays among them) accept a swap interval and
    // never wait: the presents show whether swaps really pace the loop.
    SwapPacing pacing(!options.headless && host.hasVsync(), refreshRate);
    std::vector<platform::HostEvent> events;
    std::vector<platform::PointerInput> pointers;
    std::vector<platform::TextInput> typed;
    std::vector<platform::AccelerometerSample> motion;
    std::vector<platform::KeyInput> keys;
    std::vector<platform::MouseInput> mouse;
    // Headless runs read --tilt only: a controller on the machine would make
    // them depend on where they run.
    if (!options.headless)
        host.startControllers();
    Accelerometer accelerometer(host, !options.tilts.empty());
    const auto runStart = platform::FrameTimer::Clock::now();
    double lastTime = 0;
    long refresh = 0;
    bool running = true;
    bool typingQueued = options.typing.empty();
    std::vector<TypedPiece> pieces = typedPieces(options);
    const platform::DeviceProfile& surface = platform::deviceProfile();
    ScriptedInput scripted
        = fileScriptedInput(options, static_cast<int>(surface.frameWidth), static_cast<int>(surface.frameHeight));
    size_t nextTypedAt = options.typing.size(); // the first --type-at piece not typed yet
    std::string lost; // what the window system took, when it ended the run
    FrameProfile::setEnabled(options.stats);
    platform::FrameTimer::Clock::time_point profiledFrom {};
    while (running) {
        // The first refresh (the scene entering, the driver warming up) is
        // left out of the statistics.
        if (options.stats && refresh == 1) {
            FrameProfile::reset();
            profiledFrom = platform::FrameTimer::Clock::now();
        }
        if (stop.received()) {
            stop.acknowledge();
            break;
        }
        const long presentsBefore = host.presentCount();

        events.clear();
        pointers.clear();
        typed.clear();
        motion.clear();
        keys.clear();
        mouse.clear();
        const Unheard unheard = inputUnheardNow();
        const bool sceneEntered = unheard != Unheard::BeforeTheFirstScene;
        if (unheard != Unheard::No)
            tellUnheardInput(options, scripted, refresh + 1, unheard);
        // --type goes through the window system's queue like real keys, once
        // the game's first scene has entered (its onEnter sets up what takes
        // them), then --type-at at the frames asked for, in the order given;
        // --key goes through it at the frames asked for.
        if (!typingQueued && sceneEntered) {
            typePieces(host, pieces, 0, options.typing.size(), events, pointers, typed, motion, keys, mouse);
            typingQueued = true;
        }
        size_t typedAtEnd = nextTypedAt;
        while (typedAtEnd < pieces.size() && pieces[typedAtEnd].frame <= refresh + 1)
            ++typedAtEnd;
        if (typedAtEnd > nextTypedAt)
            typePieces(host, pieces, nextTypedAt, typedAtEnd, events, pointers, typed, motion, keys, mouse);
        nextTypedAt = typedAtEnd;
        queueScriptedKeys(host, options.keys, scripted, refresh + 1);
        host.pollEvents(events, &pointers, &typed, &motion, &keys, &mouse);
        // Losing the window or its display stops the run as a stop signal
        // does; what the window system said on the way (the window hidden)
        // was part of the loss and is not delivered.
        if (host.loss() != platform::SurfaceLoss::NotLost) {
            lost = host.describeLoss();
            stop.stopFor(lost, kExitWindowLost);
            break;
        }
        addScriptedTaps(options.taps, scripted, refresh + 1, pointers, mouse);
        addScriptedMouse(options, scripted, refresh + 1, pointers, mouse);
        addScriptedTilts(options.tilts, scripted, refresh + 1, motion);
        for (platform::HostEvent event : events) {
            if (event == platform::HostEvent::Quit)
                running = false;
            else
                deliverHostEvent(controller, event);
        }
        if (!running)
            break;
        for (const platform::PointerInput& input : pointers)
            deliverPointer(input);
        // Keys and text in the order they came: a key listener hears a
        // character's key before the field has its text, and its release
        // after.
        size_t keysDelivered = 0;
        for (const platform::TextInput& input : typed) {
            for (; keysDelivered < std::min(input.keysBefore, keys.size()); ++keysDelivered)
                deliverKey(keys[keysDelivered]);
            if (input.tag >= 0 && static_cast<size_t>(input.tag) < pieces.size()) {
                TypedPiece& piece = pieces[input.tag];
                (textFieldAttached() ? piece.reached : piece.missed) = true;
                if (sceneEntered && unheard != Unheard::No && piece.keyed)
                    piece.keysUnheard = unheardWhen(unheard);
            }
            deliverText(input);
        }
        for (; keysDelivered < keys.size(); ++keysDelivered)
            deliverKey(keys[keysDelivered]);
        if (!typed.empty())
            tellMissedPieces(pieces, refresh + 1);
        for (const platform::MouseInput& input : mouse)
            deliverMouse(input);

        if (options.headless)
            virtualClock.advance(1.0 / 60);
        const double time = options.headless
            ? static_cast<double>(refresh + 1) / 60
            : std::chrono::duration<double>(platform::FrameTimer::Clock::now() - runStart).count();
        accelerometer.refresh(motion, time - lastTime, time);
        lastTime = time;
        CCDirectorCaller::sharedDirectorCaller()->onRefresh();
        // Music completions reach their listeners on the main thread.
        CDAudioManager::deliverPendingEvents();
        ++refresh;

        if (!Director::peekInstance()) {
            logMessage("the game ended");
            break;
        }
        if (options.frames > 0 && refresh >= options.frames)
            running = false;
        const bool presented = host.presentCount() != presentsBefore;
        if (presented && pacing.presented(platform::FrameTimer::Clock::now()))
            logMessage("swaps do not wait for the display; pacing frames at %d Hz", refreshRate);
        // Refreshes that presented nothing (a paused or stopped director) are
        // paced by the timer as well.
        if (!options.headless && running && (!pacing.pacedBySwaps() || !presented))
            timer.waitForNextFrame();
    }

    if (options.stats)
        reportFrameProfile(profiledFrom);
    if (!typingQueued) {
        const Director* current = Director::peekInstance();
        complain(current && current->getRunningScene()
                ? "--type: the game's first scene entered in the last frame (" + std::to_string(refresh)
                    + "), and --type types at the start of the frame after the one it entered in; nothing was typed "
                      "(run at least one frame more)"
                : std::string("--type: no scene of the game had entered when the run ended; nothing was typed"));
    }
    // The console's clients queue work for the director: they go first.
    if (Director* current = Director::peekInstance(); current && current->getConsole())
        current->getConsole()->stop();
    // Transfers still running are stopped and their threads waited for, so
    // none outlives the engine it answers to.
    calyx::network::HttpClient::destroyInstance();
    if (Director* current = Director::peekInstance()) {
        current->end();
        current->mainLoop();
    }
    CCDirectorCaller::destroy();
    // Closes the sound device if the game (or a trip to the background) opened it.
    CalyxSound::SimpleAudioEngine::end();
    if (!lost.empty()) {
        complain("stopped: " + lost);
        return kExitWindowLost;
    }
    if (const int signal = stop.received()) {
        complain(std::string("stopped by ") + StopSignals::name(signal)
            + (stop.interruptedScript() ? " (a running script was ended)" : ""));
        return kExitSignal + signal;
    }
    if (application.scriptsFailed()) {
        complain("a script failed (see the log)");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

std::string gameName(const std::string& gameDir)
{
    std::string name = asFolderName(configuredName(gameDir));
    if (name.empty()) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(fs::absolute(gameDir, ec), ec);
        name = asFolderName(canonical.filename().string());
    }
    return name.empty() ? std::string("game") : name;
}

int runPlayer(const PlayerOptions& options, const std::string& defaultGameDir)
{
    // Before SDL starts, which then leaves the stop signals to these handlers.
    StopSignals stop;
    const std::string requestedDir = options.gameDir.empty() ? defaultGameDir : options.gameDir;
    std::error_code ec;
    if (!fs::is_directory(requestedDir, ec)) {
        complain("game folder not found: " + requestedDir);
        return kExitUsage;
    }
    const fs::path gameDir = fs::canonical(requestedDir, ec);
    if (ec) {
        complain("cannot resolve the game folder " + requestedDir + ": " + ec.message());
        return kExitUsage;
    }
    const std::string name = gameName(gameDir.string());

    fs::path writable;
    if (!options.writablePath.empty()) {
        writable = fs::absolute(options.writablePath, ec);
    } else {
        const fs::path data = userDataFolder();
        if (data.empty()) {
            complain("no home folder for the default writable path; pass --writable-path DIR");
            return kExitUsage;
        }
        writable = data / "calyx" / name;
    }
    if (fs::exists(writable, ec) && !fs::is_directory(writable, ec)) {
        complain("the writable path " + writable.string() + " is not a folder");
        return kExitUsage;
    }
    fs::create_directories(writable, ec);
    if (ec || !fs::is_directory(writable, ec)) {
        complain("cannot create the writable path " + writable.string() + ": "
            + (ec ? ec.message() : std::string("not a folder")));
        return kExitUsage;
    }
    if (std::string why; !canWriteIn(writable, why)) {
        complain("the writable path " + writable.string() + " is not writable: " + why);
        return kExitUsage;
    }

    if (!options.screenshot.empty()) {
        const fs::path parent = fs::absolute(options.screenshot, ec).parent_path();
        if (ec || !fs::is_directory(parent, ec)) {
            complain("--screenshot: folder not found for " + options.screenshot);
            return kExitUsage;
        }
        if (fs::is_directory(options.screenshot, ec)) {
            complain("--screenshot: " + options.screenshot + " is a folder");
            return kExitUsage;
        }
    }

    platform::setStoragePaths({ withSlash(gameDir.string()), withSlash(writable.string()) });
    // Read before the surface opens, which takes its default size from it.
    LaunchConfig* config = LaunchConfig::getInstance();
    config->readConfigFile();
    int width = options.width;
    int height = options.height;
    if (width == 0 || height == 0) {
        width = kDefaultSurfaceWidth;
        height = kDefaultSurfaceHeight;
        const Size configured = config->getConfiguredSize();
        if (configured.width >= 1 && configured.height >= 1 && configured.width <= kMaxSurfaceSide
            && configured.height <= kMaxSurfaceSide) {
            width = static_cast<int>(configured.width);
            height = static_cast<int>(configured.height);
        } else if (configured.width != 0 || configured.height != 0) {
            logMessage("config.json: \"init_cfg\" size %.0fx%.0f is not from 1 to %d on each side; the surface is "
                       "%dx%d",
                configured.width, configured.height, kMaxSurfaceSide, width, height);
        }
    }

    // The points of the scripted input are in window points, one a pixel.
    if (const std::vector<std::string> outside = pointsOutsideTheSurface(options, width, height); !outside.empty()) {
        for (const std::string& line : outside)
            complain(line);
        return kExitUsage;
    }
    for (const std::string& line : inputsAfterTheLastFrame(options))
        complain(line);

    platform::DeviceProfile profile;
    profile.frameWidth = static_cast<float>(width);
    profile.frameHeight = static_cast<float>(height);
    profile.preferredLanguages = options.languages.empty() ? platform::systemPreferredLanguages() : options.languages;
    if (!platform::setDeviceProfile(profile)) {
        complain("the surface size " + std::to_string(width) + "x" + std::to_string(height) + " is not usable");
        return kExitUsage;
    }

    platform::SurfaceOptions surface;
    surface.width = profile.pixelWidth();
    surface.height = profile.pixelHeight();
    surface.offscreen = options.headless;
    surface.title = name;
    platform::GLContextHost host;
    if (!host.open(surface)) {
        complain("cannot create an OpenGL ES 2.0 context: " + host.lastError());
        if (!options.headless)
            std::fprintf(stderr, "calyx-player: without a display, run with --headless\n");
        return kExitFailed;
    }
    int status = kExitOk;
    Capture capture;
    logMessage("running \"%s\" from %s; writable path %s; %dx%d %s; %s (%s)", name.c_str(), gameDir.c_str(),
        writable.c_str(), host.drawableWidth(), host.drawableHeight(), options.headless ? "offscreen" : "window",
        host.glVersion().c_str(), host.glRenderer().c_str());
    std::string languages;
    for (const std::string& language : profile.preferredLanguages)
        languages += (languages.empty() ? "" : ", ") + language;
    logMessage("preferred languages: %s", languages.c_str());

    // The platform view draws to this surface; the launch sequence and the
    // director's main loop run on it.
    CCEAGLView::setScreenSurface(&host);
    status = runEngine(host, options, capture, stop);
    CCEAGLView::setScreenSurface(nullptr);

    // A run that a stop signal or the window's loss ended saves the last
    // frame as well, once its teardown is over within the grace.
    const bool stopped = status > kExitSignal || status == kExitWindowLost;
    if ((status == kExitOk || stopped) && !options.screenshot.empty()) {
        platform::PngImage image;
        image.pixels = capture.pixels.data();
        image.width = capture.width;
        image.height = capture.height;
        image.channels = 3;
        image.bottomUp = true;
        if (!capture.captured || !platform::writePng(options.screenshot, image)) {
            complain("cannot save the screenshot " + options.screenshot
                + (capture.captured ? std::string() : std::string(": no frame was drawn")));
            if (!stopped)
                status = kExitFailed;
        }
    }
    host.close();
    stop.tornDown();
    // The script context closed its sockets as it ended: the open ones are
    // still writing what the game sent and their close frames, and no worker
    // may outlive the process's exit. A run that ended by itself gives each
    // its close grace; after a stop they have what is left of the stop's
    // grace, less the room the process's exit takes, then they are cut.
    if (const auto graceEnd = StopSignals::graceEnd())
        network::WebSocket::waitForClosingSockets(*graceEnd - kRoomForTheExit);
    else
        network::WebSocket::waitForClosingSockets();
    // What the sockets failed since the teardown's count.
    network::flushFailures();
    return status;
}

} // namespace calyx::app
