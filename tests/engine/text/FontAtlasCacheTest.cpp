/*
 * Checks the atlas registry's keys, sharing, reference counts and failure handling for TrueType,
 * bitmap-font and char-map atlases. A get on a key that is already registered returns the same
 * atlas with one more reference, and releaseAtlas drops one reference. An entry leaves the
 * registry only when its last reference is released.
 */
#include "engine/text/FontAtlasCache.h"

#include "FontTestSupport.h"
#include "engine/rendering/Texture2D.h"
#include "engine/text/FontFreeType.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

using FontAtlasCacheTest = test::FontFixture;

// True when the registry holds exactly this key.
bool registered(const std::string& key)
{
    return FontAtlasRegistry::getAtlases().count(key) == 1;
}

TEST_F(FontAtlasCacheTest, TrueTypeKeysAndSharing)
{
    const std::string& sans = test::kDejaVuSans;
    FontAtlas* plain = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 18));
    ASSERT_NE(plain, nullptr);
    // A TrueType key is the font path, _DYNAMIC_, the size, then _outline_ and the outline width.
    EXPECT_TRUE(registered(sans + "_DYNAMIC_18_outline_0"));
    // The glyph set is no part of the key.
    FontAtlas* ascii = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 18, GlyphSet::ASCII));
    FontAtlas* custom = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 18, GlyphSet::CUSTOM, "xyz"));
    EXPECT_EQ(ascii, plain);
    EXPECT_EQ(custom, plain);
    // Three gets return one atlas that now holds three references.
    EXPECT_EQ(plain->getReferenceCount(), 3u);

    // Every distance-field size of a file is the one atlas at 50 / scale.
    FontAtlas* df12 = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 12, GlyphSet::DYNAMIC, nullptr, true));
    FontAtlas* df40 = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 40, GlyphSet::DYNAMIC, nullptr, true));
    EXPECT_EQ(df12, df40);
    // At scale 1 the key size is 50 / 1 = 50, so sizes 12 and 40 land on one key.
    EXPECT_TRUE(registered(sans + "_DYNAMIC_df50_outline_0"));
    // An outline turns the distance field off.
    FontAtlas* outlined = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 18, GlyphSet::DYNAMIC, nullptr, true, 1));
    EXPECT_TRUE(registered(sans + "_DYNAMIC_18_outline_1"));
    // With outline 1 the key keeps the real size 18, and the font has no distance field.
    EXPECT_FALSE(static_cast<FontFreeType*>(outlined->getFont())->isDistanceFieldEnabled());

    director->setContentScaleFactor(2.0f);
    FontAtlas* dfRetina = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(sans, 40, GlyphSet::DYNAMIC, nullptr, true));
    // At scale 2 the distance-field key becomes 50 / 2 = 25, which is an entry apart from df50.
    EXPECT_TRUE(registered(sans + "_DYNAMIC_df25_outline_0"));

    // Only the last release erases the entry.
    for (FontAtlas* atlas : { ascii, custom })
        EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(atlas));
    EXPECT_TRUE(registered(sans + "_DYNAMIC_18_outline_0"));
    EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(plain));
    // The third release, matching the third get, removes the entry.
    EXPECT_FALSE(registered(sans + "_DYNAMIC_18_outline_0"));
    for (FontAtlas* atlas : { df12, df40, outlined, dfRetina })
        EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(atlas));
}

TEST_F(FontAtlasCacheTest, FailuresStoreNothingAndForeignAtlasesAreNotReleased)
{
    EXPECT_EQ(FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(temp.path() + "none.ttf", 12)), nullptr);
    EXPECT_EQ(FontAtlasRegistry::getBitmapFontAtlas(temp.path() + "none.fnt"), nullptr);
    EXPECT_EQ(FontAtlasRegistry::getCharMapAtlas(temp.path() + "none.plist"), nullptr);
    EXPECT_EQ(FontAtlasRegistry::getCharMapAtlas(temp.path() + "none.png", 8, 8, 32), nullptr);
    EXPECT_EQ(FontAtlasRegistry::getCharMapAtlas(static_cast<Texture2D*>(nullptr), 8, 8, 32), nullptr);
    // No failed lookup leaves a key behind.
    EXPECT_TRUE(FontAtlasRegistry::getAtlases().empty());

    EXPECT_FALSE(FontAtlasRegistry::releaseAtlas(nullptr));
    FontFreeType* font = FontFreeType::create(test::kDejaVuSans, 12, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* own = font->newFontAtlas();
    // An atlas made straight from a font was never registered, so releaseAtlas refuses it and its
    // count stays 1. The caller must release it.
    EXPECT_FALSE(FontAtlasRegistry::releaseAtlas(own));
    EXPECT_EQ(own->getReferenceCount(), 1u);
    own->release();
}

TEST_F(FontAtlasCacheTest, CharMapKeys)
{
    Texture2D* texture = makeTexture("cells", 64, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    FontAtlas* byTexture = FontAtlasRegistry::getCharMapAtlas(texture, 16, 16, 48);
    ASSERT_NE(byTexture, nullptr);
    // A texture key is name: plus the texture's name, then the cell width, cell height and first
    // character.
    EXPECT_TRUE(registered("name:" + std::to_string(texture->getName()) + "_16_16_48_CUSTOM_0"));
    EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(byTexture));

    // A long image path is cut to 249 characters in the key.
    const std::string folder = std::string(240, 'd') + "/";
    const std::string image
        = writePng(folder + "cells.png", 64, 64, [](int, int) { return Color4B(255, 255, 255, 255); });
    FontAtlas* byFile = FontAtlasRegistry::getCharMapAtlas(image, 16, 16, 48);
    ASSERT_NE(byFile, nullptr);
    ASSERT_EQ(FontAtlasRegistry::getAtlases().size(), 1u);
    const std::string key = FontAtlasRegistry::getAtlases().begin()->first;
    // A file key is the first 249 characters of name: plus the path, then _CUSTOM_0 with no cell
    // sizes.
    EXPECT_EQ(key, ("name:" + image).substr(0, 249) + "_CUSTOM_0");
    EXPECT_EQ(FontAtlasRegistry::getCharMapAtlas(image, 16, 16, 48), byFile);
    EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(byFile));
    // The second get added a reference, so both releases succeed.
    EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(byFile));
}

TEST_F(FontAtlasCacheTest, DirectorPurgeDropsExtraPages)
{
    FontAtlas* atlas = FontAtlasRegistry::getTrueTypeAtlas(TTFConfig(test::kDejaVuSans, 90));
    ASSERT_NE(atlas, nullptr);
    atlas->prepareLetters(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    // At size 90 these letters need more than one page.
    ASSERT_GT(atlas->getPages().size(), 1u);
    director->purgeCachedData();
    // A director purge trims registered atlases back to their first page.
    EXPECT_EQ(atlas->getPages().size(), 1u);
    EXPECT_TRUE(FontAtlasRegistry::releaseAtlas(atlas));
}

} // namespace
} // namespace calyx
