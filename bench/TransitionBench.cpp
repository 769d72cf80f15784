// One director frame (scheduler tick, actions, visit, render) while a
// transition runs, against the plain frame of one scene. Each scene holds
// 1,000 sprites. The base transition draws both scenes whole and runs no
// action: its figure against the plain one is the cost of a transition frame
// itself (about twice, for twice the sprites). The move-in's incoming scene
// is still outside the window (visited, its sprites culled); the fade shows
// the outgoing scene under its colour layer. The cross-fade draws the two
// window-sized images it took when it entered and neither scene; the radial
// progress transition draws the incoming scene under the image of the
// outgoing one, shown through its timer.
// Effects are given a duration that does not end within the run. Tiny
// offscreen surface, 1024 x 768-point view, virtual clock; counters show the
// draw calls and the quads drawn per frame.
#include "BenchDirector.h"
#include "BenchTransition.h"

#include "engine/rendering/Renderer.h"
#include "engine/scene/TransitionProgress.h"

#include <benchmark/benchmark.h>

namespace {

using namespace calyx;
using bench::kEndlessTransition;

// Runs frames of the plain scene, or of the transition made to a second scene.
void frameWhile(benchmark::State& state, const bench::MakeBenchTransition& makeTransition)
{
    if (!bench::openBenchDirector(state))
        return;
    bench::TransitionFrames frames(false);
    frames.runSprites();
    frames.enter(makeTransition);

    for (auto _ : state)
        frames.frame();
    Renderer* renderer = frames.director()->getRenderer();
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());
    // The renderer counts six indices a quad.
    state.counters["quads_drawn"] = static_cast<double>(renderer->getDrawnVertices()) / 6;
    state.SetItemsProcessed(state.iterations());
    frames.end();
}

void plainSceneFrame(benchmark::State& state)
{
    frameWhile(state, nullptr);
}

void baseTransitionFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionScene::create(kEndlessTransition, in); });
}

void moveInFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionMoveInL::create(kEndlessTransition, in); });
}

void fadeFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionFade::create(kEndlessTransition, in); });
}

void crossFadeFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionCrossFade::create(kEndlessTransition, in); });
}

void radialProgressFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionProgressRadialCCW::create(kEndlessTransition, in); });
}

BENCHMARK(plainSceneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(baseTransitionFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(moveInFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(fadeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(crossFadeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(radialProgressFrame)->Unit(benchmark::kMicrosecond);

} // namespace
