// The script host's step between frames: what it costs when no collection is
// due (every frame of a game), and what frames that run a collection pay,
// whole (the engine's setting) or in slices (with incremental collection
// switched on for the figure), made due by told memory or by the native
// heap's growth (a game whose garbage keeps engine objects, requests and
// sockets), and what the look at the native heap costs. The heap holds the
// given thousands of small retained objects, a game's scene and state.
// Figures: allocations and collections per step, and each cost as a share of
// a 60 Hz frame.
#include "BenchScriptHost.h"
#include "MallocCount.h"
#include "engine/core/Director.h"
#include "script/host/AssociatedMemory.h"
#include "script/host/NativeHeapWatch.h"

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace {

using calyx::Director;
using Clock = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 60;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// "Keeper": script objects that keep 16 KiB of native memory nobody tells
// the collector of, as a dropped widget keeps its texture; freed when
// collected.
constexpr size_t kKeeperBytes = size_t(16) << 10;

void finalizeKeeper(JS::GCContext*, JSObject* obj)
{
    const JS::Value slot = JS::GetReservedSlot(obj, 0);
    if (!slot.isUndefined())
        delete static_cast<std::vector<char>*>(slot.toPrivate());
}

const JSClassOps kKeeperOps
    = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalizeKeeper, nullptr, nullptr, nullptr };
const JSClass kKeeperClass
    = { "Keeper", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kKeeperOps, nullptr, nullptr, nullptr };

bool newKeeper(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, &kKeeperClass, args));
    if (!obj)
        return false;
    JS::SetReservedSlot(obj, 0, JS::PrivateValue(new std::vector<char>(kKeeperBytes, 'k')));
    args.rval().setObject(*obj);
    return true;
}

void registerKeeper(JSContext* cx, JS::HandleObject global)
{
    JS_InitClass(cx, global, nullptr, &kKeeperClass, newKeeper, 0, nullptr, nullptr, nullptr, nullptr);
}

// A host whose heap retains `thousands` thousand small objects.
struct HeapHost : calyx::bench::BenchScriptHost {
    explicit HeapHost(int thousands)
        : BenchScriptHost({ registerKeeper })
    {
        run("globalThis.world = []; for (var i = 0; i < " + std::to_string(thousands * 1000)
            + "; ++i) world.push({ x: i, y: i * 2, name: 'node' + i, children: [] });");
        JS_GC(cx());
    }
    JSContext* cx() const { return host->getContext(); }
    uint32_t collections() const { return JS_GetGCParameter(cx(), JSGC_MAJOR_GC_NUMBER); }
    double heapMiB() const { return JS_GetGCParameter(cx(), JSGC_BYTES) / 1048576.0; }
    // Makes a collection due as a native's memory does: told past the
    // trigger (and taken back, so that it is not retained).
    void makeCollectionDue()
    {
        JS::RootedObject global(cx(), host->getGlobal());
        calyx::script::AssociatedMemory memory(JS::MemoryUse::Embedding5);
        memory.tell(global, size_t(256) << 20);
        memory.forget(global);
    }
};

void BM_BetweenFramesNothingDue(benchmark::State& state)
{
    HeapHost bench(static_cast<int>(state.range(0)));
    constexpr int kSteps = 10000;
    long allocations = 0;
    uint32_t collections = 0;
    Clock::duration spent {};
    for (auto _ : state) {
        const long mallocs = calyx::bench::mallocCount();
        const uint32_t before = bench.collections();
        const auto start = Clock::now();
        for (int i = 0; i < kSteps; ++i)
            Director::runBetweenFramesSteps();
        spent += Clock::now() - start;
        allocations += calyx::bench::mallocCount() - mallocs;
        collections += bench.collections() - before;
    }
    const double steps = static_cast<double>(state.iterations()) * kSteps;
    state.SetItemsProcessed(static_cast<int64_t>(steps));
    state.counters["allocations_per_step"] = allocations / steps;
    state.counters["collections_per_step"] = collections / steps;
    state.counters["frame_share"] = seconds(spent) / steps / kFrameSeconds;
    state.counters["heap_MiB"] = bench.heapMiB();
}
BENCHMARK(BM_BetweenFramesNothingDue)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

// Frames whose step collects: a collection made due, then steps until it is
// over. Whole, one step runs it; in slices (incremental collection with a
// 4 ms slice budget, switched on for this figure only), each step with work
// to do runs one.
void collectionDue(benchmark::State& state, bool inSlices)
{
    HeapHost bench(static_cast<int>(state.range(0)));
    JS_SetGCParameter(bench.cx(), JSGC_INCREMENTAL_GC_ENABLED, inSlices ? 1 : 0);
    JS_SetGCParameter(bench.cx(), JSGC_SLICE_TIME_BUDGET_MS, inSlices ? 4 : 0);
    long steps = 0;
    uint32_t collections = 0;
    Clock::duration spent {};
    Clock::duration longest {};
    for (auto _ : state) {
        state.PauseTiming();
        bench.makeCollectionDue();
        const uint32_t before = bench.collections();
        state.ResumeTiming();
        do {
            // While the collector only waits for its helper threads a step
            // has nothing to do: frames pass meanwhile.
            if (JS::IsIncrementalGCInProgress(bench.cx()) && !JS::IncrementalGCHasForegroundWork(bench.cx())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const auto start = Clock::now();
            Director::runBetweenFramesSteps();
            const Clock::duration step = Clock::now() - start;
            spent += step;
            longest = std::max(longest, step);
            ++steps;
        } while (JS::IsIncrementalGCInProgress(bench.cx()));
        collections += bench.collections() - before;
    }
    JS_SetGCParameter(bench.cx(), JSGC_INCREMENTAL_GC_ENABLED, 0);
    JS_SetGCParameter(bench.cx(), JSGC_SLICE_TIME_BUDGET_MS, 0);
    const double runs = static_cast<double>(state.iterations());
    state.counters["collections_per_run"] = collections / runs;
    state.counters["steps_per_collection"] = steps / runs;
    state.counters["frame_share_all_steps"] = seconds(spent) / runs / kFrameSeconds;
    state.counters["frame_share_mean_step"] = steps ? seconds(spent) / steps / kFrameSeconds : 0;
    state.counters["frame_share_longest_step"] = seconds(longest) / kFrameSeconds;
    state.counters["heap_MiB"] = bench.heapMiB();
}

void BM_BetweenFramesCollectionDue(benchmark::State& state)
{
    collectionDue(state, false);
}
BENCHMARK(BM_BetweenFramesCollectionDue)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_BetweenFramesCollectionInSlices(benchmark::State& state)
{
    collectionDue(state, true);
}
BENCHMARK(BM_BetweenFramesCollectionInSlices)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// The pause of a game whose garbage keeps native memory the script heap does
// not see (the idle game of a session of hours: a poll a second, a chat
// socket, widgets replaced, a script heap that hardly grows): 64 MiB of it
// dropped, frames pass until the look at the native heap makes a collection
// due, and that frame's step runs it whole. Figures: collections per run and
// the collecting step's share of a frame.
void BM_BetweenFramesCollectionForNativeGrowth(benchmark::State& state)
{
    HeapHost bench(static_cast<int>(state.range(0)));
    uint32_t collections = 0;
    Clock::duration spent {};
    Clock::duration longest {};
    for (auto _ : state) {
        state.PauseTiming();
        Director::runBetweenFramesSteps();
        bench.run("for (var i = 0; i < 4096; ++i) new Keeper();");
        std::this_thread::sleep_for(calyx::script::NativeHeapWatch::kLookInterval);
        const uint32_t before = bench.collections();
        state.ResumeTiming();
        const auto start = Clock::now();
        Director::runBetweenFramesSteps();
        const Clock::duration step = Clock::now() - start;
        spent += step;
        longest = std::max(longest, step);
        collections += bench.collections() - before;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["collections_per_run"] = collections / runs;
    state.counters["frame_share_collecting_step"] = seconds(spent) / runs / kFrameSeconds;
    state.counters["frame_share_longest_step"] = seconds(longest) / kFrameSeconds;
    state.counters["heap_MiB"] = bench.heapMiB();
}
BENCHMARK(BM_BetweenFramesCollectionForNativeGrowth)
    ->Arg(0)
    ->Arg(100)
    ->Arg(400)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// A texture's storage as a driver keeps it: mapped for the texture alone,
// resident once written, given back to the system when the texture goes.
class TextureStorage {
public:
    static constexpr size_t kBytes = size_t(4) << 20;
    TextureStorage()
        : _bytes(::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        if (_bytes != MAP_FAILED)
            std::memset(_bytes, 't', kBytes);
    }
    ~TextureStorage()
    {
        if (_bytes != MAP_FAILED)
            ::munmap(_bytes, kBytes);
    }
    TextureStorage(const TextureStorage&) = delete;
    TextureStorage& operator=(const TextureStorage&) = delete;

private:
    void* _bytes;
};

// A game that frees its own textures and loads them again (a level
// reloaded, the pages of a gallery) on a heap of the given thousands of
// records (two objects each: 1.5 million at 750): its five textures (20 MiB)
// go, and come back after a loading screen of 300 ms, 20 times, with frames
// of about a millisecond. Each loading screen and each level lasts longer
// than the look interval, so the watch sees the low point and then the
// growth past its allowance every time; but no collection frees any of it:
// the game should pay a few collections, not one per reload. Figures:
// collections per run and the longest step's share of a frame.
void BM_BetweenFramesTextureReload(benchmark::State& state)
{
    HeapHost bench(static_cast<int>(state.range(0)));
    constexpr int kTextures = 5;
    constexpr int kReloads = 20;
    constexpr auto kLoadingScreen = std::chrono::milliseconds(300);
    constexpr auto kLevel = std::chrono::milliseconds(300);
    std::vector<std::unique_ptr<TextureStorage>> textures(kTextures);
    for (auto& texture : textures)
        texture = std::make_unique<TextureStorage>();
    uint32_t collections = 0;
    Clock::duration longest {};
    const auto framesFor = [&](Clock::duration length) {
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            const auto start = Clock::now();
            Director::runBetweenFramesSteps();
            longest = std::max(longest, Clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    for (auto _ : state) {
        const uint32_t before = bench.collections();
        for (int reload = 0; reload < kReloads; ++reload) {
            for (auto& texture : textures)
                texture.reset();
            framesFor(kLoadingScreen);
            for (auto& texture : textures)
                texture = std::make_unique<TextureStorage>();
            framesFor(kLevel);
        }
        collections += bench.collections() - before;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["reloads_per_run"] = kReloads;
    state.counters["collections_per_run"] = collections / runs;
    state.counters["frame_share_longest_step"] = seconds(longest) / kFrameSeconds;
    state.counters["heap_MiB"] = bench.heapMiB();
    state.counters["resident_MiB"] = calyx::script::NativeHeapWatch::residentBytes() / 1048576.0;
}
BENCHMARK(BM_BetweenFramesTextureReload)->Arg(750)->Iterations(1)->Unit(benchmark::kMillisecond);

// One look at the process's memory (a few times a second), the count of the
// allocator's bytes in use before and after a collection the look asked for,
// and the return of free pages after it, on a native heap whose free lists
// hold the given thousands of small blocks (freed among live ones, as a
// game's heap holds after hours). Figures: each one's share of a frame.
void BM_NativeHeapLookAndGiveBack(benchmark::State& state)
{
    std::vector<std::unique_ptr<char[]>> blocks(static_cast<size_t>(state.range(0)) * 2000);
    for (auto& block : blocks)
        block.reset(new char[64]);
    for (size_t i = 0; i < blocks.size(); i += 2)
        blocks[i].reset();
    size_t seen = 0;
    Clock::duration looking {};
    Clock::duration reading {};
    Clock::duration givingBack {};
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(seen += calyx::script::NativeHeapWatch::residentBytes());
        looking += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(seen += calyx::script::NativeHeapWatch::allocatedBytes());
        reading += Clock::now() - start;
        start = Clock::now();
        calyx::script::NativeHeapWatch::giveBackFreePages();
        givingBack += Clock::now() - start;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["frame_share_look"] = seconds(looking) / runs / kFrameSeconds;
    state.counters["frame_share_allocated_count"] = seconds(reading) / runs / kFrameSeconds;
    state.counters["frame_share_give_back"] = seconds(givingBack) / runs / kFrameSeconds;
}
BENCHMARK(BM_NativeHeapLookAndGiveBack)->Arg(0)->Arg(100)->Arg(1000);

} // namespace
