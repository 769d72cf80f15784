/*
 * Checks sprites built from textures, files and sheet frames in two ways. First come their quad
 * data, texture coordinates, vertex colours and failure answers; then the rendered pixels of the
 * fixture's 192 x 128 running scene. The pixel cases share SpritePixelTest::drawAndCheck, which
 * places a 16 x 16 sprite at (96, 64) and cycles it through the four flips in kFlipCases. For each
 * flip it samples one pixel per quadrant, plus two just outside the sprite. Sheet-frame tests load
 * into the shared frame cache and clear it when done.
 */
#include "engine/scene/Sprite.h"

#include "SpriteTestSupport.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {
namespace sprite_test {

using test::SpriteFixture;

class SpriteTest : public SpriteFixture { };

// Exact component equality, with no tolerance; the expected positions are whole numbers.
bool same(const Vec2& a, const Vec2& b)
{
    return a.x == b.x && a.y == b.y;
}

bool same(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

Color4B opaque(uint8_t r, uint8_t g, uint8_t b)
{
    return Color4B(r, g, b, 255);
}

// Opaque colours for quadrant and fill texels; kMagenta marks texels that a correctly read rotated
// frame never samples.
const Color4B kRed = opaque(255, 0, 0);
const Color4B kGreen = opaque(0, 255, 0);
const Color4B kBlue = opaque(0, 0, 255);
const Color4B kYellow = opaque(255, 255, 0);
const Color4B kMagenta = opaque(255, 0, 255);

// Two plain sprites share the 2 x 2 white texture cached under /cc_2x2_white_image, yet show
// nothing, since their rect and content size are zero.
TEST_F(SpriteTest, PlainSpriteUsesTheSharedWhiteTextureWithAnEmptyRect)
{
    Sprite* first = Sprite::create();
    Sprite* second = Sprite::create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->getTexture(), nullptr);
    EXPECT_EQ(first->getTexture(), cache->getTextureForKey("/cc_2x2_white_image"));
    EXPECT_EQ(first->getTexture(), second->getTexture());
    EXPECT_EQ(first->getTexture()->getPixelsWide(), 2);
    EXPECT_TRUE(first->getTextureRect().equals(Rect::Zero));
    EXPECT_TRUE(first->getContentSize().equals(Size::Zero));
    EXPECT_EQ(first->getBlendFunc(), BlendFunc::Premultiplied);
}

TEST_F(SpriteTest, TextureCoordinatesFollowRotationAndFlipsWithoutInset)
{
    Texture2D* texture = makeTexture("uv64", 64, 64, [](int, int) { return kRed; });
    ASSERT_NE(texture, nullptr);
    struct Case {
        bool rotated, flipX, flipY;
        Tex2F bl, br, tl, tr;
    };
    // Rect (8, 16, 16, 8) of a 64 x 64 texture.
    constexpr float L = 0.125f, R = 0.375f, T = 0.25f, B = 0.375f; // plain
    constexpr float rL = 0.125f, rR = 0.25f, rT = 0.25f, rB = 0.5f; // rotated: x + height, y + width
    // In the unflipped rotated row, bottom left takes (rL, rT), bottom right (rL, rB) and top left
    // (rR, rT), so u grows up the sprite and v grows to its right.
    const Case cases[] = {
        { false, false, false, { L, B }, { R, B }, { L, T }, { R, T } },
        { false, true, false, { R, B }, { L, B }, { R, T }, { L, T } },
        { false, false, true, { L, T }, { R, T }, { L, B }, { R, B } },
        { true, false, false, { rL, rT }, { rL, rB }, { rR, rT }, { rR, rB } },
        // On a rotated rect flipping X swaps v, flipping Y swaps u.
        { true, true, false, { rL, rB }, { rL, rT }, { rR, rB }, { rR, rT } },
        { true, false, true, { rR, rT }, { rR, rB }, { rL, rT }, { rL, rB } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotated " << c.rotated << " flipX " << c.flipX << " flipY " << c.flipY);
        Sprite* sprite = Sprite::createWithTexture(texture, Rect(8, 16, 16, 8), c.rotated);
        ASSERT_NE(sprite, nullptr);
        sprite->setFlippedX(c.flipX);
        sprite->setFlippedY(c.flipY);
        // The quad is read only after both flips are set, so each case checks their combined
        // effect.
        const TexturedQuad& q = sprite->getQuad();
        for (auto [actual, expected] :
            { std::pair { q.bottomLeft.texCoords, c.bl }, std::pair { q.bottomRight.texCoords, c.br },
                std::pair { q.topLeft.texCoords, c.tl }, std::pair { q.topRight.texCoords, c.tr } }) {
            EXPECT_FLOAT_EQ(actual.u, expected.u);
            EXPECT_FLOAT_EQ(actual.v, expected.v);
        }
    }
}

// A 10 x 10 frame trimmed from 20 x 20 sits at half the spare size plus its offset: (20 - 10) / 2
// + 2 = 7 across and 5 - 3 = 2 up. Its quad therefore runs from (7, 2) to (17, 12), while the
// content size stays 20 x 20.
TEST_F(SpriteTest, TrimmedFrameOffsetsFollowFlipsAndRepeatedFlipsChangeNothing)
{
    Texture2D* texture = makeTexture("trim64", 64, 64, [](int, int) { return kRed; });
    SpriteFrame* frame = SpriteFrame::createWithTexture(texture, Rect(0, 0, 10, 10), false, Vec2(2, -3), Size(20, 20));
    Sprite* sprite = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(same(sprite->getOffsetPosition(), Vec2(7, 2)));
    EXPECT_TRUE(same(sprite->getQuad().bottomLeft.position, Vec3(7, 2, 0)));
    EXPECT_TRUE(same(sprite->getQuad().topRight.position, Vec3(17, 12, 0)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(20, 20)));
    EXPECT_TRUE(sprite->isFrameDisplayed(frame));

    // Flipping X mirrors only the horizontal offset: 5 - 2 = 3, with the vertical 2 unchanged.
    sprite->setFlippedX(true);
    EXPECT_TRUE(same(sprite->getOffsetPosition(), Vec2(3, 2)));

    // A flip to the value it already has leaves a hand-edited quad alone.
    sprite->setVertexRect(Rect(0, 0, 1, 1));
    const TexturedQuad before = sprite->getQuad();
    sprite->setFlippedX(true);
    EXPECT_TRUE(same(sprite->getQuad().bottomLeft.position, before.bottomLeft.position));
    // The texture rect still reports the 1-wide rect set by setVertexRect after the repeated flip.
    EXPECT_EQ(sprite->getTextureRect().size.width, 1);
}

// With opacity modifying RGB, colour (255, 128, 0) at opacity 128 is scaled by 128 / 255: 255
// gives 128 and 128 gives 64, with alpha 128.
TEST_F(SpriteTest, VertexColoursCarryOpacityIntoRgbOnlyWhenAsked)
{
    Sprite* sprite = Sprite::create();
    sprite->setColor(Color3B(255, 128, 0));
    sprite->setOpacity(128);
    Color4B c = sprite->getQuad().topLeft.color;
    EXPECT_EQ(c, Color4B(128, 64, 0, 128));

    // Turning it off leaves the raw colour, with alpha 128, on all four vertices.
    sprite->setOpacityModifyRGB(false);
    for (const QuadVertex* v : { &sprite->getQuad().topLeft, &sprite->getQuad().bottomLeft, &sprite->getQuad().topRight,
             &sprite->getQuad().bottomRight })
        EXPECT_EQ(v->color, Color4B(255, 128, 0, 128));
}

// Every factory answers null when given a null or missing input.
TEST_F(SpriteTest, MissingTexturesFramesAndImagesAnswerNullOrChangeNothing)
{
    EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
    EXPECT_EQ(Sprite::create(temp.path() + "missing.png"), nullptr);
    EXPECT_EQ(Sprite::create(temp.path() + "missing.png", Rect(0, 0, 4, 4)), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrame(nullptr), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName("no such frame"), nullptr);

    Texture2D* texture = makeTexture("keep16", 16, 16, [](int, int) { return kRed; });
    Sprite* sprite = Sprite::createWithTexture(texture);
    ASSERT_NE(sprite, nullptr);
    // Setters given a missing file, a null frame or an unknown frame name keep the old texture and
    // its full 16 x 16 rect.
    sprite->setTexture(temp.path() + "missing.png");
    sprite->setSpriteFrame(static_cast<SpriteFrame*>(nullptr));
    sprite->setSpriteFrame("no such frame");
    EXPECT_EQ(sprite->getTexture(), texture);
    EXPECT_TRUE(sprite->getTextureRect().equals(Rect(0, 0, 16, 16)));

    // A texture file in its place works.
    writePng("present.png", 8, 4, [](int, int) { return kGreen; });
    // The 8 x 4 image replaces the texture and resizes the content to match.
    sprite->setTexture(temp.path() + "present.png");
    EXPECT_NE(sprite->getTexture(), texture);
    EXPECT_TRUE(sprite->getContentSize().equals(Size(8, 4)));
}

// ---- pixels ---------------------------------------------------------------

struct FlipCase {
    bool flipX, flipY;
    Color4B topLeft, topRight, bottomLeft, bottomRight;
};

// Expected screen colours for each flip of the quadrant image (red, green over blue, yellow): flip
// X swaps left and right, and flip Y swaps top and bottom.
const FlipCase kFlipCases[] = {
    { false, false, kRed, kGreen, kBlue, kYellow },
    { true, false, kGreen, kRed, kYellow, kBlue },
    { false, true, kBlue, kYellow, kRed, kGreen },
    { true, true, kYellow, kBlue, kGreen, kRed },
};

// A 16 x 16 sprite centred on (96, 64): its quadrants are sampled 4 pixels in.
void expectQuadrants(
    SpriteFixture* fixture, const FlipCase& c, testing::AssertionResult (*near)(SpriteFixture*, int, int, Color4B))
{
    // Screen y grows upward, so 68 lies in the top half of the sprite's 56 to 72 span and 60 in
    // the bottom half.
    EXPECT_TRUE(near(fixture, 92, 68, c.topLeft));
    EXPECT_TRUE(near(fixture, 100, 68, c.topRight));
    EXPECT_TRUE(near(fixture, 92, 60, c.bottomLeft));
    EXPECT_TRUE(near(fixture, 100, 60, c.bottomRight));
}

class SpritePixelTest : public SpriteFixture {
protected:
    // Adapter so that the free function expectQuadrants can reach the fixture's pixelNear through
    // a plain function pointer.
    static testing::AssertionResult near(SpriteFixture* f, int x, int y, Color4B c)
    {
        return static_cast<SpritePixelTest*>(f)->pixelNear(x, y, c.r, c.g, c.b);
    }

    void drawAndCheck(Sprite* sprite)
    {
        sprite->setPosition(96, 64);
        scene->addChild(sprite);
        // The one sprite is reused, with both flips set outright in each case, so no case depends
        // on the state left by the one before.
        for (const FlipCase& c : kFlipCases) {
            SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
            sprite->setFlippedX(c.flipX);
            sprite->setFlippedY(c.flipY);
            renderFrame();
            expectQuadrants(this, c, near);
        }
        // Outside the sprite stays clear.
        EXPECT_TRUE(pixelNear(86, 64, 0, 0, 0));
        EXPECT_TRUE(pixelNear(96, 74, 0, 0, 0));
    }
};

// quadrantTexel stores red top left in the file's top row; drawn upright, red must appear top left
// on screen.
TEST_F(SpritePixelTest, FileSpriteDrawsItsImageUprightAndFlipped)
{
    const std::string path
        = writePng("quadrants.png", 16, 16, [](int x, int y) { return test::quadrantTexel(x, y, 16, 16); });
    Sprite* sprite = Sprite::create(path);
    ASSERT_NE(sprite, nullptr);
    drawAndCheck(sprite);
}

TEST_F(SpritePixelTest, RotatedSheetFrameDrawsUprightAndFlipped)
{
    // The frame is 16 x 16 on screen and stored turned a quarter clockwise at
    // (8, 4) of the sheet: texel (8 + tx, 4 + ty) shows sprite point (ty, tx).
    const std::string png = writePng("rotated.png", 32, 32, [](int x, int y) {
        // tx and ty are texel coordinates inside the frame's 16 x 16 stored block.
        const int tx = x - 8, ty = y - 4;
        // Texels outside the block are magenta, so any sample taken outside the rect shows up in a
        // pixel check.
        if (tx < 0 || tx >= 16 || ty < 0 || ty >= 16)
            return kMagenta;
        // Sprite x is ty and sprite y is tx by the mapping above, so spriteLeft tests ty and
        // spriteTop tests tx.
        const bool spriteLeft = ty < 8;
        const bool spriteTop = tx >= 8;
        if (spriteTop)
            return spriteLeft ? kRed : kGreen;
        return spriteLeft ? kBlue : kYellow;
    });
    ValueMap frame { { "frame", Value("{{8,4},{16,16}}") }, { "offset", Value("{0,0}") },
        { "sourceSize", Value("{16,16}") }, { "rotated", Value(true) } };
    ValueMap sheet { { "frames", Value(ValueMap { { "turned.png", Value(frame) } }) },
        { "metadata", Value(ValueMap { { "format", Value(2) } }) } };
    const std::string plist = writePlist("rotated.plist", sheet);
    // Format 2 is a layout that reads the rotated key.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist);

    Sprite* sprite = Sprite::createWithSpriteFrameName("turned.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isTextureRectRotated());
    drawAndCheck(sprite);
    // Clears the shared frame cache so that turned.png is not left over for later tests.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

TEST_F(SpritePixelTest, TrimmedFrameDrawsAtItsOffsetAndMirrorsIt)
{
    const std::string png = writePng("trim.png", 16, 16, [](int, int) { return opaque(255, 255, 255); });
    ValueMap frame { { "frame", Value("{{0,0},{8,8}}") }, { "offset", Value("{2,-2}") },
        { "sourceSize", Value("{16,16}") }, { "rotated", Value(false) } };
    ValueMap sheet { { "frames", Value(ValueMap { { "trimmed", Value(frame) } }) },
        { "metadata", Value(ValueMap { { "format", Value(2) } }) } };
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(writePlist("trim.plist", sheet));
    Sprite* sprite = Sprite::createWithSpriteFrameName("trimmed");
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(96, 64);
    scene->addChild(sprite);

    // Node origin (88, 56); the 8 x 8 quad starts at offset (6, 2).
    renderFrame();
    // The quad spans x 94 to 102 and y 58 to 66, so (98, 62) is inside, x 91 lies left of it and y
    // 67 above it.
    EXPECT_TRUE(pixelNear(98, 62, 255, 255, 255));
    EXPECT_TRUE(pixelNear(91, 62, 0, 0, 0));
    EXPECT_TRUE(pixelNear(98, 67, 0, 0, 0));

    // Flipped, the offset mirrors to (2, 2).
    sprite->setFlippedX(true);
    renderFrame();
    // Mirrored, the quad spans x 90 to 98, so 92 is inside and 99 lies just right of it.
    EXPECT_TRUE(pixelNear(92, 62, 255, 255, 255));
    EXPECT_TRUE(pixelNear(99, 62, 0, 0, 0));
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

TEST_F(SpritePixelTest, ColourAndOpacityTintTheTexture)
{
    Texture2D* texture = makeTexture("white16", 16, 16, [](int, int) { return opaque(255, 255, 255); });
    struct Case {
        bool opacityModifiesRgb;
        int r, g, b;
    };
    // Blending is (ONE, ONE_MINUS_SRC_ALPHA) over black in both cases.
    for (const Case c : { Case { true, 128, 64, 0 }, Case { false, 255, 128, 0 } }) {
        SCOPED_TRACE(c.opacityModifiesRgb);
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(96, 64);
        sprite->setColor(Color3B(255, 128, 0));
        sprite->setOpacity(128);
        sprite->setOpacityModifyRGB(c.opacityModifiesRgb);
        scene->addChild(sprite);
        // The black destination contributes nothing, so the pixel equals the vertex colour: (128,
        // 64, 0) when opacity modifies RGB and (255, 128, 0) when it does not.
        renderFrame();
        EXPECT_TRUE(pixelNear(96, 64, c.r, c.g, c.b));
        // Removed so that the next case's sprite draws alone at the same spot.
        scene->removeChild(sprite);
    }
}

} // namespace sprite_test
} // namespace
} // namespace calyx
