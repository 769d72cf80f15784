// One scheduler tick with 1,000 per-frame updates and 1,000 timers spread
// over 500 targets, as a busy scene would have them. Figures are per tick.
#include "engine/core/Scheduler.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class BenchTarget : public calyx::Ref {
public:
    void update(float dt) { sum += dt; }
    void fire(float value) { sum += value; }
    void fire2(float value) { sum -= value; }
    float sum = 0.0f;
};

void BM_SchedulerTick(benchmark::State& state)
{
    auto* scheduler = new calyx::Scheduler();
    std::vector<std::unique_ptr<BenchTarget>> targets;
    for (int i = 0; i < 1000; ++i) {
        targets.push_back(std::make_unique<BenchTarget>());
        // Priorities spread over the three lists.
        scheduler->scheduleUpdate(targets.back().get(), (i % 3) - 1, false);
    }
    // 1,000 timers: two per target on the first 500 targets.
    for (int i = 0; i < 500; ++i) {
        scheduler->schedule(static_cast<calyx::SEL_SCHEDULE>(&BenchTarget::fire), targets[i].get(), 0.0f, false);
        scheduler->schedule(static_cast<calyx::SEL_SCHEDULE>(&BenchTarget::fire2), targets[i].get(), 0.05f, false);
    }

    for (auto _ : state) {
        scheduler->update(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.counters["callbacks_per_tick"] = 2000;
    state.SetItemsProcessed(state.iterations() * 2000);

    scheduler->release();
}
BENCHMARK(BM_SchedulerTick);

// The same tick with one function queued from outside each frame.
void BM_SchedulerTickWithQueuedFunction(benchmark::State& state)
{
    auto* scheduler = new calyx::Scheduler();
    int ran = 0;
    for (auto _ : state) {
        scheduler->performFunctionInCalyxThread([&ran] { ++ran; });
        scheduler->update(1.0f / 60.0f);
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations());
    scheduler->release();
}
BENCHMARK(BM_SchedulerTickWithQueuedFunction);

} // namespace
