#pragma once

// A director drawing into an offscreen GL context shared by the whole run,
// for the benchmarks that render through it.

#include "engine/core/Director.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"

#include <benchmark/benchmark.h>

namespace calyx::bench {

// Opens, once per run, a tiny offscreen GL context (so that rasterising stays
// out of the figures) and gives the director a 1024 x 768-point view with the
// 2D projection, so that everything a benchmark places passes the visibility
// test. Makes that context current again on later calls, as other
// benchmarks open their own, and gives the view again to a director made
// since (a benchmark that ends the director leaves none). False, with the
// benchmark skipped, on failure.
inline bool openBenchDirector(benchmark::State& state)
{
    static platform::GLContextHost host;
    if (host.isOpen()) {
        if (!host.makeCurrent()) {
            state.SkipWithError(host.lastError().c_str());
            return false;
        }
        Director* director = Director::getInstance();
        if (director->getOpenGLView() == nullptr) {
            director->setOpenGLView(HeadlessGLView::create(1024, 768));
            director->setProjection(Director::Projection::_2D);
        }
        return true;
    }
    platform::SurfaceOptions options;
    options.width = 16;
    options.height = 16;
    options.offscreen = true;
    options.vsync = false;
    if (!host.open(options)) {
        state.SkipWithError(host.lastError().c_str());
        return false;
    }
    Configuration::getInstance()->gatherGPUInfo();
    Director* director = Director::getInstance();
    director->setOpenGLView(HeadlessGLView::create(1024, 768));
    director->setProjection(Director::Projection::_2D);
    return true;
}

} // namespace calyx::bench
