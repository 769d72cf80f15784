// Glyph rasterising throughput: FreeType rendering plus the copy into a page
// buffer, plain, outlined and as a distance field. Reported as glyphs per
// second (items_per_second).

#include "engine/text/FontAtlas.h"
#include "engine/text/FontFreeType.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Font file every benchmark loads; when create yields null for it, the benchmark is skipped with
// an error instead of failing.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The 62 characters cycled through, one per iteration, so repeated runs do not keep requesting one
// glyph.
const std::u16string kGlyphs = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// size is the pixel size handed to create; distanceField and outline are passed straight through
// to it.
void rasterise(benchmark::State& state, int size, bool distanceField, int outline)
{
    calyx::FontFreeType* font
        = calyx::FontFreeType::create(kSans, size, calyx::GlyphSet::DYNAMIC, nullptr, distanceField, outline);
    if (!font) {
        state.SkipWithError("DejaVu Sans (fonts-dejavu-core) is not installed");
        return;
    }
    // Any outline makes each page pixel two bytes, so with outline 2 the buffer is twice the plain
    // size.
    const int bytesPerPixel = outline > 0 ? 2 : 1;
    // One full cache page, allocated once outside the timed loop so allocation is not part of the
    // figure.
    std::vector<unsigned char> page(
        size_t(calyx::FontAtlas::CacheTextureWidth) * calyx::FontAtlas::CacheTextureHeight * bytesPerPixel);
    size_t next = 0;
    for (auto _ : state) {
        long width = 0;
        long height = 0;
        calyx::Rect rect;
        int advance = 0;
        // next wraps at 62: iteration 62 asks for 'A' again.
        const char16_t character = kGlyphs[next++ % kGlyphs.size()];
        const unsigned char* bitmap = font->getGlyphBitmap(character, width, height, rect, advance);
        // Every glyph is copied to the page origin, overwriting the previous one.
        font->renderGlyphAt(page.data(), 0, 0, bitmap, width, height);
        benchmark::DoNotOptimize(page.data());
    }
    // One glyph per iteration gives glyphs per second.
    state.SetItemsProcessed(state.iterations());
    font->release();
}

void BM_RasteriseGlyphPlain(benchmark::State& state)
{
    rasterise(state, int(state.range(0)), false, 0);
}
BENCHMARK(BM_RasteriseGlyphPlain)->Arg(16)->Arg(32)->Arg(64);

void BM_RasteriseGlyphOutline(benchmark::State& state)
{
    rasterise(state, int(state.range(0)), false, 2);
}
// Outline thickness 2 at size 32.
BENCHMARK(BM_RasteriseGlyphOutline)->Arg(32);

// Distance-field atlases are always built at size 50.
void BM_RasteriseGlyphDistanceField(benchmark::State& state)
{
    rasterise(state, int(state.range(0)), true, 0);
}
BENCHMARK(BM_RasteriseGlyphDistanceField)->Arg(50);

} // namespace
