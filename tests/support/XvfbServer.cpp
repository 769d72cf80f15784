/*
 * Starts Xvfb with the write end of a pipe on descriptor 3, reads the display number the server
 * writes there, and keeps ":N" as the display. Failures in the constructor are added as non-fatal
 * test failures and leave the display empty. stop sends SIGTERM and reaps the process; the
 * destructor calls it. Once stop has run, _pid is -1, so later calls do nothing.
 */
#include "support/XvfbServer.h"
#include "support/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace calyx::test {

namespace {

// The descriptor the server writes its display number to.
constexpr int kDisplayFd = 3;

} // namespace

XvfbServer::XvfbServer()
{
    int numberPipe[2];
    // Both ends close on exec, so the server gets only the dup2 copy on descriptor 3, and no other
    // child inherits the pipe.
    if (pipe2(numberPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "Xvfb: no pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // dup2 leaves the copy open across exec.
    posix_spawn_file_actions_adddup2(&actions, numberPipe[1], kDisplayFd);
    std::vector<std::string> argvText { "Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", "640x480x24",
        "-nolisten", "tcp" };
    std::vector<char*> argv;
    for (std::string& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its own write end so that the pipe reaches end of file once the server's
    // copy closes, for example when Xvfb exits before writing. Otherwise the parent's copy would
    // keep the pipe open.
    close(numberPipe[1]);
    if (spawned != 0) {
        // After a failed spawn the pid's value is not to be relied on, so it is reset and stop
        // skips it.
        _pid = -1;
        close(numberPipe[0]);
        ADD_FAILURE() << "cannot start Xvfb (scripts/deps.sh installs it): " << std::strerror(spawned);
        return;
    }
    // The number comes as a line once the server accepts clients.
    const std::string number = readFirstLine(numberPipe[0], std::chrono::minutes(1));
    close(numberPipe[0]);
    // With no complete line, the time ran out or the server ended early. stop takes down a server
    // that is still running.
    if (number.find('\n') == std::string::npos) {
        ADD_FAILURE() << "Xvfb did not take a display";
        stop();
        return;
    }
    // A line "1\n" gives ":1".
    _display = ":" + number.substr(0, number.find('\n'));
}

void XvfbServer::stop()
{
    if (_pid <= 0)
        return;
    kill(_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    // The wait polls every 10 ms. Either reaping the server (its pid) or an error (-1) ends the
    // loop.
    while (waitpid(_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(_pid, SIGKILL);
            waitpid(_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _pid = -1;
}

} // namespace calyx::test
