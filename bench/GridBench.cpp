// One frame of a full-window scene (a 12 x 8 board of colour layers) drawn
// through a NodeGrid: plainly (no grid), through a Waves3D on a 15 x 10 grid,
// and through a TurnOffTiles on 32 x 24 tiles half way. Frames are drawn
// into a 1024 x 768 framebuffer (the window) and finished with glFinish, so
// the figures include the capture into the grid's 1024 x 1024 texture and the
// blit. Each grid case also times plain frames and prints its ratio to them,
// and the cost of one grid-action start (a new grid: texture, framebuffer,
// mesh).
#include "BenchDirector.h"
#include "BenchWindowTarget.h"

#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/NodeGrid.h"
#include "engine/scene/Scene.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace calyx;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

Scene* buildScene(NodeGrid* node)
{
    Scene* scene = Scene::create();
    scene->retain();
    scene->addChild(node);
    const float cellWidth = static_cast<float>(kWidth) / 12;
    const float cellHeight = static_cast<float>(kHeight) / 8;
    for (int column = 0; column < 12; ++column) {
        for (int row = 0; row < 8; ++row) {
            const auto shade = static_cast<uint8_t>(40 + 15 * ((column + row) % 12));
            LayerColor* cell = LayerColor::create(Color4B(shade, 255 - shade, 128, 255), cellWidth, cellHeight);
            cell->setPosition(Vec2(cellWidth * column, cellHeight * row));
            node->addChild(cell);
        }
    }
    scene->onEnter();
    return scene;
}

void drawFrame(Scene* scene, Renderer* renderer)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer->clearDrawStats();
    scene->render(renderer);
    glFinish();
}

// Milliseconds per frame over `frames` frames, with `before` run ahead of each.
template <class Before> double timeFrames(Scene* scene, Renderer* renderer, int frames, Before&& before)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        before(i);
        drawFrame(scene, renderer);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

enum class Case { Plain = 0, Waves3D = 1, TurnOffTiles = 2 };

GridAction* makeAction(Case which)
{
    if (which == Case::Waves3D)
        return Waves3D::create(2.0f, Size(15, 10), 4, 20.0f);
    return TurnOffTiles::create(2.0f, Size(32, 24), 7);
}

void gridFrame(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    const auto which = static_cast<Case>(state.range(0));
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    bench::WindowTarget target(kWidth, kHeight);
    director->setViewport();

    NodeGrid* node = NodeGrid::create();
    node->retain();
    Scene* scene = buildScene(node);
    auto nothing = [](int) {};
    drawFrame(scene, renderer);
    const double plainMs = timeFrames(scene, renderer, 30, nothing);

    GridAction* action = nullptr;
    double startMs = 0.0;
    if (which != Case::Plain) {
        action = makeAction(which);
        action->retain();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 5; ++i)
            action->startWithTarget(node);
        startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 5;
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    // Waves move every frame; the tiles stay half switched off.
    auto advance = [&](int frame) {
        if (action != nullptr)
            action->update(which == Case::Waves3D ? static_cast<float>(frame % 60) / 60.0f : 0.5f);
    };
    advance(0);
    drawFrame(scene, renderer);

    int frame = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        advance(frame++);
        drawFrame(scene, renderer);
    }
    const double frameMs
        = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(frame);

    state.counters["ms_per_frame"] = frameMs;
    state.counters["plain_ms_per_frame"] = plainMs;
    state.counters["ratio_to_plain"] = frameMs / plainMs;
    if (action != nullptr)
        state.counters["grid_start_ms"] = startMs;
    state.counters["draw_calls"] = static_cast<double>(renderer->getDrawnBatches());

    if (action != nullptr)
        action->release();
    scene->onExit();
    scene->cleanup();
    scene->release();
    node->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(gridFrame)
    ->ArgName("plain0_waves3d1_turnofftiles2")
    ->Arg(static_cast<int>(Case::Plain))
    ->Arg(static_cast<int>(Case::Waves3D))
    ->Arg(static_cast<int>(Case::TurnOffTiles))
    ->Unit(benchmark::kMillisecond);

} // namespace
