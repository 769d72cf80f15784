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
#include "BenchWindowTarget.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/platform/WallClock.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TransitionGrid.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace {

using namespace calyx;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kSprites = 1000;
constexpr float kEndless = 1.0e6f;
constexpr int kPlainFrames = 30;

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

void transitionFrame(benchmark::State& state, const MakeTransition& makeTransition)
{
    if (!bench::openBenchDirector(state))
        return;
    Director* director = Director::getInstance();
    platform::VirtualWallClock clock;
    director->setWallClock(&clock);
    bench::WindowTarget target(kWidth, kHeight, true);
    director->setViewport();
    auto frame = [&] {
        clock.advance(1.0 / 60);
        director->mainLoop();
        glFinish();
    };
    auto msPerFrame = [&](int frames) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i)
            frame();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    };

    // The skipped first frame after a start, the switch: the scene runs.
    director->replaceScene(spriteScene(0));
    frame();
    frame();
    const double plainMs = msPerFrame(kPlainFrames);

    director->replaceScene(makeTransition(spriteScene(4)));
    // The switch, and the effect's first step that installs its grid.
    frame();
    frame();

    int frames = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        frame();
        ++frames;
    }
    const double frameMs
        = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(frames);
    state.counters["ms_per_frame"] = frameMs;
    state.counters["plain_ms_per_frame"] = plainMs;
    state.counters["ratio_to_plain"] = frameMs / plainMs;
    state.counters["draw_calls"] = static_cast<double>(director->getRenderer()->getDrawnBatches());

    // Leaves an empty scene running for the benchmarks after this one.
    director->replaceScene(Scene::create());
    frame();
    director->setWallClock(nullptr);
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void turnOffTilesFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionTurnOffTiles::create(kEndless, in); });
}

void splitColsFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionSplitCols::create(kEndless, in); });
}

void fadeTRFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionFadeTR::create(kEndless, in); });
}

void pageTurnFrame(benchmark::State& state)
{
    transitionFrame(state, [](Scene* in) { return TransitionPageTurn::create(kEndless, in, false); });
}

BENCHMARK(turnOffTilesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(splitColsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(fadeTRFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(pageTurnFrame)->Unit(benchmark::kMillisecond);

} // namespace
