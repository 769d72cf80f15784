// Texture upload and texture-atlas costs, on a tiny offscreen surface so that
// rasterising stays out of the figures.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <cstdint>
#include <vector>

#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"

namespace {

using namespace calyx;

// One surface for the whole run, opened by the first benchmark that needs it.
bool openSurface(benchmark::State& state)
{
    static platform::GLContextHost host;
    if (!host.isOpen()) {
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
    }
    host.makeCurrent();
    return true;
}

// One 1024 x 1024 RGBA8888 upload per iteration, finished on the GPU.
void textureUpload1024(benchmark::State& state)
{
    if (!openSurface(state))
        return;
    constexpr int kSide = 1024;
    std::vector<std::uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31);
    auto* texture = new Texture2D();
    for (auto _ : state) {
        const bool uploaded = texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
            Texture2D::PixelFormat::RGBA8888, kSide, kSide, Size(kSide, kSide));
        benchmark::DoNotOptimize(uploaded);
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
    texture->release();
}
BENCHMARK(textureUpload1024)->Unit(benchmark::kMillisecond);

// Rewrites every quad of an atlas (as a moving sprite batch does each frame);
// with range(1) = 1 the atlas is also drawn, which sends the quads once.
void atlasQuadUpdates(benchmark::State& state)
{
    if (!openSurface(state))
        return;
    const auto count = static_cast<ssize_t>(state.range(0));
    const bool draw = state.range(1) != 0;
    const std::uint8_t white[4] = { 255, 255, 255, 255 };
    auto* texture = new Texture2D();
    texture->initWithData(white, 4, Texture2D::PixelFormat::RGBA8888, 1, 1, Size(1, 1));
    auto* atlas = new TextureAtlas();
    if (!atlas->initWithTexture(texture, count)) {
        state.SkipWithError("atlas could not be made");
        return;
    }
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);

    TexturedQuad quad {};
    quad.topLeft.position = Vec3(0, 1, 0);
    quad.topRight.position = Vec3(1, 1, 0);
    quad.bottomRight.position = Vec3(1, 0, 0);
    float offset = 0;
    std::uint64_t glCalls = 0;
    for (auto _ : state) {
        offset += 0.001f;
        for (ssize_t i = 0; i < count; ++i) {
            quad.bottomLeft.position.x = offset + static_cast<float>(i % 16);
            atlas->updateQuad(&quad, i);
        }
        if (draw && program) {
            const std::uint64_t before = ccGLCallCount();
            program->use();
            program->setUniformsForBuiltins(Mat4::Identity);
            atlas->drawQuads();
            glFinish();
            glCalls = ccGLCallCount() - before;
        }
        benchmark::ClobberMemory();
    }
    state.counters["gl_calls"] = static_cast<double>(glCalls);
    state.SetItemsProcessed(state.iterations() * count);
    ccGLEnableVertexAttribs(0);
    atlas->release();
    texture->release();
}
BENCHMARK(atlasQuadUpdates)->Args({ 10000, 0 })->Args({ 10000, 1 })->Unit(benchmark::kMicrosecond);

} // namespace
