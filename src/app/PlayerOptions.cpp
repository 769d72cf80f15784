#include "app/PlayerOptions.h"

#include "engine/base/TextEncoding.h"
#include "engine/platform/device/SystemLanguages.h"
#include "engine/platform/input/KeyTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>

namespace calyx::app {

namespace {

// A whole decimal number filling all of `text`; from_chars ignores the locale.
template <typename Number> bool parseWhole(std::string_view text, Number& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseSize(std::string_view text, int& width, int& height)
{
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos)
        return false;
    int w = 0;
    int h = 0;
    if (!parseWhole(text.substr(0, cross), w) || !parseWhole(text.substr(cross + 1), h))
        return false;
    if (w < 1 || h < 1 || w > kMaxSurfaceSide || h > kMaxSurfaceSide)
        return false;
    width = w;
    height = h;
    return true;
}

// "A,B": two numbers, each from `low` to `high`.
bool parsePair(std::string_view text, float& a, float& b, float low, float high)
{
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return false;
    const auto number = [low, high](std::string_view part, float& out) {
        const char* end = part.data() + part.size();
        const auto [stop, error] = std::from_chars(part.data(), end, out);
        return !part.empty() && error == std::errc() && stop == end && out >= low && out <= high;
    };
    return number(text.substr(0, comma), a) && number(text.substr(comma + 1), b);
}

// "X,Y": two numbers from 0 to the largest surface side.
bool parsePoint(std::string_view text, float& x, float& y)
{
    return parsePair(text, x, y, 0, kMaxSurfaceSide);
}

// "F:REST": a whole frame number from 1 to kMaxFrames, a colon and the rest.
bool parseFrame(std::string_view text, long& frame, std::string_view& rest)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || !parseWhole(text.substr(0, colon), frame) || frame < 1 || frame > kMaxFrames)
        return false;
    rest = text.substr(colon + 1);
    return true;
}

// "F:X,Y": a whole frame number from 1, then a point; with `drag`,
// "F:X,Y:X2,Y2", the point where the drag ends following.
bool parseTap(std::string_view text, ScriptedTap& tap, bool drag)
{
    long frame = 0;
    std::string_view from;
    if (!parseFrame(text, frame, from))
        return false;
    std::string_view to;
    if (drag) {
        const size_t second = from.find(':');
        if (second == std::string_view::npos)
            return false;
        to = from.substr(second + 1);
        from = from.substr(0, second);
    }
    if (!parsePoint(from, tap.x, tap.y))
        return false;
    tap.toX = tap.x;
    tap.toY = tap.y;
    if (drag && !parsePoint(to, tap.toX, tap.toY))
        return false;
    tap.frame = frame;
    tap.moves = drag ? kDragMoves : 0;
    return true;
}

// "F:X,Y,Z": a whole frame number from 1, then three finite numbers.
bool parseTilt(std::string_view text, ScriptedTilt& tilt)
{
    long frame = 0;
    std::string_view rest;
    if (!parseFrame(text, frame, rest))
        return false;
    double* const axes[] = { &tilt.x, &tilt.y, &tilt.z };
    for (size_t i = 0; i < 3; ++i) {
        const size_t comma = i < 2 ? rest.find(',') : rest.size();
        if (comma == std::string_view::npos || comma == 0)
            return false;
        const char* end = rest.data() + comma;
        const auto [stop, error] = std::from_chars(rest.data(), end, *axes[i]);
        if (error != std::errc() || stop != end || !std::isfinite(*axes[i]))
            return false;
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    tilt.frame = frame;
    return true;
}

// "F:NAME": a whole frame number from 1, then a key of the key table by
// its name. A bad form and a name that is no key's are told apart.
bool parseKeyPress(std::string_view text, ScriptedKeyPress& press, std::string& error)
{
    long frame = 0;
    std::string_view name;
    if (!parseFrame(text, frame, name) || name.empty()) {
        error = "--key needs FRAME:NAME (a frame from 1 to " + std::to_string(kMaxFrames) + ", a colon and a key's "
            + "name), got \"" + std::string(text) + "\"";
        return false;
    }
    const platform::KeyTableEntry* key = platform::keyNamed(name);
    if (!key) {
        error = "--key: no key the game gets is named \"" + std::string(name)
            + "\" (names are as in Left, A, Return, Space, Escape, F1, Left Shift or Keypad 7; the key list is in "
              "docs/api/index.md)";
        return false;
    }
    press.frame = frame;
    press.windowKey = key->windowKey;
    return true;
}

// "F:X,Y:REST": a whole frame number from 1, a point, a colon and the rest.
bool parseFramePoint(std::string_view text, long& frame, float& x, float& y, std::string_view& rest)
{
    std::string_view after;
    if (!parseFrame(text, frame, after))
        return false;
    const size_t colon = after.find(':');
    if (colon == std::string_view::npos || !parsePoint(after.substr(0, colon), x, y))
        return false;
    rest = after.substr(colon + 1);
    return true;
}

// The mouse buttons by name, in the order of their numbers.
constexpr std::string_view kButtonNames[] = { "left", "middle", "right", "back", "forward" };

// "F:X,Y:BUTTON": a whole frame number from 1, a point and a button's name
// (case is ignored).
bool parseClick(std::string_view text, ScriptedMouse& click)
{
    long frame = 0;
    std::string_view name;
    if (!parseFramePoint(text, frame, click.x, click.y, name))
        return false;
    for (size_t i = 0; i < std::size(kButtonNames); ++i) {
        const std::string_view known = kButtonNames[i];
        if (name.size() == known.size() && std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            click.kind = ScriptedMouse::Kind::Click;
            click.frame = frame;
            click.button = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

// "F:X,Y:DX,DY": a whole frame number from 1, a point and a turn of the
// wheel in steps, each finite and at most kMaxWheelSteps either way, not
// both 0.
bool parseWheel(std::string_view text, ScriptedMouse& wheel)
{
    long frame = 0;
    std::string_view turn;
    if (!parseFramePoint(text, frame, wheel.x, wheel.y, turn))
        return false;
    if (!parsePair(turn, wheel.scrollX, wheel.scrollY, -kMaxWheelSteps, kMaxWheelSteps)
        || (wheel.scrollX == 0 && wheel.scrollY == 0))
        return false;
    wheel.kind = ScriptedMouse::Kind::Wheel;
    wheel.frame = frame;
    return true;
}

// "ID[,ID...]": each a language identifier or locale name.
bool parseLanguages(std::string_view text, std::vector<std::string>& languages)
{
    std::vector<std::string> parsed;
    for (;;) {
        const size_t comma = text.find(',');
        std::string identifier = platform::languageIdentifier(text.substr(0, comma));
        if (identifier.empty())
            return false;
        parsed.push_back(std::move(identifier));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    languages = std::move(parsed);
    return true;
}

// A --type value as keys: runs of text, with "\n" or a line break the
// Return key, "\b" the Backspace key and "\\" a backslash.
bool parseTyping(std::string_view text, std::vector<ScriptedKey>& keys)
{
    const auto* cursor = reinterpret_cast<const UTF8*>(text.data());
    if (text.empty() || !isLegalUTF8String(cursor, cursor + text.size()))
        return false;
    std::vector<ScriptedKey> parsed;
    const auto addKey = [&](ScriptedKey::Kind kind) { parsed.push_back({ kind, std::string() }); };
    const auto addText = [&](std::string_view run) {
        if (parsed.empty() || parsed.back().kind != ScriptedKey::Kind::Text)
            parsed.push_back({ ScriptedKey::Kind::Text, std::string() });
        parsed.back().text += run;
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\\') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next == 'n')
                addKey(ScriptedKey::Kind::Return);
            else if (next == 'b')
                addKey(ScriptedKey::Kind::Backspace);
            else if (next == '\\')
                addText("\\");
            else
                return false;
            i += 2;
            continue;
        }
        if (text[i] == '\n') {
            addKey(ScriptedKey::Kind::Return);
            ++i;
            continue;
        }
        addText(text.substr(i, 1));
        ++i;
    }
    keys.insert(keys.end(), parsed.begin(), parsed.end());
    return true;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

bool parsePlayerOptions(int argc, const char* const* argv, PlayerOptions& options, std::string& error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!options.gameDir.empty()) {
                error = "only one game folder can be run; got " + quoted(options.gameDir) + " and " + quoted(arg);
                return false;
            }
            if (arg.empty()) {
                error = "the game folder is an empty string";
                return false;
            }
            options.gameDir = std::string(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }

        if (name == "--headless" || name == "--stats" || name == "--help" || name == "-h") {
            if (hasValue) {
                error = std::string(name) + " takes no value";
                return false;
            }
            if (name == "--headless")
                options.headless = true;
            else if (name == "--stats")
                options.stats = true;
            else
                options.help = true;
            continue;
        }
        if (name != "--frames" && name != "--size" && name != "--screenshot" && name != "--writable-path"
            && name != "--tap" && name != "--drag" && name != "--type" && name != "--console" && name != "--tilt"
            && name != "--language" && name != "--key" && name != "--click" && name != "--wheel") {
            error = "unknown option " + std::string(name);
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
        }

        if (name == "--frames") {
            long frames = 0;
            if (!parseWhole(value, frames) || frames < 1 || frames > kMaxFrames) {
                error = "--frames needs a whole number from 1 to " + std::to_string(kMaxFrames) + ", got "
                    + quoted(value);
                return false;
            }
            options.frames = frames;
        } else if (name == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                error = "--size needs WIDTHxHEIGHT in pixels, each from 1 to " + std::to_string(kMaxSurfaceSide)
                    + ", got " + quoted(value);
                return false;
            }
        } else if (name == "--tap" || name == "--drag") {
            ScriptedTap tap;
            const bool drag = name == "--drag";
            if (!parseTap(value, tap, drag)) {
                error = drag ? "--drag needs FRAME:X,Y:X2,Y2 (a frame from 1, two points inside the surface), got "
                             : "--tap needs FRAME:X,Y (a frame from 1, a point inside the surface), got ";
                error += quoted(value);
                return false;
            }
            options.taps.push_back(tap);
        } else if (name == "--tilt") {
            ScriptedTilt tilt;
            if (!parseTilt(value, tilt)) {
                error = "--tilt needs FRAME:X,Y,Z (a frame from 1, three finite numbers in g), got " + quoted(value);
                return false;
            }
            options.tilts.push_back(tilt);
        } else if (name == "--key") {
            ScriptedKeyPress press;
            if (!parseKeyPress(value, press, error))
                return false;
            options.keys.push_back(press);
        } else if (name == "--click") {
            ScriptedMouse click;
            if (!parseClick(value, click)) {
                error = "--click needs FRAME:X,Y:BUTTON (a frame from 1, a point inside the surface, and left, "
                        "middle, right, back or forward), got "
                    + quoted(value);
                return false;
            }
            options.mouse.push_back(click);
        } else if (name == "--wheel") {
            ScriptedMouse wheel;
            if (!parseWheel(value, wheel)) {
                const std::string most = std::to_string(static_cast<int>(kMaxWheelSteps));
                error = "--wheel needs FRAME:X,Y:DX,DY (a frame from 1, a point inside the surface, and the steps "
                        "to turn along x and y, each from -"
                    + most + " to " + most + ", not both 0), got " + quoted(value);
                return false;
            }
            options.mouse.push_back(wheel);
        } else if (name == "--language") {
            if (!parseLanguages(value, options.languages)) {
                error = "--language needs language identifiers separated by commas (such as zh-Hans,en or de_DE), "
                        "got "
                    + quoted(value);
                return false;
            }
        } else if (name == "--console") {
            int port = 0;
            if (!parseWhole(value, port) || port < 1 || port > 65535) {
                error = "--console needs a port from 1 to 65535, got " + quoted(value);
                return false;
            }
            options.consolePort = port;
        } else if (name == "--type") {
            if (!parseTyping(value, options.typing)) {
                error = "--type needs non-empty UTF-8 text whose only escapes are \\n (Return), \\b (Backspace) "
                        "and \\\\ (a backslash), got "
                    + quoted(value);
                return false;
            }
        } else {
            if (value.empty()) {
                error = std::string(name) + " needs a non-empty value";
                return false;
            }
            (name == "--screenshot" ? options.screenshot : options.writablePath) = std::string(value);
        }
    }
    return true;
}

std::vector<std::string> inputsAfterTheLastFrame(const PlayerOptions& options)
{
    std::vector<std::string> lines;
    if (options.frames <= 0)
        return lines;
    const auto check = [&](const char* option, long frame) {
        if (frame > options.frames)
            lines.push_back(std::string(option) + " at frame " + std::to_string(frame) + " comes after the last frame ("
                + std::to_string(options.frames) + "); it is not given");
    };
    for (const ScriptedTap& tap : options.taps)
        check(tap.moves > 0 ? "--drag" : "--tap", tap.frame);
    for (const ScriptedMouse& mouse : options.mouse)
        check(mouse.kind == ScriptedMouse::Kind::Click ? "--click" : "--wheel", mouse.frame);
    for (const ScriptedKeyPress& key : options.keys)
        check("--key", key.frame);
    for (const ScriptedTilt& tilt : options.tilts)
        check("--tilt", tilt.frame);
    return lines;
}

const char* playerUsage()
{
    return "usage: calyx-player [GAME_DIR] [--headless] [--frames N] [--size WxH]\n"
           "                    [--screenshot FILE] [--writable-path DIR] [--tap F:X,Y]...\n"
           "                    [--drag F:X,Y:X2,Y2]... [--click F:X,Y:BUTTON]...\n"
           "                    [--wheel F:X,Y:DX,DY]... [--type TEXT]... [--key F:NAME]...\n"
           "                    [--tilt F:X,Y,Z]... [--language ID[,ID...]] [--stats]\n"
           "                    [--console PORT]\n"
           "\n"
           "Runs the game folder GAME_DIR (the bundled demo when none is given).\n"
           "\n"
           "  --headless            draw offscreen, without a window\n"
           "  --frames N            run N frames, then exit (default: until the window is\n"
           "                        closed or SIGINT/SIGTERM comes)\n"
           "  --size WxH            surface size in pixels (default: \"init_cfg\" width and\n"
           "                        height of the game's config.json, else 960x640)\n"
           "  --screenshot FILE     save the last frame as a PNG image\n"
           "  --writable-path DIR   folder for the game's saved state\n"
           "                        (default $XDG_DATA_HOME/calyx/<game name>/)\n"
           "  --tap F:X,Y           touch the point X,Y (window points from the top left)\n"
           "                        at frame F and let go one frame later, also as the\n"
           "                        mouse's left button going down and up; repeatable\n"
           "  --drag F:X,Y:X2,Y2    touch X,Y at frame F, move to X2,Y2 over the next 10\n"
           "                        frames and let go one frame later, also as the mouse\n"
           "                        (left button down, moves, up); repeatable\n"
           "  --click F:X,Y:BUTTON  press the mouse button BUTTON (left, middle, right,\n"
           "                        back or forward) at X,Y at frame F and release it one\n"
           "                        frame later; the left one also touches, as --tap;\n"
           "                        repeatable\n"
           "  --wheel F:X,Y:DX,DY   turn the mouse wheel at X,Y at frame F by DX steps to\n"
           "                        the right and DY steps away from the user (negative:\n"
           "                        left, towards the user); repeatable\n"
           "  --type TEXT           type TEXT into the text field attached to the\n"
           "                        keyboard once the game's first scene has entered: at\n"
           "                        the start of the next frame (the third, for a scene\n"
           "                        run by main.js); \\n is Return, \\b Backspace (keys\n"
           "                        that keyboard listeners hear as well), \\\\ a\n"
           "                        backslash; repeatable, typed in order\n"
           "  --key F:NAME          press the key NAME (Left, A, Return, Space, F1, Left\n"
           "                        Shift, Keypad 7 ...) at frame F and release it one\n"
           "                        frame later; repeatable\n"
           "  --tilt F:X,Y,Z        from frame F on, the accelerometer reads X,Y,Z (in g,\n"
           "                        along the screen: x right, y up, z out of it);\n"
           "                        repeatable\n"
           "  --language ID[,ID...] the user's languages in order of preference, such as\n"
           "                        zh-Hans,en or pt_BR (default: LANGUAGE, then LC_ALL,\n"
           "                        LC_MESSAGES or LANG)\n"
           "  --stats               at exit, write where the main thread's time went per\n"
           "                        frame and the peak memory to standard error\n"
           "  --console PORT        serve the debug console on 127.0.0.1:PORT (a line\n"
           "                        client such as nc; \"help\" lists its commands)\n"
           "  -h, --help            show this text\n"
           "\n"
           "Input the options above set for a frame past --frames is not given; a\n"
           "warning names it.\n"
           "\n"
           // The same paragraph stands in README.md; a test keeps the two equal.
           "Exit status: 0 when the run completed; 1 when no OpenGL ES 2.0 context\n"
           "could be created, a script failed (the boot script or \"main.js\" did not\n"
           "run or is not a regular file, or an uncaught script error came later) or\n"
           "the screenshot could not be saved; 2 for a bad command line, a missing\n"
           "game folder or a writable path that cannot be created or written to;\n"
           "128+N when signal N stopped the run (130 for SIGINT, 143 for SIGTERM),\n"
           "even inside a script that never ends. Messages go to standard error,\n"
           "engine log lines (\"calyx: ...\") to standard output.\n";
}

} // namespace calyx::app
