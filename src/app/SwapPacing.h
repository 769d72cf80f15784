#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace calyx {

// Whether a window's swaps pace the main loop at the display's refresh rate.
// Some servers (virtual displays among them) accept a swap interval and never
// wait, so the loop they should pace runs as fast as its frames allow; the
// player then paces it with its own timer. The judgement watches the presents
// for as long as the swaps are trusted: a run of them faster than the display
// could show them proves that the swaps do not wait, whatever came before it
// (a slow first frame, a frame that loads a level). A loop paced by its swaps
// cannot run that fast (at most the few presents a driver queues come at
// once), so a display that waits is never judged otherwise, and every run on
// one that does not is, within its first few dozen frames.
//
// Two runs are watched: kShortRun presents in less than half the time the
// display takes to show them (a light game, judged within a few frames), and
// kLongRun presents in less than nine tenths of it (any loop faster than the
// display by a tenth). A loop slower than that is below the display's rate
// with or without pacing.
//
// Main thread only; tests give it their own time points.
class SwapPacing {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr size_t kShortRun = 10;
    static constexpr size_t kLongRun = 60;

    // swapsMayWait: the window asked for swaps that wait and was granted
    // them. refreshRate: the display's, in Hz (above 0).
    SwapPacing(bool swapsMayWait, int refreshRate);

    // Whether the swaps are trusted to pace the loop.
    bool pacedBySwaps() const { return _pacedBySwaps; }

    // A frame was presented at `when`. Answers true once: at the present that
    // shows that the swaps do not wait (the caller says so and paces the loop
    // itself from then on).
    bool presented(Clock::time_point when);

private:
    // The time the last `count` presents took, from the one before them.
    Clock::duration lastRun(size_t count) const;

    bool _pacedBySwaps;
    Clock::duration _refresh;
    std::array<Clock::time_point, kLongRun + 1> _presents {};
    size_t _seen = 0;
};

} // namespace calyx
