// Hot updates from the tests' loopback server into a fresh storage folder,
// events delivered as the main thread would: 1,000 small assets, and 20
// assets of 10 MB. Figures: assets per second (items_per_second), bytes per
// second (bytes_per_second) and the process's peak resident size in MB
// (peak_rss_mb), from update() to UPDATE_DONE (version file, manifest,
// batch, install), and the longest scheduler tick meanwhile
// (longest_tick_ms): what a frame waits for at worst. A package of one zip
// that unpacks to 256 MB shows that tick while the archive unpacks. Reading
// a manifest of 600,000 keys chosen to collide under std::hash takes what
// one of random keys takes.

#include "engine/hot-update/ManifestReading.h"
#include "engine/hot-update/UpdateSupport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using calyx::test::Package;
using calyx::test::UpdateCode;
using calyx::test::UpdateFixture;

// Each iteration updates a fresh storage folder, from update() to its last
// event, ticking the scheduler as frames would; the longest tick is
// longest_tick_ms.
void timeUpdates(benchmark::State& state, UpdateFixture& fixture)
{
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.close();
        std::filesystem::remove_all(fixture.storage());
        fixture.events.clear();
        state.ResumeTiming();
        fixture.open()->update();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (fixture.count(UpdateCode::UPDATE_DONE) + fixture.count(UpdateCode::UPDATE_INCOMPLETE) == 0
            && std::chrono::steady_clock::now() < end) {
            auto start = std::chrono::steady_clock::now();
            calyx::Director::getInstance()->getScheduler()->update(0);
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fixture.count(UpdateCode::UPDATE_DONE) == 0)
            state.SkipWithError("the update did not finish");
    }
    fixture.close();
    state.counters["longest_tick_ms"] = longest;
}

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
    // The manifest names their digests, which the manager checks.
    const std::string served
        = calyx::extension::md5HexOfFile(fixture.dir.path() + "server/pkg/res/a0.bin").value_or("");
    std::string manifest = calyx::test::TempDir::read(fixture.dir.path() + "server/project.manifest");
    for (int i = 0; i < count; ++i) {
        const std::string named = calyx::test::contentSum("new res/a" + std::to_string(i) + ".bin");
        manifest.replace(manifest.find(named), named.size(), served);
    }
    fixture.dir.write("server/project.manifest", manifest);
    timeUpdates(state, fixture);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count * size));
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_AssetsManagerLargeArchive(benchmark::State& state)
{
    UpdateFixture fixture;
    if (!fixture.server.running()) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    constexpr size_t kEntry = 32u << 20;
    constexpr int kEntries = 8;
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < kEntries; ++i)
            entries.push_back({ "big/" + std::to_string(i) + ".bin", std::string(kEntry, char('a' + i)) });
        Package shipped, next;
        shipped["res/a.txt"] = { "old" };
        next["res/a.txt"] = { "new" };
        next["res/big.zip"] = { calyx::test::makeZip(fixture.dir.path() + "big.zip", entries), true };
        fixture.ship("1.0", shipped);
        fixture.publish("2.0", next);
    }
    timeUpdates(state, fixture);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kEntry * kEntries));
}
BENCHMARK(BM_AssetsManagerLargeArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AssetsManagerThousandSmallAssets(benchmark::State& state)
{
    runUpdates(state, 1000, 512);
}
BENCHMARK(BM_AssetsManagerThousandSmallAssets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_AssetsManagerTwentyLargeAssets(benchmark::State& state)
{
    runUpdates(state, 20, 10u << 20);
}
BENCHMARK(BM_AssetsManagerTwentyLargeAssets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A manifest of 600,000 assets with 24-byte keys: random ones, or ones
// std::hash sends into one run of slots of a table of 2^21 (what a server
// could aim at were the asset table's index not keyed).
std::string keyedManifest(bool colliding)
{
    std::string text = "{\"version\":\"1\",\"assets\":{";
    char key[32];
    uint64_t random = 1;
    for (unsigned long i = 0, made = 0; made < 600000; ++i) {
        if (colliding) {
            std::snprintf(key, sizeof key, "c%023lx", i);
            if ((std::hash<std::string_view> {}(std::string_view(key, 24)) & ((1u << 21) - 1)) >= 600000)
                continue;
        } else {
            random = random * 6364136223846793005ull + 1442695040888963407ull;
            std::snprintf(key, sizeof key, "r%023llx", static_cast<unsigned long long>(random >> 12));
        }
        text += made++ ? ",\"" : "\"";
        text += std::string(key, 24) + "\":{\"md5\":\"0\"}";
    }
    return text + "}}";
}

// Reading it as the assets manager does (on its thread, or in its
// constructor for the bundle's): both kinds of keys alike.
void readManifest(benchmark::State& state, bool colliding)
{
    calyx::test::TempDir dir;
    const std::string path = dir.write("project.manifest", keyedManifest(colliding));
    for (auto _ : state) {
        calyx::extension::ManifestReading reading(path, true);
        reading.run();
        benchmark::DoNotOptimize(reading.loaded());
    }
}

void BM_ManifestReadRandomKeys(benchmark::State& state)
{
    readManifest(state, false);
}
BENCHMARK(BM_ManifestReadRandomKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ManifestReadCollidingKeys(benchmark::State& state)
{
    readManifest(state, true);
}
BENCHMARK(BM_ManifestReadCollidingKeys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
