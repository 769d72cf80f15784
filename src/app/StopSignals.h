#pragma once

namespace calyx::app {

// SIGINT and SIGTERM stop the player's run. The frame loop notices a signal
// between frames and stops the usual way (the director ends and the game is
// torn down). A script that is running when the signal comes, or that starts
// before the frame loop has noticed it, is ended at once, even inside a loop
// that never ends (the script host's interrupt). Once the loop has noticed
// the signal, the teardown's scripts run normally; another signal ends them
// too.
//
// The handlers only set flags and ask the script host for an interrupt,
// which is safe in a signal handler on any thread.
//
// One instance at a time, made and destroyed on the main thread.
class StopSignals {
public:
    // Installs the handlers and the script host's interrupt handler. Made
    // before SDL starts, SDL leaves the handlers alone (it turns the signals
    // into a quit event only where nobody else handles them).
    StopSignals();
    // Puts back the handlers that were there before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal received (SIGINT or SIGTERM), or 0.
    int received() const;
    // Called by the frame loop when it sees received(): the teardown begins,
    // and scripts run again until another signal comes.
    void acknowledge();
    // Whether a signal ended a running script.
    bool interruptedScript() const;
    // "SIGINT" or "SIGTERM".
    static const char* name(int signal);
};

} // namespace calyx::app
