// Script natives through the generated and hand-written bindings, as a game
// calls them: one million setPosition/getPosition pairs on one node from
// script against the same calls made from C++ (the difference is the binding
// layer's share), and 10,000 sprites made from one texture and added to a
// node from script; one million node names set and read back from script.
// Figures: calls per second, the binding share, sprites per second, name
// pairs per second.
#include "BenchDirector.h"
#include "BenchScriptHost.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "script/generated/jsb_calyx_auto.h"
#include "script/host/ScriptingCore.h"
#include "script/manual/SpecificsRegistration.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace {

using namespace calyx;

constexpr int kCalls = 1000000;
constexpr int kSprites = 10000;

// The script host with the "cc" module and the hand-written natives.
struct BenchHost : bench::BenchScriptHost {
    BenchHost()
        : BenchScriptHost({ js_calyx_register_all, calyx_specifics_register_all })
    {
    }
};

void directCalls(Node* node, int count)
{
    for (int i = 0; i < count; ++i) {
        node->setPosition(Vec2(static_cast<float>(i), static_cast<float>(i)));
        Vec2 p = node->getPosition();
        benchmark::DoNotOptimize(p);
    }
}

// Script: kCalls pairs per iteration. The same pairs made from C++ are timed
// beside them, so the counter "binding_share" is the part of the script
// figure that the binding layer (and the script loop) adds.
void BM_ScriptSetGetPosition(benchmark::State& state)
{
    BenchHost bench;
    if (!bench.run("globalThis.benchNode = new cc.Node(); benchNode.retain();"
                   "globalThis.positions = function (n) { var node = benchNode; var p;"
                   " for (var i = 0; i < n; i++) { node.setPosition(i, i); p = node.getPosition(); } return p.x; };")) {
        state.SkipWithError("the script failed");
        return;
    }
    Node* direct = Node::create();
    direct->retain();
    const std::string call = "positions(" + std::to_string(kCalls) + ")";
    double scriptSeconds = 0.0;
    double directSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench.run(call))
            state.SkipWithError("the script failed");
        const auto middle = std::chrono::steady_clock::now();
        state.PauseTiming();
        directCalls(direct, kCalls);
        const auto end = std::chrono::steady_clock::now();
        state.ResumeTiming();
        scriptSeconds += std::chrono::duration<double>(middle - start).count();
        directSeconds += std::chrono::duration<double>(end - middle).count();
    }
    direct->release();
    bench.run("benchNode.release(); benchNode = null;");
    state.SetItemsProcessed(state.iterations() * kCalls * 2);
    state.counters["calls_per_second"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls * 2, benchmark::Counter::kIsRate);
    if (scriptSeconds > 0.0)
        state.counters["binding_share"] = (scriptSeconds - directSeconds) / scriptSeconds;
}
BENCHMARK(BM_ScriptSetGetPosition)->Unit(benchmark::kMillisecond);

// The same million pairs made directly, for comparison with the figure above.
void BM_DirectSetGetPosition(benchmark::State& state)
{
    Node* node = Node::create();
    node->retain();
    for (auto _ : state)
        directCalls(node, kCalls);
    node->release();
    state.SetItemsProcessed(state.iterations() * kCalls * 2);
    state.counters["calls_per_second"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectSetGetPosition)->Unit(benchmark::kMillisecond);

// Strings both ways: kCalls setName/getName pairs on one node per
// iteration, with a name of plain ASCII (0), of Latin-1 (1), of wider text
// with a surrogate pair (2) and a 1 KiB ASCII name (3). Figure: pairs per
// second.
void BM_ScriptStringNames(benchmark::State& state)
{
    static const char* const names[]
        = { "'hero-001'", "'caf\\u00e9 cr\\u00e8me'", "'\\u82f1\\u96c4 \\ud83c\\udfae'", "new Array(1025).join('x')" };
    BenchHost bench;
    if (!bench.run(std::string("globalThis.benchName = ") + names[state.range(0)]
            + ";"
              "globalThis.benchNode = new cc.Node(); benchNode.retain();"
              "globalThis.names = function (n) { var node = benchNode, name = benchName, back;"
              " for (var i = 0; i < n; i++) { node.setName(name); back = node.getName(); } return back.length; };")) {
        state.SkipWithError("the script failed");
        return;
    }
    const std::string call = "names(" + std::to_string(kCalls) + ")";
    for (auto _ : state) {
        if (!bench.run(call))
            state.SkipWithError("the script failed");
    }
    bench.run("benchNode.release(); benchNode = null;");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ScriptStringNames)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One 8x8 texture, over the run's GL context and director.
Texture2D* spriteTexture(benchmark::State& state)
{
    static Texture2D* texture = nullptr;
    if (texture)
        return texture;
    if (!bench::openBenchDirector(state))
        return nullptr;
    std::vector<unsigned char> pixels(8 * 8 * 4, 200);
    auto* image = new Image();
    if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8, false))
        texture = Director::getInstance()->getTextureCache()->addImage(image, "script-bindings-bench-sprite");
    image->release();
    if (texture)
        texture->retain();
    return texture;
}

void BM_ScriptCreateSprites(benchmark::State& state)
{
    Texture2D* texture = spriteTexture(state);
    if (!texture) {
        if (!state.error_occurred())
            state.SkipWithError("no sprite texture");
        return;
    }
    BenchHost bench;
    bench.expose("benchTexture", texture);
    if (!bench.run("globalThis.sprites = function (n) { var parent = new cc.Node();"
                   " for (var i = 0; i < n; i++) parent.addChild(cc.Sprite.createWithTexture(benchTexture));"
                   " return parent.getChildrenCount(); };")) {
        state.SkipWithError("the script failed");
        return;
    }
    const std::string call = "sprites(" + std::to_string(kSprites) + ")";
    for (auto _ : state) {
        if (!bench.run(call))
            state.SkipWithError("the script failed");
        state.PauseTiming();
        // The frame ends: the parent and its sprites go.
        BenchHost::endFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_ScriptCreateSprites)->Unit(benchmark::kMillisecond);

} // namespace
