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

#include <benchmark/benchmark.h>

#include <functional>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/platform/WallClock.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/Transition.h"
#include "engine/scene/TransitionProgress.h"

namespace {

using namespace calyx;

constexpr int kSprites = 1000;
constexpr float kEndless = 1.0e6f;

Scene* spriteScene(float offset)
{
    Scene* scene = Scene::create();
    for (int i = 0; i < kSprites; ++i) {
        Sprite* sprite = Sprite::create();
        sprite->setTextureRect(Rect(0, 0, 8, 8));
        sprite->setPosition(static_cast<float>(i % 40) * 25 + offset, static_cast<float>(i / 40) * 30 + 8);
        scene->addChild(sprite);
    }
    return scene;
}

using MakeTransition = std::function<TransitionScene*(Scene*)>;

// Runs frames of the plain scene, or of the transition made to a second scene.
void frameWhile(benchmark::State& state, const MakeTransition& makeTransition)
{
    if (!bench::openBenchDirector(state))
        return;
    Director* director = Director::getInstance();
    platform::VirtualWallClock clock;
    director->setWallClock(&clock);
    auto frame = [&] {
        clock.advance(1.0 / 60);
        director->mainLoop();
    };

    // The skipped first frame after a start, the switch: the scene runs.
    director->replaceScene(spriteScene(0));
    frame();
    frame();
    TransitionScene* transition = makeTransition ? makeTransition(spriteScene(4)) : nullptr;
    if (transition)
        director->replaceScene(transition);
    // The switch and the effect's first step.
    frame();
    frame();

    for (auto _ : state)
        frame();
    Renderer* renderer = director->getRenderer();
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());
    // The renderer counts six indices a quad.
    state.counters["quads_drawn"] = static_cast<double>(renderer->getDrawnVertices()) / 6;
    state.SetItemsProcessed(state.iterations());

    // Leaves an empty scene running for the benchmarks after this one.
    director->replaceScene(Scene::create());
    frame();
    director->setWallClock(nullptr);
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void plainSceneFrame(benchmark::State& state)
{
    frameWhile(state, nullptr);
}

void baseTransitionFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionScene::create(kEndless, in); });
}

void moveInFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionMoveInL::create(kEndless, in); });
}

void fadeFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionFade::create(kEndless, in); });
}

void crossFadeFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionCrossFade::create(kEndless, in); });
}

void radialProgressFrame(benchmark::State& state)
{
    frameWhile(state, [](Scene* in) { return TransitionProgressRadialCCW::create(kEndless, in); });
}

BENCHMARK(plainSceneFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(baseTransitionFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(moveInFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(fadeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(crossFadeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(radialProgressFrame)->Unit(benchmark::kMicrosecond);

} // namespace
