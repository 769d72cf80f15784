// A draw node holding 10,000 segments that all change once per frame: the CPU
// cost of rebuilding the shapes, queuing the commands and drawing, and the
// bytes sent to the buffer objects per frame. A tiny offscreen surface keeps
// rasterising out of the figure.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include "engine/core/Director.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/DrawNode.h"

namespace {

using namespace calyx;

void drawNodeSegmentsChangedEveryFrame(benchmark::State& state)
{
    // The host is static, so the surface stays open across runs and GPU information is gathered
    // only when it is first opened.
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

    DrawNode* node = DrawNode::create();
    node->retain();
    const int segments = static_cast<int>(state.range(0));
    const Color4F color(0.2f, 0.6f, 1.0f, 1.0f);
    Mat4 transform;
    float phase = 0.0f;

    uint64_t bytesPerFrame = 0;
    ssize_t vertices = 0;
    for (auto _ : state) {
        const uint64_t before = DrawNode::getUploadedBytes();
        node->clear();
        for (int i = 0; i < segments; ++i) {
            // Segments sit on a 100-column grid with 0.16 spacing; segment 250 starts at (8.0,
            // 0.32).
            const float x = static_cast<float>(i % 100) * 0.16f;
            const float y = static_cast<float>(i / 100) * 0.16f;
            node->drawSegment(Vec2(x, y), Vec2(x + phase, y + 0.1f), 0.05f, color);
        }
        // The phase rises by 0.01 per frame and wraps to 0 once past 1, so every segment's end
        // moves each frame.
        phase = phase > 1.0f ? 0.0f : phase + 0.01f;
        // Stats are cleared before drawing so the vertex count covers this frame only.
        renderer->clearDrawStats();
        node->draw(renderer, transform, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        // glFinish waits for the GPU, so its work falls inside the timed frame.
        glFinish();
        // The upload counter is cumulative across the class; the difference gives one frame, and
        // the counters report only the last frame's values.
        bytesPerFrame = DrawNode::getUploadedBytes() - before;
        vertices = renderer->getDrawnVertices();
    }
    state.counters["bytes_uploaded_per_frame"] = static_cast<double>(bytesPerFrame);
    state.counters["vertices_drawn"] = static_cast<double>(vertices);
    state.counters["triangle_capacity"] = static_cast<double>(node->getTriangleCapacity());
    state.SetItemsProcessed(state.iterations() * segments);
    node->release();
}

BENCHMARK(drawNodeSegmentsChangedEveryFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
