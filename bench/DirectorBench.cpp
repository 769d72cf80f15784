// The director's frame with an empty scene: the fixed cost every frame pays
// before any node draws. Offscreen 64 x 48 surface, virtual clock.
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/scene/Scene.h"

#include <benchmark/benchmark.h>

namespace {

// Each iteration is one director main-loop pass over an empty scene, with the surface, screen
// view, clock and view all set up first and unwound in reverse after the loop.
void BM_DirectorEmptyFrame(benchmark::State& state)
{
    calyx::platform::GLContextHost host;
    calyx::platform::SurfaceOptions options;
    options.width = 64;
    options.height = 48;
    options.offscreen = true;
    // Without an offscreen surface the run is skipped with an error rather than timed with no GL
    // context.
    if (!host.open(options)) {
        state.SkipWithError("no offscreen GL ES 2.0 surface");
        return;
    }
    calyx::CCEAGLView::setScreenSurface(&host);
    calyx::platform::VirtualWallClock clock;
    calyx::Director* director = calyx::Director::getInstance();
    director->setWallClock(&clock);
    director->setOpenGLView(calyx::GLViewImpl::createWithViewRect("bench", calyx::Rect(0, 0, 64, 48)));
    director->runWithScene(calyx::Scene::create());
    for (auto _ : state) {
        // Advancing the virtual clock by one 60 Hz frame before each pass gives every frame the
        // same elapsed time, whatever the wall time.
        clock.advance(1.0 / 60);
        director->mainLoop();
    }
    state.counters["frames"] = static_cast<double>(director->getTotalFrames());
    // After end(), one more main-loop pass is run before the caller is destroyed and the screen
    // surface is unset, all while the host is still alive.
    director->end();
    director->mainLoop();
    calyx::CCDirectorCaller::destroy();
    calyx::CCEAGLView::setScreenSurface(nullptr);
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(BM_DirectorEmptyFrame);

} // namespace
