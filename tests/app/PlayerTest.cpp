#include "app/Player.h"
#include "app/PlayerProcess.h"
#include "app/StopSignals.h"
#include "common/PackageTestSupport.h"
#include "common/ScrambledFile.h"
#include "engine/hot-update/AssetDigest.h"
#include "engine/platform/files/DefaultsStore.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "support/LocalHttpServer.h"
#include "support/LocalWsServer.h"
#include "support/RawHttpServer.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using calyx::test::finishPlayer;
using calyx::test::playerLines;
using calyx::test::runPlayer;
using calyx::test::RunResult;
using calyx::test::startPlayer;
using calyx::test::TempDir;
using calyx::test::waitForOutput;
using calyx::test::writeGame;

// The rest of each line of `out` after `marker`, in order.
std::vector<std::string> linesAfter(const std::string& out, const std::string& marker)
{
    std::vector<std::string> lines;
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        lines.push_back(out.substr(from, out.find('\n', from) - from));
    }
    return lines;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool readPng(const std::string& path, Picture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// Runs the game in `game` (the bundled demo when empty) headless for
// `frames` frames with the scripted `input` (options such as "--tap",
// "FRAME:X,Y") and reads its last frame, a 960 x 640 screenshot, into
// `picture`; the run must end well with no script error. Call it inside
// ASSERT_NO_FATAL_FAILURE.
void runGame(const TempDir& dir, const std::string& game, int frames, const std::vector<std::string>& input,
    Picture& picture, RunResult* result = nullptr)
{
    const std::string shot = dir.path() + "shot-" + std::to_string(frames) + ".png";
    std::vector<std::string> args { "--headless", "--frames", std::to_string(frames), "--screenshot", shot,
        "--writable-path", dir.path() + "state" };
    if (!game.empty())
        args.insert(args.begin(), game);
    args.insert(args.end(), input.begin(), input.end());
    const RunResult run = runPlayer(dir, args);
    if (result)
        *result = run;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("JS:"), std::string::npos) << run.out;
    ASSERT_TRUE(readPng(shot, picture));
    ASSERT_EQ(picture.width, 960);
    ASSERT_EQ(picture.height, 640);
}

// The bundled demo, run as runGame does, with `taps` (each "FRAME:X,Y").
void runDemo(
    const TempDir& dir, int frames, const std::vector<std::string>& taps, Picture& picture, RunResult* result = nullptr)
{
    std::vector<std::string> input;
    for (const std::string& tap : taps) {
        input.push_back("--tap");
        input.push_back(tap);
    }
    runGame(dir, "", frames, input, picture, result);
}

// A point of a screenshot (rows from the top) and the colour expected there.
struct Cell {
    int x, y;
    int r, g, b;
    const char* what;
};

void expectCells(const Picture& picture, const std::vector<Cell>& cells, int tolerance = 6)
{
    for (const Cell& cell : cells) {
        const unsigned char* p = picture.at(cell.x, cell.y);
        SCOPED_TRACE(testing::Message() << cell.what << " at " << cell.x << "," << cell.y);
        EXPECT_NEAR(p[0], cell.r, tolerance);
        EXPECT_NEAR(p[1], cell.g, tolerance);
        EXPECT_NEAR(p[2], cell.b, tolerance);
    }
}

// How many pixels of the square at (left, top) of side `size` pass `test`.
template <typename Test> int countPixels(const Picture& picture, int left, int top, int width, int height, Test test)
{
    int count = 0;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x)
            count += test(picture.at(x, y)) ? 1 : 0;
    }
    return count;
}

// Objects made with `new`, and with `new` of an ES class that extends the
// engine class, draw what those made with `create` draw: a draw node's dot, a
// colour layer of the colour and size given, a scene and a layer of the
// window's size. Three columns, one way of making each.
TEST(Player, ObjectsMadeWithNewDrawWhatCreateMakesDraw)
{
    TempDir dir;
    const std::string game = writeGame(dir, "new-draws",
        "class Dot extends cc.DrawNode {}\n"
        "class Box extends cc.LayerColor {}\n"
        "class Stage extends cc.Scene {}\n"
        "var ways = [\n"
        "  { node: function () { return cc.DrawNode.create(); }, box: function (c, w, h) { return "
        "cc.LayerColor.create(c, w, h); },\n"
        "    layer: function () { return cc.Layer.create(); } },\n"
        "  { node: function () { return new cc.DrawNode(); }, box: function (c, w, h) { return new cc.LayerColor(c, w, "
        "h); },\n"
        "    layer: function () { return new cc.Layer(); } },\n"
        "  { node: function () { return new Dot(); }, box: function (c, w, h) { return new Box(c, w, h); },\n"
        "    layer: function () { return new cc.Layer(); } }\n"
        "];\n"
        "var scene = new Stage();\n"
        "ways.forEach(function (way, i) {\n"
        "  var layer = way.layer();\n"
        "  console.log('layer ' + i + ' ' + layer.getContentSize().width + 'x' + layer.getContentSize().height);\n"
        "  var dot = way.node();\n"
        "  dot.drawDot({ x: 64 * i + 32, y: 44 }, 8, { r: 255, g: 0, b: 0, a: 255 });\n"
        "  layer.addChild(dot);\n"
        "  var box = way.box({ r: 0, g: 255, b: 0, a: 255 }, 20, 10);\n"
        "  box.setPosition(64 * i + 22, 6);\n"
        "  layer.addChild(box);\n"
        "  scene.addChild(layer);\n"
        "});\n"
        "console.log('scene ' + scene.getContentSize().width + 'x' + scene.getContentSize().height);\n"
        "cc.Director.getInstance().runWithScene(scene);\n");
    const std::string shot = dir.path() + "shot.png";
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "4", "--size", "192x64", "--screenshot", shot, "--writable-path",
            dir.path() + "state" });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(linesAfter(run.out, "calyx: layer "), (std::vector<std::string> { "0 192x64", "1 192x64", "2 192x64" }));
    EXPECT_EQ(linesAfter(run.out, "calyx: scene "), std::vector<std::string> { "192x64" });
    Picture picture;
    ASSERT_TRUE(readPng(shot, picture));
    auto red = [](const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
    auto green = [](const unsigned char* p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; };
    const int dots = countPixels(picture, 0, 0, 64, 64, red);
    EXPECT_GT(dots, 150);
    EXPECT_EQ(countPixels(picture, 0, 0, 64, 64, green), 200);
    for (int column = 1; column < 3; ++column) {
        SCOPED_TRACE(testing::Message() << "column " << column);
        EXPECT_EQ(countPixels(picture, 64 * column, 0, 64, 64, red), dots);
        EXPECT_EQ(countPixels(picture, 64 * column, 0, 64, 64, green), 200);
    }
}

// A banner that a script asks the ads plug-in for is drawn over the scene at
// the position the script gives: centred at the top (the one-argument form's
// position 0), or at the bottom for position 4.
TEST(Player, AnAdsBannerIsDrawnWhereTheScriptPlacesIt)
{
    TempDir dir;
    struct Case {
        const char* show;
        int bannerRow;
        int emptyRow;
    } cases[] = { { "ads.showAds({ type: '0' });", 25, 615 }, { "ads.showAds({ type: '0' }, 4);", 615, 25 } };
    for (const Case& c : cases) {
        const std::string game = writeGame(dir, "ads",
            std::string("var ads = plugin.PluginManager.getInstance().loadPlugin('AdsGoogle');\n"
                        "ads.configDeveloperInfo({ AppGoogleBannerId: 'banner-1' });\n")
                + c.show + "\n");
        const std::string shot = dir.path() + "ads.png";
        const RunResult run = runPlayer(
            dir, { game, "--headless", "--frames", "3", "--screenshot", shot, "--writable-path", dir.path() + "w" });
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        Picture picture;
        ASSERT_TRUE(readPng(shot, picture));
        ASSERT_EQ(picture.width, 960);
        // A phone banner, 320 x 50 points, across the middle third of the width.
        const unsigned char* banner = picture.at(330, c.bannerRow);
        EXPECT_TRUE(banner[1] > 100 && banner[1] > banner[0] && banner[1] > banner[2]) << c.show;
        for (auto [x, y] : { std::pair { 300, c.bannerRow }, { 650, c.bannerRow }, { 330, c.emptyRow } }) {
            const unsigned char* outside = picture.at(x, y);
            EXPECT_EQ(outside[0] + outside[1] + outside[2], 0) << c.show << " at " << x << "," << y;
        }
    }
}

TEST(Player, HeadlessRunDrawsTheEmptySceneAndCreatesTheWritablePath)
{
    TempDir dir;
    const std::string shot = dir.path() + "shot.png";
    const std::string writable = dir.path() + "state/of/game";
    // A game whose scripts start no scene.
    const std::string game = dir.path() + "empty-game";
    dir.write("empty-game/script/jsb_boot.js", "var booted = true;");
    dir.write("empty-game/main.js", "var started = booted;");
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "3", "--size", "64x48", "--screenshot", shot, "--writable-path", writable });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_directory(writable));

    Picture picture;
    ASSERT_TRUE(readPng(shot, picture));
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    const int points[][2] = { { 0, 0 }, { 63, 0 }, { 0, 47 }, { 63, 47 }, { 32, 24 } };
    for (const auto& point : points) {
        const unsigned char* pixel = picture.at(point[0], point[1]);
        SCOPED_TRACE(testing::Message() << "pixel " << point[0] << "," << point[1]);
        // The director clears every frame to opaque black.
        EXPECT_EQ(pixel[0], 0);
        EXPECT_EQ(pixel[1], 0);
        EXPECT_EQ(pixel[2], 0);
    }
    EXPECT_FALSE(fs::exists(shot + ".tmp"));
}

// --type goes through the window system's queue to the text field attached
// to the keyboard: text, backspaces that remove whole characters, and a
// Return that ends the editing, so what comes after it reaches no field.
TEST(Player, TypedTextReachesTheAttachedTextField)
{
    TempDir dir;
    const std::string shot = dir.path() + "shot.png";
    const std::string game = writeGame(dir, "typing",
        "var director = cc.Director.getInstance();\n"
        "var scene = new cc.Scene();\n"
        "director.runWithScene(scene);\n"
        "var field = cc.TextFieldTTF.create('type here', 'Arial', 40);\n"
        "field.setPosition(160, 60);\n"
        "scene.addChild(field);\n"
        "console.log('attached: ' + field.attachWithIME());\n"
        "var frame = 0;\n"
        "var ticker = { update: function () {\n"
        "    frame += 1;\n"
        "    console.log('frame ' + frame + ': [' + field.getString() + '] ' + field.getCharCount());\n"
        "    if (frame === 3)\n"
        "        console.log('still attached: ' + field.detachWithIME());\n"
        "} };\n"
        "director.getScheduler().scheduleUpdateForTarget(ticker, 0, false);\n");
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "4", "--size", "320x120", "--screenshot", shot, "--writable-path",
            dir.path() + "w", "--type", "Hallo\\b\\bo w\xc3\xb6rld\\n", "--type=dropped" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("attached: true"), std::string::npos) << run.out;
    // The scene enters with the second refresh (the first after the launch
    // draws nothing), after the scene's first update: the keys come at the
    // start of the third, before its second update.
    EXPECT_NE(run.out.find("frame 1: [] 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame 2: [Halo w\xc3\xb6rld] 10"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame 3: [Halo w\xc3\xb6rld] 10"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("still attached: false"), std::string::npos) << run.out;
    // Only what came after Return is named as reaching no field.
    const std::string missed = "calyx-player: --type: \"dropped\" was typed at frame 3 while no text field was "
                               "attached; it reached no field\n";
    EXPECT_NE(run.err.find(missed), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("calyx-player: "), run.err.rfind("calyx-player: ")) << run.err;

    // A run that ends in the frame that entered the first scene types
    // nothing, and says why.
    const RunResult short_ = runPlayer(dir,
        { game, "--headless", "--frames", "2", "--size", "320x120", "--writable-path", dir.path() + "w", "--type",
            "abc" });
    ASSERT_EQ(short_.exitCode, 0) << short_.err << short_.out;
    EXPECT_EQ(playerLines(short_.err),
        "calyx-player: --type: the game's first scene entered in the last frame (2), and --type types at the start "
        "of the frame after the one it entered in; nothing was typed (run at least one frame more)\n");

    // The typed text is drawn in place of the placeholder: white pixels
    // around the middle, none near the edges.
    Picture picture;
    ASSERT_TRUE(readPng(shot, picture));
    int white = 0;
    int outside = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            if (p[0] < 200 || p[1] < 200 || p[2] < 200)
                continue;
            ++white;
            if (y < 20 || y > 100 || x < 20 || x > 300)
                ++outside;
        }
    }
    EXPECT_GT(white, 100);
    EXPECT_EQ(outside, 0);
}

// A running transition turns the event dispatcher off: scripted keys,
// touches and the mouse given meanwhile reach no listener, and each is named
// on standard error; typed text still reaches the attached field, and the
// piece whose keys went unheard is named. Once the transition has ended,
// input is heard again and nothing is named.
TEST(Player, InputGivenWhileATransitionRunsIsNamed)
{
    TempDir dir;
    const std::string game = writeGame(dir, "transition",
        "var director = cc.Director.getInstance();\n"
        "var named = new cc.Scene();\n"
        "var field = cc.TextFieldTTF.create('name', 'Arial', 20);\n"
        "named.addChild(field);\n"
        "field.attachWithIME();\n"
        "var d = director.getEventDispatcher();\n"
        "var k = cc.EventListenerKeyboard.create();\n"
        "k.onKeyPressed = function (code) { console.log('heard key ' + code + ' in [' + field.getString() + ']'); };\n"
        "d.addEventListenerWithSceneGraphPriority(k, named);\n"
        "var m = cc.EventListenerMouse.create();\n"
        "m.onMouseDown = function (e) { console.log('heard button ' + e.getButton()); };\n"
        "m.onMouseScroll = function (e) { console.log('heard wheel'); };\n"
        "d.addEventListenerWithSceneGraphPriority(m, named);\n"
        "director.runWithScene(cc.TransitionFade.create(0.25, named));\n");
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "31", "--size", "64x64", "--writable-path", dir.path() + "w", "--type", "ab",
            "--key", "6:X", "--tap", "7:5,5", "--wheel", "8:5,5:0,1", "--click", "9:5,5:right", "--drag", "10:5,5:8,8",
            "--key", "30:Y" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    std::string heard;
    for (size_t at = run.out.find("heard "); at != std::string::npos; at = run.out.find("heard ", at + 1))
        heard += run.out.substr(at + 6, run.out.find('\n', at) - at - 6) + "; ";
    EXPECT_EQ(heard, "key 89 in [ab]; ") << run.out;
    const std::string during = " came while a transition ran (the event dispatcher is off until it ends): no listener "
                               "heard it\n";
    EXPECT_EQ(playerLines(run.err),
        "calyx-player: --type: \"ab\" was typed at frame 3 while a transition ran (the event dispatcher is off until "
        "it ends): no keyboard listener heard its keys (an attached text field takes the text all the same)\n"
        "calyx-player: --key at frame 6"
            + during + "calyx-player: --tap at frame 7" + during + "calyx-player: --wheel at frame 8" + during
            + "calyx-player: --click at frame 9" + during + "calyx-player: --drag at frame 10" + during);
}

// The game's language comes from the locale settings, in their order of
// precedence, or from --language over them; its number is the one the
// language table gives, 0 for a language the table lacks.
TEST(Player, TheGameReadsTheUsersLanguageFromTheLocaleOrTheOption)
{
    TempDir dir;
    const std::string game = writeGame(
        dir, "language", "console.log('language number ' + cc.Application.getInstance().getCurrentLanguage());\n");
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        const char* languages;
        int number;
    };
    const Case cases[] = {
        { {}, {}, "en", 0 },
        { { { "LANG", "zh_CN.UTF-8" } }, {}, "zh-Hans", 1 },
        { { { "LANG", "de_DE.UTF-8" } }, {}, "de", 4 },
        { { { "LC_ALL", "fr_FR.UTF-8" }, { "LANG", "de_DE.UTF-8" } }, {}, "fr", 2 },
        { { { "LANGUAGE", "ja:de" }, { "LANG", "pl_PL.UTF-8" } }, {}, "ja, de, pl", 9 },
        { { { "LC_MESSAGES", "zh_TW.UTF-8" } }, {}, "zh-Hant", 1 },
        { { { "LANG", "sv_SE.UTF-8" } }, {}, "sv", 0 },
        { { { "LANG", "C.UTF-8" } }, {}, "en", 0 },
        { { { "LANG", "de_DE.UTF-8" } }, { "--language", "pl,en_GB" }, "pl, en", 14 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages);
        std::vector<std::string> args { game, "--headless", "--frames", "1", "--size", "8x8", "--writable-path",
            dir.path() + "w" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runPlayer(dir, args, c.env);
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        EXPECT_NE(run.out.find("preferred languages: " + std::string(c.languages) + "\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("language number " + std::to_string(c.number) + "\n"), std::string::npos) << run.out;
    }
}

// --tilt readings reach the game's acceleration listener along the screen's
// axes, stamped with the run's clock (1/60 s a frame headless), one each
// interval the game asked for: every third frame at 0.05 s, from the frame
// it was turned on, the latest reading each time.
TEST(Player, TiltsReachTheAccelerationListenerAtTheIntervalTheGameAsked)
{
    TempDir dir;
    const std::string game = writeGame(dir, "tilt",
        "var listener = cc.EventListenerAcceleration.create(function (acc) {\n"
        "    console.log('acc ' + [acc.x, acc.y, acc.z, Math.round(acc.timestamp * 60)].join(' '));\n"
        "});\n"
        "cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);\n"
        "cc.Device.setAccelerometerInterval(0.05);\n"
        "cc.Device.setAccelerometerEnabled(true);\n");
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "12", "--size", "8x8", "--writable-path", dir.path() + "w", "--tilt",
            "2:0.5,-0.25,-1", "--tilt", "5:0,1,0", "--tilt=6:-1,0,0.125" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    std::string heard;
    for (size_t at = run.out.find("acc "); at != std::string::npos; at = run.out.find("acc ", at + 1))
        heard += run.out.substr(at, run.out.find('\n', at) - at) + "; ";
    // Frame 3 takes the reading of frame 2; frame 6 the later of 5 and 6.
    EXPECT_EQ(heard, "acc 0.5 -0.25 -1 3; acc -1 0 0.125 6; acc -1 0 0.125 9; acc -1 0 0.125 12; ") << run.out;
    EXPECT_EQ(run.out.find("has none"), std::string::npos) << run.out;

    // Without a source the game is told nothing, and the log says so once.
    const RunResult none
        = runPlayer(dir, { game, "--headless", "--frames", "6", "--size", "8x8", "--writable-path", dir.path() + "w" });
    ASSERT_EQ(none.exitCode, 0) << none.err << none.out;
    EXPECT_EQ(none.out.find("acc "), std::string::npos) << none.out;
    const std::string tellsNone = "the accelerometer is on, but this machine has none";
    const size_t told = none.out.find(tellsNone);
    EXPECT_NE(told, std::string::npos) << none.out;
    EXPECT_EQ(none.out.find(tellsNone, told + 1), std::string::npos) << none.out;
}

// --key presses a key by its name at a frame and releases it at the next,
// through the window system's queue like a real keyboard; --tap and --drag
// also work the mouse's left button, --click any button, --wheel the wheel.
// The game's keyboard, mouse and touch listeners hear them at the frames
// asked for, with the key codes of the key table and the points in GL
// coordinates.
TEST(Player, KeysAndTheMouseReachTheGamesListeners)
{
    TempDir dir;
    const std::string game = writeGame(dir, "keys",
        "var director = cc.Director.getInstance();\n"
        "director.runWithScene(new cc.Scene());\n"
        "var d = director.getEventDispatcher();\n"
        "function heard(what) { console.log('heard ' + director.getTotalFrames() + ' ' + what); }\n"
        "var k = cc.EventListenerKeyboard.create();\n"
        "k.onKeyPressed = function (code) { heard('pressed ' + code); };\n"
        "k.onKeyReleased = function (code) { heard('released ' + code); };\n"
        "d.addEventListenerWithFixedPriority(k, 1);\n"
        "function at(e) {\n"
        "    var l = e.getLocation();\n"
        "    return e.getButton() + ' ' + Math.round(l.x) + ',' + Math.round(l.y);\n"
        "}\n"
        "var m = cc.EventListenerMouse.create();\n"
        "m.onMouseDown = function (e) { heard('down ' + at(e)); };\n"
        "m.onMouseMove = function (e) { heard('move ' + at(e)); };\n"
        "m.onMouseUp = function (e) { heard('up ' + at(e)); };\n"
        "m.onMouseScroll = function (e) { heard('scroll ' + at(e) + ' ' + e.getScrollX() + ',' + e.getScrollY()); };\n"
        "d.addEventListenerWithFixedPriority(m, 1);\n"
        "var t = cc.EventListenerTouchOneByOne.create();\n"
        "t.onTouchBegan = function (touch) { heard('touch ' + Math.round(touch.getLocation().x)); return true; };\n"
        "d.addEventListenerWithFixedPriority(t, 1);\n");
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "20", "--size", "100x80", "--writable-path", dir.path() + "w", "--key",
            "2:Left", "--key", "3:Space", "--key=3:a", "--tap", "5:10,20", "--drag", "7:10,20:30,40", "--click",
            "17:50,30:right", "--wheel", "18:50,30:0.5,-2", "--click=19:5,5:Left", "--key", "21:B" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // Input of frame F arrives before that frame is drawn, when the director
    // has drawn F - 2 (the first frame after the launch draws nothing): the
    // log's numbers are the frames asked for, less 2.
    std::string heard;
    for (size_t at = run.out.find("heard "); at != std::string::npos; at = run.out.find("heard ", at + 1))
        heard += run.out.substr(at + 6, run.out.find('\n', at) - at - 6) + "; ";
    std::string expected = "0 pressed 156; 1 released 156; 1 pressed 32; 1 pressed 65; 2 released 32; "
                           "2 released 65; 3 touch 10; 3 down 0 10,60; 4 up 0 10,60; 5 touch 10; 5 down 0 10,60; ";
    for (int step = 1; step <= 10; ++step)
        expected += std::to_string(5 + step) + " move 0 " + std::to_string(10 + 2 * step) + ","
            + std::to_string(60 - 2 * step) + "; ";
    // --click and --wheel after the drag's last move: the right button
    // alone, a wheel turn (button -1) and the left button, which touches as
    // well.
    expected += "15 down 2 50,50; 16 up 0 30,40; 16 up 2 50,50; 16 scroll -1 50,50 0.5,-2; 17 touch 5; "
                "17 down 0 5,75; 18 up 0 5,75; ";
    EXPECT_EQ(heard, expected) << run.out;
    // Input set for a frame the run never reaches is named, and so is input
    // that came before the first scene entered, which only listeners of a
    // fixed priority such as these heard.
    EXPECT_NE(run.err.find("--key at frame 21 comes after the last frame (20); it is not given"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("--key at frame 2 came before the game's first scene entered: no node of a scene heard it "
                           "(only listeners added with a fixed priority could)"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("at frame 3 came before"), std::string::npos) << run.err;
}

// A tap reaches the game's touch and mouse listeners in GL coordinates as
// the nearest float to (x, design height - y) of its point in the view, on
// the frame's own design and on others of whole and fractional scales
// (the view changes its design resolution before each tap): a grid game
// reading the point at (160, 120) of a 320 x 240 game finds column 5.
TEST(Player, TapsReachTheListenersAtThePointsTheViewGives)
{
    TempDir dir;
    const std::string game = writeGame(dir, "points",
        "var director = cc.Director.getInstance();\n"
        "var view = director.getOpenGLView();\n"
        "director.runWithScene(new cc.Scene());\n"
        "// The design of each tap's frame (set in the frame before it, which\n"
        "// reads the frame less 3) as width, height and policy.\n"
        "var designs = { 6: [480, 320, 3], 8: [960, 640, 1], 10: [960, 640, 2], 12: [200, 100, 0] };\n"
        "director.getScheduler().scheduleUpdateForTarget({ update: function () {\n"
        "    var next = designs[director.getTotalFrames() + 3];\n"
        "    if (next) view.setDesignResolutionSize(next[0], next[1], next[2]);\n"
        "} }, 0, false);\n"
        "// A touch or a mouse event: its point in the view and in GL coordinates.\n"
        "function heard(what, event) {\n"
        "    var inView = event.getLocationInView(), gl = event.getLocation();\n"
        "    var nearest = gl.x === inView.x &&\n"
        "        gl.y === Math.fround(view.getDesignResolutionSize().height - inView.y);\n"
        "    console.log('heard ' + what + ' ' + inView.x + ',' + inView.y + ' ' + gl.x + ',' + gl.y +\n"
        "                (nearest ? '' : ' NOT NEAREST') + ' column ' + Math.floor(gl.x / 32));\n"
        "    return true;\n"
        "}\n"
        "var touches = cc.EventListenerTouchOneByOne.create();\n"
        "touches.onTouchBegan = heard.bind(null, 'touch');\n"
        "var mouse = cc.EventListenerMouse.create();\n"
        "mouse.onMouseDown = heard.bind(null, 'mouse');\n"
        "[touches, mouse].forEach(function (listener) {\n"
        "    director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);\n"
        "});\n");
    std::vector<std::string> args { game, "--headless", "--frames", "14", "--size", "320x240", "--writable-path",
        dir.path() + "w" };
    for (const char* tap : { "4:160,120", "4:100,37", "6:160,120", "8:160,120", "10:160,120", "12:319,239" }) {
        args.push_back("--tap");
        args.push_back(tap);
    }
    const RunResult run = runPlayer(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::vector<std::string> heard = linesAfter(run.out, "heard ");
    ASSERT_EQ(heard.size(), 12u) << run.out;
    for (const std::string& line : heard)
        EXPECT_EQ(line.find("NOT NEAREST"), std::string::npos) << line;
    // Scale 1 (two taps: their touches, then their mouse); 0.75 at a fixed
    // height (427 x 320 from 480 x 320, the view 0.125 pixels left of the
    // frame); 0.375 with no border (20 pixels left); 1/3 showing all (13.3
    // pixels down). The last, stretched, is checked as the nearest float
    // only.
    const std::vector<std::string> exact {
        "touch 160,120 160,120 column 5",
        "touch 100,37 100,203 column 3",
        "mouse 160,120 160,120 column 5",
        "mouse 100,37 100,203 column 3",
        "touch 213.5,160 213.5,160 column 6",
        "mouse 213.5,160 213.5,160 column 6",
        "touch 480,320 480,320 column 15",
        "mouse 480,320 480,320 column 15",
        "touch 480,320 480,320 column 15",
        "mouse 480,320 480,320 column 15",
    };
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 10), exact);
}

// The bundled demo: the hero hops to where the player taps, and the score
// line counts the hop.
TEST(Player, DemoHeroHopsToTheTappedPoint)
{
    TempDir dir;
    Picture picture;
    RunResult run;
    ASSERT_NO_FATAL_FAILURE(runDemo(dir, 90, { "10:700,300" }, picture, &run));
    EXPECT_NE(run.out.find("calyx: running \"Calyx Demo\""), std::string::npos) << run.out;
    const auto green = [&](int x, int y) {
        const unsigned char* p = picture.at(x, y);
        return p[1] > 150 && p[1] > p[0] + 40 && p[1] > p[2] + 40;
    };
    // The hero stands where the tap was (rows count from the top), no longer
    // at home (160, 140 from the bottom).
    EXPECT_TRUE(green(700, 300));
    EXPECT_FALSE(green(160, 640 - 140));
    // Blocks line the bottom; the sky above them is blue.
    const unsigned char* block = picture.at(480, 640 - 32);
    EXPECT_GT(block[0], block[2]);
    const unsigned char* sky = picture.at(480, 400);
    EXPECT_GT(sky[2], sky[0]);
}

TEST(Player, DemoGalleryIsReachedThroughAFadeWithASnapshotAndAProgressTimer)
{
    // "Gallery" (under "Reset") is tapped at frame 10; the fade takes 0.8 s.
    // Frames are taken before the tap, in the middle of the fade (the
    // screenshot works while a transition has the game's input off) and
    // after it.
    TempDir dir;
    const auto frameAt = [&](int frames, Picture& picture) { runDemo(dir, frames, { "10:880,90" }, picture); };
    const auto blue = [](const unsigned char* p) { return p[2] > p[0] + 60; };

    Picture before;
    ASSERT_NO_FATAL_FAILURE(frameAt(9, before));
    EXPECT_TRUE(blue(before.at(480, 400)));

    Picture during;
    ASSERT_NO_FATAL_FAILURE(frameAt(35, during));
    for (const auto& [x, y] : { std::pair { 480, 400 }, std::pair { 480, 600 }, std::pair { 880, 90 } }) {
        const unsigned char* p = during.at(x, y);
        EXPECT_LT(p[0] + p[1] + p[2], 60) << "not faded at " << x << "," << y;
    }

    Picture after;
    ASSERT_NO_FATAL_FAILURE(frameAt(100, after));
    const unsigned char* background = after.at(100, 560);
    EXPECT_NEAR(background[0], 30, 4);
    EXPECT_NEAR(background[1], 30, 4);
    EXPECT_NEAR(background[2], 50, 4);
    // The snapshot of the demo, at half size on the left: its sky.
    EXPECT_TRUE(blue(after.at(288, 320)));
    // The progress timer's star, drawn almost whole by now.
    const unsigned char* star = after.at(720, 320);
    EXPECT_GT(star[0], 200);
    EXPECT_GT(star[1], 150);
    EXPECT_LT(star[2], 100);
    // The fire under the star: its flames (random, so counted with a wide
    // margin) glow orange around a white-hot core where the emitter is, and
    // nowhere at that height on the other side of the picture.
    const auto warmPixels = [&](int left, int top, int size) {
        int warm = 0;
        for (int y = top; y < top + size; ++y) {
            for (int x = left; x < left + size; ++x) {
                const unsigned char* p = after.at(x, y);
                warm += p[0] > 200 && p[0] > p[2] + 60 ? 1 : 0;
            }
        }
        return warm;
    };
    EXPECT_GT(warmPixels(660, 480, 120), 1500);
    EXPECT_EQ(warmPixels(100, 480, 120), 0);
    const unsigned char* core = after.at(720, 550);
    EXPECT_GT(core[0] + core[1] + core[2], 600);
}

// "Garden" (under "Gallery") slides in the demo's tile map at frame 10; the
// slide takes 0.6 s. Taps on the map then plant a flower on dirt, plant and
// pick one again on another dirt cell, and leave water alone. Cells are read
// at their centres, rows counting from the top; tiles are 64 pixels.
TEST(Player, DemoGardenDrawsItsTileMapLayersAndPlantsFlowersWhereTapped)
{
    TempDir dir;
    Picture picture;
    RunResult run;
    ASSERT_NO_FATAL_FAILURE(
        runDemo(dir, 70, { "10:880,140", "60:352,416", "61:224,544", "63:224,544", "64:640,480" }, picture, &run));
    EXPECT_EQ(run.out.find("TMX"), std::string::npos) << run.out;

    expectCells(picture,
        {
            { 100, 150, 150, 200, 250, "sky" },
            { 416, 288, 80, 170, 60, "grass" },
            { 480, 416, 150, 150, 150, "stone path" },
            { 640, 480, 50, 110, 200, "tapped water, left as it is" },
            { 224, 544, 140, 95, 55, "dirt, planted and picked again" },
            { 352, 416, 250, 220, 60, "planted flower, its heart" },
            { 340, 416, 255, 120, 200, "planted flower, a petal" },
            { 864, 224, 250, 220, 60, "flower of the map" },
            { 32, 232, 30, 110, 40, "bush" },
            // The sign's board is red on the left, yellow on the right; the
            // flipped one shows it the other way round.
            { 208, 214, 220, 50, 50, "sign, left" },
            { 240, 214, 240, 210, 40, "sign, right" },
            { 720, 214, 240, 210, 40, "flipped sign, left" },
            { 752, 214, 220, 50, 50, "flipped sign, right" },
        });
    // The hero stands at the map's spawn point, in column 2 of the decor row.
    const unsigned char* hero = picture.at(160, 224);
    EXPECT_TRUE(hero[1] > 150 && hero[1] > hero[0] + 40 && hero[1] > hero[2] + 40);
}

// The widget gallery: Next (window 880,40) and Prev (80,40) turn its pages;
// each of its first four pages is checked at the colours of what it draws.
// Taps come two frames apart; the pages are read some frames after the last.
constexpr int kGalleryFrames = 30;

bool isRed(const unsigned char* p)
{
    return p[0] > 200 && p[1] < 80 && p[2] < 80;
}
bool isYellow(const unsigned char* p)
{
    return p[0] > 200 && p[1] > 160 && p[2] < 120;
}
bool isCyan(const unsigned char* p)
{
    return p[0] < 100 && p[1] > 180 && p[2] > 200;
}

TEST(Player, GalleryShowsEachPageThroughNextAndPrev)
{
    const auto taps = [](std::initializer_list<const char*> buttons) {
        std::vector<std::string> input;
        int frame = 3;
        for (const char* button : buttons) {
            input.push_back("--tap");
            input.push_back(std::to_string(frame) + (std::string(button) == "next" ? ":880,40" : ":80,40"));
            frame += 2;
        }
        return input;
    };
    const auto titleBar = [](const Picture& picture) {
        const unsigned char* bar = picture.at(480, 4);
        EXPECT_GT(bar[2], bar[0] + 60) << "the title bar's blue";
    };

    TempDir dir;
    Picture picture;
    {
        // Prev on the first page goes round to the last (other pages may
        // follow these four), Next back to the first.
        SCOPED_TRACE("layouts, the first page, after Prev and Next");
        ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_GALLERY_DIR, kGalleryFrames, taps({ "prev", "next" }), picture));
        titleBar(picture);
        expectCells(picture,
            {
                // The vertical box: its gradient, then boxes placed left, centred, right.
                { 40, 610, 20, 41, 91, "vertical box, gradient near the bottom" },
                { 100, 153, 220, 60, 60, "left gravity" },
                { 260, 153, 29, 112, 126, "right of the left box: gradient" },
                { 160, 210, 60, 200, 90, "centred" },
                { 220, 265, 70, 110, 240, "right gravity" },
                { 80, 330, 240, 130, 30, "nested horizontal box, top" },
                { 155, 350, 150, 60, 180, "nested horizontal box, middle" },
                { 230, 370, 40, 200, 220, "nested horizontal box, bottom" },
                { 55, 430, 255, 255, 255, "nested relative box, top left" },
                { 160, 486, 0, 0, 0, "nested relative box, centre" },
                { 265, 540, 255, 120, 200, "nested relative box, bottom right" },
                // The horizontal box on its nine-slice panel.
                { 410, 140, 220, 60, 60, "top gravity" },
                { 570, 215, 60, 200, 90, "centred vertically" },
                { 730, 290, 70, 110, 240, "bottom gravity" },
                { 600, 280, 235, 225, 200, "the panel image" },
                // The relative box: a hub and the neighbours named after it.
                { 470, 485, 220, 60, 60, "hub" },
                { 520, 485, 60, 200, 90, "right of the hub" },
                { 420, 485, 70, 110, 240, "left of the hub" },
                { 470, 535, 240, 220, 80, "below the hub" },
                { 335, 605, 255, 255, 255, "parent's bottom left" },
                // Clipping: the cyan child inside each box, cut at its edges.
                { 680, 550, 240, 220, 80, "stencil-clipped box" },
                { 745, 435, 0, 200, 255, "child inside the stencil clip" },
                { 745, 395, 28, 30, 38, "child above the stencil clip: cut" },
                { 790, 430, 28, 30, 38, "child right of the stencil clip: cut" },
                { 900, 430, 0, 200, 255, "child inside the scissor clip" },
                { 900, 395, 28, 30, 38, "child above the scissor clip: cut" },
            });
    }
    {
        SCOPED_TRACE("rich text, after Next");
        ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_GALLERY_DIR, kGalleryFrames, taps({ "next" }), picture));
        titleBar(picture);
        expectCells(picture,
            { { 200, 440, 45, 50, 70, "the wide paragraph's panel" },
                { 760, 440, 45, 50, 70, "the narrow paragraph's panel" } });
        // Both paragraphs hold the red bar (a custom node), yellow text and
        // the yellow image; the narrow one wraps into more lines.
        EXPECT_GT(countPixels(picture, 30, 120, 500, 330, isRed), 1000);
        EXPECT_GT(countPixels(picture, 610, 120, 300, 330, isRed), 1000);
        EXPECT_GT(countPixels(picture, 30, 120, 500, 330, isYellow), 800);
        EXPECT_GT(countPixels(picture, 610, 120, 300, 330, isYellow), 800);
        const auto lastLine = [&](int left, int width) {
            for (int y = 449; y >= 120; --y) {
                if (countPixels(picture, left, y, width, 1, [](const unsigned char* p) { return p[0] > 150; }) > 0)
                    return y;
            }
            return 0;
        };
        EXPECT_GT(lastLine(610, 300), lastLine(30, 500) + 60);
    }
    {
        SCOPED_TRACE("widgets, after Next, Next, Next and Prev");
        ASSERT_NO_FATAL_FAILURE(
            runGame(dir, CALYX_GALLERY_DIR, kGalleryFrames, taps({ "next", "next", "next", "prev" }), picture));
        titleBar(picture);
        expectCells(picture,
            {
                { 60, 215, 40, 110, 220, "the zooming button's blue" },
                { 260, 212, 110, 211, 109, "the tinted button: its light panel times green" },
                { 120, 310, 110, 110, 120, "the check box's lamp, off" },
                { 370, 380, 245, 150, 40, "loading bar at 20 percent" },
                { 550, 380, 70, 70, 80, "past the loading bar: its track" },
                { 800, 300, 235, 225, 200, "nine-slice image view" },
            },
            12);
        EXPECT_GT(countPixels(picture, 30, 490, 440, 60, isYellow), 500) << "bitmap-font text";
        EXPECT_GT(countPixels(picture, 570, 490, 260, 60, isCyan), 500) << "atlas text";
    }
    {
        SCOPED_TRACE("controls, after Next, Next and Next");
        ASSERT_NO_FATAL_FAILURE(
            runGame(dir, CALYX_GALLERY_DIR, kGalleryFrames, taps({ "next", "next", "next" }), picture));
        titleBar(picture);
        expectCells(picture,
            {
                { 100, 225, 40, 110, 220, "control button" },
                { 380, 225, 40, 110, 220, "slider's progress, left of its thumb" },
                { 560, 225, 70, 70, 80, "slider's track, right of its thumb" },
                { 120, 495, 60, 190, 90, "switch, on" },
                { 500, 460, 245, 150, 40, "potentiometer's progress" },
                { 897, 497, 40, 160, 230, "the colour picker's colour" },
                { 40, 580, 235, 225, 200, "nine-slice panel" },
            },
            12);
    }
}

// The widgets page driven: a tap on the check box lights its lamp and
// shows its mark; a drag of the slider's ball to nine tenths fills the
// loading bar as far and sets the atlas counter; a press grows the zooming
// button.
TEST(Player, GalleryWidgetsAnswerATapAndADrag)
{
    TempDir dir;
    Picture before;
    const std::vector<std::string> toWidgets { "--tap", "3:880,40", "--tap", "5:880,40" };
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_GALLERY_DIR, 40, toWidgets, before));
    std::vector<std::string> input = toWidgets;
    input.insert(input.end(), { "--tap", "10:60,310", "--drag", "14:390,310:600,310" });
    Picture after;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_GALLERY_DIR, 40, input, after));

    const auto green = [](const unsigned char* p) { return p[1] > 150 && p[1] > p[0] + 60 && p[1] > p[2] + 60; };
    EXPECT_EQ(countPixels(before, 40, 290, 40, 40, green), 0) << "no mark before the tap";
    EXPECT_GT(countPixels(after, 40, 290, 40, 40, green), 100) << "the mark after it";
    expectCells(before, { { 120, 310, 110, 110, 120, "lamp off" } });
    expectCells(after, { { 120, 310, 60, 200, 90, "lamp on" } });

    const auto orange = [](const unsigned char* p) { return p[0] > 200 && p[1] > 100 && p[1] < 200 && p[2] < 120; };
    // The bar spans 352 to 608: a fifth of it before, nine tenths after.
    const int filledBefore = countPixels(before, 352, 380, 256, 1, orange);
    const int filledAfter = countPixels(after, 352, 380, 256, 1, orange);
    EXPECT_NEAR(filledBefore, 51, 6);
    EXPECT_NEAR(filledAfter, 230, 6);
    // The counter went from 020 to 090: its first digit stays, its second changes.
    const int digit = 24;
    const auto cyanIn
        = [&](const Picture& p, int index) { return countPixels(p, 664 + index * digit, 362, digit, 36, isCyan); };
    EXPECT_EQ(cyanIn(after, 0), cyanIn(before, 0));
    EXPECT_NE(cyanIn(after, 1), cyanIn(before, 1)) << "2 became 9";

    // A finger held on the zooming button (a drag that barely moves): it
    // shows its darker pressed image, grown past its edge at x = 25.
    input = toWidgets;
    input.insert(input.end(), { "--drag", "10:110,200:112,200" });
    Picture held;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_GALLERY_DIR, 16, input, held));
    expectCells(before, { { 18, 200, 28, 30, 38, "left of the button at rest" } });
    expectCells(held,
        { { 18, 200, 24, 66, 132, "the pressed button, grown" },
            { 60, 215, 24, 66, 132, "the pressed image's darker blue" } });
}

// The controls page driven (the page as it first draws is checked above):
// the slider's thumb dragged on, the switch tapped off, the knob turned
// past its bottom and the colour picker's disc dragged to a darker blue,
// whose colour the swatch beside it takes.
TEST(Player, GalleryControlsAnswerTapsAndDrags)
{
    TempDir dir;
    Picture picture;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_GALLERY_DIR, 70,
        { "--tap", "3:880,40", "--tap", "5:880,40", "--tap", "7:880,40", "--drag", "12:450,225:560,225", "--tap",
            "26:165,495", "--drag", "30:440,500:470,455", "--drag", "44:790,460:760,480" },
        picture));
    expectCells(picture,
        {
            { 540, 225, 40, 110, 220, "slider's progress, once its track" },
            { 128, 495, 255, 255, 255, "switch's thumb, moved to the left" },
            { 200, 495, 110, 110, 120, "switch, off" },
            { 475, 533, 245, 150, 40, "potentiometer's progress past the bottom" },
            { 897, 497, 7, 67, 103, "the colour picked" },
        },
        12);
}

// Pages that cannot run leave the gallery running: a missing file and one
// with a syntax error are logged and skipped; a page that throws while
// building is taken down (what it drew before throwing goes too) and says
// so in its place; Next still leads on to a good page.
TEST(Player, GalleryKeepsGoingPastPagesThatFail)
{
    TempDir dir;
    const std::string game = dir.path() + "gallery";
    fs::copy(CALYX_GALLERY_DIR, game, fs::copy_options::recursive);
    dir.write("gallery/src/pages/index.js",
        "Gallery.pageFiles = [\"src/pages/missing.js\", \"src/pages/broken.js\", \"src/pages/throws.js\",\n"
        "    \"src/pages/layouts.js\"];\n");
    dir.write("gallery/src/pages/broken.js", "Gallery.addPage(\"Broken\", function ( {\n");
    dir.write("gallery/src/pages/throws.js",
        "Gallery.addPage(\"Throws\", function (page) {\n"
        "    page.addChild(cc.LayerColor.create(cc.color(255, 0, 255, 255)));\n"
        "    null.boom();\n"
        "});\n");
    const auto magenta = [](const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; };
    const auto message = [](const unsigned char* p) { return p[0] > 150 && p[1] < p[0] - 60; };

    Picture picture;
    RunResult run;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, game, 20, {}, picture, &run));
    EXPECT_NE(run.out.find("Gallery: no page file src/pages/missing.js"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Gallery: src/pages/broken.js failed: SyntaxError"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Gallery: the page \"Throws\" failed: TypeError"), std::string::npos) << run.out;
    EXPECT_EQ(countPixels(picture, 0, 80, 960, 560, magenta), 0);
    EXPECT_GT(countPixels(picture, 0, 340, 960, 40, message), 200) << "the failure's message";

    ASSERT_NO_FATAL_FAILURE(runGame(dir, game, 20, { "--tap", "3:880,40" }, picture));
    expectCells(picture, { { 100, 153, 220, 60, 60, "the layouts page's first box" } });
}

// The meadow game. Its title (a scene document) has the play item at window
// 480,448; in play the pause button sits at 910,40; the pause menu's
// Settings button at 480,350; the settings page's slider ball at 540,260 at
// its first 60 percent, its check box at 580,350. Unless a test says
// otherwise the game's server address is a closed port: it plays offline.
const std::vector<std::string> kMeadowToPlay { "--tap", "3:480,448" };
const std::vector<std::string> kMeadowToSettings { "--tap", "3:480,448", "--tap", "150:910,40", "--tap",
    "160:480,350" };

void offlineMeadow(const TempDir& dir)
{
    dir.write("state/server.txt", "127.0.0.1:1\n");
}

std::vector<std::string> withInput(std::vector<std::string> input, std::initializer_list<const char*> more)
{
    input.insert(input.end(), more.begin(), more.end());
    return input;
}

TEST(Player, MeadowDrawsItsTitleThePlayfieldAndThePauseMenu)
{
    TempDir dir;
    offlineMeadow(dir);
    const auto cream = [](const unsigned char* p) { return p[0] > 240 && p[1] > 230 && p[2] > 190 && p[2] < 230; };
    const auto grass = [](const unsigned char* p) { return p[1] > 140 && p[1] > p[0] + 50 && p[1] > p[2] + 70; };
    Picture picture;
    RunResult run;
    {
        SCOPED_TRACE("the title, read from its scene document");
        ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 30, {}, picture, &run));
        expectCells(picture,
            {
                { 40, 40, 136, 202, 235, "the sky end of the gradient" },
                { 40, 600, 80, 167, 74, "its grass end" },
                { 410, 448, 233, 91, 152, "the play item" },
                { 192, 371, 250, 215, 50, "the swaying flower's heart" },
            },
            10);
        EXPECT_GT(countPixels(picture, 250, 110, 460, 110, cream), 3000) << "the title's letters";
        EXPECT_NE(run.out.find("Meadow: no level server at http://127.0.0.1:1/level"), std::string::npos) << run.out;
    }
    {
        SCOPED_TRACE("in play: the tile map, the basket, the first flower and the score line");
        ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 80, kMeadowToPlay, picture));
        expectCells(picture,
            {
                { 700, 100, 150, 205, 245, "the map's sky" },
                { 480, 568, 150, 95, 45, "the basket at its place from the map's object group" },
                { 480, 128, 250, 215, 50, "the first flower's heart, falling above the basket" },
                { 885, 55, 60, 160, 70, "the pause button" },
                { 760, 36, 230, 50, 60, "the first of three hearts" },
            },
            10);
        EXPECT_GT(countPixels(picture, 0, 230, 960, 300, grass), 960 * 300 * 8 / 10) << "the map's grass";
    }
    {
        SCOPED_TRACE("paused: the menu's panel over the dimmed game");
        ASSERT_NO_FATAL_FAILURE(
            runGame(dir, CALYX_MEADOW_DIR, 160, withInput(kMeadowToPlay, { "--tap", "150:910,40" }), picture));
        expectCells(picture,
            {
                { 290, 450, 245, 235, 205, "the panel" },
                { 700, 100, 68, 96, 107, "the sky, dimmed" },
                { 380, 270, 62, 165, 72, "the Resume button" },
            },
            10);
        EXPECT_EQ(countPixels(picture, 0, 230, 250, 300, grass), 0) << "no grass at full brightness left of the panel";
    }
    {
        SCOPED_TRACE("Resume: the game at full brightness again");
        ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 130,
            withInput(kMeadowToPlay, { "--tap", "100:910,40", "--tap", "110:480,270" }), picture));
        expectCells(picture, { { 700, 100, 150, 205, 245, "the map's sky" } }, 10);
        EXPECT_GT(countPixels(picture, 0, 230, 960, 300, grass), 960 * 300 * 8 / 10) << "the map's grass";
    }
    {
        SCOPED_TRACE("Quit: back on the title");
        ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 150,
            withInput(kMeadowToPlay, { "--tap", "100:910,40", "--tap", "110:480,430" }), picture, &run));
        expectCells(picture, { { 410, 448, 233, 91, 152, "the play item" } }, 10);
        const size_t first = run.out.find("Meadow: best score");
        EXPECT_NE(run.out.find("Meadow: best score", first + 1), std::string::npos) << "the title made twice";
    }
}

// The settings page shows the stored music volume on its slider and the
// effects switch on its check box; what the user changes there is kept for
// the next run.
TEST(Player, MeadowSettingsAreKeptForTheNextRun)
{
    TempDir dir;
    offlineMeadow(dir);
    const auto pink = [](const unsigned char* p) { return p[0] > 220 && p[1] > 90 && p[1] < 130 && p[2] > 150; };
    Picture first;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 180, kMeadowToSettings, first));
    expectCells(first,
        { { 540, 260, 255, 255, 255, "the slider's ball at 60 percent" },
            { 580, 350, 250, 215, 50, "the check box's mark: effects on" } });
    EXPECT_NEAR(countPixels(first, 420, 260, 200, 1, pink), 106, 8) << "the slider's fill up to its ball";

    RunResult changing;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 180,
        withInput(kMeadowToSettings, { "--drag", "165:540,260:440,260", "--tap", "178:580,350" }), first, &changing));
    EXPECT_NE(changing.out.find("Meadow: sound effects off"), std::string::npos) << changing.out;

    Picture next;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 180, kMeadowToSettings, next));
    expectCells(next,
        { { 438, 260, 255, 255, 255, "the ball where the drag left it" },
            { 580, 350, 255, 255, 255, "an empty check box: effects off" } });
    EXPECT_LT(countPixels(next, 420, 260, 200, 1, pink), 12) << "the fill of a low volume";
}

// A caught flower beats the stored best at once; the next launch shows it.
TEST(Player, MeadowKeepsItsBestScoreAcrossARestart)
{
    TempDir dir;
    offlineMeadow(dir);
    Picture picture;
    RunResult first;
    // The day's first flower falls straight into the basket.
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 320, kMeadowToPlay, picture, &first));
    EXPECT_NE(first.out.find("Meadow: best score 0\n"), std::string::npos) << first.out;
    std::smatch best;
    std::string rest = first.out;
    std::string newBest;
    while (std::regex_search(rest, best, std::regex("Meadow: new best (\\d+)\n"))) {
        newBest = best[1];
        rest = best.suffix();
    }
    ASSERT_FALSE(newBest.empty()) << first.out;

    RunResult second;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 10, {}, picture, &second));
    EXPECT_NE(second.out.find("Meadow: best score " + newBest + "\n"), std::string::npos) << second.out;
}

// With the meadow's server running, the title says the level of the day and
// the play scene plays it.
TEST(Player, MeadowPlaysTheLevelOfTheDayFromItsServer)
{
    calyx::test::ServerProcess server = calyx::test::startServerProcess(
        { CALYX_PYTHON3, CALYX_MEADOW_DIR "/server/meadow_server.py", "--port", "0", "--until-stdin-closes" },
        "meadow server");
    ASSERT_GT(server.port, 0);
    TempDir dir;
    dir.write("state/server.txt", "127.0.0.1:" + std::to_string(server.port) + "\n");
    Picture picture;
    RunResult run;
    ASSERT_NO_FATAL_FAILURE(runGame(dir, CALYX_MEADOW_DIR, 80, kMeadowToPlay, picture, &run));
    calyx::test::stopServerProcess(server);
    std::smatch level;
    ASSERT_TRUE(std::regex_search(run.out, level, std::regex("Meadow: level of the day \"([A-Za-z ]+)\""))) << run.out;
    EXPECT_EQ(run.out.find("no level server"), std::string::npos) << run.out;
    const auto text = [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 150; };
    EXPECT_GT(countPixels(picture, 300, 12, 360, 26, text), 40) << "the level's name at the top";
}

TEST(Player, BadCommandLinesExitWithCodeTwoAndNameTheFault)
{
    TempDir dir;
    fs::create_directories(dir.path() + "game");
    const std::string game = dir.path() + "game";
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    dir.write("a-file", "not a folder");
    const std::string configured = writeGame(dir, "configured", "");
    dir.write("configured/config.json", R"({"init_cfg": {"width": 120, "height": 90}})");
    std::vector<Case> cases = {
        { { "--frames", "abc" }, "--frames" },
        { { "--frames", "0" }, "--frames" },
        { { "--frames", "-4" }, "--frames" },
        { { "--frames" }, "--frames" },
        { { "--size", "0x48" }, "--size" },
        { { "--size", "64" }, "--size" },
        { { "--size", "64x48x2" }, "--size" },
        { { "--size=64x" }, "--size" },
        { { "--size", "99999x48" }, "--size" },
        { { "--writable-path" }, "--writable-path" },
        { { "--screenshot", "" }, "--screenshot" },
        { { "--tap", "0:10,10" }, "--tap" },
        { { "--tap", "3:10" }, "--tap" },
        { { "--tap", "3:-1,10" }, "--tap" },
        { { "--tap=2:1,2,3" }, "--tap" },
        { { "--drag", "3:10,10" }, "--drag" },
        { { "--drag", "3:10,10:20" }, "--drag" },
        { { "--drag", "0:10,10:20,20" }, "--drag" },
        { { "--drag=3:10,10:20,-1" }, "--drag" },
        { { "--type", "" }, "--type" },
        { { "--type" }, "--type" },
        { { "--type", "a\\qb" }, "--type" },
        { { "--type", "ends in \\" }, "--type" },
        { { "--type", "\xff\xfe" }, "--type" },
        { { "--type", "\xed\xa0\x80" }, "--type" },
        { { "--tilt", "3:1,2" }, "--tilt" },
        { { "--key", "2:Nope" }, "--key" },
        { { "--key=Left" }, "--key" },
        { { "--language", "C" }, "--language" },
        { { "--bogus" }, "--bogus" },
        { { "--headless=yes" }, "--headless" },
        { { game, game }, "only one game folder" },
        { { dir.path() + "missing" }, "game folder not found" },
        { { game, "--screenshot", dir.path() + "nowhere/shot.png" }, "--screenshot" },
        { { "--type-at", "0:x" }, "--type-at" },
        { { "--type-at", "4" }, "--type-at" },
        // Points are checked against the surface, the option's size or the
        // game's.
        { { game, "--size", "480x320", "--click", "3:5000,20:left" },
            "--click at frame 3: the point 5000,20 lies outside the 480x320 surface" },
        { { game, "--size", "64x48", "--tap", "3:10,48" }, "--tap at frame 3: the point 10,48 lies outside" },
        { { configured, "--drag", "3:10,10:120,5" }, "--drag at frame 3: the point 120,5 lies outside the 120x90" },
        // Writable paths that cannot hold the game's files.
        { { game, "--writable-path", dir.path() + "a-file" },
            "the writable path " + dir.path() + "a-file is not a folder" },
        { { game, "--writable-path", dir.path() + "a-file/state" }, "cannot create the writable path" },
        { { game, "--writable-path", "/proc" }, "the writable path /proc is not writable" },
    };
    // Permissions do not stop root; /proc above stands for a folder nobody writes in.
    if (geteuid() != 0) {
        fs::create_directories(dir.path() + "read-only");
        fs::permissions(dir.path() + "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({ { game, "--writable-path", dir.path() + "read-only" }, "is not writable" });
        cases.push_back({ { game, "--writable-path", dir.path() + "read-only/state" }, "cannot create" });
    }
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args)
            joined += " " + arg;
        SCOPED_TRACE("calyx-player" + joined);
        std::vector<std::string> args { "--headless", "--writable-path", dir.path() + "w" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runPlayer(dir, args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("calyx-player: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

TEST(Player, DefaultWritablePathIsNamedAfterTheGameAndStaysInsideTheDataFolder)
{
    struct Case {
        const char* config; // nullptr: no "config.json"
        const char* folder; // expected under $XDG_DATA_HOME/calyx/
    };
    const Case cases[] = {
        { R"({"init_cfg": {"name": "Test Game", "width": 480}})", "Test Game" },
        { R"({"init_cfg": {"name": "../../escape"}})", ".._.._escape" },
        { R"({"init_cfg": {"name": ".."}})", "my-game" },
        { R"({"init_cfg": {"name": 42}})", "my-game" },
        { R"({"init_cfg": )", "my-game" },
        { nullptr, "my-game" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "no config.json");
        TempDir dir;
        fs::create_directories(dir.path() + "my-game");
        if (c.config)
            dir.write("my-game/config.json", c.config);
        dir.write("my-game/script/jsb_boot.js", "");
        dir.write("my-game/main.js", "");
        const std::string data = dir.path() + "data";
        const RunResult run = runPlayer(dir, { dir.path() + "my-game", "--headless", "--frames", "1", "--size", "8x8" },
            { { "XDG_DATA_HOME", data } });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_directory(data + "/calyx/" + c.folder));
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(data + "/calyx"))
            made.push_back(entry.path().filename().string());
        EXPECT_EQ(made, std::vector<std::string> { c.folder });
    }
}

TEST(Player, NoContextIsReportedWithCodeOne)
{
    // A windowed run forced onto the X11 driver with no display to talk to.
    TempDir dir;
    const std::string shot = dir.path() + "shot.png";
    const RunResult run = runPlayer(dir, { "--frames", "1", "--screenshot", shot, "--writable-path", dir.path() + "w" },
        { { "SDL_VIDEODRIVER", "x11" } });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("calyx-player: cannot create an OpenGL ES 2.0 context: "), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(shot));
}

TEST(Player, StopSignalsEndTheRunEvenInsideAScriptThatNeverEnds)
{
    const std::string scene = "var scene = new cc.Scene(); cc.Director.getInstance().runWithScene(scene);"
                              "var frames = 0;";
    struct Case {
        const char* what;
        std::string main;
        int signal;
        bool inScript;
        bool drewAFrame; // so the screenshot is saved
    };
    const Case cases[] = {
        { "a loop at the top of main.js", "console.log('started');\nfunction spin() { for (;;) { } }\nspin();\n",
            SIGTERM, true, false },
        { "a loop in a scheduled callback",
            scene + "scene.schedule(function () { if (++frames == 3) { console.log('started'); while (true) { } } });",
            SIGINT, true, true },
        { "between frames", scene + "scene.schedule(function () { if (++frames == 3) console.log('started'); });",
            SIGTERM, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string game = writeGame(dir, "game", c.main);
        const std::string shot = dir.path() + "shot.png";
        const pid_t pid = startPlayer(
            dir, { game, "--headless", "--size", "8x8", "--screenshot", shot, "--writable-path", dir.path() + "w" });
        ASSERT_GT(pid, 0);
        const bool started = waitForOutput(dir, "calyx: started", std::chrono::seconds(300));
        EXPECT_TRUE(started) << "no marker";
        kill(pid, c.signal);
        const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
        EXPECT_EQ(run.exitCode, 128 + c.signal) << run.out << run.err;
        const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_NE(run.err.find("calyx-player: stopped by " + name), std::string::npos) << run.err;
        if (c.inScript) {
            EXPECT_NE(run.err.find("(a running script was ended)"), std::string::npos) << run.err;
            // Where the script was, innermost frame first.
            EXPECT_TRUE(std::regex_search(run.out,
                std::regex("calyx: JS: the script was stopped\n"
                           "calyx:     at [a-z]*@[^\n]*/main\\.js:[0-9]+:[0-9]+\n")))
                << run.out;
        }
        // The teardown ended within the grace: the last frame is saved.
        Picture picture;
        EXPECT_EQ(readPng(shot, picture), c.drewAFrame);
        if (!c.drewAFrame) {
            EXPECT_NE(run.err.find("cannot save the screenshot " + shot + ": no frame was drawn"), std::string::npos)
                << run.err;
        }
        EXPECT_EQ(run.err.find("did not end within"), std::string::npos) << run.err;
    }
}

// Promise jobs that queue themselves for ever run inside one call of the
// scripts: the stop ends the job it lands in, the jobs queued behind it are
// dropped, and the teardown runs with the game's onExit, within the grace.
TEST(Player, AStopSignalEndsPromiseJobsThatNeverEndAndTheTeardownRuns)
{
    const struct {
        const char* what;
        const char* start;
    } cases[] = {
        { "two chains of then",
            "(function a() { Promise.resolve().then(a); })(); (function b() { Promise.resolve().then(b); })();" },
        { "two async loops that await nothing",
            "(async function () { for (;;) await null; })(); (async function () { for (;;) await null; })();" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string main = std::string("var scene = new cc.Scene();\n"
                                             "scene.onExit = function () { console.log('onExit ran'); };\n"
                                             "cc.Director.getInstance().runWithScene(scene);\n"
                                             "scene.scheduleOnce(function () {\n"
                                             "    console.log('chains begin');\n")
            + c.start + "\n}, 0);\n";
        TempDir dir;
        const std::string game = writeGame(dir, "game", main);
        const pid_t pid
            = startPlayer(dir, { game, "--headless", "--size", "8x8", "--writable-path", dir.path() + "w" });
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitForOutput(dir, "calyx: chains begin", std::chrono::seconds(300)));
        kill(pid, SIGTERM);
        const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
        EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.out << run.err;
        EXPECT_NE(run.out.find("calyx: JS: the script was stopped\n"), std::string::npos) << run.out;
        EXPECT_NE(
            run.out.find("calyx: JS: the run is stopping: 1 promise job still queued did not run\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("calyx: onExit ran\n"), std::string::npos) << run.out;
        EXPECT_EQ(playerLines(run.err), "calyx-player: stopped by SIGTERM (a running script was ended)\n") << run.err;
    }
}

// A stop signal lets the frame under way finish: the callback it lands in and
// the rest of that frame's callbacks run to their end, and the teardown's
// scripts see every callback whole. The signal is sent while a callback of
// 250 ms runs, shorter than the time a script may still run after a signal.
// A machine busy enough to hold the main thread still can make that callback
// really run past the script's time; then it is ended, and the scripts' own
// clock shows it was: the frame went on no earlier than 375 ms after the
// signal.
TEST(Player, AStopSignalLetsTheCallbackUnderWayAndItsFrameFinish)
{
    const std::string main
        = "var begun = 0, done = 0, frames = 0, slowDone = false, wentOnAt = 0;\n"
          "var scene = new cc.Scene();\n"
          "function afterACut() { if (begun > done && !wentOnAt) wentOnAt = Date.now(); }\n"
          "scene.onExit = function () {\n"
          "    afterACut();\n"
          "    console.log('at exit: ' + (begun - done) + ' cut, slow ' + (slowDone ? 'done' : 'cut')\n"
          "        + ', went on at ' + wentOnAt);\n"
          "};\n"
          "function busy() { afterACut(); begun++; var x = 0; for (var k = 0; k < 2000; ++k) x += k; done++; }\n"
          "for (var i = 0; i < 20; ++i) scene.schedule(busy);\n"
          "scene.schedule(function () {\n"
          "    afterACut();\n"
          "    if (++frames != 3) return;\n"
          "    begun++;\n"
          "    console.log('slow begins');\n"
          "    for (var end = Date.now() + 250; Date.now() < end;) { }\n"
          "    slowDone = true;\n"
          "    done++;\n"
          "});\n"
          "for (var j = 0; j < 20; ++j) scene.schedule(busy);\n"
          "cc.Director.getInstance().runWithScene(scene);\n";
    TempDir dir;
    const std::string game = writeGame(dir, "game", main);
    const pid_t pid = startPlayer(dir, { game, "--headless", "--size", "8x8", "--writable-path", dir.path() + "w" });
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForOutput(dir, "calyx: slow begins", std::chrono::seconds(300)));
    // The scripts' clock (Date.now) is the system clock.
    const long long signalledAt
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    kill(pid, SIGTERM);
    const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.out << run.err;
    std::smatch atExit;
    ASSERT_TRUE(std::regex_search(
        run.out, atExit, std::regex("calyx: at exit: ([0-9]+) cut, slow (done|cut), went on at ([0-9]+)\n")))
        << run.out;
    if (atExit[1] == "0") {
        EXPECT_EQ(atExit[2], "done");
        EXPECT_EQ(run.out.find("the script was stopped"), std::string::npos) << run.out;
        EXPECT_EQ(playerLines(run.err), "calyx-player: stopped by SIGTERM\n") << run.err;
    } else {
        // Only the slow callback can have run that long.
        EXPECT_EQ(atExit[1], "1");
        EXPECT_EQ(atExit[2], "cut");
        EXPECT_GE(std::stoll(atExit[3]), signalledAt + calyx::app::StopSignals::kScriptGrace.count()) << run.out;
        EXPECT_EQ(playerLines(run.err), "calyx-player: stopped by SIGTERM (a running script was ended)\n") << run.err;
    }
}

// A stop signal that comes while the game starts ends the run before
// "main.js": nothing of the start-up is cut short, no line blames the game.
// Once deterministically (while the boot script runs), then at moments of the
// start-up.
TEST(Player, AStopSignalWhileTheGameStartsEndsTheRunBeforeMainJs)
{
    const std::string boot = TempDir::read(std::string(CALYX_SOURCE_DIR) + "/samples/demo/script/jsb_boot.js");
    ASSERT_FALSE(boot.empty());
    const std::string main = "console.log('main began');\n"
                             "cc.Director.getInstance().runWithScene(new cc.Scene());\n"
                             "console.log('main ended');\n";
    struct Case {
        std::string what;
        bool waitInBoot; // the signal comes while the boot script runs
        int afterMs; // else this long after the launch
    };
    std::vector<Case> cases { { "in the boot script", true, 0 } };
    for (int ms : { 100, 250, 400, 600, 900 })
        cases.push_back({ std::to_string(ms) + " ms after the launch", false, ms });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string game = writeGame(dir, "game", main);
        dir.write("game/script/jsb_boot.js",
            boot
                + (c.waitInBoot
                        ? "\nconsole.log('boot waits');\nfor (var end = Date.now() + 250; Date.now() < end;) { }\n"
                        : ""));
        const pid_t pid
            = startPlayer(dir, { game, "--headless", "--size", "8x8", "--writable-path", dir.path() + "w" });
        ASSERT_GT(pid, 0);
        if (c.waitInBoot)
            EXPECT_TRUE(waitForOutput(dir, "calyx: boot waits", std::chrono::seconds(300)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        kill(pid, SIGTERM);
        const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
        EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.out << run.err;
        for (const char* blame : { "is not registered", "the script was stopped", "JS: ", "a script failed" })
            EXPECT_EQ((run.out + run.err).find(blame), std::string::npos) << blame << "\n" << run.out << run.err;
        const bool began = run.out.find("calyx: main began") != std::string::npos;
        EXPECT_EQ(began, run.out.find("calyx: main ended") != std::string::npos) << run.out;
        if (c.waitInBoot) {
            EXPECT_FALSE(began) << run.out;
            EXPECT_NE(
                run.out.find("calyx: a stop signal came while the game started; main.js is not run"), std::string::npos)
                << run.out;
        }
    }
}

// The loopback port the console of the next player takes.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A client of the player's console on `port`, once it answers with its
// prompt; -1 when it did not within `patience`.
int consoleClient(int port, std::chrono::seconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        char prompt[2];
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && recv(fd, prompt, 2, MSG_WAITALL) == 2)
            return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// What the client received until `text` came (or the connection ended, or
// `patience` ran out).
std::string receiveUntil(int fd, const std::string& text, std::chrono::seconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string received;
    char buffer[65536];
    while (received.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready { fd, POLLIN, 0 };
        if (poll(&ready, 1, 50) != 1)
            continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<size_t>(got));
    }
    return received;
}

// The debug console drives the running player whatever the director's state:
// through the player's own loop, "director resume" and "director start" take
// effect on a paused or stopped director and later commands are answered;
// 40,000 taps sent to a paused director are each delivered or refused, and
// the resume sent after them gets through and runs after them.
TEST(Player, TheConsoleDrivesAPausedOrStoppedDirector)
{
    TempDir dir;
    const std::string game = writeGame(dir, "game",
        "var director = cc.Director.getInstance(), taps = 0;\n"
        "var scene = new cc.Scene();\n"
        "var listener = cc.EventListenerTouchOneByOne.create();\n"
        "listener.onTouchBegan = function () { return true; };\n"
        "listener.onTouchEnded = function (touch) {\n"
        "    if (touch.getLocation().x < 100) { ++taps; return; }\n"
        "    console.log('report: taps ' + taps + ' paused ' + director.isPaused() + ' frames '\n"
        "        + director.getTotalFrames());\n"
        "};\n"
        "director.getEventDispatcher().addEventListenerWithFixedPriority(listener, 1);\n"
        "scene.onEnter = function () { cc.Node.prototype.onEnter.call(this); console.log('entered'); };\n"
        "director.runWithScene(scene);\n");
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    const pid_t pid = startPlayer(dir,
        { game, "--headless", "--size", "320x240", "--console", std::to_string(port), "--writable-path",
            dir.path() + "w" });
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForOutput(dir, "calyx: entered", std::chrono::seconds(300)));
    const int client = consoleClient(port, std::chrono::seconds(60));
    ASSERT_GE(client, 0);
    const auto say = [client](const std::string& lines) {
        ASSERT_EQ(send(client, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    };
    // The game's reports so far, each "taps N paused B frames F".
    const auto reports = [&dir] {
        std::vector<std::string> found;
        const std::string out = TempDir::read(dir.path() + "player.out");
        const std::regex report("calyx: report: ([^\n]*)\n");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), report); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    };
    // Taps the report point and answers the game's report.
    const auto report = [&] {
        const size_t before = reports().size();
        say("touch tap 300 10\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reports().size() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> all = reports();
        return all.size() > before ? all.back() : std::string("no report");
    };
    const auto frames = [](const std::string& report) {
        const size_t at = report.find(" frames ");
        return at == std::string::npos ? -1L : std::stol(report.substr(at + 8));
    };

    say("director pause\n");
    EXPECT_NE(report().find(" paused true "), std::string::npos);
    say("director resume\nscenegraph\n");
    EXPECT_NE(receiveUntil(client, "Total Nodes: ", std::chrono::seconds(60)).find("Total Nodes: "), std::string::npos);
    const std::string resumed = report();
    EXPECT_NE(resumed.find(" paused false "), std::string::npos) << resumed;

    say("director stop\n");
    const long stoppedAt = frames(report());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames(report()), stoppedAt) << "a stopped director draws nothing";
    say("director start\nscenegraph\n");
    EXPECT_NE(receiveUntil(client, "Total Nodes: ", std::chrono::seconds(60)).find("Total Nodes: "), std::string::npos);
    long later = stoppedAt;
    for (int i = 0; i < 600 && later <= stoppedAt; ++i)
        later = frames(report());
    EXPECT_GT(later, stoppedAt) << "started again";

    // Read while sending: the replies are many.
    std::string replies;
    std::thread reader([&] { replies = receiveUntil(client, "Total Nodes: ", std::chrono::seconds(120)); });
    std::string flood = "director pause\n";
    for (int i = 0; i < 40000; ++i)
        flood += "touch tap 10 10\n";
    say(flood + "director resume\ntouch tap 300 10\nscenegraph\n");
    reader.join();
    ASSERT_NE(replies.find("Total Nodes: "), std::string::npos);
    size_t refused = 0;
    for (size_t at = replies.find("touch: too much work"); at != std::string::npos;
         at = replies.find("touch: too much work", at + 1))
        ++refused;
    EXPECT_EQ(replies.find("director: too much work"), std::string::npos) << "the resume was taken";
    const std::vector<std::string> all = reports();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(
        all.back().substr(0, all.back().find(" frames ")), "taps " + std::to_string(40000 - refused) + " paused false")
        << refused << " refused";

    close(client);
    kill(pid, SIGTERM);
    const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
}

TEST(Player, AScriptThatIsNoFileFailsTheStartAndNothingWaitsOnAPipe)
{
    struct Case {
        const char* what;
        const char* path; // inside the game folder
        int (*make)(const char* path);
        int exitCode;
        const char* logged; // nullptr: nothing to find
    };
    const Case cases[] = {
        { "a folder", "main.js", [](const char* path) { return mkdir(path, 0755); }, 1, "main.js is a folder" },
        { "a named pipe", "main.js", [](const char* path) { return mkfifo(path, 0644); }, 1,
            "main.js is a named pipe" },
        { "a device", "main.js", [](const char* path) { return symlink("/dev/null", path); }, 1,
            "main.js is a device" },
        { "a boot script as a pipe", "script/jsb_boot.js",
            [](const char* path) { return unlink(path) == 0 ? mkfifo(path, 0644) : -1; }, 1,
            "jsb_boot.js is a named pipe" },
        // Not a script: the launch reads it, and must not wait on it either.
        { "config.json as a pipe", "config.json", [](const char* path) { return mkfifo(path, 0644); }, 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string game = writeGame(dir, "game", "");
        if (std::string(c.path) != "main.js")
            dir.write("game/main.js", "var ran = true;");
        ASSERT_EQ(c.make((game + "/" + c.path).c_str()), 0) << std::strerror(errno);
        const RunResult run = runPlayer(
            dir, { game, "--headless", "--frames", "2", "--size", "8x8", "--writable-path", dir.path() + "w" });
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.logged) {
            EXPECT_NE(run.out.find(c.logged), std::string::npos) << run.out;
            EXPECT_NE(run.err.find("calyx-player: a script failed"), std::string::npos) << run.err;
        }
    }
}

// The size comes from --size, else from "init_cfg" of config.json, else it is
// 960x640; members of the wrong kind are logged by name.
TEST(Player, SurfaceSizeFollowsTheOptionThenTheGameConfiguration)
{
    struct Case {
        const char* config;
        std::vector<std::string> extra;
        int width, height;
        const char* logged; // nullptr: nothing to find
    };
    const Case cases[] = {
        { R"({"init_cfg": {"width": 120, "height": 90}})", {}, 120, 90, nullptr },
        { R"({"init_cfg": {"width": 90, "height": 120}})", {}, 90, 120, nullptr },
        { R"({"init_cfg": {"width": 120, "height": 90}})", { "--size", "64x48" }, 64, 48, nullptr },
        { R"({"init_cfg": {"width": "120", "height": 90}})", {}, 960, 640,
            R"(config.json: "init_cfg"."width" should be a whole number of pixels, found the string "120"; ignored)" },
        { R"({"init_cfg": {"width": 120}})", {}, 960, 640, R"(config.json: "init_cfg" has a width but no height)" },
        { R"({"init_cfg": {"width": 0, "height": 90}})", {}, 960, 640,
            R"(config.json: "init_cfg" size 0x90 is not from 1 to 16384 on each side; the surface is 960x640)" },
        { R"({"init_cfg": {"width": 40000, "height": 90}})", {}, 960, 640, "size 40000x90 is not from 1 to 16384" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TempDir dir;
        const std::string game = writeGame(dir, "game", "var ran = true;");
        dir.write("game/config.json", c.config);
        const std::string shot = dir.path() + "shot.png";
        std::vector<std::string> args { game, "--headless", "--frames", "2", "--screenshot", shot, "--writable-path",
            dir.path() + "w" };
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = runPlayer(dir, args);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        Picture picture;
        ASSERT_TRUE(readPng(shot, picture));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        if (c.logged) {
            EXPECT_NE(run.out.find(c.logged), std::string::npos) << run.out;
        }
        const size_t warning = run.out.find("should be");
        EXPECT_TRUE(warning == std::string::npos || run.out.find("should be", warning + 1) == std::string::npos)
            << "warned once: " << run.out;
    }
}

// README.md and --help carry one exit-status paragraph, and it names the
// codes the player uses.
TEST(Player, HelpAndReadmeStateTheSameExitCodes)
{
    TempDir dir;
    const RunResult run = runPlayer(dir, { "--help" });
    ASSERT_EQ(run.exitCode, calyx::app::kExitOk);
    const auto paragraph = [](const std::string& text) {
        const size_t start = text.find("Exit status:");
        if (start == std::string::npos)
            return std::string();
        const size_t end = text.find("\n\n", start);
        std::string found = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        found.erase(found.find_last_not_of(" \n") + 1);
        return std::regex_replace(found, std::regex("\\s+"), " ");
    };
    const std::string help = paragraph(run.out);
    const std::string readme = paragraph(TempDir::read(CALYX_README_PATH));
    ASSERT_FALSE(help.empty()) << run.out;
    EXPECT_EQ(help, readme);
    for (const std::string& code : { std::to_string(calyx::app::kExitOk) + " when the run completed",
             std::to_string(calyx::app::kExitFailed) + " when no OpenGL ES 2.0 context",
             std::to_string(calyx::app::kExitUsage) + " for a bad command line",
             std::to_string(calyx::app::kExitWindowLost) + " when the window or its display was lost",
             std::to_string(calyx::app::kExitSignal) + "+N when signal N",
             std::to_string(calyx::app::kExitSignal + SIGINT) + " for SIGINT",
             std::to_string(calyx::app::kExitSignal + SIGTERM) + " for SIGTERM" })
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

} // namespace

// A game keeps a counter in sys.localStorage: the boot script counts its runs
// (it runs again after a restart of the script engine, which closes the store
// and opens it anew), main.js counts the game's launches on the same
// writable path.
TEST(Player, LocalStorageKeepsACounterAcrossARestartAndASecondRun)
{
    TempDir dir;
    const std::string game = dir.path() + "counter";
    dir.write("counter/script/jsb_boot.js",
        "var boots = Number(sys.localStorage.getItem('boots')) + 1;\n"
        "sys.localStorage.setItem('boots', String(boots));\n"
        "console.log('boot ' + boots);\n");
    dir.write("counter/main.js",
        "var count = Number(sys.localStorage.getItem('counter \\u2116')) + 1;\n"
        "sys.localStorage.setItem('counter \\u2116', String(count));\n"
        "console.log('launch ' + count);\n"
        "if (count === 1)\n"
        "    __restartVM();\n");
    const std::vector<std::string> args { game, "--headless", "--frames", "3", "--size", "8x8", "--writable-path",
        dir.path() + "w" };

    const RunResult first = runPlayer(dir, args);
    ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
    const size_t boot1 = first.out.find("boot 1\n");
    const size_t launch1 = first.out.find("launch 1\n");
    const size_t boot2 = first.out.find("boot 2\n");
    EXPECT_TRUE(boot1 < launch1 && launch1 < boot2 && boot2 != std::string::npos) << first.out;
    EXPECT_TRUE(fs::is_regular_file(dir.path() + "w/jsb.sqlite"));

    const RunResult second = runPlayer(dir, args);
    ASSERT_EQ(second.exitCode, 0) << second.err << second.out;
    EXPECT_NE(second.out.find("boot 3\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("launch 2\n"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("Error"), std::string::npos) << second.out;
}

// Engine objects a script retained and never released are given back when the
// script engine restarts and when the game ends: the boot script retains
// sprites, actions, a node holding children and a program made for the
// script, then restarts until it has booted four times; the last boot's
// retains are still held at exit. A retain goes with its script object when
// a second "ctor" gives that object a new engine object: the release after
// it balances it, and one still held is given back like the others. Under
// the sanitizers the leak checker would report every one of them at exit.
TEST(Player, RetainsTheScriptsHeldAreGivenBackAtARestartAndAtExit)
{
    TempDir dir;
    const std::string game = dir.path() + "retains";
    dir.write("retains/script/jsb_boot.js",
        "var boots = Number(sys.localStorage.getItem('boots')) + 1;\n"
        "sys.localStorage.setItem('boots', String(boots));\n"
        "for (var i = 0; i < 50; i++) {\n"
        "    cc.Sprite.create().retain();\n"
        "    cc.MoveBy.create(1, { x: i, y: 0 }).retain();\n"
        "    var holder = cc.Node.create();\n"
        "    holder.addChild(cc.Sprite.create());\n"
        "    holder.retain();\n"
        "    holder.retain();\n"
        "    holder.release();\n"
        "    [cc.Node, cc.Sprite].forEach(function (Class) {\n"
        "        var again = new Class();\n"
        "        again.retain();\n"
        "        again.ctor();\n"
        "        again.release();\n"
        "        var kept = new Class();\n"
        "        kept.retain();\n"
        "        kept.ctor();\n"
        "    });\n"
        "}\n"
        "cc.GLProgram.createWithString('void main() {}', 'void main() {}');\n"
        "console.log('boot ' + boots);\n"
        "if (boots < 4)\n"
        "    __restartVM();\n");
    dir.write("retains/main.js", "console.log('main');\n");
    const RunResult run = runPlayer(
        dir, { game, "--headless", "--frames", "12", "--size", "8x8", "--writable-path", dir.path() + "w" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    for (const char* line : { "boot 1\n", "main\n", "boot 2\n", "boot 3\n", "boot 4\n" })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    EXPECT_EQ(run.out.find("boot 5"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("was not retained"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

// A render texture that each boot of the scripts begins and never ends
// (three restarts, each a frame after its boot) is ended for it with a line
// of its own, and the scene shows. The last boot begins another one after
// each frame is drawn: each is ended by the next frame, and the one still
// open when the game ends is dropped then. Under the sanitizers the leak
// checker would report every render texture kept.
TEST(Player, RenderTexturesBegunAndNeverEndedAreGivenBackAtRestartsAndAtExit)
{
    TempDir dir;
    const std::string game = dir.path() + "open";
    dir.write("open/script/jsb_boot.js",
        "var boots = Number(sys.localStorage.getItem('boots')) + 1;\n"
        "sys.localStorage.setItem('boots', String(boots));\n"
        "function start() {\n"
        "    var scene = new cc.Scene();\n"
        "    scene.addChild(cc.LayerColor.create({ r: 255, g: 0, b: 0, a: 255 }, 8, 8));\n"
        "    cc.RenderTexture.create(16, 16).begin();\n"
        "    var director = cc.Director.getInstance();\n"
        "    if (boots < 4) {\n"
        "        scene.scheduleOnce(function () { __restartVM(); }, 0);\n"
        "    } else {\n"
        "        var late = cc.RenderTexture.create(4, 4);\n"
        "        director.getEventDispatcher().addEventListenerWithFixedPriority(\n"
        "            cc.EventListenerCustom.create('director_after_draw', function () { late.begin(); }), 1);\n"
        "    }\n"
        "    if (director.getRunningScene())\n"
        "        director.replaceScene(scene);\n"
        "    else\n"
        "        director.runWithScene(scene);\n"
        "    console.log('boot ' + boots);\n"
        "}\n"
        // The first boot runs before the host can schedule script functions.
        "if (boots > 1)\n"
        "    start();\n");
    dir.write("open/main.js", "start();\n");
    const std::string shot = dir.path() + "shot.png";
    const RunResult run = runPlayer(dir,
        { game, "--headless", "--frames", "20", "--size", "8x8", "--screenshot", shot, "--writable-path",
            dir.path() + "w" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("calyx: boot 4\n"), std::string::npos) << run.out;
    const auto count = [&run](const std::string& text) {
        size_t found = 0;
        for (size_t at = run.out.find(text); at != std::string::npos; at = run.out.find(text, at + 1))
            ++found;
        return found;
    };
    const std::string open = ": begin() was not followed by end() ";
    // Once in full, then counted.
    const std::string once = "RenderTexture 16 x 16" + open + "before the frame's scene was drawn; ended\n";
    EXPECT_EQ(count("calyx: " + once), 1u) << run.out;
    long repeats = 0;
    const std::string lead = "calyx: the same warning again (";
    for (size_t at = run.out.find(lead); at != std::string::npos; at = run.out.find(lead, at + 1)) {
        if (run.out.compare(run.out.find("): ", at) + 3, once.size(), once) == 0)
            repeats += std::stol(run.out.substr(at + lead.size()));
    }
    EXPECT_EQ(repeats, 3) << run.out;
    EXPECT_GE(count("RenderTexture 4 x 4" + open + "before the frame's scene was drawn; ended\n"), 1u) << run.out;
    EXPECT_EQ(count("RenderTexture 4 x 4" + open + "when the director ended; dropped\n"), 1u) << run.out;
    Picture picture;
    ASSERT_TRUE(readPng(shot, picture));
    const unsigned char* p = picture.at(4, 4);
    EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int> { 255, 0, 0 }));
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

// Sockets the game leaves open are closed with its script context, at a
// restart and when the run ends: what the game sent, up to the message sent
// in the run's last frame, still reaches the server, then a close frame
// (1000). The first launch's socket sends and asks for the restart in its
// "onopen"; the next boot's sends a numbered message every frame until the
// run ends. Until a socket opens, each frame gives its worker 10 ms.
TEST(Player, SocketsLeftOpenAtARestartAndAtTheEndSendWhatWasSentThenCloseNormally)
{
    calyx::test::LocalWsServer server;
    ASSERT_TRUE(server.running());
    TempDir dir;
    const std::string game = dir.path() + "sockets";
    dir.write("sockets/script/jsb_boot.js",
        "var SERVER = '" + server.url("")
            + "';\n"
              "var boots = Number(sys.localStorage.getItem('boots')) + 1;\n"
              "sys.localStorage.setItem('boots', String(boots));\n"
              "function everyFrameOnceOpen(ws, update) {\n"
              "    cc.Director.getInstance().getScheduler().scheduleUpdateForTarget({ update: function () {\n"
              "        if (ws.readyState === WebSocket.OPEN)\n"
              "            return update();\n"
              "        for (var start = Date.now(); Date.now() - start < 10;) {}\n"
              "    } }, 0, false);\n"
              "}\n"
              "if (boots > 1) {\n"
              "    var ws = new WebSocket(SERVER + '/record/exit');\n"
              "    var sent = 0;\n"
              "    everyFrameOnceOpen(ws, function () {\n"
              "        ws.send('frame ' + ++sent);\n"
              "        console.log('sent frame ' + sent);\n"
              "    });\n"
              "}\n");
    dir.write("sockets/main.js",
        "var first = new WebSocket(SERVER + '/record/restart');\n"
        "first.onopen = function () {\n"
        "    first.send('before the restart');\n"
        "    __restartVM();\n"
        "};\n"
        "everyFrameOnceOpen(first, function () {});\n");
    const RunResult run = runPlayer(
        dir, { game, "--headless", "--frames", "1000", "--size", "8x8", "--writable-path", dir.path() + "w" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(run.out.find("did not finish its close"), std::string::npos) << run.out;
    EXPECT_EQ(
        server.record("restart"), "{\"messages\": [\"text:before the restart\", \"close:1000\"], \"end\": \"close\"}");

    const std::vector<std::string> sent = linesAfter(run.out, "sent frame ");
    ASSERT_FALSE(sent.empty()) << "the second socket never opened: " << run.out;
    std::string messages;
    for (int i = 1; i <= std::stoi(sent.back()); ++i)
        messages += "\"text:frame " + std::to_string(i) + "\", ";
    EXPECT_EQ(server.record("exit"), "{\"messages\": [" + messages + "\"close:1000\"], \"end\": \"close\"}");
}

// A stop with sockets open to a peer that never answers their close, and an
// onExit that takes a while (a game saving its state): the whole teardown
// runs within the grace (onExit, the screenshot) and the sockets have what is
// left of it, then they are cut.
TEST(Player, AStopWithSocketsThatNeverFinishTheirCloseKeepsItsTeardown)
{
    calyx::test::LocalWsServer server;
    ASSERT_TRUE(server.running());
    TempDir dir;
    const std::string main = "var scene = new cc.Scene(), opened = 0;\n"
                             "function hold(ws) {\n"
                             "    ws.onopen = function () {\n"
                             "        ws.send('pause:600000');\n"
                             "        if (++opened == 40) console.log('all open');\n"
                             "    };\n"
                             "}\n"
                             "for (var i = 0; i < 40; ++i) hold(new WebSocket('"
        + server.url("/hold")
        + "'));\n"
          "scene.onExit = function () {\n"
          "    for (var end = Date.now() + 600; Date.now() < end;) { }\n"
          "    console.log('state saved');\n"
          "};\n"
          "cc.Director.getInstance().runWithScene(scene);\n";
    const std::string game = writeGame(dir, "game", main);
    const std::string shot = dir.path() + "shot.png";
    const pid_t pid = startPlayer(
        dir, { game, "--headless", "--size", "8x8", "--screenshot", shot, "--writable-path", dir.path() + "w" });
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForOutput(dir, "calyx: all open", std::chrono::seconds(300)));
    kill(pid, SIGTERM);
    const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.out << run.err;
    EXPECT_NE(run.out.find("calyx: state saved\n"), std::string::npos) << run.out;
    EXPECT_EQ(playerLines(run.err), "calyx-player: stopped by SIGTERM\n") << run.err;
    Picture picture;
    EXPECT_TRUE(readPng(shot, picture));
    EXPECT_NE(
        run.out.find("calyx: WebSocket: the run is stopping: 40 connections still finishing their close were cut\n"),
        std::string::npos)
        << run.out;
}

// No core files from the players a test ends with SIGQUIT, for as long as
// the object lives (the players inherit the limit).
class NoCoreFiles {
public:
    NoCoreFiles()
    {
        getrlimit(RLIMIT_CORE, &_previous);
        const rlimit none { 0, _previous.rlim_max };
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &_previous); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit _previous {};
};

// A game saves an integer setting and a localStorage item; a few seconds
// later the player is ended by a signal no teardown follows. The next launch
// reads both.
TEST(Player, SettingsAndLocalStorageOutliveAKillSecondsAfterTheSave)
{
    const NoCoreFiles noCores;
    const std::string main
        = "var common = qil.Common.getInstance();\n"
          "console.log('read ' + common.getInt('coins') + ' ' + sys.localStorage.getItem('coins'));\n"
          "common.saveInt('coins', 80);\n"
          "sys.localStorage.setItem('coins', '80');\n"
          "console.log('saved');\n"
          "cc.Director.getInstance().runWithScene(new cc.Scene());\n";
    for (const int signal : { SIGKILL, SIGQUIT, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const std::vector<std::string> args { writeGame(dir, "game", main), "--headless", "--size", "8x8",
            "--writable-path", dir.path() + "w" };
        const pid_t pid = startPlayer(dir, args);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitForOutput(dir, "calyx: saved\n", std::chrono::seconds(300)));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        kill(pid, signal);
        const RunResult killed = finishPlayer(dir, pid, std::chrono::seconds(300));
        EXPECT_EQ(killed.exitCode, 128 + signal) << killed.out << killed.err;

        std::vector<std::string> again = args;
        again.insert(again.end(), { "--frames", "2" });
        const RunResult next = runPlayer(dir, again);
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_NE(next.out.find("calyx: read 80 80\n"), std::string::npos) << next.out;
    }
}

// A game changes a setting every frame; the player is killed at many
// moments, in the middle of writes of the settings file among them. Each
// time the file that is left is a whole settings list holding a value the
// game wrote (never older than one a previous run left), which the next
// launch reads.
TEST(Player, AKillInTheMiddleOfSettingsWritesLeavesAWholeFile)
{
    TempDir dir;
    const std::vector<std::string> args { writeGame(dir, "game",
                                              "var common = qil.Common.getInstance();\n"
                                              "var start = common.getInt('n');\n"
                                              "console.log('from ' + start);\n"
                                              "common.saveInt('coins', 80);\n"
                                              "var scene = new cc.Scene();\n"
                                              "var frame = 0;\n"
                                              "scene.schedule(function () {\n"
                                              "    common.saveInt('n', start + ++frame);\n"
                                              "    if (frame == 1)\n"
                                              "        console.log('changing');\n"
                                              "});\n"
                                              "cc.Director.getInstance().runWithScene(scene);\n"),
        "--headless", "--size", "8x8", "--writable-path", dir.path() + "w" };
    const std::string settings = dir.path() + "w/" + calyx::platform::DefaultsStore::kFileName;
    int32_t last = 0;
    for (const int after : { 0, 40, 120, 230, 370, 520, 680, 850, 1100 }) {
        SCOPED_TRACE("killed " + std::to_string(after) + " ms after the changes began");
        const pid_t pid = startPlayer(dir, args);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitForOutput(dir, "calyx: changing\n", std::chrono::seconds(300)));
        std::this_thread::sleep_for(std::chrono::milliseconds(after));
        kill(pid, SIGKILL);
        const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(300));
        EXPECT_NE(run.out.find("calyx: from " + std::to_string(last) + "\n"), std::string::npos) << run.out;
        if (last == 0 && !fs::exists(settings))
            continue; // killed before the first write
        const std::string text = TempDir::read(settings);
        EXPECT_TRUE(std::regex_match(text,
            std::regex("<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n<plist version=\"1.0\">\n    <dict>\n"
                       "        <key>coins</key>\n        <integer>80</integer>\n"
                       "        <key>n</key>\n        <integer>[0-9]+</integer>\n    </dict>\n</plist>\n")))
            << text;
        const int32_t value = calyx::platform::DefaultsStore(settings).intForKey("n").value_or(-1);
        EXPECT_GE(value, last) << text;
        last = value;
    }
    EXPECT_GT(last, 0) << "no run wrote its changes";
    EXPECT_FALSE(fs::exists(settings + ".unreadable"));

    // A run that ends by itself reads the last value; temporary files a
    // kill left behind are gone after it.
    std::vector<std::string> again = args;
    again.insert(again.end(), { "--frames", "2" });
    const RunResult next = runPlayer(dir, again);
    EXPECT_NE(next.out.find("calyx: from " + std::to_string(last) + "\n"), std::string::npos) << next.out;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path() + "w/Preferences"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "settings.plist", "settings.plist.lock" }));
}

// Two copies of a game on one writable folder, each saving its own setting
// every frame once both have started: both end well, and what is left holds
// both settings at the last value each copy saved (each copy writes its
// changes over what is on disk, not its whole map over the other's).
TEST(Player, TwoCopiesOfAGameOnOneWritableFolderKeepEachOthersSettings)
{
    TempDir shared;
    const std::string writable = shared.path() + "w";
    const auto copy = [&](const TempDir& dir, const std::string& key, const std::string& other, int saves) {
        std::string main = R"(var common = qil.Common.getInstance();
common.getInt('KEY');
common.saveToFile('1', 'started_KEY.o');
var scene = new cc.Scene();
var go = false;
var n = 0;
scene.schedule(function () {
    if (!go) {
        go = common.loadFromFile('started_OTHER.o') === '1';
        return;
    }
    common.saveInt('KEY', ++n);
    if (n == SAVES)
        cc.Director.getInstance().end();
});
cc.Director.getInstance().runWithScene(scene);
)";
        main = std::regex_replace(main, std::regex("KEY"), key);
        main = std::regex_replace(main, std::regex("OTHER"), other);
        main = std::regex_replace(main, std::regex("SAVES"), std::to_string(saves));
        return startPlayer(dir,
            { writeGame(dir, "copy", main), "--headless", "--frames", "10000000", "--size", "8x8", "--writable-path",
                writable });
    };
    TempDir dirA;
    TempDir dirB;
    const pid_t a = copy(dirA, "a", "b", 120);
    const pid_t b = copy(dirB, "b", "a", 180);
    const RunResult ranA = finishPlayer(dirA, a, std::chrono::seconds(300));
    const RunResult ranB = finishPlayer(dirB, b, std::chrono::seconds(300));
    EXPECT_EQ(ranA.exitCode, 0) << ranA.out << ranA.err;
    EXPECT_EQ(ranB.exitCode, 0) << ranB.out << ranB.err;
    const std::string settings = writable + "/" + calyx::platform::DefaultsStore::kFileName;
    calyx::platform::DefaultsStore left(settings);
    EXPECT_EQ(left.intForKey("a"), 120) << TempDir::read(settings);
    EXPECT_EQ(left.intForKey("b"), 180) << TempDir::read(settings);
    EXPECT_FALSE(fs::exists(settings + ".unreadable"));
}

// Anything but a regular file at a name the launch or the game reads from
// the writable folder (a named pipe first of all, whose opening would wait
// for a writer for ever): the launch goes on, the game runs its frames, and
// one line names the file.
TEST(Player, NoFileInTheWritableFolderHoldsTheGameUp)
{
    const std::string main = "var common = qil.Common.getInstance();\n"
                             "console.log('n ' + common.getInt('n'));\n"
                             "common.saveInt('n', 1);\n"
                             "console.log('alias [' + common.loadFromFile('Saila.o') + ']');\n"
                             "sys.localStorage.getItem('k');\n"
                             "var files = cc.FileUtils.getInstance();\n"
                             "console.log('server [' + files.getStringFromFile(files.getWritablePath() + "
                             "'server.txt') + ']');\n"
                             "var frames = 0;\n"
                             "cc.Director.getInstance().getScheduler().scheduleUpdateForTarget(\n"
                             "    { update: function () { if (++frames == 3) console.log('frame 3'); } }, 0, false);\n";
    struct Case {
        const char* name; // in the writable folder
        const char* said; // before its path
        const char* then = " is a named pipe, not a regular file"; // after it
    };
    const Case cases[] = {
        { "Preferences/settings.plist", "settings: " },
        { "Caches/UserDefault.xml", "UserDefault: " },
        { "PackageDownload.json", "QilResUpdate: " },
        { "Saila.o", "loadScrambledFile: " },
        { "NoIsrev.o", "loadScrambledFile: " },
        { "hero_121.zip", "PackageInstaller: " },
        { "jsb.sqlite", "localStorage: cannot use the database ", ": it is a named pipe, not a regular file" },
        { "server.txt", "FileUtils: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string w = dir.path() + "w/";
        fs::create_directories(fs::path(w + c.name).parent_path());
        if (std::string(c.name) == "hero_121.zip") {
            // The package an earlier run downloaded, waiting for this launch.
            calyx::platform::setStoragePaths({ dir.path(), w });
            calyx::FileUtils::destroyInstance();
            calyx::common::saveScrambledFile("hero", "Saila.o", 4);
            calyx::common::saveScrambledFile("121", "NoIsrev.o", 3);
            calyx::FileUtils::destroyInstance();
            calyx::platform::setStoragePaths({});
        }
        ASSERT_EQ(mkfifo((w + c.name).c_str(), 0644), 0);
        const pid_t pid = startPlayer(dir,
            { writeGame(dir, "game", main), "--headless", "--frames", "5", "--size", "8x8", "--writable-path", w });
        const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(120));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("calyx: frame 3\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.said + w + c.name + c.then), std::string::npos) << run.out;
    }
}

// Links planted at the temporary names of the writers of the writable folder,
// to a file outside and to a name outside: nothing outside is written or
// made, each link is said and removed (or set aside), and what the game
// saves is kept.
TEST(Player, LinksPlantedAtTemporaryNamesAreNeverWrittenThrough)
{
    TempDir dir;
    const std::string w = dir.path() + "w/";
    const std::string target = dir.write("outside/target", "do not touch");
    const std::string made = dir.path() + "outside/made";
    fs::create_directories(w + "Preferences");
    const std::pair<const char*, const std::string*> planted[] = {
        { "Saila.o.tmp", &target },
        { "note.o.tmp", &made },
        { "Preferences/settings.plist.lock", &target },
        { "jsb.sqlite-journal", &made },
    };
    for (const auto& [name, to] : planted)
        ASSERT_EQ(symlink(to->c_str(), (w + name).c_str()), 0) << name;
    const std::string main = "qil.getConfig = function (key) { return key === 'AppAlias' ? 'hero' : ''; };\n"
                             "var common = qil.Common.getInstance();\n"
                             "common.saveToFile('x', 'note.o');\n"
                             "common.saveInt('n', 7);\n"
                             "sys.localStorage.setItem('k', 'v');\n"
                             "console.log('saved');\n";
    const RunResult run = runPlayer(
        dir, { writeGame(dir, "game", main), "--headless", "--frames", "20", "--size", "8x8", "--writable-path", w });
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("calyx: saved\n"), std::string::npos) << run.out;
    EXPECT_EQ(TempDir::read(target), "do not touch");
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
    for (const std::string& line : { "saveScrambledFile: removed " + w + "Saila.o.tmp (a link",
             "saveScrambledFile: removed " + w + "note.o.tmp (a link",
             "settings: " + w + "Preferences/settings.plist.lock is a link, not the settings' lock file",
             "localStorage: removed " + w + "jsb.sqlite-journal (a link" })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(calyx::platform::DefaultsStore(w + calyx::platform::DefaultsStore::kFileName).intForKey("n"), 7);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(w + "Saila.o")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(w + "note.o")));
}

// A folder where the database should be: the launch says why nothing is kept,
// a write raises a script error the game can catch, reads answer "", and the
// game runs to its end.
TEST(Player, AnUnusableLocalStorageIsReportedAndTheGameRunsOn)
{
    TempDir dir;
    dir.write("w/jsb.sqlite/keep", "");
    const std::string game = writeGame(dir, "unusable",
        "try {\n"
        "    sys.localStorage.setItem('k', 'v');\n"
        "    console.log('stored');\n"
        "} catch (e) {\n"
        "    console.log('refused: ' + e.message);\n"
        "}\n"
        "console.log('read [' + sys.localStorage.getItem('k') + ']');\n"
        "var frames = 0;\n"
        "cc.Director.getInstance().getScheduler().scheduleUpdateForTarget(\n"
        "    { update: function () { console.log('frame ' + (++frames)); } }, 0, false);\n");
    const RunResult run
        = runPlayer(dir, { game, "--headless", "--frames", "3", "--size", "8x8", "--writable-path", dir.path() + "w" });
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_NE(run.out.find("Error initializing DB\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("localStorage: cannot use the database " + dir.path() + "w/jsb.sqlite"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("refused: Error in localStorage.setItem()\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("read []\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frame 2\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_directory(dir.path() + "w/jsb.sqlite"));
}

// A package downloaded by an earlier run is installed before the scripts
// start: its "main.js" runs in place of the bundle's, and stays installed. A
// hostile package is refused and the bundle's game starts.
TEST(Player, AGameLaunchesWithItsDownloadedPackageInstalled)
{
    struct Case {
        const char* what;
        std::vector<calyx::test::ZipEntry> entries;
        const char* runs;
        std::string recorded;
    };
    const std::vector<Case> cases = {
        { "package", { { "main.js", "console.log('package main');\n" }, { "res/", "" } }, "package main\n", "121" },
        { "hostile", { { "main.js", "console.log('package main');\n" }, { "../../evil.js", "x" } }, "bundle main\n",
            std::string("0\0", 2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string game = writeGame(dir, "game", "console.log('bundle main');\n");
        const std::string writable = dir.path() + "w/";
        calyx::platform::setStoragePaths({ game, writable });
        calyx::FileUtils::destroyInstance();
        calyx::common::saveScrambledFile("hero", "Saila.o", 4);
        calyx::common::saveScrambledFile("121", "NoIsrev.o", 3);
        ASSERT_TRUE(calyx::test::writeZip(writable + "hero_121.zip", c.entries));

        const std::vector<std::string> args { game, "--headless", "--frames", "2", "--size", "8x8", "--writable-path",
            writable };
        for (int launch = 1; launch <= 2; ++launch) {
            const RunResult run = runPlayer(dir, args);
            ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
            EXPECT_NE(run.out.find(c.runs), std::string::npos) << launch << run.out;
        }
        EXPECT_FALSE(fs::exists(writable + "hero_121.zip"));
        EXPECT_FALSE(fs::exists(dir.path() + "evil.js"));
        EXPECT_EQ(calyx::common::loadScrambledFile("NoIsrev.o"), c.recorded);
        calyx::FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
    }
}

// Two launches against the local package server: the first finds version 121
// newer than the bundle's 1.2, downloads the package after "main.js" has run
// and records it; the second starts the package's "main.js".
TEST(Player, AGameUpdatesItselfFromThePackageServerOverTwoLaunches)
{
    TempDir dir;
    TempDir serverFiles;
    calyx::test::LocalHttpServer::Options options;
    options.root = serverFiles.path();
    calyx::test::LocalHttpServer server(options);
    ASSERT_TRUE(server.running());
    serverFiles.write("package/hero_latest.json", "{\"v\": 121}");
    ASSERT_TRUE(calyx::test::writeZip(
        serverFiles.path() + "package/hero_121.zip", { { "main.js", "console.log('package main');\n" } }));

    const std::string game = writeGame(dir, "game",
        "console.log('bundle main');\n"
        "qil.getConfig = function (key) { return key === 'AppAlias' ? 'hero' : ''; };\n"
        "var common = qil.Common.getInstance();\n"
        "var said = false;\n"
        "cc.Director.getInstance().getScheduler().scheduleUpdateForTarget({ update: function () {\n"
        "    if (!said && common.loadFromFile('NoIsrev.o') === '121') {\n"
        "        said = true;\n"
        "        console.log('recorded 121');\n"
        "    }\n"
        "} }, 0, false);\n");
    dir.write("game/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleVersion</key><string>1.2</string>\n<key>QilPackageServer</key><string>"
            + server.url("") + "</string>\n</dict></plist>\n");
    const std::vector<std::string> args { game, "--headless", "--frames", "3000", "--size", "8x8", "--writable-path",
        dir.path() + "w" };

    const RunResult first = runPlayer(dir, args);
    ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
    EXPECT_NE(first.out.find("bundle main\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("recorded 121\n"), std::string::npos) << first.out;
    EXPECT_TRUE(fs::is_regular_file(dir.path() + "w/hero_121.zip"));

    const RunResult second = runPlayer(dir, args);
    ASSERT_EQ(second.exitCode, 0) << second.err << second.out;
    EXPECT_NE(second.out.find("package main\n"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("bundle main\n"), std::string::npos) << second.out;
    EXPECT_FALSE(fs::exists(dir.path() + "w/hero_121.zip"));
    EXPECT_EQ(server.requestCount("/package/hero_121.zip"), 1);
}

// A game whose own scripts are part of its hot update (3.0's "main.js"
// calls what only 3.0's "src/util.js" has), stopped while the update's
// files move into place: by SIGKILL, and by SIGTERM, whose grace can end
// partway through a long install. Every next launch starts on one whole
// version, whatever its scripts read before they make their assets manager:
// the install is finished (or undone) before "main.js" runs. So too after a
// power cut, which can leave the plan or the commit manifest empty or as
// zeros (a rename whose data never reached the disk): the plan is worked out
// again from the folder, a commit that is not whole is never installed.
TEST(Player, AHotUpdateStoppedWhileItsFilesMoveNeverShowsTwoVersions)
{
    TempDir dir;
    TempDir site;
    calyx::test::LocalHttpServer::Options options;
    options.root = site.path();
    calyx::test::LocalHttpServer server(options);
    ASSERT_TRUE(server.running());
    constexpr int kFiles = 300;
    const std::map<std::string, std::string> callName { { "1.0", "one" }, { "2.0", "two" }, { "3.0", "three" } };
    // Each version: its main.js reads every data file, says what it found,
    // requires its util.js and calls the function only that util has, then
    // updates and ends the run when the update ends.
    auto files = [&](const std::string& v) {
        std::map<std::string, std::string> out;
        out["main.js"] = "var files = cc.FileUtils.getInstance(), counts = {};\n"
                         "for (var i = 0; i < "
            + std::to_string(kFiles)
            + "; i++) {\n"
              "    var text = files.getStringFromFile('res/f' + i + '.txt');\n"
              "    counts[text] = (counts[text] || 0) + 1;\n"
              "}\n"
              "require('src/util.js');\n"
              "console.log('main "
            + v + ", util ' + util.version + ', files ' + JSON.stringify(counts));\n" + "util." + callName.at(v)
            + "();\n"
              "var manager = new cc.AssetsManager('bundle/project.manifest', files.getWritablePath() + 'update');\n"
              "manager.retain();\n"
              "cc.Director.getInstance().getEventDispatcher().addEventListenerWithFixedPriority(\n"
              "    cc.EventListenerAssetsManager.create(manager, function (event) {\n"
              "        var code = event.getEventCode();\n"
              "        if (code !== 5 && code !== 6 && code !== 3) {\n"
              "            console.log('ended ' + code + ' on ' + manager.getLocalManifest().getVersion());\n"
              "            cc.Director.getInstance().end();\n"
              "        }\n"
              "    }), 1);\n"
              "manager.update();\n";
        out["src/util.js"] = "var util = { version: '" + v + "', " + callName.at(v) + ": function () {} };\n";
        for (int i = 0; i < kFiles; ++i)
            out["res/f" + std::to_string(i) + ".txt"] = v;
        return out;
    };
    auto manifest = [&](const std::string& v, bool whole) {
        std::string text = "{\"version\":\"" + v + "\",\"packageUrl\":\"" + server.url("/files/pkg" + v + "/")
            + "\",\"remoteManifestUrl\":\"" + server.url("/files/project.manifest") + "\",\"remoteVersionUrl\":\""
            + server.url("/files/version.manifest") + "\"";
        if (whole) {
            std::string assets;
            for (const auto& [path, bytes] : files(v))
                assets += (assets.empty() ? "\"" : ",\"") + path + "\":{\"md5\":\"" + calyx::extension::md5Hex(bytes)
                    + "\"}";
            text += ",\"assets\":{" + assets + "},\"searchPaths\":[]";
        }
        return text + "}";
    };
    dir.write("game/script/jsb_boot.js", "");
    for (const auto& [path, bytes] : files("1.0"))
        dir.write("game/" + path, bytes);
    dir.write("game/bundle/project.manifest", manifest("1.0", true));
    for (const std::string v : { "2.0", "3.0" })
        for (const auto& [path, bytes] : files(v))
            site.write("pkg" + v + "/" + path, bytes);
    auto serve = [&](const std::string& v) {
        site.write("project.manifest", manifest(v, true));
        site.write("version.manifest", manifest(v, false));
    };
    const std::string writable = dir.path() + "w/";
    const std::vector<std::string> args { dir.path() + "game", "--headless", "--frames", "100000", "--size", "8x8",
        "--writable-path", writable };
    // What a launch saw before it made its manager: one version throughout.
    auto sawOneVersion = [](const RunResult& run, const std::string& v) {
        const std::string line = "main " + v + ", util " + v + ", files {\"" + v + "\":" + std::to_string(kFiles) + "}";
        return run.exitCode == 0 && run.out.find(line) != std::string::npos;
    };

    serve("2.0");
    const RunResult first = runPlayer(dir, args);
    ASSERT_TRUE(sawOneVersion(first, "1.0")) << first.out << first.err;
    ASSERT_NE(first.out.find("ended 8 on 2.0"), std::string::npos) << first.out;
    const std::string installed = dir.path() + "after-2.0";
    fs::copy(writable, installed, fs::copy_options::recursive);
    serve("3.0");

    enum Cut { none, planEmpty, planZeros, commitEmpty, bothZeros };
    struct Moment {
        int signal;
        int delayMs; // after the commit manifest appears
        Cut cut = none; // what a power cut then leaves, when the install was left unfinished
    } moments[] = { { SIGKILL, 0 }, { SIGKILL, 2 }, { SIGKILL, 6 }, { SIGKILL, 15 }, { SIGTERM, 0 }, { SIGTERM, 4 },
        { SIGKILL, 0, planEmpty }, { SIGKILL, 4, planZeros }, { SIGKILL, 2, commitEmpty }, { SIGKILL, 6, bothZeros } };
    const std::string commit = writable + "update/project.manifest.commit";
    const std::string plan = writable + "update/.update-install";
    // A file whose data never reached the disk: as long, all zeros, or empty.
    auto cutShort = [](const std::string& path, bool zeros) {
        const size_t size = fs::exists(path) ? fs::file_size(path) : 0;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(zeros ? size : 0, '\0');
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(std::string(strsignal(moment.signal)) + " " + std::to_string(moment.delayMs) + " ms, cut "
            + std::to_string(moment.cut));
        fs::remove_all(writable);
        fs::copy(installed, writable, fs::copy_options::recursive);
        const pid_t pid = startPlayer(dir, args);
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (
            !fs::exists(commit) && waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(moment.delayMs));
        kill(pid, moment.signal);
        finishPlayer(dir, pid);
        if (fs::exists(commit)) {
            if (moment.cut == planEmpty || moment.cut == planZeros || moment.cut == bothZeros)
                cutShort(plan, moment.cut != planEmpty);
            if (moment.cut == commitEmpty || moment.cut == bothZeros)
                cutShort(commit, moment.cut == bothZeros);
        }

        const RunResult next = runPlayer(dir, args);
        EXPECT_TRUE(sawOneVersion(next, "2.0") || sawOneVersion(next, "3.0")) << next.out << next.err;
        EXPECT_NE(next.out.find(" on 3.0"), std::string::npos) << next.out;
    }
}

// A run can end at any moment of its package download; the next launch,
// with the package server down, settles what it left. The server holds the
// zip's second half until the test lets it go. A transfer cut short
// installs nothing and leaves no partial file. A zip that came whole is
// installed whether or not the run lived to record it: in "not reported"
// the game holds the main thread from the moment the transfer runs, so the
// downloader's report of the finished zip never arrives before the kill.
TEST(Player, APackageDownloadTheRunDidNotSeeEndIsSettledByTheNextLaunch)
{
    struct Case {
        const char* moment;
        bool hold; // the game holds the main thread once the transfer runs
        bool release; // the server sends the zip's second half
        const char* recordedAtKill; // "NoIsrev.o" when the run is killed
        const char* runs; // what the next launch's main.js says
        std::string recorded; // "NoIsrev.o" after the next launch
        const char* said;
    };
    const Case cases[] = {
        { "cut short", false, false, "120", "bundle main\n", "120",
            "did not finish before the run that started it ended; its partial file " },
        { "not reported", true, true, "120", "package main\n", "121",
            "was downloaded whole by a run that ended before recording it; version 121 is recorded" },
        { "reported", false, true, "121", "package main\n", "121", "QilResUpdate: installed the package " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        TempDir dir;
        ASSERT_TRUE(calyx::test::writeZip(dir.path() + "hero_121.zip",
            { { "main.js", "console.log('package main');\n" }, { "filler.txt", std::string(4096, 'f') } }));
        auto server = std::make_unique<calyx::test::RawHttpServer>();
        ASSERT_TRUE(server->running());
        calyx::test::HeldZip held(TempDir::read(dir.path() + "hero_121.zip"));
        server->route("/package/hero_latest.json", [](calyx::test::RawHttpServer::Connection& connection) {
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n{\"v\": 121}");
        });
        server->route("/package/hero_121.zip", held.handler());

        const std::string game = writeGame(dir, "game",
            std::string("console.log('bundle main');\n"
                        "qil.getConfig = function (key) { return key === 'AppAlias' ? 'hero' : ''; };\n"
                        "var files = cc.FileUtils.getInstance();\n"
                        "var zip = files.getWritablePath() + 'hero_121.zip';\n"
                        "var hold = ")
                + (c.hold ? "true" : "false")
                + ";\n"
                  "cc.Director.getInstance().getScheduler().scheduleUpdateForTarget({ update: function () {\n"
                  "    if (hold && files.isFileExist(zip + '.temp')) {\n"
                  "        console.log('holding the main thread');\n"
                  "        while (!files.isFileExist(zip)) {}\n"
                  "        for (;;) {}\n"
                  "    }\n"
                  "} }, 0, false);\n");
        dir.write("game/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>CFBundleVersion</key><string>1.2</string>\n<key>QilPackageServer</key><string>"
                + server->url("") + "</string>\n</dict></plist>\n");
        const std::string writable = dir.path() + "w/";
        const std::string target = writable + "hero_121.zip";
        const auto waitFor = [](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return done();
        };

        const pid_t pid = startPlayer(
            dir, { game, "--headless", "--frames", "10000000", "--size", "8x8", "--writable-path", writable });
        ASSERT_GT(pid, 0);
        const bool started = waitFor([&] { return held.halfSent() && fs::exists(target + ".temp"); });
        EXPECT_TRUE(started) << TempDir::read(dir.path() + "player.out");
        if (started && c.hold) {
            EXPECT_TRUE(waitForOutput(dir, "holding the main thread\n", std::chrono::seconds(120)));
        }
        if (c.release)
            held.release();
        if (started && c.release) {
            EXPECT_TRUE(waitFor([&] { return fs::exists(target); }));
        }
        if (started && std::string(c.recordedAtKill) == "121") {
            EXPECT_TRUE(waitForOutput(dir, "QilResUpdate: downloaded the package", std::chrono::seconds(120)));
        }
        kill(pid, SIGKILL);
        const RunResult first = finishPlayer(dir, pid);
        EXPECT_EQ(first.exitCode, 128 + SIGKILL) << first.err << first.out;
        EXPECT_EQ(first.out.find("QilResUpdate: downloaded the package") != std::string::npos,
            std::string(c.recordedAtKill) == "121")
            << first.out;
        held.release();
        server.reset();

        calyx::platform::setStoragePaths({ game, writable });
        calyx::FileUtils::destroyInstance();
        EXPECT_EQ(calyx::common::loadScrambledFile("NoIsrev.o"), c.recordedAtKill);
        const RunResult next
            = runPlayer(dir, { game, "--headless", "--frames", "3", "--size", "8x8", "--writable-path", writable });
        EXPECT_EQ(next.exitCode, 0) << next.err << next.out;
        EXPECT_NE(next.out.find(c.runs), std::string::npos) << next.out;
        EXPECT_NE(next.out.find(c.said), std::string::npos) << next.out;
        EXPECT_EQ(calyx::common::loadScrambledFile("NoIsrev.o"), c.recorded);
        EXPECT_EQ(fs::exists(writable + "update/main.js"), c.release);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target + ".temp"));
        EXPECT_FALSE(fs::exists(writable + "PackageDownload.json"));
        calyx::FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
    }
}

namespace {

// The fenced blocks of `markdown` that follow a line "<!-- walkthrough: NAME
// ... -->", by NAME, each as printed.
std::map<std::string, std::string> walkthroughBlocks(const std::string& markdown)
{
    const std::string marker = "<!-- walkthrough: ";
    std::map<std::string, std::string> blocks;
    std::istringstream in(markdown);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(marker, 0) != 0)
            continue;
        const std::string name = line.substr(marker.size(), line.find_first_of(" -", marker.size()) - marker.size());
        if (!std::getline(in, line) || line.rfind("```", 0) != 0) {
            ADD_FAILURE() << "no fenced block right after the walkthrough's " << name;
            continue;
        }
        std::string body;
        while (std::getline(in, line) && line != "```")
            body += line + "\n";
        blocks[name] = body;
    }
    return blocks;
}

} // namespace

// The README's first game, made as the README says (its shell commands run
// from a folder that has the samples, its files written as printed), runs
// headless: the flower and the label stand where the game puts them, a tap
// sends the flower there with its chime, and the count of moves kept in
// sys.localStorage is there again in a second run.
TEST(Player, ReadmeWalkthroughRunsAsPrinted)
{
    std::map<std::string, std::string> blocks = walkthroughBlocks(TempDir::read(CALYX_README_PATH));
    for (const char* name : { "setup", "config.json", "main.js" })
        ASSERT_EQ(blocks.count(name), 1u) << "README.md has no walkthrough block " << name;

    TempDir dir;
    fs::create_directory_symlink(CALYX_SOURCE_DIR "/samples", dir.path() + "samples");
    dir.write("setup.sh", blocks["setup"]);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && bash -eu setup.sh").c_str()), 0) << blocks["setup"];
    blocks.erase("setup");
    for (const auto& [name, text] : blocks)
        dir.write("mygame/" + name, text);

    const auto run = [&](const std::string& shot, const std::vector<std::string>& input, Picture& picture) {
        std::vector<std::string> args { dir.path() + "mygame", "--headless", "--frames", "60", "--screenshot",
            dir.path() + shot, "--writable-path", dir.path() + "state" };
        args.insert(args.end(), input.begin(), input.end());
        const RunResult result = runPlayer(dir, args, { { "ALSOFT_DRIVERS", "null" } });
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("JS:"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("not played"), std::string::npos) << "the chime is found: " << result.out;
        EXPECT_TRUE(readPng(dir.path() + shot, picture));
        EXPECT_EQ(picture.width, 480);
        EXPECT_EQ(picture.height, 320);
        return result.out;
    };
    const auto isFlowerHeart = [](const unsigned char* p) { return p[0] > 200 && p[1] > 170 && p[2] < 120; };
    const auto isGround = [](const unsigned char* p) {
        return std::abs(p[0] - 30) < 8 && std::abs(p[1] - 40) < 8 && std::abs(p[2] - 90) < 8;
    };
    // White text only in the band at the top where the label stands.
    const auto expectLabelAtTop = [](const Picture& picture) {
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const unsigned char* p = picture.at(x, y);
                if (std::min({ p[0], p[1], p[2] }) > 200)
                    ++(x > 140 && x < 340 && y < 50 ? inside : outside);
            }
        EXPECT_GT(inside, 100);
        EXPECT_EQ(outside, 0);
    };

    Picture tapped;
    const std::string first = run("tapped.png", { "--tap", "10:360,100" }, tapped);
    ASSERT_FALSE(tapped.rgb.empty());
    EXPECT_NE(first.find("moves so far: 0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("moves so far: 1\n"), std::string::npos) << first;
    EXPECT_TRUE(isFlowerHeart(tapped.at(360, 100))) << "the flower went where the tap was";
    EXPECT_TRUE(isGround(tapped.at(120, 180))) << "and left its place";
    expectLabelAtTop(tapped);

    Picture again;
    const std::string second = run("again.png", {}, again);
    ASSERT_FALSE(again.rgb.empty());
    EXPECT_NE(second.find("moves so far: 1\n"), std::string::npos) << second;
    EXPECT_EQ(second.find("moves so far: 2"), std::string::npos) << second;
    EXPECT_TRUE(isFlowerHeart(again.at(120, 180))) << "the flower starts at its place";
    EXPECT_TRUE(isGround(again.at(360, 100)));
    expectLabelAtTop(again);
}
