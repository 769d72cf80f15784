#pragma once

// Where the main thread's time goes, frame by frame: the director's update,
// the scene traversal, the renderer, the time spent inside the GL driver's
// upload and draw calls, and presenting. For benchmarks and the player's
// statistics; off by default, when each probe costs one branch.
//
// Main thread only.

#include <chrono>

namespace calyx {

class FrameProfile {
public:
    enum Phase {
        Update, // the scheduler's tick: script callbacks and the natives they call, actions, timers
        Scene, // a scene's whole render: traversal and the renderer (Render and GL are part of it)
        Render, // the renderer executing its queues (GL is part of it)
        GL, // inside the driver: clears, vertex uploads, draw calls
        Present, // the swap and the wait for the frame before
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
                _start = Clock::now();
        }
        ~Scope()
        {
            if (_on)
                state().seconds[_phase] += std::chrono::duration<double>(Clock::now() - _start).count();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Phase _phase;
        bool _on;
        std::chrono::steady_clock::time_point _start;
    };

private:
    using Clock = std::chrono::steady_clock;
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
