// A batch of 1,000 small files fetched from the tests' loopback server into a
// fresh folder, reports ticked as the main thread would. Figure: files per
// second (items_per_second), from request to the batch's final report.

#include "engine/core/Scheduler.h"
#include "engine/network/Downloader.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

// Bodies are 256 + i % 1024 bytes, so the 1,000 files run from 256 to 1,255 bytes (f999 is 1,255).
constexpr int kFiles = 1000;

void BM_DownloaderBatchOfSmallFiles(benchmark::State& state)
{
    calyx::test::TempDir served;
    for (int i = 0; i < kFiles; ++i)
        served.write("files/f" + std::to_string(i), std::string(static_cast<size_t>(256 + i % 1024), 'x'));
    calyx::test::LocalHttpServer server({ .https = false, .root = served.path() });
    if (!server.running()) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    auto* scheduler = new calyx::Scheduler();
    int round = 0;
    // Each round gets a fresh target folder, downloader and batch id, so no file or report carries
    // over between iterations.
    for (auto _ : state) {
        calyx::test::TempDir target;
        calyx::extension::Downloader::DownloadUnits units;
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "f" + std::to_string(i);
            units[name] = { server.url("/files/files/" + name), target.path() + name, name, false };
        }
        auto downloader = std::make_shared<calyx::extension::Downloader>(scheduler);
        int succeeded = 0;
        bool done = false;
        const std::string batchId = "batch" + std::to_string(round++);
        // The callback fires once per file and once more with the batch id; that last call ends
        // the wait, the others are counted as successes.
        downloader->setSuccessCallback([&](const std::string&, const std::string&, const std::string& id) {
            if (id == batchId)
                done = true;
            else
                ++succeeded;
        });
        downloader->batchDownloadAsync(units, batchId);
        // The scheduler is ticked the way the main thread would, polling every 200 µs until the
        // batch's final report arrives.
        while (!done) {
            scheduler->update(0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A batch with fewer than 1,000 successful files marks the run as failed instead of
        // reporting a rate.
        if (succeeded != kFiles)
            state.SkipWithError("a file of the batch failed");
    }
    // The scheduler was created with new for the whole benchmark and is released only after all
    // rounds.
    scheduler->release();
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
// Real time is used because the downloads run on other threads, outside the main thread's CPU
// time.
BENCHMARK(BM_DownloaderBatchOfSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
