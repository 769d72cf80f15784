// The stop signals' watchdog, in a child process that stops the way a frame
// stuck in native work does: it takes the signal (or stops for a cause of its
// own) and never comes back to the frame loop. The child must end kGrace
// after the stop with 128 + the signal's number (the cause's status), having
// saved what can be saved without waiting on the stuck thread; a child that
// ends by itself within the grace is left to do so.

#include "app/StopSignals.h"
#include "engine/platform/files/DefaultsStore.h"
#include "engine/platform/files/StoragePaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace stop_signals_test {
namespace {

using calyx::app::StopSignals;
using calyx::test::TempDir;
using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1;
    double seconds = 0; // from the signal to the end of the child
    std::string out;
    std::string err;
};

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

// A child of stopChild(), running.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int signal = 0;
    Clock::time_point sent;
};

// Forks a child whose standard output and error are pipes (output fully
// buffered, as into a pipe): it makes a StopSignals, runs `prepare`, says it
// is ready, then runs `run` with it, which never returns or ends the child
// itself. Once the child is ready, `signal` is sent to it (none for 0).
Child stopChild(int signal, const std::function<void()>& prepare, const std::function<void(StopSignals&)>& run)
{
    Child child;
    int out[2], err[2], ready[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(ready) != 0) {
        ADD_FAILURE() << "no pipes";
        return child;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : { out[0], out[1], err[0], err[1], ready[0] })
            close(fd);
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        StopSignals stop;
        prepare();
        [[maybe_unused]] const ssize_t told = write(ready[1], "r", 1);
        run(stop);
        _exit(99);
    }
    for (int fd : { out[1], err[1], ready[1] })
        close(fd);
    child.out = out[0];
    child.err = err[0];
    char mark = 0;
    const bool started = child.pid > 0 && read(ready[0], &mark, 1) == 1;
    close(ready[0]);
    EXPECT_TRUE(started) << "the child did not start";
    child.signal = signal;
    child.sent = Clock::now();
    if (started && signal != 0)
        kill(child.pid, signal);
    return child;
}

// Waits for the child to end (one still there 60 s after the signal is killed:
// a failure).
Outcome finish(const Child& child)
{
    Outcome outcome;
    int status = 0;
    while (child.pid > 0 && waitpid(child.pid, &status, WNOHANG) == 0) {
        if (Clock::now() - child.sent > std::chrono::seconds(60)) {
            ADD_FAILURE() << "the child still runs 60 s after the signal; killed";
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - child.sent).count();
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = child.out >= 0 ? drain(child.out) : std::string();
    outcome.err = child.err >= 0 ? drain(child.err) : std::string();
    return outcome;
}

// Native work that never ends, as a demuxer's stuck open is for the frame
// loop.
[[noreturn]] void stuck(StopSignals&)
{
    for (;;)
        pause();
}

const double kGraceSeconds = std::chrono::duration<double>(StopSignals::kGrace).count();

TEST(StopSignals, TheWatchdogEndsAStuckRunOnceTheGraceIsOver)
{
    TempDir dir;
    struct Case {
        const char* what;
        int signal; // 0: the run stops for `cause` instead
        std::function<void()> prepare;
        std::string out; // what reaches standard output
        std::string cause = std::string();
        bool tornDown = false; // the run's teardown is over: only the process's exit is stuck
    };
    constexpr int kCauseStatus = 3;
    const Case cases[] = {
        // The half of a line left in the buffer is flushed.
        { "SIGTERM", SIGTERM, [] { std::fputs("calyx: half a line", stdout); }, "calyx: half a line" },
        // The stuck thread holds standard output (as one waiting on a full
        // pipe does): nothing waits on it.
        { "SIGINT, output held", SIGINT,
            [] {
                std::fputs("calyx: held", stdout);
                flockfile(stdout);
            },
            "" },
        // The settings store's changes are saved.
        { "settings", SIGTERM,
            [&dir] {
                calyx::platform::DefaultsStore::closeStandard();
                calyx::platform::setStoragePaths({ dir.path(), dir.path() + "w/" });
                calyx::platform::DefaultsStore::standard().setInt("kept", 7);
            },
            "" },
        // A stop of the frame loop's own (the display lost) gets the same
        // grace and the same end.
        { "another cause", 0, [] { std::fputs("calyx: half a line", stdout); }, "calyx: half a line",
            "the display went away" },
        // Nothing of the teardown is cut short: the end says nothing.
        { "after the teardown", SIGTERM, [] { std::fputs("calyx: torn down", stdout); }, "calyx: torn down",
            std::string(), true },
    };
    // All at once: each waits out its grace.
    std::vector<Child> children;
    for (const Case& c : cases) {
        children.push_back(stopChild(c.signal, c.prepare, [&c](StopSignals& stop) {
            if (!c.cause.empty())
                stop.stopFor(c.cause, kCauseStatus);
            if (c.tornDown)
                stop.tornDown();
            stuck(stop);
        }));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Outcome outcome = finish(children[i]);
        EXPECT_EQ(outcome.status, c.signal ? 128 + c.signal : kCauseStatus);
        EXPECT_GE(outcome.seconds, kGraceSeconds * 0.95);
        EXPECT_LT(outcome.seconds, kGraceSeconds + 10) << "ended by the watchdog, not by the test";
        EXPECT_EQ(outcome.out, c.out);
        const std::string grace = std::to_string(StopSignals::kGrace.count()) + " ms of ";
        const std::string said = c.signal
            ? "calyx-player: stopped by " + std::string(StopSignals::name(c.signal)) + "; the run did not end within "
                + grace + "the signal"
            : "calyx-player: stopped: " + c.cause + "; the run did not end within " + grace + "it";
        EXPECT_EQ(outcome.err, c.tornDown ? std::string() : said + ": ended without the rest of its teardown\n");
    }
    const std::string settings = TempDir::read(dir.path() + "w/" + calyx::platform::DefaultsStore::kFileName);
    EXPECT_NE(settings.find("<key>kept</key>"), std::string::npos) << settings;
    EXPECT_NE(settings.find("<integer>7</integer>"), std::string::npos) << settings;
}

// The frame loop notices the signal and its teardown ends within the grace:
// the run ends its own way, with its own status, and the watchdog says
// nothing.
TEST(StopSignals, ARunThatEndsWithinTheGraceEndsItsOwnWay)
{
    const Outcome outcome = finish(stopChild(
        SIGTERM, [] {},
        [](StopSignals& stop) {
            while (!stop.received())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop.acknowledge();
            // A teardown that takes a while, within the grace.
            std::this_thread::sleep_for(StopSignals::kGrace / 3);
            std::fputs("calyx: torn down\n", stdout);
            std::fflush(stdout);
            _exit(42);
        }));
    EXPECT_EQ(outcome.status, 42);
    EXPECT_EQ(outcome.out, "calyx: torn down\n");
    EXPECT_EQ(outcome.err, "");
}

} // namespace
} // namespace stop_signals_test
