// Installing an update package: a 50 MB zip of 2,000 files unpacked into the
// "update/" folder beside it through the common library's installer, with
// its copy-then-swap steps. Figures: files per second and megabytes per
// second of unpacked data. One iteration by default (the package is written
// once, before timing).

#include "common/PackageInstaller.h"

#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;
constexpr size_t kPackageBytes = size_t(50) << 20;
constexpr size_t kFileBytes = kPackageBytes / kFiles;

// The package in a temporary folder, written once: files in 20 folders,
// bytes that deflate about in half, like typical game assets.
class Package {
public:
    Package()
    {
        std::string pattern = (fs::temp_directory_path() / "calyx-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern + "/";
        zipPath = folder + "package.zip";
        zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
        if (!zip)
            std::abort();
        std::string data(kFileBytes, '\0');
        uint32_t seed = 12345;
        bool ok = true;
        for (int i = 0; i < kFiles; ++i) {
            for (char& c : data) {
                seed = seed * 1664525u + 1013904223u;
                c = static_cast<char>((seed >> 24) & 0x0f);
            }
            const std::string name = "res/folder" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".bin";
            zip_fileinfo info {};
            ok = ok
                && zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1)
                    == ZIP_OK;
            ok = ok && zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
        }
        if (zipClose(zip, nullptr) != ZIP_OK || !ok)
            std::abort();
    }
    ~Package()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::string folder;
    std::string zipPath;
};

void BM_PackageInstall(benchmark::State& state)
{
    static Package package;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(package.folder + "update", ec);
        state.ResumeTiming();
        if (!calyx::common::PackageInstaller::installPackage(package.zipPath)) {
            state.SkipWithError("the package did not install");
            break;
        }
    }
    state.counters["files/s"]
        = benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(
        double(kFileBytes * kFiles) * double(state.iterations()) / (1 << 20), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackageInstall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
