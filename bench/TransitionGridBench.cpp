// One director frame (scheduler tick, actions, visit, render) while a grid
// transition runs, against the plain frame of one scene. Each scene holds
// 1,000 sprites. A grid transition captures the scene it distorts into a
// window-sized texture and draws that back through its mesh: the turn-off
// tiles, split and tile fade capture the outgoing scene and draw the incoming
// one plainly, the page turn draws the incoming scene through a grid-less
// proxy and captures the outgoing page. Effects are given a duration that
// does not end within the run, so every tile stays whole and the page flat:
// the figure is the cost of the capture and the blit, not of the shapes.
//
// Frames are drawn into a 1024 x 768 framebuffer with a depth buffer (the
// window) and finished with glFinish, so that the plain frame rasterises as
// much as the grid frame does. Each case times plain frames first and prints
// its ratio to them; counters show the draw calls of a frame.
#include "BenchDirector.h"
#include "BenchTransition.h"
#include "BenchWindowTarget.h"

#include "engine/rendering/Renderer.h"
#include "engine/scene/TransitionGrid.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace calyx;
using bench::kEndlessTransition;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kPlainFrames = 30;

void transitionFrame(benchmark::State& state, const bench::MakeBenchTransition& makeTransition)
{
    if (!bench::openBenchDirector(state))
        return;
    bench::TransitionFrames frames(true);
    bench::WindowTarget target(kWidth, kHeight, true);
    frames.director()->setViewport();
    auto msPerFrame = [&](int count) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            frames.frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
    };

    frames.runSprites();
    const double plainMs = msPerFrame(kPlainFrames);
    // The switch, and the effect's first step that installs its grid.
    frames.enter(makeTransition);

    int timed = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        frames.frame();
        ++timed;
    }
    const double frameMs
        = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(timed);
    state.counters["ms_per_frame"] = frameMs;
    state.counters["plain_ms_per_frame"] = plainMs;
    state.counters["ratio_to_plain"] = frameMs / plainMs;
    state.counters["draw_calls"] = static_cast<double>(frames.director()->getRenderer()->getDrawnBatches());
    frames.end();
}

void turnOffTilesFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionTurnOffTiles::create(kEndlessTransition, in); });
}

void splitColsFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionSplitCols::create(kEndlessTransition, in); });
}

void fadeTRFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionFadeTR::create(kEndlessTransition, in); });
}

void pageTurnFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionPageTurn::create(kEndlessTransition, in, false); });
}

BENCHMARK(turnOffTilesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(splitColsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(fadeTRFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(pageTurnFrame)->Unit(benchmark::kMillisecond);

} // namespace
