// Hot updates from the tests' loopback server into a fresh storage folder,
// events delivered as the main thread would: 1,000 small assets, and 20
// assets of 10 MB. Figures: assets per second (items_per_second), bytes per
// second (bytes_per_second) and the process's peak resident size in MB
// (peak_rss_mb), from update() to UPDATE_DONE (version file, manifest,
// batch, install).

#include "engine/hot-update/UpdateSupport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using calyx::test::Package;
using calyx::test::UpdateCode;
using calyx::test::UpdateFixture;

void runUpdates(benchmark::State& state, int count, size_t size)
{
    UpdateFixture fixture;
    if (!fixture.server.running()) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    {
        Package shipped, next;
        for (int i = 0; i < count; ++i) {
            std::string key = "res/a" + std::to_string(i) + ".bin";
            shipped[key] = { "old " + key };
            next[key] = { "new " + key };
        }
        fixture.ship("1.0", shipped);
        fixture.publish("2.0", next);
    }
    // The served files get their size here, written in pieces, so the peak
    // resident size is the update's own.
    const std::string piece(1u << 20, 'x');
    for (int i = 0; i < count; ++i) {
        std::ofstream out(fixture.dir.path() + "server/pkg/res/a" + std::to_string(i) + ".bin", std::ios::binary);
        for (size_t left = size; left > 0; left -= std::min(left, piece.size()))
            out.write(piece.data(), static_cast<std::streamsize>(std::min(left, piece.size())));
    }
    for (auto _ : state) {
        state.PauseTiming();
        fixture.close();
        std::filesystem::remove_all(fixture.storage());
        fixture.events.clear();
        state.ResumeTiming();
        fixture.open()->update();
        if (!fixture.runUntilEnd(std::chrono::seconds(300)) || fixture.events.back().code != UpdateCode::UPDATE_DONE)
            state.SkipWithError("the update did not finish");
    }
    fixture.close();
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count * size));
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AssetsManagerThousandSmallAssets(benchmark::State& state) { runUpdates(state, 1000, 512); }
BENCHMARK(BM_AssetsManagerThousandSmallAssets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AssetsManagerTwentyLargeAssets(benchmark::State& state) { runUpdates(state, 20, 10u << 20); }
BENCHMARK(BM_AssetsManagerTwentyLargeAssets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
