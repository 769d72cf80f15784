// The player's --type and --type-at values as the keys it types: escapes,
// line breaks, UTF-8 text and several options in order; --tap and --drag as
// touches; the debug console's port; --tilt readings, --key presses and
// --language identifiers; --click and --wheel; one number grammar for every
// option; points checked against the surface; input set past the last frame
// or released after it.

#include "app/PlayerOptions.h"
#include "engine/platform/input/KeyTable.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace calyx::app {
namespace {

// Keys as text: T(...) a text run, R Return, B Backspace.
std::string describe(const std::vector<ScriptedKey>& keys)
{
    std::string out;
    for (const ScriptedKey& key : keys) {
        if (key.kind == ScriptedKey::Kind::Text)
            out += "T(" + key.text + ")";
        else
            out += key.kind == ScriptedKey::Kind::Return ? "R" : "B";
    }
    return out;
}

// Parses the player's name followed by `args`.
bool parseArgs(const std::vector<const char*>& args, PlayerOptions& options, std::string& error)
{
    std::vector<const char*> argv { "calyx-player" };
    argv.insert(argv.end(), args.begin(), args.end());
    return parsePlayerOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Parses `args`. An empty `kept` expects a refused command line whose
// message starts with `error`; else the options as `describe` tells them
// must be `kept`.
template <typename Describe>
void expectParsed(
    const std::vector<const char*>& args, Describe describe, const std::string& kept, const std::string& error)
{
    PlayerOptions options;
    std::string message;
    const bool parsed = parseArgs(args, options, message);
    EXPECT_EQ(parsed, !kept.empty()) << message;
    if (parsed)
        EXPECT_EQ(describe(options), kept);
    else
        EXPECT_EQ(message.rfind(error, 0), 0u) << message;
}

TEST(PlayerOptions, TypeValuesBecomeKeysInOrder)
{
    const struct {
        std::vector<const char*> args;
        const char* keys;
    } cases[] = {
        { { "--type", "hello" }, "T(hello)" },
        { { "--type", "a\\\\b" }, "T(a\\b)" },
        { { "--type", "x\ny\\nz" }, "T(x)RT(y)RT(z)" },
        { { "--type", "\\b\\bok" }, "BBT(ok)" },
        { { "--type", "\xc3\xa9t\xc3\xa9\\n" }, "T(\xc3\xa9t\xc3\xa9)R" },
        { { "--type", "one", "--type=two\\b" }, "T(one)T(two)B" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<const char*> argv { "calyx-player" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PlayerOptions options;
        std::string error;
        ASSERT_TRUE(parsePlayerOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
        EXPECT_EQ(describe(options.typing), c.keys);
    }
}

// --type-at keeps its frame and its keys per option, in the order given;
// its text takes --type's escapes and checks ("" for a refused command line).
TEST(PlayerOptions, TypeAtValuesKeepTheirFrameAndKeys)
{
    const struct {
        std::vector<const char*> args;
        const char* kept;
    } cases[] = {
        { { "--type-at", "40:hello" }, "40:T(hello)" },
        { { "--type-at", "5:a:b\\n\\b", "--type-at=2:x", "--type", "y" }, "5:T(a:b)RB 2:T(x)" },
        { { "--type-at", "+1e1:\xc3\xa9\n" }, "10:T(\xc3\xa9)R" },
        { { "--type-at", "0:x" }, "" },
        { { "--type-at", "1.5:x" }, "" },
        { { "--type-at", "5:" }, "" },
        { { "--type-at", "hello" }, "" },
        { { "--type-at", "5:a\\qb" }, "" },
        { { "--type-at", "5:\xff" }, "" },
        { { "--type-at" }, "" },
    };
    const auto kept = [](const PlayerOptions& options) {
        std::string out;
        for (const ScriptedTypeAt& typing : options.typingAt)
            out += (out.empty() ? "" : " ") + std::to_string(typing.frame) + ":" + describe(typing.keys);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "");
        expectParsed(c.args, kept, c.kept, "--type-at");
    }
}

// Every option reads numbers one way: a sign, decimals and an exponent
// wherever a number goes; whole values where frames, sizes and ports go;
// never spaces, hexadecimal, inf or nan. The options' values as kept ("" for
// a refused command line).
TEST(PlayerOptions, EveryOptionReadsNumbersTheSameWay)
{
    const auto describe = [](const PlayerOptions& o) {
        std::vector<double> out;
        if (o.frames)
            out.push_back(double(o.frames));
        if (o.width)
            out.insert(out.end(), { double(o.width), double(o.height) });
        if (o.consolePort)
            out.push_back(o.consolePort);
        for (const ScriptedTap& t : o.taps)
            out.insert(out.end(), { double(t.frame), t.x, t.y, t.toX, t.toY });
        for (const ScriptedMouse& m : o.mouse)
            out.insert(out.end(), { double(m.frame), m.x, m.y, m.scrollX, m.scrollY });
        for (const ScriptedTilt& t : o.tilts)
            out.insert(out.end(), { double(t.frame), t.x, t.y, t.z });
        for (const ScriptedKeyPress& k : o.keys)
            out.push_back(double(k.frame));
        // Each number in full: the shortest form that reads back the same.
        std::string text = "{";
        for (const double value : out) {
            char number[32];
            text += (text.size() > 1 ? ", " : " ") + std::string(number, std::to_chars(number, number + 32, value).ptr);
        }
        return text + " }";
    };
    const struct {
        const char* option;
        const char* value;
        const char* kept;
    } cases[] = {
        { "--frames", "+5", "{ 5 }" },
        { "--frames", "1e2", "{ 100 }" },
        { "--frames", "100.0", "{ 100 }" },
        { "--frames", "1.5", "" },
        { "--frames", "-0", "" },
        { "--frames", "1e10", "" },
        { "--size", "+64x4.8e1", "{ 64, 48 }" },
        { "--size", "64.5x48", "" },
        { "--console", "4e3", "{ 4000 }" },
        { "--console", "+80", "{ 80 }" },
        { "--tap", "+3:+1.5,.5", "{ 3, 1.5, 0.5, 1.5, 0.5 }" },
        { "--tap", "3:-0,2.", "{ 3, -0, 2, -0, 2 }" },
        { "--tap", "3:1e1,2E+1", "{ 3, 10, 20, 10, 20 }" },
        { "--tap", "3:-1,2", "" },
        { "--drag", "2:1,1:+3,4e0", "{ 2, 1, 1, 3, 4 }" },
        { "--click", "3.0:1,2:left", "{ 3, 1, 2, 0, 0 }" },
        { "--wheel", "3:10,10:+1,0", "{ 3, 10, 10, 1, 0 }" },
        { "--wheel", "3:10,10:0.5,-2.5e-1", "{ 3, 10, 10, 0.5, -0.25 }" },
        { "--wheel", "3:10,10:1e3,-1e3", "{ 3, 10, 10, 1000, -1000 }" },
        { "--tilt", "+2:+1,-.5,1E-1", "{ 2, 1, -0.5, 0.1 }" },
        { "--key", "+4:A", "{ 4 }" },
        { "--key", "4.5:A", "" },
        // Junk in every place a number goes.
        { "--frames", "", "" },
        { "--frames", " 5", "" },
        { "--frames", "5 ", "" },
        { "--frames", "0x10", "" },
        { "--frames", "++5", "" },
        { "--frames", "5e", "" },
        { "--frames", "1,000", "" },
        { "--size", "inf x48", "" },
        { "--tap", "3:.,1", "" },
        { "--tap", "3:1e,1", "" },
        { "--tap", "3:1.2.3,1", "" },
        { "--tap", "3:infinity,1", "" },
        { "--wheel", "3:1,1:nan,1", "" },
        { "--wheel", "3:1,1:1,inf", "" },
        { "--wheel", "3:1,1:0x1,1", "" },
        { "--wheel", "3:1,1:-1e999,1", "" },
        { "--tilt", "3:1,2,1e999", "" },
        { "--tilt", "3:1,2,-nan", "" },
        { "--tilt", "3:1,+-2,3", "" },
        // Kept in double precision, as written; a number too small for a
        // double is the smallest one of its sign, not 0.
        { "--tap", "3:319.9999999,5", "{ 3, 319.9999999, 5, 319.9999999, 5 }" },
        { "--wheel", "3:5,5:1e-300,0", "{ 3, 5, 5, 1e-300, 0 }" },
        { "--tap", "3:1e-400,5", "{ 3, 5e-324, 5, 5e-324, 5 }" },
        { "--tap",
            "3:0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000001,5",
            "{ 3, 5e-324, 5, 5e-324, 5 }" },
        { "--wheel", "3:5,5:0,-1e-99999", "{ 3, 5, 5, 0, -5e-324 }" },
        { "--tap", "3:-1e-400,5", "" },
        { "--tap", "3:1e400,5", "" },
        { "--frames", "1e-400", "" },
        { "--tilt",
            "3:1,2,100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000000000e-10",
            "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        expectParsed({ c.option, c.value }, describe, c.kept, c.option);
    }
}

// A point is checked against the surface once its size is known: X from 0
// to less than the width, Y from 0 to less than the height, each point of a
// drag; one line per point outside.
TEST(PlayerOptions, PointsOutsideTheSurfaceAreNamed)
{
    const struct {
        std::vector<const char*> args;
        const char* lines;
    } cases[] = {
        { { "--tap", "1:0,0", "--tap", "2:479.5,319.5", "--wheel", "3:479,0:1,1" }, "" },
        { { "--click", "3:5000,20:left" },
            "--click at frame 3: the point 5000,20 lies outside the 480x320 surface (X must be from 0 to less than "
            "480, Y from 0 to less than 320)\n" },
        { { "--tap", "1:480,0", "--tap", "2:0,320" },
            "--tap at frame 1: the point 480,0 lies outside the 480x320 surface (X must be from 0 to less than 480, "
            "Y from 0 to less than 320)\n"
            "--tap at frame 2: the point 0,320 lies outside the 480x320 surface (X must be from 0 to less than 480, "
            "Y from 0 to less than 320)\n" },
        { { "--drag", "4:10,10:600.5,10", "--wheel", "5:1,400:0,1" },
            "--drag at frame 4: the point 600.5,10 lies outside the 480x320 surface (X must be from 0 to less than "
            "480, Y from 0 to less than 320)\n"
            "--wheel at frame 5: the point 1,400 lies outside the 480x320 surface (X must be from 0 to less than "
            "480, Y from 0 to less than 320)\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        PlayerOptions options;
        std::string error;
        ASSERT_TRUE(parseArgs(c.args, options, error)) << error;
        std::string lines;
        for (const std::string& line : pointsOutsideTheSurface(options, 480, 320))
            lines += line + "\n";
        EXPECT_EQ(lines, c.lines);
    }
}

// What the surface check let in reaches the game's single-precision input
// the same: a point just inside stays inside, a turn too small for a float
// stays a turn; everything else is the nearest float.
TEST(PlayerOptions, PointsAndStepsReachTheGameAsTheCheckLetThemIn)
{
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parseArgs({ "--tap", "3:319.9999999,239.99999999", "--wheel", "5:1,1:1e-300,-1e-400" }, options, error))
        << error;
    EXPECT_TRUE(pointsOutsideTheSurface(options, 320, 240).empty());
    EXPECT_EQ(pointForGame(options.taps[0].x, 320), std::nextafter(320.0f, 0.0f));
    EXPECT_EQ(pointForGame(options.taps[0].y, 240), std::nextafter(240.0f, 0.0f));
    EXPECT_EQ(stepsForGame(options.mouse[0].scrollX), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(stepsForGame(options.mouse[0].scrollY), -std::numeric_limits<float>::denorm_min());
    const struct {
        double coordinate;
        int side;
        float game;
    } points[] = {
        { 16383.9999, 16384, std::nextafter(16384.0f, 0.0f) }, { 12.25, 16, 12.25f }, { 0.1, 16, 0.1f },
        { 5e-324, 16, 0.0f }, { 23.999999999999996, 480, 24.0f }, // a drag's step: the nearest float
    };
    for (const auto& p : points)
        EXPECT_EQ(pointForGame(p.coordinate, p.side), p.game) << p.coordinate;
    const struct {
        double steps;
        float game;
    } turns[]
        = { { -1000, -1000.0f }, { 0.7, 0.7f }, { 0, 0.0f }, { 1e-46, std::numeric_limits<float>::denorm_min() } };
    for (const auto& t : turns)
        EXPECT_EQ(stepsForGame(t.steps), t.game) << t.steps;
}

// A refused value is shown with its control characters and the bytes of
// malformed UTF-8 escaped, well-formed text as it is.
TEST(PlayerOptions, RefusedValuesShowBadBytesEscaped)
{
    const struct {
        std::vector<const char*> args;
        const char* shown;
    } cases[] = {
        { { "--type", "ab\xff" }, "got \"ab\\xFF\"" },
        { { "--type", "\xc3\xa9\xc3" }, "got \"\xc3\xa9\\xC3\"" },
        { { "--type-at", "2:\xed\xa0\x80x" }, "got \"2:\\xED\\xA0\\x80x\"" },
        { { "--tap", "3:\x1b[2J,1" }, "got \"3:\\x1B[2J,1\"" },
        { { "--key", "3:No\x7f" }, "no key the game gets is named \"No\\x7F\"" },
        { { "--language", "\xe4\xb8\xad\n" }, "got \"\xe4\xb8\xad\\x0A\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        PlayerOptions options;
        std::string error;
        ASSERT_FALSE(parseArgs(c.args, options, error));
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        EXPECT_EQ(error.find_first_of("\x1b\x7f\xff\n"), std::string::npos) << error;
    }
}

TEST(PlayerOptions, TapsAndDragsBecomeTouchesInOrder)
{
    const char* argv[] = { "calyx-player", "--tap", "3:10,20", "--drag=5:1.5,2:300,40", "--tap", "4:0,0" };
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parsePlayerOptions(6, argv, options, error)) << error;
    ASSERT_EQ(options.taps.size(), 3u);
    const ScriptedTap& tap = options.taps[0];
    EXPECT_EQ(tap.frame, 3);
    EXPECT_EQ(tap.moves, 0);
    EXPECT_EQ(std::vector<double>({ tap.x, tap.y, tap.toX, tap.toY }), std::vector<double>({ 10, 20, 10, 20 }));
    const ScriptedTap& drag = options.taps[1];
    EXPECT_EQ(drag.frame, 5);
    EXPECT_EQ(drag.moves, kDragMoves);
    EXPECT_EQ(std::vector<double>({ drag.x, drag.y, drag.toX, drag.toY }), std::vector<double>({ 1.5, 2, 300, 40 }));
    EXPECT_EQ(options.taps[2].frame, 4);
}

TEST(PlayerOptions, ConsolePortIsOneTo65535)
{
    const struct {
        std::vector<const char*> args;
        int port; // -1: refused
    } cases[] = {
        { {}, 0 },
        { { "--console", "4000" }, 4000 },
        { { "--console=65535" }, 65535 },
        { { "--console", "1" }, 1 },
        { { "--console", "0" }, -1 },
        { { "--console", "65536" }, -1 },
        { { "--console", "80x" }, -1 },
        { { "--console", "-5" }, -1 },
        { { "--console" }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
        PlayerOptions options;
        std::string error;
        const bool parsed = parseArgs(c.args, options, error);
        EXPECT_EQ(parsed, c.port >= 0) << error;
        if (parsed)
            EXPECT_EQ(options.consolePort, c.port);
        else
            EXPECT_EQ(error.rfind("--console", 0), 0u) << error;
    }
}

// Readings, key presses and language lists as they are kept ("" for a
// refused command line).
TEST(PlayerOptions, TiltsKeysAndLanguagesAreReadOrRefusedWithTheOptionNamed)
{
    const auto describe = [](const PlayerOptions& options) {
        std::string out;
        for (const ScriptedTilt& tilt : options.tilts)
            out += testing::PrintToString(std::vector<double> { double(tilt.frame), tilt.x, tilt.y, tilt.z });
        for (const ScriptedKeyPress& key : options.keys) {
            const platform::KeyTableEntry* entry = platform::keyForWindowKey(key.windowKey);
            out += "<" + std::to_string(key.frame) + ":" + (entry ? entry->name : "?") + ">";
        }
        for (const std::string& language : options.languages)
            out += "[" + language + "]";
        return out;
    };
    const struct {
        std::vector<const char*> args;
        const char* kept;
    } cases[] = {
        { { "--tilt", "3:0.5,-1,0" }, "{ 3, 0.5, -1, 0 }" },
        { { "--tilt=1:2.5e-1,2,-9.75", "--tilt", "2:0,0,-1" }, "{ 1, 0.25, 2, -9.75 }{ 2, 0, 0, -1 }" },
        { { "--tilt", "0:1,2,3" }, "" },
        { { "--tilt", "3:1,2" }, "" },
        { { "--tilt", "3:1,2,3,4" }, "" },
        { { "--tilt", "3:1,,3" }, "" },
        { { "--tilt", "3:1,2,inf" }, "" },
        { { "--tilt", "3:nan,2,3" }, "" },
        { { "--tilt", "3;1,2,3" }, "" },
        { { "--key", "2:Left" }, "<2:Left>" },
        { { "--key=3:a", "--key", "3:Keypad Enter", "--key", "9:space" }, "<3:A><3:Keypad Enter><9:Space>" },
        { { "--key", "3:F13" }, "" }, // a key the game does not get
        { { "--key", "3:Nope" }, "" },
        { { "--key", "0:A" }, "" },
        { { "--key", "A" }, "" },
        { { "--key", "3:" }, "" },
        { { "--language", "zh_TW,pt_BR.UTF-8,fr" }, "[zh-Hant][pt-BR][fr]" },
        { { "--language=sv", "--language", "ja" }, "[ja]" },
        { { "--language", "de," }, "" },
        { { "--language", "C" }, "" },
        { { "--language", "" }, "" },
    };
    for (const auto& c : cases) {
        const std::string option(c.args[0]);
        SCOPED_TRACE(option + " " + c.args.back());
        expectParsed(c.args, describe, c.kept, option.substr(0, option.find('=')));
    }
}

// --click and --wheel as they are kept ("" for a refused command line), and
// the two faults of --key told apart.
TEST(PlayerOptions, ClicksWheelsAndKeyFaultsAreReadOrNamed)
{
    const auto describe = [](const PlayerOptions& options) {
        std::string out;
        for (const ScriptedMouse& m : options.mouse) {
            out += m.kind == ScriptedMouse::Kind::Click
                ? testing::PrintToString(std::vector<double> { double(m.frame), m.x, m.y, double(m.button) })
                : "~" + testing::PrintToString(std::vector<double> { double(m.frame), m.x, m.y, m.scrollX, m.scrollY });
        }
        return out;
    };
    const struct {
        std::vector<const char*> args;
        const char* kept; // "" for refused, with `error` starting the message
        const char* error;
    } cases[] = {
        { { "--click", "3:10,20:right" }, "{ 3, 10, 20, 2 }", "" },
        { { "--click=1:0,0:Middle", "--click", "2:1,1:left", "--click", "2:1,1:FORWARD" },
            "{ 1, 0, 0, 1 }{ 2, 1, 1, 0 }{ 2, 1, 1, 4 }", "" },
        { { "--wheel", "4:5,6:0,-2" }, "~{ 4, 5, 6, 0, -2 }", "" },
        { { "--wheel", "4:5,6:1.5,3", "--click", "5:5,6:back" }, "~{ 4, 5, 6, 1.5, 3 }{ 5, 5, 6, 3 }", "" },
        { { "--click", "3:10,20" }, "", "--click needs" },
        { { "--click", "3:10,20:up" }, "", "--click needs" },
        { { "--click", "0:10,20:left" }, "", "--click needs" },
        { { "--click", "3:-1,20:left" }, "", "--click needs" },
        { { "--wheel", "4:5,6:0,0" }, "", "--wheel needs" },
        { { "--wheel", "4:5,6:1" }, "", "--wheel needs" },
        { { "--wheel", "4:5,6:1,nan" }, "", "--wheel needs" },
        { { "--wheel", "4:5,6:1001,0" }, "", "--wheel needs" },
        { { "--wheel", "4:5,6" }, "", "--wheel needs" },
        { { "--key", "3:Nope" }, "", "--key: no key the game gets is named \"Nope\"" },
        { { "--key", "3:F13" }, "", "--key: no key the game gets is named \"F13\"" },
        { { "--key", "A" }, "", "--key needs FRAME:NAME" },
        { { "--key", "0:A" }, "", "--key needs FRAME:NAME" },
        { { "--key", "3:" }, "", "--key needs FRAME:NAME" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        expectParsed(c.args, describe, c.kept, c.error);
    }
}

// Every kind of scripted input set for a frame --frames never reaches gets
// one line, and so does each press given whose release (or a drag's steps)
// is not; without --frames the run has no last frame.
TEST(PlayerOptions, InputPastTheLastFrameIsNamed)
{
    const char* argv[] = { "calyx-player", "--frames", "10", "--tap", "9:1,1", "--tap", "10:1,1", "--tap", "11:1,1",
        "--drag", "12:1,1:2,2", "--click", "13:1,1:right", "--wheel", "14:1,1:0,1", "--key", "15:A", "--tilt",
        "16:0,0,1", "--key", "1:B", "--type-at", "11:late", "--type-at", "10:in time", "--drag", "5:1,1:2,2", "--click",
        "10:1,1:left", "--click", "10:1,1:middle", "--key", "10:C", "--wheel", "10:1,1:1,0", "--tilt", "10:0,0,1" };
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parsePlayerOptions(static_cast<int>(std::size(argv)), argv, options, error)) << error;
    std::string lines;
    for (const std::string& line : inputsAfterTheLastFrame(options))
        lines += line + "\n";
    EXPECT_EQ(lines,
        "--tap at frame 10: the release (frame 11) comes after the last frame (10); it is not given, and the touch "
        "(and the left button) stays down to the end of the run\n"
        "--tap at frame 11 comes after the last frame (10); it is not given\n"
        "--drag at frame 12 comes after the last frame (10); it is not given\n"
        "--drag at frame 5: steps 6 to 10 (frames 11 to 15) and the release (frame 16) come after the last frame "
        "(10); they are not given, and the touch (and the left button) stays down to the end of the run\n"
        "--click at frame 13 comes after the last frame (10); it is not given\n"
        "--wheel at frame 14 comes after the last frame (10); it is not given\n"
        "--click at frame 10: the release (frame 11) comes after the last frame (10); it is not given, and the left "
        "button (and the touch) stays down to the end of the run\n"
        "--click at frame 10: the release (frame 11) comes after the last frame (10); it is not given, and the "
        "middle button stays down to the end of the run\n"
        "--type-at at frame 11 comes after the last frame (10); it is not given\n"
        "--key at frame 15 comes after the last frame (10); it is not given\n"
        "--key at frame 10: the release (frame 11) comes after the last frame (10); it is not given, and the key "
        "stays down to the end of the run\n"
        "--tilt at frame 16 comes after the last frame (10); it is not given\n");
    // A drag whose last step is the last frame misses its release only.
    const char* lastStep[] = { "calyx-player", "--frames", "15", "--drag", "5:1,1:2,2" };
    options = PlayerOptions();
    ASSERT_TRUE(parsePlayerOptions(5, lastStep, options, error)) << error;
    ASSERT_EQ(inputsAfterTheLastFrame(options),
        std::vector<std::string> { "--drag at frame 5: the release (frame 16) comes after the last frame (15); it is "
                                   "not given, and the touch (and the left button) stays down to the end of the "
                                   "run" });
    options.frames = 0;
    EXPECT_TRUE(inputsAfterTheLastFrame(options).empty());
}

} // namespace
} // namespace calyx::app
