/*
 * Exercises FontAtlas packing and purging for FreeType fonts, and its cell layout for char-map
 * fonts. A TrueType atlas starts with one 512-pixel page. prepareLetters rasterises each new
 * character once, placing letters left to right with one-pixel gaps, wrapping rows and opening new
 * pages as needed, and findLetter reads the placed definitions back. purgePages cuts a multi-page
 * TrueType atlas back to its first page and announces this through EVENT_PURGE_TEXTURES; purging a
 * char-map atlas sends no event.
 */
#include "engine/text/FontAtlas.h"

#include "FontTestSupport.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/text/FontCharMap.h"
#include "engine/text/FontFreeType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace calyx {
namespace {

class FontAtlasTest : public test::FontFixture {
protected:
    // A TrueType atlas made as the registry makes one (the font handed over).
    static FontAtlas* trueTypeAtlas(int size, GlyphSet glyphs = GlyphSet::DYNAMIC, const char* custom = nullptr,
        bool distanceField = false, int outline = 0)
    {
        // Returns null when the font cannot be made; otherwise the atlas holds the font and the
        // caller holds one reference.
        FontFreeType* font = FontFreeType::create(test::kDejaVuSans, size, glyphs, custom, distanceField, outline);
        return font ? font->newFontAtlas() : nullptr;
    }

    // Every valid letter with an image lies on an existing page, inside it,
    // and overlaps no other letter of that page.
    static void expectPackedWithoutOverlap(const FontAtlas& atlas)
    {
        std::vector<LetterDefinition> placed;
        for (const auto& entry : atlas.getLetters()) {
            const LetterDefinition& letter = entry.second;
            // Invalid letters and zero-width letters take no room, so they are skipped.
            if (!letter.valid || letter.width == 0)
                continue;
            SCOPED_TRACE(int(letter.character));
            EXPECT_NE(atlas.getPage(letter.page), nullptr);
            EXPECT_GE(letter.U, 0);
            EXPECT_GE(letter.V, 0);
            // 512 is the page width asserted in the first test.
            EXPECT_LE(letter.U + letter.width, 512);
            EXPECT_LE(letter.V + letter.height, 512);
            for (const LetterDefinition& other : placed) {
                if (other.page != letter.page)
                    continue;
                // Two boxes are apart when one lies wholly left of, right of, above or below the
                // other. Touching edges count as apart.
                const bool apart = letter.U + letter.width <= other.U || other.U + other.width <= letter.U
                    || letter.V + letter.height <= other.V || other.V + other.height <= letter.V;
                EXPECT_TRUE(apart) << "overlaps " << int(other.character);
            }
            placed.push_back(letter);
        }
    }
};

TEST_F(FontAtlasTest, DynamicAtlasRasterisesCharactersOnceWhenFirstShown)
{
    FontAtlas* atlas = trueTypeAtlas(20);
    ASSERT_NE(atlas, nullptr);
    // A DYNAMIC atlas preloads nothing.
    EXPECT_TRUE(atlas->getLetters().empty());
    ASSERT_EQ(atlas->getPages().size(), 1u);
    EXPECT_EQ(atlas->getPage(0)->getPixelFormat(), Texture2D::PixelFormat::A8);
    EXPECT_EQ(atlas->getPage(0)->getPixelsWide(), 512);

    auto* font = static_cast<FontFreeType*>(atlas->getFont());
    EXPECT_EQ(atlas->getLineHeight(), float(font->getLineHeight()));
    EXPECT_TRUE(atlas->prepareLetters(u"Hello"));
    // Hello has four distinct characters; the second l adds no letter.
    EXPECT_EQ(atlas->getLetters().size(), 4u);

    LetterDefinition h, e, l;
    ASSERT_TRUE(atlas->findLetter(u'H', h));
    ASSERT_TRUE(atlas->findLetter(u'e', e));
    ASSERT_TRUE(atlas->findLetter(u'l', l));
    long bw, bh;
    Rect rect;
    int advance;
    // The font's own bitmap metrics give the expected letter geometry.
    font->getGlyphBitmap(u'H', bw, bh, rect, advance);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.U, 0);
    EXPECT_EQ(h.V, 0);
    EXPECT_EQ(h.width, rect.size.width);
    EXPECT_EQ(h.height, rect.size.height);
    EXPECT_EQ(h.offsetX, rect.origin.x);
    // offsetY is the ascender plus the glyph's vertical origin.
    EXPECT_EQ(h.offsetY, float(font->getFontAscender()) + rect.origin.y);
    EXPECT_EQ(h.xAdvance, advance);
    // One pixel between neighbours in a row, in the order first seen.
    EXPECT_EQ(e.U, h.width + 1);
    EXPECT_EQ(l.U, e.U + e.width + 1);

    // Already known characters take no room.
    atlas->prepareLetters(u"llHe");
    LetterDefinition again;
    atlas->findLetter(u'l', again);
    EXPECT_EQ(again.U, l.U);
    atlas->prepareLetters(u"o");
    LetterDefinition o;
    atlas->findLetter(u'o', o);
    // Preparing known characters again did not move the cursor, so o follows l directly.
    EXPECT_EQ(o.U, l.U + l.width + 1);

    // Unknown characters: a lone surrogate has no glyph and no advance.
    LetterDefinition missing;
    missing.valid = true;
    EXPECT_FALSE(atlas->findLetter(u'Z', missing));
    // A failed lookup also clears valid on the caller's definition.
    EXPECT_FALSE(missing.valid);
    atlas->prepareLetters(std::u16string(1, char16_t(0xD800)));
    ASSERT_TRUE(atlas->findLetter(char16_t(0xD800), missing));
    // The lone surrogate gets an entry, so the lookup succeeds, but the entry is marked invalid.
    EXPECT_FALSE(missing.valid);
    atlas->release();
}

TEST_F(FontAtlasTest, RowsWrapAndFullPagesStartNewOnes)
{
    FontAtlas* atlas = trueTypeAtlas(90);
    ASSERT_NE(atlas, nullptr);
    std::u16string text;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        text += c;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        text += c;
    ASSERT_TRUE(atlas->prepareLetters(text));
    EXPECT_GT(atlas->getPages().size(), 1u);
    LetterDefinition first, last;
    atlas->findLetter(u'A', first);
    atlas->findLetter(u'z', last);
    EXPECT_EQ(first.page, 0);
    // Pages fill in order, so the last prepared letter lands on the last page.
    EXPECT_EQ(last.page, int(atlas->getPages().size()) - 1);
    // A wrapped row starts at the left edge, a line height lower.
    int wrapped = 0;
    for (const auto& entry : atlas->getLetters()) {
        // A letter at U 0 below the top row of page 0 starts a wrapped row.
        if (entry.second.page == 0 && entry.second.U == 0 && entry.second.V > 0) {
            ++wrapped;
            EXPECT_GE(entry.second.V, atlas->getLineHeight());
        }
    }
    EXPECT_GT(wrapped, 0);
    expectPackedWithoutOverlap(*atlas);
    atlas->release();
}

TEST_F(FontAtlasTest, DistanceFieldAndOutlineAtlases)
{
    FontAtlas* df = trueTypeAtlas(50, GlyphSet::DYNAMIC, nullptr, true);
    ASSERT_NE(df, nullptr);
    df->prepareLetters(u"W@g");
    long bw, bh;
    Rect rect;
    int advance;
    static_cast<FontFreeType*>(df->getFont())->getGlyphBitmap(u'W', bw, bh, rect, advance);
    LetterDefinition w;
    ASSERT_TRUE(df->findLetter(u'W', w));
    // Three pixels of field on every side.
    EXPECT_EQ(w.width, rect.size.width + 6);
    EXPECT_EQ(w.height, rect.size.height + 6);
    EXPECT_EQ(w.offsetX, rect.origin.x + 3);
    expectPackedWithoutOverlap(*df);
    df->release();

    FontAtlas* outlined = trueTypeAtlas(30, GlyphSet::DYNAMIC, nullptr, false, 2);
    ASSERT_NE(outlined, nullptr);
    // An outline atlas uses the two-channel AI88 format instead of A8.
    EXPECT_EQ(outlined->getPage(0)->getPixelFormat(), Texture2D::PixelFormat::AI88);
    const int plainHeight = static_cast<FontFreeType*>(outlined->getFont())->getLineHeight();
    // The line height grows by twice the outline width: 2 + 2 here.
    EXPECT_EQ(outlined->getLineHeight(), float(plainHeight + 4));
    outlined->prepareLetters(u"Outline");
    expectPackedWithoutOverlap(*outlined);
    outlined->release();
}

TEST_F(FontAtlasTest, GlyphsLargerThanAPageAreNotDrawn)
{
    FontAtlas* atlas = trueTypeAtlas(700);
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(atlas->prepareLetters(u"W.-W"));
    LetterDefinition w, dot;
    ASSERT_TRUE(atlas->findLetter(u'W', w));
    // A size-700 W does not fit on a 512 page, so it gets an entry marked invalid rather than a
    // place.
    EXPECT_FALSE(w.valid);
    ASSERT_TRUE(atlas->findLetter(u'.', dot));
    // Smaller glyphs in the same text are still placed.
    EXPECT_TRUE(dot.valid);
    expectPackedWithoutOverlap(*atlas);
    atlas->release();

    // Tall distance-field glyphs on the last rows move to a new page instead
    // of running past the page.
    FontAtlas* tall = trueTypeAtlas(200, GlyphSet::DYNAMIC, nullptr, true);
    ASSERT_NE(tall, nullptr);
    tall->prepareLetters(u"|[]{}()ÇjgqpyQ$@|");
    expectPackedWithoutOverlap(*tall);
    tall->release();
}

TEST_F(FontAtlasTest, GlyphSetsArePreloaded)
{
    struct Case {
        GlyphSet glyphs;
        const char* custom;
        size_t letters;
    };
    // Counts are distinct characters loaded at creation: CUSTOM with no text gives 0, and abcab
    // gives a, b and c.
    const Case cases[] = {
        { GlyphSet::DYNAMIC, nullptr, 0 }, { GlyphSet::NEHE, nullptr, 95 }, { GlyphSet::ASCII, nullptr, 189 },
        { GlyphSet::CUSTOM, nullptr, 0 }, { GlyphSet::CUSTOM, "abcab", 3 },
        { GlyphSet::CUSTOM, "ab\xff\xfe", 0 }, // not UTF-8: nothing
    };
    for (const Case& c : cases) {
        // The three CUSTOM cases share one trace label.
        SCOPED_TRACE(int(c.glyphs));
        FontAtlas* atlas = trueTypeAtlas(12, c.glyphs, c.custom);
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlas->getLetters().size(), c.letters);
        atlas->release();
    }
}

TEST_F(FontAtlasTest, PurgeDropsExtraPagesAndTellsTheLabels)
{
    std::vector<void*> purged;
    // Records each event's user data, which must be the purged atlas.
    auto* listener = EventListenerCustom::create(
        FontAtlas::EVENT_PURGE_TEXTURES, [&](EventCustom* event) { purged.push_back(event->getUserData()); });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    FontAtlas* atlas = trueTypeAtlas(90);
    ASSERT_NE(atlas, nullptr);
    atlas->prepareLetters(u"ab");
    atlas->purgePages();
    EXPECT_TRUE(purged.empty()) << "one page: nothing to purge";
    // A one-page purge keeps the letters as well.
    EXPECT_EQ(atlas->getLetters().size(), 2u);

    atlas->prepareLetters(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    ASSERT_GT(atlas->getPages().size(), 1u);
    Texture2D* first = atlas->getPage(0);
    atlas->purgePages();
    ASSERT_EQ(purged.size(), 1u);
    EXPECT_EQ(purged[0], atlas);
    EXPECT_EQ(atlas->getPages().size(), 1u);
    // The first page texture survives the purge; only the later pages go.
    EXPECT_EQ(atlas->getPage(0), first);
    // Every letter is dropped, including those on the kept page, because packing reuses that page
    // from the start.
    EXPECT_TRUE(atlas->getLetters().empty());
    // Packing starts over at the top left.
    atlas->prepareLetters(u"Q");
    LetterDefinition q;
    atlas->findLetter(u'Q', q);
    EXPECT_EQ(q.U, 0);
    EXPECT_EQ(q.V, 0);

    // Non-TrueType atlases never purge.
    Texture2D* texture = makeTexture("cells", 64, 32, [](int, int) { return Color4B(255, 255, 255, 255); });
    FontCharMap* charMap = FontCharMap::create(texture, 16, 16, '0');
    ASSERT_NE(charMap, nullptr);
    FontAtlas* cells = charMap->newFontAtlas();
    // A char map cannot rasterise new characters, so prepareLetters fails.
    EXPECT_FALSE(cells->prepareLetters(u"x"));
    // Even with a second page added, purging sends no event.
    cells->addPage(texture, 1);
    cells->purgePages();
    EXPECT_EQ(purged.size(), 1u);
    cells->release();

    director->getEventDispatcher()->removeEventListener(listener);
    atlas->release();
}

TEST_F(FontAtlasTest, CharMapCellsFollowTheCharacterCodes)
{
    director->setContentScaleFactor(2.0f);
    Texture2D* texture = makeTexture("digits", 128, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    // 64 x 32 points of 16 x 16 cells: 4 columns, 2 rows.
    FontCharMap* font = FontCharMap::create(texture, 16, 16, '0');
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->newFontAtlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getLetters().size(), 8u);
    EXPECT_EQ(atlas->getLineHeight(), 16);
    EXPECT_EQ(atlas->getPage(0), texture);
    LetterDefinition five;
    ASSERT_TRUE(atlas->findLetter(u'5', five));
    // 5 is cell 5 counted from '0': column 5 % 4 = 1 and row 5 / 4 = 1, so U and V are both 16
    // points.
    EXPECT_EQ(five.U, 16);
    EXPECT_EQ(five.V, 16);
    EXPECT_EQ(five.width, 16);
    // The advance is in pixels: 16 points times scale 2.
    EXPECT_EQ(five.xAdvance, 32);
    EXPECT_TRUE(five.valid);
    // '8' would be cell 8, past the eight cells 0 to 7.
    EXPECT_FALSE(atlas->findLetter(u'8', five));

    int count = -1;
    EXPECT_EQ(font->getKerningForText(u"", count), nullptr);
    auto kernings = font->getKerningForText(u"123", count);
    ASSERT_EQ(count, 3);
    // A char map has no kerning, so every entry is zero.
    EXPECT_EQ(kernings[0] | kernings[1] | kernings[2], 0);
    atlas->release();

    // Cells smaller than a point cannot cut the image.
    EXPECT_EQ(FontCharMap::create(texture, 0, 16, '0'), nullptr);
    // A null texture also fails.
    EXPECT_EQ(FontCharMap::create(static_cast<Texture2D*>(nullptr), 16, 16, '0'), nullptr);
}

TEST_F(FontAtlasTest, CharMapDescriptionSizesAreInPixels)
{
    director->setContentScaleFactor(2.0f);
    writePng("maps/cells.png", 128, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    ValueMap description;
    // The texture name resolves relative to the plist's folder, maps/.
    description["textureFilename"] = Value("cells.png");
    // Plist cell sizes are in pixels: 32 at scale 2 gives 16 points.
    description["itemWidth"] = Value(32);
    description["itemHeight"] = Value(32);
    description["firstChar"] = Value(65);
    const std::string plist = writePlist("maps/cells.plist", description);
    FontCharMap* font = FontCharMap::create(plist);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getItemWidth(), 16);
    EXPECT_EQ(font->getStartChar(), 65);

    description["textureFilename"] = Value("absent.png");
    // A description whose texture is missing makes no font.
    EXPECT_EQ(FontCharMap::create(writePlist("maps/absent.plist", description)), nullptr);
}

} // namespace
} // namespace calyx
