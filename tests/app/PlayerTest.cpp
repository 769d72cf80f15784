#include "app/Player.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using calyx::test::TempDir;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs calyx-player with `args`. The child gets this process's environment
// without the variables that choose a display or a data folder, plus `env`.
RunResult runPlayer(
    const TempDir& dir, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" || name == "XDG_DATA_HOME"
            || env.count(name))
            continue;
        environment.push_back(text);
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);

    std::vector<std::string> argvText { CALYX_PLAYER_PATH };
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    const std::string outPath = dir.path() + "player.out";
    const std::string errPath = dir.path() + "player.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult result;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = TempDir::read(outPath);
    result.err = TempDir::read(errPath);
    return result;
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

// The bundled demo: the hero hops to where the player taps, and the score
// line counts the hop.
TEST(Player, DemoHeroHopsToTheTappedPoint)
{
    TempDir dir;
    const std::string shot = dir.path() + "demo.png";
    const RunResult run = runPlayer(dir,
        { "--headless", "--frames", "90", "--tap", "10:700,300", "--screenshot", shot, "--writable-path",
            dir.path() + "state" });
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("calyx: running \"Calyx Demo\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("JS:"), std::string::npos) << run.out;

    Picture picture;
    ASSERT_TRUE(readPng(shot, picture));
    ASSERT_EQ(picture.width, 960);
    ASSERT_EQ(picture.height, 640);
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

TEST(Player, BadCommandLinesExitWithCodeTwoAndNameTheFault)
{
    TempDir dir;
    fs::create_directories(dir.path() + "game");
    const std::string game = dir.path() + "game";
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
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
        { { "--bogus" }, "--bogus" },
        { { "--headless=yes" }, "--headless" },
        { { game, game }, "only one game folder" },
        { { dir.path() + "missing" }, "game folder not found" },
        { { game, "--screenshot", dir.path() + "nowhere/shot.png" }, "--screenshot" },
    };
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

} // namespace
