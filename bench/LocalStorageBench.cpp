// The local store on a real file: setItem calls per second (each its own
// synced transaction) and getItem calls per second, on a database of 1000
// keys in a temporary folder. Run with the machine's core count beside the
// figures: the writes are bound by the disk's sync, the reads by one core.

#include "engine/storage/LocalStorage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 1000;

class StoreFile {
public:
    StoreFile()
    {
        std::string pattern = (fs::temp_directory_path() / "calyx-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        localStorageInit(root + "/jsb.sqlite");
        if (!localStorageIsOpen())
            std::abort();
        for (int i = 0; i < kKeys; ++i)
            keys.push_back("player.progress." + std::to_string(i));
    }
    ~StoreFile()
    {
        localStorageClose();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
    std::vector<std::string> keys;
};

void BM_LocalStorageSetItem(benchmark::State& state)
{
    StoreFile file;
    const std::string value(64, 'v');
    size_t i = 0;
    for (auto _ : state) {
        if (!localStorageSetItem(file.keys[i++ % kKeys], value))
            state.SkipWithError("setItem failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageSetItem)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LocalStorageGetItem(benchmark::State& state)
{
    StoreFile file;
    const std::string value(64, 'v');
    for (const std::string& key : file.keys)
        localStorageSetItem(key, value);
    size_t i = 0;
    for (auto _ : state) {
        std::string read = localStorageGetItem(file.keys[i++ % kKeys]);
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageGetItem)->Unit(benchmark::kMicrosecond);

} // namespace
