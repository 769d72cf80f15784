// Renderer CPU cost for many one-quad commands of one material (sprites), on
// a tiny offscreen surface so that rasterising stays out of the figure.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <vector>

#include "engine/core/Director.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/QuadCommand.h"
#include "engine/rendering/Renderer.h"

namespace {

using namespace calyx;

void rendererQuads(benchmark::State& state)
{
    // The host is static, so the 16x16 offscreen context is opened once, on the first run, and
    // reused by the second argument's run; GPU info is gathered only then.
    static platform::GLContextHost host;
    if (!host.isOpen()) {
        platform::SurfaceOptions options;
        options.width = 16;
        options.height = 16;
        options.offscreen = true;
        options.vsync = false;
        if (!host.open(options)) {
            state.SkipWithError(host.lastError().c_str());
            return;
        }
        Configuration::getInstance()->gatherGPUInfo();
    }
    Renderer* renderer = Director::getInstance()->getRenderer();
    renderer->initGLView();
    GLProgramState* programState
        = GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);

    // A 1x1 white texture gives every command a real texture to bind without adding upload or
    // sampling cost.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    ccGLBindTexture2D(texture);
    const unsigned char white[4] = { 255, 255, 255, 255 };
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

    const auto count = static_cast<size_t>(state.range(0));
    // Value-initialised, so bottomLeft and all colours and texture coordinates start at zero.
    TexturedQuad quad {};
    quad.topRight.position = Vec3(1, 1, 0);
    quad.topLeft.position = Vec3(0, 1, 0);
    quad.bottomRight.position = Vec3(1, 0, 0);
    std::vector<TexturedQuad> quads(count, quad);
    std::vector<QuadCommand> commands(count);
    Mat4 transform;

    ssize_t draws = 0;
    std::uint64_t glCalls = 0;
    for (auto _ : state) {
        renderer->clearDrawStats();
        const std::uint64_t callsBefore = ccGLCallCount();
        for (size_t i = 0; i < count; ++i) {
            // Cycles through 0..15 (i = 17 gives 1), so neighbouring commands carry different
            // transforms.
            transform.m[12] = static_cast<float>(i % 16);
            // Every command has the same texture, program state and blend function, so the
            // renderer can batch them.
            commands[i].init(0, texture, programState, BlendFunc::Premultiplied, &quads[i], 1, transform);
            renderer->addCommand(&commands[i]);
        }
        renderer->render();
        // Waits for the driver to finish, so work it queued is timed in this iteration.
        glFinish();
        // Both figures are overwritten each iteration; the counters report the last one.
        draws = renderer->getDrawnBatches();
        glCalls = ccGLCallCount() - callsBefore;
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["gl_calls"] = static_cast<double>(glCalls);
    // Items are quads, so the rate reads as sprites per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
    ccGLDeleteTexture(texture);
}

BENCHMARK(rendererQuads)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
