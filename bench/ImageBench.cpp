// Decode throughput of images: a PNG through the whole Image path and each
// software block decoder on a 512 x 512 level. Figures are pixels per second
// (and bytes of decoded output per second), fixed workloads from a fixed seed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../tests/fixtures/ImageFixtures.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureDecoders.h"

namespace {

using calyx::fixtures::Bytes;

// Every workload is 512 x 512, so one iteration covers 262,144 pixels.
constexpr int kSide = 512;

// The seed fixes the bytes, so each run decodes identical input; each generator output is
// truncated to its low 8 bits.
Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// A photo-like RGBA image: smooth gradients with some noise, so the PNG is
// neither trivially small nor incompressible.
Bytes gradientPng()
{
    // Fixed seed, so the noise and the encoded PNG are the same every run.
    std::mt19937 random(7);
    Bytes pixels(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kSide + x) * 4];
            // x / 2 spans 0 to 255 and up to 3 of noise is added before the 8-bit cast, so at x =
            // 511 the value 258 wraps to 2.
            p[0] = static_cast<uint8_t>(x / 2 + (random() & 3));
            p[1] = static_cast<uint8_t>(y / 2 + (random() & 3));
            p[2] = static_cast<uint8_t>((x + y) / 4);
            // x ^ y reaches at most 511, so alpha runs from 255 - 63 = 192 up to 255.
            p[3] = static_cast<uint8_t>(255 - (x ^ y) / 8);
        }
    }
    // The PNG is encoded once, before the timed loop, so only decoding is measured.
    return calyx::fixtures::encodePng({ kSide, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 8, pixels, {}, {} });
}

void reportPixels(benchmark::State& state, std::size_t bytesPerPixel)
{
    // Computed in 64 bits: 262,144 pixels times the iteration count could overflow an int.
    const auto pixels = static_cast<int64_t>(kSide) * kSide * static_cast<int64_t>(state.iterations());
    state.SetItemsProcessed(pixels);
    // bytesPerPixel is the decoder's output size per pixel, 4 for RGBA and 3 for ETC1.
    state.SetBytesProcessed(pixels * static_cast<int64_t>(bytesPerPixel));
}

void BM_DecodePng(benchmark::State& state)
{
    const Bytes png = gradientPng();
    for (auto _ : state) {
        // A fresh Image each iteration, so its allocation and release are inside the figure along
        // with the decode.
        auto* image = new calyx::Image();
        const bool ok = image->initWithImageData(png.data(), static_cast<ssize_t>(png.size()));
        benchmark::DoNotOptimize(ok);
        image->release();
    }
    reportPixels(state, 4);
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_DecodeS3TC(benchmark::State& state)
{
    const auto mode = static_cast<calyx::S3TCDecodeFlag>(state.range(0));
    // Input size comes from s3tcDataSize with 8-byte blocks for DXT1 and 16-byte blocks for the
    // other modes.
    const Bytes blocks
        = randomBytes(calyx::s3tcDataSize(kSide, kSide, mode == calyx::S3TCDecodeFlag::DXT1 ? 8 : 16), 1);
    std::vector<uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        calyx::decodeS3TC(blocks.data(), out.data(), kSide, kSide, mode);
        benchmark::ClobberMemory();
    }
    reportPixels(state, 4);
}
// Each argument is cast directly to an S3TCDecodeFlag value.
BENCHMARK(BM_DecodeS3TC)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_DecodeATC(benchmark::State& state)
{
    const auto mode = static_cast<calyx::ATITCDecodeFlag>(state.range(0));
    // ATC input is sized with s3tcDataSize too: 8-byte blocks for ATC_RGB, 16 for the others.
    const Bytes blocks
        = randomBytes(calyx::s3tcDataSize(kSide, kSide, mode == calyx::ATITCDecodeFlag::ATC_RGB ? 8 : 16), 2);
    std::vector<uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        calyx::decodeATC(blocks.data(), out.data(), kSide, kSide, mode);
        benchmark::ClobberMemory();
    }
    reportPixels(state, 4);
}
BENCHMARK(BM_DecodeATC)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_DecodeETC1(benchmark::State& state)
{
    const Bytes blocks = randomBytes(calyx::etc1DataSize(kSide, kSide), 3);
    // ETC1 output is three bytes per pixel, with a row stride of 512 * 3 = 1536 bytes.
    std::vector<uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(calyx::decodeETC1Image(blocks.data(), out.data(), kSide, kSide, 3, kSide * 3));
        benchmark::ClobberMemory();
    }
    reportPixels(state, 3);
}
BENCHMARK(BM_DecodeETC1)->Unit(benchmark::kMillisecond);

void BM_DecodePVRTC(benchmark::State& state)
{
    // Argument 2 selects the two-bit mode; the other argument, 4, leaves it off.
    const bool twoBit = state.range(0) == 2;
    const Bytes blocks = randomBytes(calyx::pvrtcDataSize(kSide, kSide, twoBit), 4);
    std::vector<uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 4);
    for (auto _ : state) {
        calyx::decodePVRTC(blocks.data(), kSide, kSide, out.data(), twoBit);
        // ClobberMemory makes the writes into out count as observed, so the decode cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    reportPixels(state, 4);
}
BENCHMARK(BM_DecodePVRTC)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
