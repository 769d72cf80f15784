// Resource lookup with and without the full-path cache, search paths added in
// bulk, and property-list parsing of a generated sprite sheet. Figures:
// lookups per second and the ratio between the cached and the uncached run;
// the time per search path added, for growing counts; bytes per second for
// parsing.

#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/platform/xml/PlistReader.h"
#include "engine/platform/xml/PlistWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kNames = 64;

// A bundle with three search paths and two resolution directories, the files
// sitting in the last pair searched, so an uncached lookup walks every pair.
class Bundle {
public:
    Bundle()
    {
        std::string pattern = (fs::temp_directory_path() / "calyx-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern + "/";
        fs::create_directories(root + "res/img");
        for (int i = 0; i < kNames; ++i)
            std::ofstream(root + "res/img/sprite" + std::to_string(i) + ".png") << "x";
        calyx::platform::setStoragePaths({ root, root + "writable" });
        calyx::FileUtils::destroyInstance();
        files = calyx::FileUtils::getInstance();
        files->setSearchPaths({ root + "writable/update", "patch", "res" });
        files->setSearchResolutionsOrder({ "hd" });
        for (int i = 0; i < kNames; ++i)
            names.push_back("img/sprite" + std::to_string(i) + ".png");
    }
    ~Bundle()
    {
        calyx::FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
    calyx::FileUtils* files = nullptr;
    std::vector<std::string> names;
};

void BM_FullPathCached(benchmark::State& state)
{
    Bundle bundle;
    for (const std::string& name : bundle.names)
        bundle.files->fullPathForFilename(name);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bundle.files->fullPathForFilename(bundle.names[i++ % kNames]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPathCached);

void BM_FullPathUncached(benchmark::State& state)
{
    Bundle bundle;
    size_t i = 0;
    for (auto _ : state) {
        bundle.files->purgeCachedEntries();
        benchmark::DoNotOptimize(bundle.files->fullPathForFilename(bundle.names[i++ % kNames]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPathUncached);

// A sprite sheet of the usual shape: frames with rectangles, offsets and flags.
std::string generatedSheet(int frames)
{
    calyx::ValueMap frameMap;
    for (int i = 0; i < frames; ++i) {
        calyx::ValueMap frame {
            { "frame", calyx::Value("{{" + std::to_string(i * 4) + ",0},{32,32}}") },
            { "offset", calyx::Value("{0,0}") },
            { "rotated", calyx::Value(i % 2 == 0) },
            { "sourceColorRect", calyx::Value("{{0,0},{32,32}}") },
            { "sourceSize", calyx::Value("{32,32}") },
        };
        frameMap["frame" + std::to_string(i) + ".png"] = calyx::Value(frame);
    }
    calyx::ValueMap metadata { { "format", calyx::Value(2) }, { "realTextureFileName", calyx::Value("sheet.png") },
        { "size", calyx::Value("{1024,1024}") }, { "scale", calyx::Value(1.0) } };
    calyx::ValueMap sheet { { "frames", calyx::Value(frameMap) }, { "metadata", calyx::Value(metadata) } };
    return calyx::platform::PlistWriter::toXml(sheet);
}

// Search paths added one at a time, at the front or at the end, then the
// list read once: the time per path should not grow with the count.
void BM_AddSearchPaths(benchmark::State& state)
{
    const bool front = state.range(0) != 0;
    const int count = static_cast<int>(state.range(1));
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("p" + std::to_string(i));
    Bundle bundle;
    for (auto _ : state) {
        bundle.files->setSearchPaths({});
        for (const std::string& path : paths)
            bundle.files->addSearchPath(path, front);
        benchmark::DoNotOptimize(bundle.files->getSearchPaths().size());
    }
    state.SetComplexityN(count);
    state.counters["ns/path"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AddSearchPaths)
    ->ArgsProduct({ { 1, 0 }, { 1 << 12, 1 << 14, 1 << 16 } })
    ->ArgNames({ "front", "paths" })
    ->Unit(benchmark::kMillisecond);

void BM_ParseSheet(benchmark::State& state)
{
    const std::string xml = generatedSheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        calyx::Value root;
        calyx::platform::PlistReader::read(xml.data(), xml.size(), calyx::platform::PlistReader::Any, &root, "bench");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ParseSheet)->Arg(64)->Arg(1024);

} // namespace
