#pragma once

// Where the main thread's time goes, frame by frame: the director's update,
// the scene traversal, the renderer, the time spent inside the GL driver's
// upload and draw calls, and presenting. For benchmarks and the player's
// statistics; off by default, when each probe costs one branch.
//
// Phases count the main thread's own processor time, so that threads of
// the GL driver (or anything else) taking the processor do not inflate
// them; presenting, which mostly waits, counts wall-clock time.
//
// Main thread only.

#include <chrono>
#include <ctime>

namespace calyx {

class FrameProfile {
public:
    enum Phase {
        Update, // the scheduler's tick: script callbacks and the natives they call, actions, timers
        Scene, // a scene's whole render: traversal and the renderer (Render and GL are part of it)
        Render, // the renderer executing its queues (GL is part of it)
        GL, // inside the driver: vertex uploads and draw calls
        Present, // the swap and the wait for the frame before (wall-clock time)
        kPhaseCount
    };

    static void setEnabled(bool enabled) { state().enabled = enabled; }
    static bool isEnabled() { return state().enabled; }
    // Forgets every total and the frame count.
    static void reset() { state() = State { state().enabled }; }
    static void countFrame()
    {
        if (state().enabled)
            ++state().frames;
    }
    static long frames() { return state().frames; }
    // Total seconds in a phase since the last reset.
    static double seconds(Phase phase) { return state().seconds[phase]; }

    // Adds its lifetime to a phase when profiling is on.
    class Scope {
    public:
        explicit Scope(Phase phase)
            : _phase(phase)
            , _on(state().enabled)
        {
            if (_on)
                _start = now(phase);
        }
        ~Scope()
        {
            if (_on)
                state().seconds[_phase] += now(_phase) - _start;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        static double now(Phase phase)
        {
            timespec t {};
            clock_gettime(phase == Present ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &t);
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
        }

        Phase _phase;
        bool _on;
        double _start = 0;
    };

private:
    struct State {
        bool enabled = false;
        long frames = 0;
        double seconds[kPhaseCount] = {};
    };
    static State& state()
    {
        static State s;
        return s;
    }
};

} // namespace calyx
