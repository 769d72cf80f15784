#include "app/StopSignals.h"

#include "script/host/ScriptingCore.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace calyx::app {

namespace {

constexpr int kStopSignals[] = { SIGINT, SIGTERM };

std::atomic<int> gFirstSignal { 0 };
std::atomic<int> gSignalCount { 0 };
// Main thread only.
int gAcknowledgedCount = 0;
bool gInterruptedScript = false;
struct sigaction gPrevious[2];

void onStopSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    gFirstSignal.compare_exchange_strong(none, signal);
    gSignalCount.fetch_add(1);
    ScriptingCore::requestInterrupt();
    errno = savedErrno;
}

// The script host asks on the main thread, inside the running script.
bool scriptMayGoOn()
{
    if (gSignalCount.load() <= gAcknowledgedCount)
        return true;
    gInterruptedScript = true;
    return false;
}

} // namespace

StopSignals::StopSignals()
{
    gFirstSignal.store(0);
    gSignalCount.store(0);
    gAcknowledgedCount = 0;
    gInterruptedScript = false;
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

void StopSignals::acknowledge()
{
    gAcknowledgedCount = gSignalCount.load();
}

bool StopSignals::interruptedScript() const
{
    return gInterruptedScript;
}

const char* StopSignals::name(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

} // namespace calyx::app
