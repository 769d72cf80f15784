/*
 * Checks FontFreeType against FreeType itself and against hand-built bitmaps. Glyph metrics,
 * bitmaps and kerning for DejaVu Sans are compared with a face that FreeType opens directly, and
 * the distance map is checked against values worked out for simple shapes. Each font comes from
 * FontFreeType::create, and FontHolder releases it at the end of the case because no atlas takes
 * it over. Other cases cover the built-in glyph-set strings, the per-path cache of font file bytes
 * and its use count, two-channel outlined glyphs, and clipping when a glyph is rendered into a
 * page the size of an atlas texture.
 */
#include "engine/text/FontFreeType.h"

#include "engine/base/TextEncoding.h"
#include "engine/text/FontAtlas.h"
#include "support/TempDir.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace calyx {
namespace {

// The system path of DejaVu Sans; the cases that open a font need this file to be present.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Releases a font made by create that no atlas took over.
struct FontHolder {
    // Null after a failed create, in which case the destructor does nothing.
    FontFreeType* font;
    ~FontHolder()
    {
        if (font)
            font->release();
    }
};

// DejaVu Sans opened by FreeType directly, as the reference.
class ReferenceFace {
public:
    // Sets the size to pixelSize points at 72 dpi, so one point is one pixel; FreeType takes 26.6
    // fixed point, hence the * 64 (20 pixels becomes 1280).
    ReferenceFace(int pixelSize)
    {
        FT_Init_FreeType(&_library);
        FT_New_Face(_library, kSans.c_str(), 0, &_face);
        FT_Set_Char_Size(_face, pixelSize * 64, pixelSize * 64, 72, 72);
    }
    // Frees the face before the library that owns it.
    ~ReferenceFace()
    {
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }
    FT_Face face() const { return _face; }

private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

// Compares the line height, the ascender and each character's advance, bearings, size and bitmap
// rows with FreeType's own rendering at 20 pixels. Metrics are 26.6 fixed point, so >> 6 keeps
// whole pixels: a horiAdvance of 768 becomes 12.
TEST(FontFreeTypeTest, GlyphMetricsMatchFreeType)
{
    FontHolder holder { FontFreeType::create(kSans, 20, GlyphSet::DYNAMIC, nullptr) };
    ASSERT_NE(holder.font, nullptr);
    ReferenceFace reference(20);
    EXPECT_EQ(holder.font->getLineHeight(), reference.face()->size->metrics.height >> 6);
    EXPECT_EQ(holder.font->getFontAscender(), reference.face()->size->metrics.ascender >> 6);

    // Covers a capital, two descenders, a space, a wide capital, a period and two letters beyond
    // ASCII.
    for (char16_t character : std::u16string(u"Agj W.\u00e9\u0416")) {
        SCOPED_TRACE(int(character));
        // The starting values of -1 show whether the call writes each output.
        long width = -1;
        long height = -1;
        Rect rect;
        int advance = -1;
        const unsigned char* bitmap = holder.font->getGlyphBitmap(character, width, height, rect, advance);

        // The byte-for-byte bitmap comparison below holds only if FontFreeType renders with these
        // same load flags.
        ASSERT_EQ(FT_Load_Char(reference.face(), character, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT), 0);
        const FT_GlyphSlot slot = reference.face()->glyph;
        EXPECT_EQ(advance, slot->metrics.horiAdvance >> 6);
        EXPECT_EQ(rect.origin.x, float(slot->metrics.horiBearingX >> 6));
        // FreeType's bearing Y counts up from the baseline, while the rect's origin y is its
        // negation: a glyph rising 14 pixels has origin y -14.
        EXPECT_EQ(rect.origin.y, float(-(slot->metrics.horiBearingY >> 6)));
        EXPECT_EQ(rect.size.width, float(slot->metrics.width >> 6));
        EXPECT_EQ(rect.size.height, float(slot->metrics.height >> 6));
        // A space has metrics but no image, so it gets a null bitmap while advance and rect are
        // still filled.
        if (character == u' ') {
            EXPECT_EQ(bitmap, nullptr);
            continue;
        }
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(width, long(slot->bitmap.width));
        ASSERT_EQ(height, long(slot->bitmap.rows));
        // FreeType rows lie pitch bytes apart, while the returned bitmap is packed with a stride
        // of width, so each row is compared separately.
        for (long row = 0; row < height; ++row)
            EXPECT_EQ(std::memcmp(bitmap + row * width, slot->bitmap.buffer + row * slot->bitmap.pitch, width), 0);
    }
}

TEST(FontFreeTypeTest, CharactersWithoutGlyphGiveNothing)
{
    FontHolder holder { FontFreeType::create(kSans, 16, GlyphSet::DYNAMIC, nullptr) };
    ASSERT_NE(holder.font, nullptr);
    // A lone surrogate unit and an unassigned code have no glyph; the face's
    // "missing glyph" box is not handed out for them.
    for (char16_t character : { char16_t(0xD800), char16_t(0xFFFF) }) {
        // Non-zero starting outputs show that advance and rect size are reset to 0 rather than
        // left alone.
        long width = 7;
        long height = 7;
        Rect rect(1, 2, 3, 4);
        int advance = 9;
        EXPECT_EQ(holder.font->getGlyphBitmap(character, width, height, rect, advance), nullptr);
        EXPECT_EQ(advance, 0);
        EXPECT_EQ(rect.size.width, 0);
        EXPECT_EQ(rect.size.height, 0);
    }
}

// An empty text gives a null array and a count of 0. For "AVAT" there is one entry per character.
// Entry 0 is 0 because the first letter has no predecessor, and entry i is the whole-pixel kerning
// of characters i-1 and i, which getPairKerning must also return.
TEST(FontFreeTypeTest, KerningArraysStartWithZeroAndFollowThePairs)
{
    FontHolder holder { FontFreeType::create(kSans, 40, GlyphSet::DYNAMIC, nullptr) };
    ASSERT_NE(holder.font, nullptr);
    int count = -1;
    EXPECT_EQ(holder.font->getKerningForText(u"", count), nullptr);
    EXPECT_EQ(count, 0);

    ReferenceFace reference(40);
    const std::u16string text = u"AVAT";
    auto kernings = holder.font->getKerningForText(text, count);
    ASSERT_NE(kernings, nullptr);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(kernings[0], 0);
    for (int i = 1; i < 4; ++i) {
        // Starts at zero, so a pair without kerning expects 0.
        FT_Vector expected { 0, 0 };
        FT_Get_Kerning(reference.face(), FT_Get_Char_Index(reference.face(), text[i - 1]),
            FT_Get_Char_Index(reference.face(), text[i]), FT_KERNING_DEFAULT, &expected);
        EXPECT_EQ(kernings[i], expected.x >> 6) << i;
        EXPECT_EQ(holder.font->getPairKerning(text[i - 1], text[i]), expected.x >> 6);
    }
}

// Checks the built-in glyph strings by length and ends. It also checks that getGlyphCharacters
// follows the set: null for DYNAMIC and for CUSTOM without a string, the given string for CUSTOM,
// and the shared constant for NEHE, which ignores the string passed in.
TEST(FontFreeTypeTest, GlyphSetStrings)
{
    // 95 single-byte characters, from '!' to a trailing space.
    EXPECT_EQ(std::strlen(Font::GLYPHS_NEHE), 95u);
    EXPECT_EQ(std::string(Font::GLYPHS_NEHE).substr(0, 2), "!\"");
    EXPECT_EQ(Font::GLYPHS_NEHE[94], ' ');
    // 283 bytes but 189 characters, so part of this set is multi-byte UTF-8; it ends with U+00FE
    // and a space.
    EXPECT_EQ(std::strlen(Font::GLYPHS_ASCII), 283u);
    EXPECT_EQ(getUTF8CharacterCount(Font::GLYPHS_ASCII), 189);
    EXPECT_EQ(std::string(Font::GLYPHS_ASCII).substr(0, 3), "\"!#");
    EXPECT_EQ(std::string(Font::GLYPHS_ASCII).substr(280), "\u00FE ");

    FontHolder holder { FontFreeType::create(kSans, 12, GlyphSet::CUSTOM, nullptr) };
    ASSERT_NE(holder.font, nullptr);
    EXPECT_EQ(holder.font->getGlyphCharacters(), nullptr);
    holder.font->setGlyphSet(GlyphSet::CUSTOM, "xyz");
    EXPECT_STREQ(holder.font->getGlyphCharacters(), "xyz");
    holder.font->setGlyphSet(GlyphSet::NEHE, "xyz");
    // Compared as pointers: NEHE hands out the constant itself.
    EXPECT_EQ(holder.font->getGlyphCharacters(), Font::GLYPHS_NEHE);
    holder.font->setGlyphSet(GlyphSet::DYNAMIC);
    EXPECT_EQ(holder.font->getGlyphCharacters(), nullptr);
}

// A failed create leaves no cache entry for the path, so a later create reads the file once it
// appears. Two fonts of one file at different sizes share one entry, counted 2, and the count
// drops to 0 when both are released.
TEST(FontFreeTypeTest, FileBytesAreSharedAndFailuresCacheNothing)
{
    test::TempDir temp;
    const std::string path = temp.path() + "late.ttf";
    // Missing, then empty, then a file that is no font.
    EXPECT_EQ(FontFreeType::create(path, 12, GlyphSet::DYNAMIC, nullptr), nullptr);
    EXPECT_EQ(FontFreeType::getCachedFileUseCount(path), 0);
    // An empty file and arbitrary text both fail to open as a face.
    temp.write("late.ttf", "");
    EXPECT_EQ(FontFreeType::create(path, 12, GlyphSet::DYNAMIC, nullptr), nullptr);
    temp.write("late.ttf", "not a font at all");
    EXPECT_EQ(FontFreeType::create(path, 12, GlyphSet::DYNAMIC, nullptr), nullptr);
    EXPECT_EQ(FontFreeType::getCachedFileUseCount(path), 0);

    // The file arrives (as a hot update would bring it): the font opens.
    std::ifstream source(kSans, std::ios::binary);
    // Reads the whole font file as bytes; the extra parentheses stop this line from parsing as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    temp.write("late.ttf", bytes);
    {
        FontHolder small { FontFreeType::create(path, 12, GlyphSet::DYNAMIC, nullptr) };
        FontHolder large { FontFreeType::create(path, 30, GlyphSet::DYNAMIC, nullptr) };
        ASSERT_NE(small.font, nullptr);
        ASSERT_NE(large.font, nullptr);
        EXPECT_EQ(FontFreeType::getCachedFileUseCount(path), 2);
        EXPECT_LT(small.font->getLineHeight(), large.font->getLineHeight());
    }
    EXPECT_EQ(FontFreeType::getCachedFileUseCount(path), 0);
}

// With outline size 2, the advance grows by twice the outline (2 * 2 = 4) and the bitmap by at
// least 3 each way. The outlined bitmap holds two bytes per pixel: outline coverage first, then
// glyph coverage.
TEST(FontFreeTypeTest, OutlinedGlyphsCarryTwoChannelsAndAWiderAdvance)
{
    FontHolder plain { FontFreeType::create(kSans, 24, GlyphSet::DYNAMIC, nullptr) };
    FontHolder outlined { FontFreeType::create(kSans, 24, GlyphSet::DYNAMIC, nullptr, false, 2) };
    ASSERT_NE(plain.font, nullptr);
    ASSERT_NE(outlined.font, nullptr);
    long w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    Rect r0, r1;
    int a0 = 0, a1 = 0;
    ASSERT_NE(plain.font->getGlyphBitmap(u'O', w0, h0, r0, a0), nullptr);
    const unsigned char* blend = outlined.font->getGlyphBitmap(u'O', w1, h1, r1, a1);
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(a1, a0 + 4);
    EXPECT_GE(w1, w0 + 3);
    EXPECT_GE(h1, h0 + 3);
    EXPECT_EQ(r1.size.width, float(w1));
    // The centre row crosses outline (first byte) and glyph (second byte).
    int outlineMax = 0, glyphMax = 0;
    for (long x = 0; x < w1; ++x) {
        // Pixel (x, h1 / 2) starts at byte (row * w1 + x) * 2; + 0 is the outline channel and + 1
        // the glyph channel.
        outlineMax = std::max<int>(outlineMax, blend[((h1 / 2) * w1 + x) * 2]);
        glyphMax = std::max<int>(glyphMax, blend[((h1 / 2) * w1 + x) * 2 + 1]);
    }
    EXPECT_EQ(outlineMax, 255);
    EXPECT_EQ(glyphMax, 255);
    // The space has no image but still advances, widened by the outline.
    EXPECT_EQ(outlined.font->getGlyphBitmap(u' ', w1, h1, r1, a1), nullptr);
    // The plain font's space advance is the baseline for the outlined one.
    plain.font->getGlyphBitmap(u' ', w0, h0, r0, a0);
    EXPECT_EQ(a1, a0 + 4);
}

TEST(FontFreeTypeTest, RenderingIsClippedToThePage)
{
    // The fifth argument turns the distance field on; the glyph of 'M' is then stamped at every
    // pairing of these x and y origins, some hanging off the page.
    FontHolder holder { FontFreeType::create(kSans, 40, GlyphSet::DYNAMIC, nullptr, true) };
    ASSERT_NE(holder.font, nullptr);
    long width = 0, height = 0;
    Rect rect;
    int advance = 0;
    const unsigned char* bitmap = holder.font->getGlyphBitmap(u'M', width, height, rect, advance);
    ASSERT_NE(bitmap, nullptr);
    // A zeroed page the size of the atlas texture, one byte per pixel.
    std::vector<unsigned char> page(size_t(FontAtlas::CacheTextureWidth) * FontAtlas::CacheTextureHeight, 0);
    // Over every edge and corner of the page: the sanitizer build catches a
    // write outside it.
    for (int x : { -20, 0, 490, 511 })
        for (int y : { -20, 0, 490, 511 })
            holder.font->renderGlyphAt(page.data(), x, y, bitmap, width, height);
    // The first and last bytes both get ink, so glyphs placed across the edges still draw the
    // parts that fall inside the page.
    EXPECT_GT(page[0], 0);
    EXPECT_GT(page[page.size() - 1], 0);
}

// The distance field of a half plane: covered columns left of the edge,
// empty ones right of it. A pixel k columns outside the edge lies k + 0.5
// from it, one k columns inside likewise, and the byte is 128 - 16 d.
TEST(FontFreeTypeTest, DistanceMapOfAStraightEdge)
{
    // Columns 0 to 7 are covered and 8 to 15 are empty, so the edge lies between columns 7 and 8.
    const int w = 16, h = 24;
    std::vector<unsigned char> bitmap(w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 8; ++x)
            bitmap[y * w + x] = 255;
    const std::vector<unsigned char> map = FontFreeType::makeDistanceMap(bitmap.data(), w, h);
    // The map adds a 3-pixel border on each side: 16 + 6 = 22 columns and 24 + 6 = 30 rows, with
    // bitmap pixel (x, y) at map (x + 3, y + 3).
    const int W = w + 6;
    ASSERT_EQ(map.size(), size_t(W * (h + 6)));
    const int row = 3 + h / 2;
    auto at = [&](int bitmapColumn) { return int(map[row * W + 3 + bitmapColumn]); };
    // Column 8 is 0.5 outside, so 128 - 16 * 0.5 = 120; column 9 is 1.5 outside, so 128 - 24 =
    // 104.
    EXPECT_EQ(at(8), 120); // 0.5 outside
    EXPECT_EQ(at(9), 104);
    EXPECT_EQ(at(10), 88);
    // Inside, d is negative: column 7 at -0.5 gives 128 + 8 = 136.
    EXPECT_EQ(at(7), 136); // 0.5 inside
    EXPECT_EQ(at(6), 152);
    EXPECT_EQ(at(5), 168);
}

TEST(FontFreeTypeTest, DistanceMapInsideOutsideAndFar)
{
    // A 4 x 4 block in the corner of a 40 x 40 bitmap.
    const int w = 40, h = 40;
    std::vector<unsigned char> bitmap(w * h, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            bitmap[y * w + x] = 255;
    const std::vector<unsigned char> map = FontFreeType::makeDistanceMap(bitmap.data(), w, h);
    const int W = w + 6;
    // Pixel (1, 1) lies inside the block, so the map is above 128.
    EXPECT_GT(map[(3 + 1) * W + 3 + 1], 128);
    // Pixel (39, 39) is about 49.5 from the block's corner, where 128 - 16 d falls below 0, so the
    // byte is 0.
    EXPECT_EQ(map[(3 + 39) * W + 3 + 39], 0);
    // Pixel (4, 1) is the first column right of the block, 0.5 outside, so the map gives 120.
    EXPECT_EQ(map[(3 + 1) * W + 3 + 4], 120);
    // An empty bitmap has no edge: everything is far outside.
    const std::vector<unsigned char> empty = FontFreeType::makeDistanceMap(bitmap.data(), 0, 0);
    ASSERT_EQ(empty.size(), 36u);
    EXPECT_EQ(empty[0], 0);
}

// At 50 pixels the stem of 'l' is wide enough that its middle lies more than one pixel inside
// (above 128 + 16), while the left border of the map lies more than one pixel outside (below 112).
TEST(FontFreeTypeTest, DistanceFieldGlyphEdgeLiesNearMidGrey)
{
    FontHolder holder { FontFreeType::create(kSans, 50, GlyphSet::DYNAMIC, nullptr, true) };
    ASSERT_NE(holder.font, nullptr);
    long width = 0, height = 0;
    Rect rect;
    int advance = 0;
    const unsigned char* bitmap = holder.font->getGlyphBitmap(u'l', width, height, rect, advance);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<unsigned char> map = FontFreeType::makeDistanceMap(bitmap, width, height);
    const long W = width + 6;
    const long row = 3 + height / 2;
    // Across the stem: outside, edge, the stem's middle, edge, outside.
    int maxValue = 0;
    for (long x = 0; x < W; ++x)
        maxValue = std::max<int>(maxValue, map[row * W + x]);
    EXPECT_GT(maxValue, 128 + 16);
    EXPECT_LT(map[row * W], 128 - 16);
    for (long x = 0; x < width; ++x) {
        const int coverage = bitmap[(height / 2) * width + x];
        // Pixels near half coverage lie on the edge, so their distance is near 0 and the map near
        // 128; a tolerance of 12 is under one pixel at 16 per pixel.
        if (coverage > 100 && coverage < 155) {
            EXPECT_NEAR(map[row * W + 3 + x], 128, 12) << x;
        }
    }
}

} // namespace
} // namespace calyx
