// The script host's step between frames: what it costs when no collection is
// due (every frame of a game), and what frames that run a collection pay,
// whole (the engine's setting) or in slices (with incremental collection
// switched on for the figure). The heap holds the
// given thousands of small retained objects, a game's scene and state.
// Figures: allocations and collections per step, and each cost as a share of
// a 60 Hz frame.
#include "BenchScriptHost.h"
#include "MallocCount.h"
#include "engine/core/Director.h"
#include "script/host/AssociatedMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace {

using calyx::Director;
using Clock = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 60;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A host whose heap retains `thousands` thousand small objects.
struct HeapHost : calyx::bench::BenchScriptHost {
    explicit HeapHost(int thousands)
        : BenchScriptHost({})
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

} // namespace
