// The player's --type values as the keys it types: escapes, line breaks,
// UTF-8 text and several options in order; --tap and --drag as touches;
// the debug console's port; --tilt readings, --key presses and --language
// identifiers; --click and --wheel; input set past the last frame.

#include "app/PlayerOptions.h"
#include "engine/platform/input/KeyTable.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(std::vector<float>({ tap.x, tap.y, tap.toX, tap.toY }), std::vector<float>({ 10, 20, 10, 20 }));
    const ScriptedTap& drag = options.taps[1];
    EXPECT_EQ(drag.frame, 5);
    EXPECT_EQ(drag.moves, kDragMoves);
    EXPECT_EQ(std::vector<float>({ drag.x, drag.y, drag.toX, drag.toY }), std::vector<float>({ 1.5f, 2, 300, 40 }));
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
        std::vector<const char*> argv { "calyx-player" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv[1] + std::string(" ") + argv.back());
        PlayerOptions options;
        std::string error;
        const bool parsed = parsePlayerOptions(static_cast<int>(argv.size()), argv.data(), options, error);
        EXPECT_EQ(parsed, c.kept[0] != 0) << error;
        if (parsed)
            EXPECT_EQ(describe(options), c.kept);
        else
            EXPECT_EQ(error.rfind(std::string(c.args[0]).substr(0, std::string(c.args[0]).find('=')), 0), 0u) << error;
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
        PlayerOptions options;
        std::string error;
        const bool parsed = parseArgs(c.args, options, error);
        EXPECT_EQ(parsed, c.kept[0] != 0) << error;
        if (parsed)
            EXPECT_EQ(describe(options), c.kept);
        else
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// Every kind of scripted input set for a frame --frames never reaches gets
// one line; without --frames the run has no last frame.
TEST(PlayerOptions, InputPastTheLastFrameIsNamed)
{
    const char* argv[]
        = { "calyx-player", "--frames", "10", "--tap", "10:1,1", "--tap", "11:1,1", "--drag", "12:1,1:2,2", "--click",
              "13:1,1:right", "--wheel", "14:1,1:0,1", "--key", "15:A", "--tilt", "16:0,0,1", "--key", "1:B" };
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parsePlayerOptions(static_cast<int>(std::size(argv)), argv, options, error)) << error;
    std::string lines;
    for (const std::string& line : inputsAfterTheLastFrame(options))
        lines += line + "\n";
    EXPECT_EQ(lines,
        "--tap at frame 11 comes after the last frame (10); it is not given\n"
        "--drag at frame 12 comes after the last frame (10); it is not given\n"
        "--click at frame 13 comes after the last frame (10); it is not given\n"
        "--wheel at frame 14 comes after the last frame (10); it is not given\n"
        "--key at frame 15 comes after the last frame (10); it is not given\n"
        "--tilt at frame 16 comes after the last frame (10); it is not given\n");
    options.frames = 0;
    EXPECT_TRUE(inputsAfterTheLastFrame(options).empty());
}

} // namespace
} // namespace calyx::app
