// System-font text turned into RGBA pixels, as every change of a system-font
// label's text does on the main thread. Figures: microseconds per label (the
// time column) for a one-line label and for a paragraph wrapped in a
// 200 x 100 box, and the pixels produced per second.

#include "engine/platform/device/Device.h"
#include "engine/platform/text/TextRasterizer.h"

#include <benchmark/benchmark.h>

namespace {

void renderLabel(
    benchmark::State& state, const char* text, const calyx::FontDefinition& def, calyx::Device::TextAlign align)
{
    // The first call pays for fontconfig's set-up and the font lookup; a
    // running game has paid both before its labels change.
    int width = 0;
    int height = 0;
    bool premultiplied = false;
    calyx::Device::getTextureDataForText(text, def, align, width, height, premultiplied);
    for (auto _ : state) {
        calyx::Data data = calyx::Device::getTextureDataForText(text, def, align, width, height, premultiplied);
        benchmark::DoNotOptimize(data.getBytes());
    }
    state.counters["pixels_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * width * height, benchmark::Counter::kIsRate);
}

void BM_TextOneLine(benchmark::State& state)
{
    calyx::FontDefinition def;
    def._fontName = "Marker Felt";
    def._fontSize = 24;
    renderLabel(state, "Score: 123456", def, calyx::Device::TextAlign::CENTER);
}
BENCHMARK(BM_TextOneLine)->Unit(benchmark::kMicrosecond);

void BM_TextParagraph200x100(benchmark::State& state)
{
    calyx::FontDefinition def;
    def._fontSize = 14;
    def._dimensions = calyx::Size(200, 100);
    renderLabel(state,
        "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly and a "
        "sphinx of black quartz judges my vow; pack my box with five dozen liquor jugs.",
        def, calyx::Device::TextAlign::TOP_LEFT);
}
BENCHMARK(BM_TextParagraph200x100)->Unit(benchmark::kMicrosecond);

} // namespace
