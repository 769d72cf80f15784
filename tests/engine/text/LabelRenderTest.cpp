// Labels drawn on a headless GL context: TrueType (plain, outline, shadow,
// glow, distance field), bitmap font with letter sprites, character map and
// system font. Checks sample pixels and the pixel extents of colours.

#include "LabelTestSupport.h"
#include "engine/core/EventDispatcher.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/scene/Sprite.h"
#include "support/DocBlocks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace calyx {
namespace {

// The pixel box of the pixels that pass a test; empty when none does.
struct Extent {
    // The box starts inverted, so the first accepted pixel sets all four bounds; with a count of 0
    // it stays inverted.
    int minX = INT_MAX;
    int minY = INT_MAX;
    int maxX = INT_MIN;
    int maxY = INT_MIN;
    int count = 0;
};

class LabelRenderTest : public test::LabelFixture {
protected:
    using PixelTest = std::function<bool(int r, int g, int b)>;

    // Reads the frame back at 4 bytes a pixel and grows the box over every pixel the test accepts,
    // looking at red, green and blue only. A read shorter than the whole frame skips the loop and
    // returns an empty extent. Rows grow in the scene's y direction, as the checks on minY against
    // label positions assume.
    Extent extentOf(const PixelTest& test)
    {
        std::vector<std::uint8_t> frame;
        EXPECT_TRUE(context->host().readPixels(frame, 4));
        Extent extent;
        const int w = context->width();
        const int h = context->height();
        for (int y = 0; y < h && frame.size() >= static_cast<size_t>(w * h * 4); ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &frame[(static_cast<size_t>(y) * w + x) * 4];
                if (!test(p[0], p[1], p[2]))
                    continue;
                extent.minX = std::min(extent.minX, x);
                extent.minY = std::min(extent.minY, y);
                extent.maxX = std::max(extent.maxX, x);
                extent.maxY = std::max(extent.maxY, y);
                ++extent.count;
            }
        }
        return extent;
    }

    // The thresholds of 200 and 60 leave out blended edge pixels, so extents cover the solid
    // colour only.
    static bool isWhite(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }
    static bool isRed(int r, int g, int b) { return r > 200 && g < 60 && b < 60; }
    static bool isGreen(int r, int g, int b) { return g > 200 && r < 60 && b < 60; }
    static bool isBlue(int r, int g, int b) { return b > 200 && r < 60 && g < 60; }

    // Anchors the label at the bottom-left so the position is its content box's corner, then adds
    // it to the scene. Returns null unchanged so the caller's ASSERT ends the case.
    Label* placed(Label* label, float x, float y)
    {
        EXPECT_NE(label, nullptr);
        if (label) {
            label->setAnchorPoint(Vec2::Zero);
            label->setPosition(Vec2(x, y));
            scene->addChild(label);
        }
        return label;
    }

    static GLProgram* program(const char* name) { return GLProgramCache::getInstance()->getGLProgram(name); }
};

// A red "HI" at (10, 10): every red pixel falls inside the content box, and the box's height is
// the atlas line height.
TEST_F(LabelRenderTest, TrueTypeLettersTakeTheTextColourInsideTheContentBox)
{
    Label* label = placed(Label::createWithTTF(TTFConfig(test::kDejaVuSans, 32), "HI"), 10, 10);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getFontKind(), LabelFontKind::TrueType);
    label->setTextColor(Color4B(255, 0, 0, 255));
    const Size size = label->getContentSize();
    EXPECT_FLOAT_EQ(size.height, label->getFontAtlas()->getLineHeight());
    EXPECT_GT(size.width, 30.0f);
    EXPECT_LT(size.width, 60.0f);

    renderFrame();
    const Extent red = extentOf(isRed);
    ASSERT_GT(red.count, 100);
    EXPECT_GE(red.minX, 10);
    EXPECT_LE(red.maxX, 10 + static_cast<int>(size.width));
    EXPECT_GE(red.minY, 10);
    EXPECT_LE(red.maxY, 10 + static_cast<int>(size.height));

    // Letters are not children: adding one does nothing.
    label->addChild(Sprite::create(), 0, 5);
    EXPECT_EQ(label->getChildByTag(5), nullptr);
}

TEST_F(LabelRenderTest, OutlineDrawsTheEffectColourAroundTheGlyphs)
{
    Label* label = placed(Label::createWithTTF(TTFConfig(test::kDejaVuSans, 40), "O"), 20, 20);
    ASSERT_NE(label, nullptr);
    // A 3-pixel blue outline switches the program to the outline shader and stores the size in the
    // TrueType config; disableEffect clears both.
    label->enableOutline(Color4B(0, 0, 255, 255), 3);
    EXPECT_EQ(label->getEffectKind(), LabelEffectKind::Outline);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 3);
    EXPECT_EQ(label->getGLProgram(), program("ShaderLabelOutline"));

    renderFrame();
    const Extent blue = extentOf(isBlue);
    const Extent white = extentOf(isWhite);
    ASSERT_GT(blue.count, 50);
    ASSERT_GT(white.count, 50);
    // The outline surrounds the letter.
    EXPECT_LT(blue.minX, white.minX);
    EXPECT_GT(blue.maxX, white.maxX);

    label->disableEffect();
    EXPECT_EQ(label->getEffectKind(), LabelEffectKind::None);
    EXPECT_EQ(label->getTTFConfig().outlineSize, 0);
    renderFrame();
    EXPECT_EQ(extentOf(isBlue).count, 0);
}

TEST_F(LabelRenderTest, ShadowIsTheTextMovedByTheOffsetInItsOwnColour)
{
    Label* label = placed(Label::createWithTTF(TTFConfig(test::kDejaVuSans, 32), "L"), 30, 30);
    ASSERT_NE(label, nullptr);
    // Green shadow offset 6 right and 6 down, since a negative height is downward, with a blur
    // radius of 8.
    label->enableShadow(Color4B(0, 255, 0, 255), Size(6, -6), 8);
    renderFrame();
    const Extent green = extentOf(isGreen);
    const Extent white = extentOf(isWhite);
    ASSERT_GT(green.count, 20);
    ASSERT_GT(white.count, 20);
    // Unblurred whatever the radius: the same shape 6 right and 6 down.
    EXPECT_NEAR(green.maxX - white.maxX, 6, 1);
    // minY counts upward, so a shadow 6 lower has a bottom edge 6 smaller.
    EXPECT_NEAR(green.minY - white.minY, -6, 1);

    label->disableEffect();
    renderFrame();
    EXPECT_EQ(extentOf(isGreen).count, 0);
}

TEST_F(LabelRenderTest, DistanceFieldScalesTheNodeAndGlowNeedsATrueTypeLabel)
{
    Label* label = placed(
        Label::createWithTTF(TTFConfig(test::kDejaVuSans, 25, GlyphSet::DYNAMIC, nullptr, true), "Ab"), 10, 10);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getGLProgram(), program("ShaderLabelDFNormal"));
    // The distance-field label halves its node scale. getScale reports the stored 0.5, while
    // getScaleX reports the caller's scale of 1; setScale(2) then stores 1 and reports 2.
    EXPECT_FLOAT_EQ(label->getFontScale(), 0.5f);
    EXPECT_FLOAT_EQ(label->getScale(), 0.5f) << "the stored node scale";
    EXPECT_FLOAT_EQ(label->getScaleX(), 1.0f);
    label->setScale(2.0f);
    EXPECT_FLOAT_EQ(label->getScale(), 1.0f);
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
    renderFrame();
    EXPECT_GT(extentOf(isWhite).count, 50);

    // An outline turns the distance field off.
    Label* outlined = Label::createWithTTF(TTFConfig(test::kDejaVuSans, 20, GlyphSet::DYNAMIC, nullptr, true, 1), "x");
    ASSERT_NE(outlined, nullptr);
    // Outline size 1 with the distance-field flag comes back with the flag cleared and the outline
    // effect on.
    EXPECT_FALSE(outlined->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(outlined->getEffectKind(), LabelEffectKind::Outline);
    EXPECT_EQ(outlined->getGLProgram(), program("ShaderLabelOutline"));

    // Glow rebuilds a plain TrueType label with a distance field and keeps
    // the scale the caller sees.
    Label* glowing = Label::createWithTTF(TTFConfig(test::kDejaVuSans, 30), "g");
    ASSERT_NE(glowing, nullptr);
    glowing->setScale(1.5f);
    glowing->enableGlow(Color4B(255, 255, 0, 255));
    EXPECT_TRUE(glowing->getTTFConfig().distanceFieldEnabled);
    EXPECT_EQ(glowing->getEffectKind(), LabelEffectKind::Glow);
    EXPECT_EQ(glowing->getGLProgram(), program("ShaderLabelDFGlow"));
    // The scale of 1.5 set before enableGlow survives the rebuild.
    EXPECT_FLOAT_EQ(glowing->getScaleX(), 1.5f);

    Label* bitmap = Label::createWithBMFont(writeBitmapFont(), "a");
    ASSERT_NE(bitmap, nullptr);
    bitmap->enableGlow(Color4B(255, 255, 0, 255));
    // A bitmap-font label ignores enableGlow.
    EXPECT_EQ(bitmap->getEffectKind(), LabelEffectKind::None);
}

TEST_F(LabelRenderTest, LabelsOfOneConfigurationShareAnAtlasUntilTheLastGoes)
{
    Label* first = Label::createWithTTF(TTFConfig(test::kDejaVuSans, 18), "one");
    Label* second = Label::createWithTTF(TTFConfig(test::kDejaVuSans, 18, GlyphSet::ASCII), "two");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Same file and size but different glyph sets still share one atlas. Clearing the autorelease
    // pool releases both labels, and the registry empties.
    EXPECT_EQ(first->getFontAtlas(), second->getFontAtlas());
    EXPECT_EQ(FontAtlasRegistry::getAtlases().size(), 1u);
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(FontAtlasRegistry::getAtlases().empty());

    EXPECT_EQ(Label::createWithTTF(TTFConfig(temp.path() + "missing.ttf", 18), "x"), nullptr);
    // A missing TrueType file and a short, broken binary .fnt both fail creation.
    EXPECT_EQ(Label::createWithBMFont(temp.write("broken.fnt", "BMF\x03\x01\xff\xff"), "x"), nullptr);

    // A failed font selection leaves a system-font label with its text.
    Label* label = Label::createWithTTF(TTFConfig(test::kDejaVuSans, 18), "kept");
    ASSERT_NE(label, nullptr);
    // setTTFConfig returns false for a missing file. The label then falls back to the system font
    // "Helvetica", keeps its text and still measures a width.
    EXPECT_FALSE(label->setTTFConfig(TTFConfig(temp.path() + "missing.ttf", 18)));
    EXPECT_EQ(label->getFontKind(), LabelFontKind::SystemFont);
    EXPECT_EQ(label->getSystemFontName(), "Helvetica");
    EXPECT_EQ(label->getString(), "kept");
    EXPECT_GT(label->getContentSize().width, 0.0f);
}

TEST_F(LabelRenderTest, LettersSpreadOverPagesAndComeBackAfterAPurge)
{
    EventDispatcher* dispatcher = director->getEventDispatcher();
    // With the scene as the dispatcher's root, the label hears the purge event; the root is reset
    // to null at the end.
    dispatcher->setSceneGraphRoot(scene);
    std::string text;
    for (char c = 'A'; c <= 'Z'; ++c)
        text += c;
    for (char c = 'a'; c <= 'z'; ++c)
        text += c;
    Label* label = placed(Label::createWithTTF(TTFConfig(test::kDejaVuSans, 90), text), 0, 0);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    FontAtlas* atlas = label->getFontAtlas();
    ASSERT_GE(atlas->getPages().size(), 2u) << "90-point glyphs fill more than one page";
    // One batch node per page, each drawing that page's texture, with all 52 letters valid.
    auto check = [&]() {
        ASSERT_EQ(label->getBatchNodes().size(), atlas->getPages().size());
        for (size_t page = 0; page < label->getBatchNodes().size(); ++page)
            EXPECT_EQ(label->getBatchNodes()[page]->getTexture(), atlas->getPage(static_cast<int>(page)));
        int valid = 0;
        for (int i = 0; i < label->getLettersShown(); ++i)
            valid += label->getLetterPlacements()[static_cast<size_t>(i)].def.valid ? 1 : 0;
        EXPECT_EQ(valid, 52);
    };
    check();

    // The purge drops every page but the first and every letter; the label
    // hears it and rasterises its letters again.
    FontAtlasRegistry::purgeAtlasPages();
    // The label has already rasterised its letters again, refilling the pages.
    EXPECT_GE(atlas->getPages().size(), 2u);
    check();
    dispatcher->setSceneGraphRoot(nullptr);
}

TEST_F(LabelRenderTest, BitmapLettersBecomeSpritesThatMoveOnTheirOwn)
{
    Label* label = placed(Label::createWithBMFont(writeBitmapFont(), "ab"), 20, 20);
    ASSERT_NE(label, nullptr);
    renderFrame();
    // "b" covers x 30..38 and y 22..38 on screen.
    EXPECT_TRUE(pixelNear(34, 30, 255, 255, 255));

    // The first call makes the sprite for 'b' and the second returns the same one; indexes outside
    // 0..1 give null.
    Sprite* letter = label->getLetter(1);
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(label->getLetter(1), letter);
    EXPECT_EQ(label->getLetter(2), nullptr);
    EXPECT_EQ(label->getLetter(-1), nullptr);
    // Moving the sprite 40 up moves only 'b': its old place turns black and (34, 70) turns white.
    letter->setPosition(letter->getPosition() + Vec2(0, 40));
    renderFrame();
    EXPECT_TRUE(pixelNear(34, 30, 0, 0, 0));
    EXPECT_TRUE(pixelNear(34, 70, 255, 255, 255));
    EXPECT_TRUE(pixelNear(24, 30, 255, 255, 255)) << "the other letter stays";

    // The label's colour reaches the letters drawn from its own quads.
    label->setColor(Color3B(255, 0, 0));
    renderFrame();
    EXPECT_TRUE(pixelNear(24, 30, 255, 0, 0));

    // A new text takes the sprite back to its letter's place.
    label->setString("abc");
    renderFrame();
    EXPECT_TRUE(pixelNear(34, 30, 255, 255, 255));
    // 'b', still a sprite, is white again at its place, while the new 'c' at x 40 to 48 draws red
    // from the label's quads. (34, 70) is empty again.
    EXPECT_TRUE(pixelNear(44, 30, 255, 0, 0));
    EXPECT_TRUE(pixelNear(34, 70, 0, 0, 0));
}

// The bitmap font docs/file-formats.md prints, as printed, over a page whose
// left half ("A") is red and right half ("B") green: the label's size and the
// places of the two pictures are the ones the page gives.
TEST_F(LabelRenderTest, TheDocumentedBitmapFontDrawsAsPrinted)
{
    // Takes the blocks.fnt example from the format document and checks that it names blocks.png
    // before using it.
    const std::string fnt = test::documentedBlock(
        test::TempDir::read(CALYX_SOURCE_DIR "/docs/file-formats.md"), "file-formats", "blocks.fnt");
    ASSERT_NE(fnt.find("page id=0 file=\"blocks.png\""), std::string::npos) << fnt;
    // A 24 x 16 page: red where x < 12, green from 12 on.
    writePng("doc/blocks.png", 24, 16,
        [](int x, int) { return x < 12 ? Color4B(255, 0, 0, 255) : Color4B(0, 255, 0, 255); });
    const std::string file = temp.write("doc/blocks.fnt", fnt);
    Label* label = placed(Label::createWithBMFont(file, "AB"), 50, 10);
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->getContentSize().width, 26);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 20);
    Label* spaced = Label::createWithBMFont(file, "AB A");
    ASSERT_NE(spaced, nullptr);
    // "AB" is 26 wide, so the space and the extra 'A' add 48 - 26 = 22.
    EXPECT_FLOAT_EQ(spaced->getContentSize().width, 48);

    renderFrame();
    // x -2 to 10 and 12 to 24 from the label's left edge at 50; 2 to 18 below
    // its top edge at 30.
    const Extent a = extentOf(isRed);
    const Extent b = extentOf(isGreen);
    EXPECT_EQ(a.minX, 48);
    // maxX is the last pixel covered, one less than the end: 50 + 10 - 1 = 59 and 50 + 24 - 1 =
    // 73.
    EXPECT_EQ(a.maxX, 59);
    EXPECT_EQ(b.minX, 62);
    EXPECT_EQ(b.maxX, 73);
    for (const Extent& letter : { a, b }) {
        EXPECT_EQ(letter.minY, 12);
        // 30 - 18 = 12 and 30 - 2 - 1 = 27, the last row covered.
        EXPECT_EQ(letter.maxY, 27);
    }
}

TEST_F(LabelRenderTest, CharacterMapCellsFollowTheFirstCharacter)
{
    // Four 16 x 16 cells: red, green, blue, white.
    const Color4B cells[] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 } };
    Texture2D* texture = makeTexture("charmap", 64, 16, [&](int x, int) { return cells[x / 16]; });
    ASSERT_NE(texture, nullptr);
    // Cells start at '0', so '1', '2' and '3' take cells 1 to 3: green, blue and white, each 16
    // wide from x 10.
    Label* label = placed(Label::createWithCharMap(texture, 16, 16, '0'), 10, 10);
    ASSERT_NE(label, nullptr);
    label->setString("123");
    EXPECT_FLOAT_EQ(label->getContentSize().width, 48.0f);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 16.0f);
    renderFrame();
    // x 18, 34 and 50 fall inside the first, second and third letters.
    EXPECT_TRUE(pixelNear(18, 18, 0, 255, 0));
    EXPECT_TRUE(pixelNear(34, 18, 0, 0, 255));
    EXPECT_TRUE(pixelNear(50, 18, 255, 255, 255));
    // A missing image file makes creation fail.
    EXPECT_EQ(Label::createWithCharMap(temp.path() + "missing.png", 16, 16, '0'), nullptr);
}

TEST_F(LabelRenderTest, SystemFontRendersOneSpriteAndItsShadow)
{
    Label* label = placed(Label::createWithSystemFont("Hi", "DejaVu Sans", 28), 10, 10);
    ASSERT_NE(label, nullptr);
    label->enableShadow(Color4B(0, 0, 255, 255), Size(5, -5), 0);
    EXPECT_GT(label->getContentSize().width, 10.0f);
    ASSERT_NE(label->getTextSprite(), nullptr);
    // One sprite draws the whole string: there are no letter sprites, and getLineHeight reads 0.
    EXPECT_EQ(label->getLineHeight(), 0.0f);
    EXPECT_EQ(label->getLetter(0), nullptr);

    renderFrame();
    // The shadow sprite exists once a frame has been drawn.
    ASSERT_NE(label->getShadowSprite(), nullptr);
    const Extent white = extentOf(isWhite);
    const Extent blue = extentOf(isBlue);
    ASSERT_GT(white.count, 20);
    ASSERT_GT(blue.count, 20);
    // A shadow offset of (5, -5) with no blur: 5 right and 5 lower, within a pixel.
    EXPECT_NEAR(blue.maxX - white.maxX, 5, 1);
    EXPECT_NEAR(blue.minY - white.minY, -5, 1);

    // A new text colour re-renders once, at the next visit.
    label->disableEffect();
    label->setTextColor(Color4B(0, 255, 0, 255));
    renderFrame();
    EXPECT_GT(extentOf(isGreen).count, 20);
    EXPECT_EQ(extentOf(isWhite).count, 0);
    Sprite* sprite = label->getTextSprite();
    renderFrame();
    // A second frame keeps the same sprite, so the colour change caused only one re-render.
    EXPECT_EQ(label->getTextSprite(), sprite);

    // Switching to a TrueType font drops the text sprite.
    ASSERT_TRUE(label->setTTFConfig(TTFConfig(test::kDejaVuSans, 20)));
    renderFrame();
    EXPECT_EQ(label->getTextSprite(), nullptr);
}

// Any float may come as a system font size: it becomes the nearest whole
// size an int holds (NaN 0), which the text drawing refuses with a log line
// when it is not a usable size.
TEST_F(LabelRenderTest, SystemFontSizesBecomeWholeSizesWithinTheIntRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float size;
        int whole;
        bool drawn;
    } cases[] = {
        { 12.9f, 12, true },
        { std::numeric_limits<float>::quiet_NaN(), 0, false },
        { 3e9f, INT_MAX, false },
        { inf, INT_MAX, false },
        { -3e9f, INT_MIN, false },
        { -inf, INT_MIN, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        test::LogCapture log;
        Label* label = Label::createWithSystemFont("Hi", "DejaVu Sans", c.size);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getContentSize().width > 0.0f, c.drawn);
        EXPECT_EQ(label->getFontDefinition()._fontSize, c.whole);
        // The log line names the whole size exactly when the label is not drawn.
        EXPECT_EQ(log.contains("font size " + std::to_string(c.whole) + " is outside"), !c.drawn);
    }
}

} // namespace
} // namespace calyx
