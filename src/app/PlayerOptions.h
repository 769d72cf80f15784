#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace calyx::app {

// The player's command line:
//   calyx-player [GAME_DIR] [--headless] [--frames N] [--size WxH]
//                [--screenshot FILE] [--writable-path DIR] [--tap F:X,Y]...
//                [--drag F:X,Y:X2,Y2]... [--click F:X,Y:BUTTON]...
//                [--wheel F:X,Y:DX,DY]... [--type TEXT]... [--type-at F:TEXT]...
//                [--key F:NAME]... [--tilt F:X,Y,Z]... [--language ID[,ID...]]
//                [--stats] [--console PORT] [--help]
// Options also take their value as --option=VALUE; "--" ends the options.
// Every number is written one way (parsePlayerOptions).
// A touch the player makes by itself: it begins at the start of refresh
// `frame` (counted from 1) at (x, y) in window points from the top-left
// corner. A tap ends at the same place one refresh later; a drag moves in
// `moves` equal steps, one a refresh, to (toX, toY) and ends there one
// refresh after its last step. Points are kept as written, in double
// precision, and handed to the game by pointForGame.
struct ScriptedTap {
    long frame = 1;
    double x = 0;
    double y = 0;
    double toX = 0;
    double toY = 0;
    int moves = 0; // 0: a tap
};

// The steps of every --drag.
constexpr int kDragMoves = 10;

// The mouse as the player works it by itself, at the start of refresh
// `frame` (counted from 1), the cursor at (x, y) in window points from the
// top-left corner: a click presses `button` (0 left, 1 middle, 2 right,
// 3 back, 4 forward; the left one also touches the screen, as a --tap does)
// and releases it one refresh later; a wheel turn scrolls by (scrollX,
// scrollY) steps, y positive away from the user, x to the right. Numbers
// are kept as written, in double precision, and handed to the game by
// pointForGame and stepsForGame.
struct ScriptedMouse {
    enum class Kind { Click, Wheel };
    Kind kind = Kind::Click;
    long frame = 1;
    double x = 0;
    double y = 0;
    int button = 0; // Kind::Click only
    double scrollX = 0; // Kind::Wheel only
    double scrollY = 0;
};

// The largest wheel turn --wheel takes, in steps along either axis.
constexpr double kMaxWheelSteps = 1000;

// A coordinate of a scripted point as the game's input takes it, in single
// precision: the nearest float, or the largest float below `side` where
// the nearest is `side` itself, so that a point the surface check let in
// (pointsOutsideTheSurface) stays inside the surface.
float pointForGame(double coordinate, int side);
// Steps of a scripted wheel turn as the game's input takes them, in single
// precision: the nearest float, or the smallest float of their sign where
// the nearest is 0, so that a turn let in as not 0 stays one.
float stepsForGame(double steps);

// A piece of what the player types by itself: text (UTF-8), the Return key
// or the Backspace key.
struct ScriptedKey {
    enum class Kind { Text, Return, Backspace };
    Kind kind = Kind::Text;
    std::string text; // Kind::Text only; never empty
};

// What one --type-at types, at the start of refresh `frame` (counted from 1).
struct ScriptedTypeAt {
    long frame = 1;
    std::vector<ScriptedKey> keys; // never empty
};

// A key the player presses by itself at the start of refresh `frame`
// (counted from 1) and releases at the start of the next, through the
// window system's queue like a key of the keyboard.
struct ScriptedKeyPress {
    long frame = 1;
    std::int32_t windowKey = 0; // platform::KeyTableEntry::windowKey
};

// What the accelerometer reads from the start of refresh `frame` (counted
// from 1) until the next tilt's frame: the acceleration in g along the axes
// of the screen as the game shows it (x to the right, y up, z out of the
// screen towards the player).
struct ScriptedTilt {
    long frame = 1;
    double x = 0;
    double y = 0;
    double z = 0;
};

struct PlayerOptions {
    std::string gameDir; // empty: the bundled demo
    bool headless = false;
    long frames = 0; // 0: run until the window is closed
    // Pixels; 0: "init_cfg"'s width and height in the game's "config.json",
    // else kDefaultSurfaceWidth x kDefaultSurfaceHeight.
    int width = 0;
    int height = 0;
    std::string screenshot; // empty: none
    std::string writablePath; // empty: the default under the user's data folder
    std::vector<ScriptedTap> taps; // every --tap and --drag, in the order given
    std::vector<ScriptedMouse> mouse; // every --click and --wheel, in the order given
    // Every --type in order: typed once the game's first scene has entered,
    // at the start of the refresh after the one that entered it.
    std::vector<ScriptedKey> typing;
    std::vector<ScriptedTypeAt> typingAt; // every --type-at in the order given
    std::vector<ScriptedKeyPress> keys; // every --key in order
    std::vector<ScriptedTilt> tilts; // every --tilt in order (of two for one frame, the later holds)
    // The user's languages as identifiers ("zh-Hans", "pt-BR", "de"), in
    // order of preference; empty: the system's locale settings.
    std::vector<std::string> languages;
    bool stats = false; // the frame profile and peak memory at exit
    int consolePort = 0; // 0: no debug console front; else its loopback port
    bool help = false;
};

// Largest number of frames and largest surface side the options accept.
constexpr long kMaxFrames = 1000000000L;
constexpr int kMaxSurfaceSide = 16384;
constexpr int kDefaultSurfaceWidth = 960;
constexpr int kDefaultSurfaceHeight = 640;

// Reads argv[1..argc-1] into `options`. Answers false with a one-line
// message naming the option at fault in `error` for an unknown option, a
// missing or unparsable value, a number out of range or a second game folder.
// Every number, in every option, is an optional sign, digits with an
// optional decimal point (a digit on at least one side of it) and an
// optional exponent ("5", "+1", "-0.5", ".5", "1e2", "2.5E-1"), read as the
// nearest double (one not 0 but too small for a double, "1e-400", as the
// smallest double of its sign, so that checks see it as written; one too
// large is refused); frames, sizes and ports must come out whole
// ("1e2" and "100.0" are 100); spaces, hexadecimal, inf and nan are
// refused. Points are checked against the largest surface here and against
// the surface itself by pointsOutsideTheSurface. The value shown in a
// message has its control characters and the bytes of malformed UTF-8
// escaped ("\xFF"). A --type value, and the TEXT of --type-at, is
// UTF-8 text in which "\n" (or a line break) stands for the
// Return key, "\b" for the Backspace key and "\\" for one backslash; any
// other backslash, malformed UTF-8 or an empty value is refused. The NAME
// of --key is a key of the key table as the window system names keys
// ("Left", "A", "Return", "Space"); any other name is refused, with a message
// of its own. The BUTTON of --click is left, middle,
// right, back or forward; --wheel's DX,DY are finite steps up to
// kMaxWheelSteps along each axis, not both 0. Each ID of
// --language is a language identifier or locale name, stored in the form
// languageIdentifier gives; one that names no language is refused.
bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions& options, std::string& error);

// One line for each scripted input (--tap, --drag, --click, --wheel,
// --type-at, --key, --tilt) whose frame comes after the last frame --frames
// runs: the player never gives it. And one for each --tap, --drag, --click
// and --key that begins by then but whose release (a drag's steps too)
// comes after it: the game hears the press and never its release.
std::vector<std::string> inputsAfterTheLastFrame(const PlayerOptions& options);

// One line for each point of --tap, --drag, --click and --wheel that lies
// outside a surface of `width` x `height` points: X from 0 to less than
// `width`, Y from 0 to less than `height`. The player refuses such a command
// line before the run starts.
std::vector<std::string> pointsOutsideTheSurface(const PlayerOptions& options, int width, int height);

// The --help text.
const char* playerUsage();

} // namespace calyx::app
