#pragma once

// The built calyx-player run as a child process by the shell's tests: started
// with a chosen environment, its output kept in files of a temporary folder,
// waited for within a patience. Needs CALYX_PLAYER_PATH.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace calyx::test {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts calyx-player with `args`, its standard output and error going to
// files in `dir`, every signal's disposition the default and none blocked.
// The child gets this process's environment without the variables that
// choose a display, a data folder or the user's language (a game runs in
// English unless `env` says otherwise), plus `env`. Answers the child's id,
// or -1 (a test failure) when it cannot start.
inline pid_t startPlayer(
    const TempDir& dir, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" || name == "XDG_DATA_HOME"
            || name == "LANGUAGE" || name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" || env.count(name))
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
    // Every signal as a shell's foreground command gets it: a test runner
    // started in the background (where SIGINT and SIGQUIT come ignored) or
    // with signals blocked would hand that on, and a player could then
    // outlive the signal a test sends it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t every;
    sigset_t none;
    sigfillset(&every);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return -1;
    }
    return pid;
}

// Waits for the child started by startPlayer. One still running after
// `patience` (far beyond any run, sanitized on a busy machine included) is a
// hang: it is killed and the test fails.
inline RunResult finishPlayer(const TempDir& dir, pid_t pid, std::chrono::seconds patience = std::chrono::seconds(500))
{
    RunResult result;
    if (pid < 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "calyx-player still runs after " << patience.count() << " s; killed";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = TempDir::read(dir.path() + "player.out");
    result.err = TempDir::read(dir.path() + "player.err");
    return result;
}

inline RunResult runPlayer(
    const TempDir& dir, const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    return finishPlayer(dir, startPlayer(dir, args, env));
}

// Whether the running child's standard output came to hold `text` within
// `patience`.
inline bool waitForOutput(const TempDir& dir, const std::string& text, std::chrono::seconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (TempDir::read(dir.path() + "player.out").find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The player's own lines of standard error ("calyx-player: ..."), without
// what a sanitizer adds at exit.
inline std::string playerLines(const std::string& err)
{
    std::string lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("calyx-player: ", 0) == 0)
            lines += line + "\n";
    }
    return lines;
}

// A game of `main` and an empty boot script under dir/name; answers its path.
inline std::string writeGame(const TempDir& dir, const std::string& name, const std::string& main)
{
    dir.write(name + "/script/jsb_boot.js", "");
    if (!main.empty())
        dir.write(name + "/main.js", main);
    return dir.path() + name;
}

} // namespace calyx::test
