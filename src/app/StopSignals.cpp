#include "app/StopSignals.h"

#include "engine/network/SocketFailureLog.h"
#include "engine/platform/files/DefaultsStore.h"
#include "script/host/ScriptingCore.h"

#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace calyx::app {

namespace {

constexpr int kStopSignals[] = { SIGINT, SIGTERM };

std::atomic<int> gFirstSignal { 0 };
std::atomic<int> gSignalCount { 0 };
// Written on the main thread; read by the handlers and the watchdog too.
std::atomic<int> gAcknowledgedCount { 0 };
// Set on the main thread, read by the watchdog too.
std::atomic<bool> gInterruptedScript { false };
// The number (ScriptingCore::scriptCallNumber) of the outermost script call
// the watchdog found running for kScriptGrace while a signal waited for the
// frame loop; 0 for none.
std::atomic<uint64_t> gStuckCall { 0 };
// A signal came after the teardown began: its scripts are ended too.
std::atomic<bool> gStopEveryScript { false };
struct sigaction gPrevious[2];

// Posted by the first stop; waited on by the watchdog. Never destroyed: the
// watchdog may wait on it while the process exits.
sem_t gArmed;
std::once_flag gWatchdogStarted;
// The exit status the watchdog ends the process with, 128 + N for signal N;
// 0 until the first stop arms it. Set once in the process.
std::atomic<int> gEndStatus { 0 };
// What stopped the run when it was no signal; written before gEndStatus.
char gEndCause[256];
// The player's teardown is over (StopSignals::tornDown).
std::atomic<bool> gTornDown { false };
// When the first stop came (CLOCK_MONOTONIC, in nanoseconds); 0 until then.
// Set once in the process, before the stop is seen anywhere else. The
// watchdog counts the grace from its own start, this or a little later.
std::atomic<long long> gStopTime { 0 };

long long nanoseconds(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Keeps the time of the first stop (safe in a signal handler).
void noteStopTime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long none = 0;
    gStopTime.compare_exchange_strong(none, nanoseconds(now));
}

// Arms the watchdog unless a stop armed it before.
void arm(int status)
{
    noteStopTime();
    int none = 0;
    if (gEndStatus.compare_exchange_strong(none, status))
        sem_post(&gArmed);
}

void onStopSignal(int signal)
{
    const int savedErrno = errno;
    // Before the signal shows: whoever sees it finds its time.
    noteStopTime();
    int none = 0;
    if (gFirstSignal.compare_exchange_strong(none, signal))
        arm(128 + signal);
    gSignalCount.fetch_add(1);
    // Once the teardown has begun, another signal asks for an end at once.
    if (gAcknowledgedCount.load() > 0) {
        gStopEveryScript = true;
        ScriptingCore::requestInterrupt();
    }
    errno = savedErrno;
}

// The script host asks on the main thread, inside the running script.
bool scriptMayGoOn()
{
    if (gSignalCount.load() <= gAcknowledgedCount.load())
        return true;
    const uint64_t stuck = gStuckCall.load();
    if (!gStopEveryScript && (stuck == 0 || stuck != ScriptingCore::scriptCallNumber()))
        return true;
    gInterruptedScript = true;
    return false;
}

// Whether a write of a line to `fd` would not wait (a pipe nobody reads can be
// full).
bool canWriteAtOnce(int fd)
{
    pollfd entry { fd, POLLOUT, 0 };
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) != 0;
}

// The grace is over: saves what can be saved without waiting on the main
// thread, and ends the process.
[[noreturn]] void endNow(int status)
{
    platform::DefaultsStore::synchronizeStandardWithoutWaiting();
    // A log line the main thread left in the buffer, unless it holds the
    // stream (it may be waiting on a full pipe itself), and the sockets'
    // failures still counted, unless a worker is reporting one.
    if (ftrylockfile(stdout) == 0) {
        if (canWriteAtOnce(STDOUT_FILENO)) {
            std::fflush(stdout);
            network::flushFailuresWithoutWaiting();
        }
        funlockfile(stdout);
    }
    if (gTornDown)
        _exit(status);
    char line[512];
    const long long grace = StopSignals::kGrace.count();
    const int length = status > 128
        ? std::snprintf(line, sizeof line,
            "calyx-player: stopped by %s%s; the run did not end within %lld ms of the signal: ended without the rest "
            "of its teardown\n",
            StopSignals::name(status - 128), gInterruptedScript ? " (a running script was ended)" : "", grace)
        : std::snprintf(line, sizeof line,
            "calyx-player: stopped: %s; the run did not end within %lld ms of it: ended without the rest of its "
            "teardown\n",
            gEndCause, grace);
    if (length > 0 && canWriteAtOnce(STDERR_FILENO)) {
        [[maybe_unused]] const ssize_t written
            = write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1));
    }
    _exit(status);
}

timespec later(timespec time, std::chrono::nanoseconds by)
{
    const long long nanoseconds = time.tv_nsec + by.count();
    time.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    time.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return time;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void sleepUntil(const timespec& time)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &time, nullptr) != 0) { }
}

// Until the grace is over, looks at the main thread's scripts every
// kLookInterval: while a signal waits for the frame loop, an outermost script
// call seen running for kScriptGrace is asked to stop (a loop that never
// ends); after another signal in the teardown, every script is. Each look
// takes its time from the clock, and the next one is due kLookInterval after
// it: a watchdog that wakes late looks once, and a call it sees for the
// first time has run from then on, however late that is.
void watchScripts(const timespec& deadline)
{
    constexpr auto kLookInterval = std::chrono::milliseconds(25);
    uint64_t running = 0;
    timespec runningSince {};
    timespec next {};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        sleepUntil(before(next, deadline) ? next : deadline);
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!before(now, deadline))
            return;
        next = later(now, kLookInterval);
        if (gStopEveryScript) {
            ScriptingCore::requestInterrupt();
            continue;
        }
        if (gSignalCount.load() <= gAcknowledgedCount.load())
            continue;
        const uint64_t number = ScriptingCore::scriptCallNumber();
        if ((number & 1) == 0)
            continue;
        if (number != running) {
            running = number;
            runningSince = now;
        } else if (!before(now, later(runningSince, StopSignals::kScriptGrace)) && gStuckCall.load() != number) {
            gStuckCall = number;
            ScriptingCore::requestInterrupt();
        }
    }
}

void watch()
{
    while (sem_wait(&gArmed) != 0) { }
    const int status = gEndStatus.load();
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const timespec deadline = later(start, StopSignals::kGrace);
    if (status > 128)
        watchScripts(deadline);
    sleepUntil(deadline);
    endNow(status);
}

// The watchdog takes no signals: they go to the threads they would reach
// without it.
void startWatchdog()
{
    sem_init(&gArmed, 0, 0);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr,
            [](void*) -> void* {
                watch();
                return nullptr;
            },
            nullptr)
        == 0)
        pthread_detach(thread);
    else
        std::fprintf(stderr, "calyx-player: no watchdog for the stop signals: %s\n", std::strerror(errno));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

StopSignals::StopSignals()
{
    gFirstSignal.store(0);
    gSignalCount.store(0);
    gAcknowledgedCount = 0;
    gInterruptedScript = false;
    gStuckCall = 0;
    gStopEveryScript = false;
    gTornDown = false;
    std::call_once(gWatchdogStarted, startWatchdog);
    ScriptingCore::setInterruptHandler(scriptMayGoOn);
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal lands in are restarted: not every library the
    // engine uses retries them.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        sigaction(kStopSignals[i], &action, &gPrevious[i]);
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 2; ++i)
        sigaction(kStopSignals[i], &gPrevious[i], nullptr);
    ScriptingCore::setInterruptHandler(nullptr);
}

int StopSignals::received() const
{
    return gFirstSignal.load();
}

bool StopSignals::stopRequested()
{
    return gFirstSignal.load() != 0;
}

void StopSignals::acknowledge()
{
    gAcknowledgedCount = gSignalCount.load();
}

bool StopSignals::interruptedScript() const
{
    return gInterruptedScript;
}

void StopSignals::stopFor(const std::string& what, int status)
{
    if (gEndStatus.load() != 0 || status < 1 || status > 127)
        return;
    std::snprintf(gEndCause, sizeof gEndCause, "%s", what.c_str());
    arm(status);
}

void StopSignals::tornDown()
{
    gTornDown = true;
}

std::optional<std::chrono::steady_clock::time_point> StopSignals::graceEnd()
{
    const long long stopped = gStopTime.load();
    if (stopped == 0)
        return std::nullopt;
    // The steady clock is CLOCK_MONOTONIC.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(stopped)) + kGrace;
}

const char* StopSignals::name(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

} // namespace calyx::app
