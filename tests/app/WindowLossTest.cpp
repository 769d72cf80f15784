// Windowed runs of calyx-player under a real X server (Xvfb, no window
// manager) whose window or display goes away from outside the player. The
// run must stop as a stop signal stops it: its teardown runs (the scene's
// exit, the settings written, the sound device closed), it says what
// happened in one line of its own and ends with its status for a lost
// window; never a signal death, never a run that goes on.

#include "app/Player.h"
#include "app/PlayerProcess.h"
#include "fixtures/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace calyx::test {
namespace {

// Each launch prints what the teardowns before it left: the scene's exit
// counts itself in the settings (qil's saveInt, written when the engine's
// teardown closes the store) and in localStorage. From its third frame on a
// sound plays, so the sound device is open when the window goes.
constexpr const char* kGame = R"(
var common = qil.Common.getInstance();
console.log('exits ' + common.getInt('exits') + ' ' + sys.localStorage.getItem('exits'));
var scene = new cc.Scene();
scene.onExit = function () {
    common.saveInt('exits', common.getInt('exits') + 1);
    sys.localStorage.setItem('exits', String(Number(sys.localStorage.getItem('exits')) + 1));
};
var frames = 0;
scene.schedule(function () {
    if (++frames == 3) {
        cc.AudioEngine.getInstance().playEffect('tone.wav', true);
        console.log('started');
    }
});
cc.Director.getInstance().runWithScene(scene);
)";

// The output of `command` run by the shell with DISPLAY set to `display`.
std::string xdotool(const std::string& display, const std::string& arguments)
{
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}

// The id of the player's window (named after the game, of the player's
// process) on `display`; empty when it did not show within a minute.
std::string playerWindow(const std::string& display, pid_t pid, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string found
            = xdotool(display, "search --all --pid " + std::to_string(pid) + " --name '^" + name + "$'");
        if (!found.empty() && found[0] >= '0' && found[0] <= '9')
            return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::string();
}

// Whether OpenAL's wave output closed its file: the RIFF header states the
// size the file has. It holds placeholders until the device is closed.
bool waveFileClosed(const std::string& path)
{
    const std::string bytes = TempDir::read(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0)
        return false;
    std::uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    return static_cast<std::uint64_t>(riffSize) + 8 == bytes.size();
}

TEST(WindowLoss, AWindowOrDisplayLostStopsTheRunWithItsTeardown)
{
    enum class Lost { Nothing, Window, Display };
    struct Case {
        const char* what;
        std::vector<std::string> options;
        // Done from outside once the game plays; the window's id is given.
        std::function<void(XvfbServer&, const std::string&)> act;
        Lost lost;
    };
    const auto destroyWindow = [](XvfbServer& server, const std::string& window) {
        EXPECT_EQ(xdotool(server.display(), "windowclose " + window), "");
    };
    const auto cutConnection = [](XvfbServer& server, const std::string& window) {
        EXPECT_EQ(xdotool(server.display(), "windowkill " + window), "");
    };
    const auto stopServer = [](XvfbServer& server, const std::string&) { server.stop(); };
    const Case cases[] = {
        // The same teardown on a display that stays.
        { "a run that ends by itself", { "--frames", "60" }, nullptr, Lost::Nothing },
        // XDestroyWindow from another client.
        { "the window destroyed by another program", {}, destroyWindow, Lost::Window },
        // XKillClient: the server closes the player's connection.
        { "the connection cut by another program", {}, cutConnection, Lost::Display },
        { "the X server stopped", {}, stopServer, Lost::Display },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string game = writeGame(dir, "window-loss", kGame);
        dir.write("window-loss/tone.wav", wavBytes(1, 1, 22050, 16, std::string(22050, '\x40')));
        const std::string writable = dir.path() + "w";
        const std::string mix = dir.path() + "mix.wav";
        const std::string soundConfig = dir.write("alsoft.conf", "drivers=wave\n[wave]\nfile=" + mix + "\n");
        XvfbServer server;
        ASSERT_FALSE(server.display().empty());

        std::vector<std::string> args { game, "--size", "64x48", "--writable-path", writable };
        args.insert(args.end(), c.options.begin(), c.options.end());
        const pid_t pid = startPlayer(dir, args,
            { { "DISPLAY", server.display() }, { "ALSOFT_DRIVERS", "wave" }, { "ALSOFT_CONF", soundConfig } });
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(waitForOutput(dir, "calyx: started\n", std::chrono::seconds(300))) << "the game did not play";
        if (c.act) {
            const std::string window = playerWindow(server.display(), pid, "window-loss");
            EXPECT_FALSE(window.empty()) << "no window of the player on " << server.display();
            if (!window.empty())
                c.act(server, window);
        }
        // However busy the machine, a run that is stopping ends well within this.
        const RunResult run = finishPlayer(dir, pid, std::chrono::seconds(60));

        const std::string lostLine = c.lost == Lost::Window
            ? "calyx-player: stopped: another program destroyed the window\n"
            : "calyx-player: stopped: the connection to the display " + server.display()
                + " broke (the X server stopped or cut it)\n";
        EXPECT_EQ(run.exitCode, c.lost == Lost::Nothing ? app::kExitOk : app::kExitWindowLost) << run.out << run.err;
        EXPECT_EQ(playerLines(run.err), c.lost == Lost::Nothing ? std::string() : lostLine) << run.err;
        // Xlib's own complaints stay out.
        for (const char* xlib : { "X Error", "X connection to", "XIO" })
            EXPECT_EQ(run.err.find(xlib), std::string::npos) << run.err;
        EXPECT_TRUE(waveFileClosed(mix)) << "the sound device was not closed";

        const RunResult next = runPlayer(dir, { game, "--headless", "--frames", "1", "--writable-path", writable });
        EXPECT_NE(next.out.find("calyx: exits 1 1\n"), std::string::npos) << next.out << next.err;
    }
}

} // namespace
} // namespace calyx::test
