// Label costs: laying out a 2,000-character wrapped paragraph in DejaVu Sans
// (glyphs already in the atlas, so the figure is placement, line breaking,
// alignment and quad writing), and one frame of 500 visible TrueType labels
// (one command and one atlas draw each). Counters show the draw calls, the GL
// calls and the heap allocations of one frame, which must be 0.
#include "BenchDirector.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/text/Label.h"

namespace {

std::atomic<long> g_allocations { 0 };

} // namespace

// Counts every allocation of the benchmark binary; the label figures read it
// around a frame. The pairs below allocate with malloc and free with free,
// which the compiler cannot see through once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace calyx;

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kLabels = 500;
constexpr int kParagraphLength = 2000;

// Words of varying length, a space between each.
std::string paragraph(char last)
{
    static const char* const words[] = { "the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog,", "while",
        "seventeen", "labels", "wrap" };
    std::string text;
    for (size_t i = 0; text.size() < kParagraphLength - 1; ++i) {
        text += words[i % (sizeof words / sizeof words[0])];
        text += ' ';
    }
    text.resize(kParagraphLength - 1);
    text += last;
    return text;
}

void wrappedParagraphLayout(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    Label* label = Label::createWithTTF(TTFConfig(kFont, 18), paragraph('x'), TextHAlignment::CENTER, 600);
    if (!label) {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    label->retain();
    const std::string texts[] = { paragraph('y'), paragraph('z') };
    label->getContentSize();
    int lines = 0;
    size_t turn = 0;
    for (auto _ : state) {
        label->setString(texts[turn ^= 1]);
        benchmark::DoNotOptimize(label->getContentSize());
        lines = label->getStringNumLines();
    }
    state.counters["lines"] = lines;
    state.SetItemsProcessed(state.iterations() * kParagraphLength);
    label->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void visibleLabelsFrame(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    Scene* scene = Scene::create();
    scene->retain();
    for (int i = 0; i < kLabels; ++i) {
        Label* label = Label::createWithTTF(TTFConfig(kFont, 14), "Score " + std::to_string(i * 37));
        if (!label) {
            state.SkipWithError("DejaVu Sans is missing");
            scene->release();
            return;
        }
        label->setPosition(static_cast<float>(i % 20) * 50 + 30, static_cast<float>(i / 20) * 30 + 15);
        scene->addChild(label);
    }
    scene->onEnter();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The first frame lays the labels out and rasterises their glyphs.
    scene->render(renderer);

    ssize_t draws = 0;
    std::uint64_t glCalls = 0;
    long allocations = 0;
    for (auto _ : state) {
        renderer->clearDrawStats();
        const std::uint64_t callsBefore = ccGLCallCount();
        const long allocationsBefore = g_allocations.load(std::memory_order_relaxed);
        scene->render(renderer);
        allocations = g_allocations.load(std::memory_order_relaxed) - allocationsBefore;
        glFinish();
        draws = renderer->getDrawnBatches();
        glCalls = ccGLCallCount() - callsBefore;
    }
    state.counters["draw_calls"] = static_cast<double>(draws);
    state.counters["gl_calls"] = static_cast<double>(glCalls);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * kLabels);

    scene->onExit();
    scene->cleanup();
    scene->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(wrappedParagraphLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(visibleLabelsFrame)->Unit(benchmark::kMillisecond);

} // namespace
