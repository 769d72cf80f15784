#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace calyx::app {

// SIGINT and SIGTERM stop the player's run. The frame loop notices a signal
// between frames and stops the usual way (the director ends and the game is
// torn down): the callback under way and the rest of that frame go on. A
// signal that comes while the game starts ends the run before "main.js"
// runs. An outermost script call (the promise jobs that run as one returns
// are one more) still running kScriptGrace after the signal came, or after
// it began, is ended between two statements, with its line (the script
// host's interrupt), whether it would have ended or not; the jobs queued
// behind an ended job are dropped, and the rest of its frame runs. Once the loop has
// noticed the signal, the teardown's scripts run unwatched (one that never
// ends runs into the grace below); another signal ends them at once.
//
// Native work inside one frame (a sound file whose opening takes long, a huge
// text typed into a field) cannot be stopped that way: a watchdog thread
// gives the run kGrace from the first signal. When the process is still
// there then, whatever the main thread is doing, the watchdog saves the
// settings store's changes (when no other thread is using it), flushes the
// log line the main thread may have left half written (when standard output
// is free and can take it without waiting), says so on standard error and
// ends the process with status 128 + the signal's number, running nothing
// else. The watchdog stays armed after the instance is gone: once a stop
// signal came, the process ends within the grace however it goes on.
//
// A run that stops for another cause (the window or its display lost) arms
// the same watchdog through stopFor().
//
// The handlers only set flags, post a semaphore and (for a signal in the
// teardown) ask the script host for an interrupt, which is safe in a signal
// handler on any thread.
//
// One instance at a time, made and destroyed on the main thread.
class StopSignals {
public:
    // From the first stop signal to the forced end of the process.
    static constexpr std::chrono::milliseconds kGrace { 1500 };
    // How long one script call may still run after a signal before it is
    // ended; the frame and the teardown have the rest of the grace.
    static constexpr std::chrono::milliseconds kScriptGrace { 375 };

    // Installs the handlers and the script host's interrupt handler, and
    // starts the watchdog (once per process). Made before SDL starts, SDL
    // leaves the handlers alone (it turns the signals into a quit event only
    // where nobody else handles them).
    StopSignals();
    // Puts back the handlers that were there before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal received (SIGINT or SIGTERM), or 0.
    int received() const;
    // Whether a stop signal came since the instance was made (false when
    // there is none): the start-up goes no further than it must.
    static bool stopRequested();
    // Called by the frame loop when it sees received(): the teardown begins,
    // and scripts run again until another signal comes.
    void acknowledge();
    // Whether a signal ended a running script.
    bool interruptedScript() const;
    // Called by the frame loop when it stops for a cause other than a signal:
    // the watchdog gives the teardown kGrace from now, as from a signal, and
    // when the process is still there then, ends it the same way, saying
    // "calyx-player: stopped: <what>; ..." and with exit status `status`
    // (1 to 127). A stop signal or a stop that came first keeps its own end.
    void stopFor(const std::string& what, int status);
    // Called by the player once its teardown is over, when all that is left
    // is the wait for sockets still closing (see graceEnd) and the process's
    // own exit (the libraries' exit handlers, a leak checker). A watchdog
    // armed then still ends the process at the end of the grace with the same
    // status, but says nothing: no part of the teardown is cut short.
    void tornDown();
    // When the watchdog ends the process at the earliest: kGrace after the
    // first stop (a signal or stopFor), by the steady clock; nothing while no
    // stop came. Known as soon as received() is not 0.
    static std::optional<std::chrono::steady_clock::time_point> graceEnd();
    // "SIGINT" or "SIGTERM".
    static const char* name(int signal);
};

} // namespace calyx::app
