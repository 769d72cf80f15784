/*
 * Tests the nine-slice sprite against a 30 x 30 test image of 3 x 3 coloured cells. The image
 * comes from a PNG file or from a generated sheet that holds a trimmed copy and a rotated copy.
 * Each case places the sprite at a known screen spot and renders a frame. expectPicture then works
 * out, for every pixel, which image texel the cut should show there and compares the two, within a
 * small tolerance. The tests also cover slice texture rects, inset edits, plain mode, flips, tint
 * and cascaded opacity, bad insets and sizes, and missing images. The shared frame cache is
 * emptied after each test.
 */
#include "engine/widgets/Scale9Sprite.h"

#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/scene/SpriteTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace calyx {
namespace {

using test::LogCapture;
using ui::Scale9Sprite;

constexpr int kSide = 30; // the test image is 30 x 30: a 3 x 3 grid of 10 x 10 cells

// One colour per cell, rows from the top.
const Color4B kCells[3][3] = {
    { Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255) },
    { Color4B(255, 255, 0, 255), Color4B(255, 255, 255, 255), Color4B(0, 255, 255, 255) },
    { Color4B(255, 0, 255, 255), Color4B(255, 128, 0, 255), Color4B(128, 128, 255, 255) },
};

// Integer division by 10 picks the cell, with x as the column and y as the row from the top. For
// example, (25, 3) falls in kCells[0][2], the blue cell; valid input is 0..29 on each axis.
Color4B imageTexel(int x, int y)
{
    return kCells[y / 10][x / 10];
}

// Where a node coordinate along one axis reads the image (both measured from
// the same edge): the near border keeps its size, the far border keeps its
// size, the middle stretches; negative when nothing is drawn there.
float imageCoordinate(float n, float size, float nearInset, float middle, float farInset)
{
    // Worked case with size 50, insets 10 and middle 10: n = 5 reads 5 in the near border, n = 45
    // reads 10 + 10 + 10 - 5 = 25 in the far border, and n = 25 reads 10 + 15 * 10 / 30 = 15 in
    // the stretched middle.
    if (n < nearInset)
        return n;
    if (n >= size - farInset)
        return nearInset + middle + farInset - (size - n);
    // With no middle there is nothing to stretch. Returning -1 makes the caller expect background
    // there and also avoids scaling by a zero-wide source.
    if (middle <= 0.0f)
        return -1.0f;
    return nearInset + (n - nearInset) * middle / (size - nearInset - farInset);
}

// The insets follow the cap-inset Rect layout: origin is left and top, size is the centre width
// and height. The right and bottom borders are what is left of the 30-pixel side. The default
// 10/10/10/10 cuts exactly along the cell edges.
struct Expectation {
    int x0 = 40; // bottom-left of the node on screen
    int y0 = 30;
    Size size;
    Rect insets { 10, 10, 10, 10 };
    bool trimmed = false; // only the central 20 x 20 of the image is opaque
    bool plain = false; // drawn unscaled, centred in the content size
    bool flippedX = false;
    Color3B tint = Color3B::White;
};

class Scale9SpriteTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        frames = SpriteFrameCache::getInstance();
    }
    // Named sheet frames stay in the singleton cache, so they are removed before the base
    // teardown; otherwise "trimmed" and "rotated" would carry over into later tests.
    void TearDown() override
    {
        frames->removeSpriteFrames();
        SpriteFixture::TearDown();
    }

    // The PNG is written fresh on each call, from imageTexel.
    std::string imageFile() { return writePng("cells.png", kSide, kSide, imageTexel); }

    // A sheet holding the image twice: trimmed to its central 20 x 20 at
    // (2, 2) as "trimmed", and untrimmed but stored rotated at (100, 50) as
    // "rotated".
    void loadSheet()
    {
        // The trimmed copy maps sheet (2..21, 2..21) to image texels 5..24. The rotated copy maps
        // sheet pixel (x, y) to image column y - 50 and image row 29 - (x - 100). As a result, the
        // image's top row lies in the sheet's right column and its left column lies in the sheet's
        // top row.
        const std::string png = writePng("sheet.png", 160, 96, [](int x, int y) {
            if (x >= 2 && x < 22 && y >= 2 && y < 22)
                return imageTexel(x - 2 + 5, y - 2 + 5);
            if (x >= 100 && x < 130 && y >= 50 && y < 80)
                return imageTexel(y - 50, kSide - 1 - (x - 100));
            // The dark grey fill differs from every cell colour, so a slice that reads past its
            // frame shows up as a pixel mismatch.
            return Color4B(20, 20, 20, 255); // neighbours that must never show
        });
        // The offset of 0 and a sourceSize of 30 x 30 put the 20 x 20 trim in the middle of the
        // original, so the opaque part spans image coordinates 5..25.
        const ValueMap trimmed { { "frame", Value("{{2,2},{20,20}}") }, { "offset", Value("{0,0}") },
            { "sourceSize", Value("{30,30}") }, { "rotated", Value(false) } };
        const ValueMap rotated { { "frame", Value("{{100,50},{30,30}}") }, { "offset", Value("{0,0}") },
            { "sourceSize", Value("{30,30}") }, { "rotated", Value(true) } };
        const ValueMap sheet { { "frames",
                                   Value(ValueMap { { "trimmed", Value(trimmed) }, { "rotated", Value(rotated) } }) },
            { "metadata", Value(ValueMap { { "format", Value(2) } }) } };
        frames->addSpriteFramesWithFile(writePlist("sheet.plist", sheet), png);
    }

    // Puts the sprite with its bottom-left corner at the expectation's origin.
    void show(Scale9Sprite* sprite, const Expectation& e)
    {
        sprite->setContentSize(e.size);
        // The position is the centre of the wanted rectangle, so the bottom-left corner lands at
        // (x0, y0) only when the anchor is centred.
        sprite->setPosition(Vec2(e.x0 + e.size.width / 2, e.y0 + e.size.height / 2));
        scene->addChild(sprite);
    }

    // Compares every pixel of the node's rectangle (and a 2-pixel frame
    // around it) with where the image should be read there. Pixels within a
    // texel of a cell edge, a trim edge or a slice seam are skipped: filtering
    // blends there.
    void expectPicture(const Expectation& e, const std::string& name)
    {
        context->keepFrame(name);
        const float w = e.size.width;
        const float h = e.size.height;
        const float L = e.insets.origin.x;
        const float T = e.insets.origin.y;
        const float W = e.insets.size.width;
        const float H = e.insets.size.height;
        // The right and bottom borders are derived from the cap-inset Rect. For example, insets
        // (20, 4, 5, 20) give R = 30 - 20 - 5 = 5 and B = 30 - 4 - 20 = 6.
        const float R = kSide - L - W;
        const float B = kSide - T - H;
        auto nearEdge = [](float v, std::initializer_list<float> edges) {
            for (float edge : edges) {
                if (std::fabs(v - edge) < 1.0f)
                    return true;
            }
            return false;
        };
        int mismatches = 0;
        std::string first;
        // The loops run 2 pixels beyond each side. Outside the node, u and t stay at -1, so those
        // pixels must be background.
        for (int py = e.y0 - 2; py < e.y0 + static_cast<int>(h) + 2; ++py) {
            for (int px = e.x0 - 2; px < e.x0 + static_cast<int>(w) + 2; ++px) {
                // The + 0.5 samples the pixel centre, so a node coordinate never sits exactly on
                // an integer edge.
                float nx = px + 0.5f - e.x0;
                const float ny = py + 0.5f - e.y0;
                // Mirroring the node x before mapping models a horizontal flip the same way for
                // both plain and sliced drawing.
                if (e.flippedX)
                    nx = w - nx;
                float u = -1.0f;
                float t = -1.0f;
                bool inside = nx >= 0 && nx < w && ny >= 0 && ny < h;
                if (inside && e.plain) {
                    // Plain drawing centres the unscaled image. With w = 70 this gives u = nx -
                    // 20, so the image covers node x 20..50.
                    u = nx - (w - kSide) / 2;
                    t = ny - (h - kSide) / 2;
                } else if (inside) {
                    if (nearEdge(nx, { L, w - R }) || nearEdge(ny, { B, h - T }))
                        continue;
                    u = imageCoordinate(nx, w, L, W, R);
                    // Node y counts up from the bottom, so its near border is the bottom inset B.
                    // Node x measures its near border from the left.
                    t = imageCoordinate(ny, h, B, H, T);
                }
                // For example, t = -1 for an outside pixel gives v = 31, which is off the image,
                // so the pixel is expected to be black.
                const float v = kSide - t; // image rows count from the top
                if (nearEdge(nx, { 0, w }) || nearEdge(ny, { 0, h }) || nearEdge(u, { 0, 10, 20, 30 })
                    || nearEdge(v, { 0, 10, 20, 30 })
                    || (e.trimmed && (nearEdge(u, { 5, 25 }) || nearEdge(v, { 5, 25 }))))
                    continue;
                Color4B want(0, 0, 0, 255);
                const bool onImage = u >= 0 && u < kSide && v >= 0 && v < kSide;
                // A trimmed frame has no texels outside image coordinates 5..25 on either axis, so
                // those spots must show background.
                const bool opaque = !e.trimmed || (u >= 5 && u < 25 && v >= 5 && v < 25);
                if (onImage && opaque) {
                    want = imageTexel(static_cast<int>(u), static_cast<int>(v));
                    // Tint scales each channel. For example, the tint (255, 128, 0) on the white
                    // centre cell expects (255, 128, 0), and on the red cell it expects (255, 0,
                    // 0).
                    want.r = static_cast<uint8_t>(want.r * e.tint.r / 255);
                    want.g = static_cast<uint8_t>(want.g * e.tint.g / 255);
                    want.b = static_cast<uint8_t>(want.b * e.tint.b / 255);
                }
                // Only the first failure message is kept, so a wholly wrong picture yields one
                // readable line plus a count.
                const auto result = pixelNear(px, py, want.r, want.g, want.b, 6);
                if (!result) {
                    if (mismatches == 0)
                        first = result.message();
                    ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << name << ": first " << first;
    }

    SpriteFrameCache* frames = nullptr;
};

// Finite anchors, positions and scales on every slice: nothing is placed at
// an infinite or NaN position.
::testing::AssertionResult slicesFinite(const Scale9Sprite* sprite)
{
    // Slices that are absent are skipped; only those present must have finite places and scales.
    for (int i = 0; i < Scale9Sprite::SLICE_COUNT; ++i) {
        const Sprite* slice = sprite->getSlice(static_cast<Scale9Sprite::Slice>(i));
        if (slice == nullptr)
            continue;
        const Vec2& p = slice->getPosition();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(slice->getScaleX())
            || !std::isfinite(slice->getScaleY()))
            return ::testing::AssertionFailure() << "slice " << i << " at (" << p.x << ", " << p.y << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(Scale9SpriteTest, CornersStayUnstretchedForEveryKindOfImage)
{
    loadSheet();
    const std::string file = imageFile();
    struct Source {
        const char* name;
        bool trimmed;
    };
    const Source sources[] = { { "file", false }, { "trimmed", true }, { "rotated", false } };
    // 30 x 30 is the image's own size, so nothing stretches. 36 x 80 leaves a 16-wide and 60-high
    // middle, stretching each axis by a different amount.
    const Size sizes[] = { Size(30, 30), Size(50, 30), Size(90, 60), Size(36, 80) };
    for (const Source& source : sources) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(source.name) + " " + std::to_string(static_cast<int>(size.width)) + "x"
                + std::to_string(static_cast<int>(size.height)));
            Scale9Sprite* sprite = std::string(source.name) == "file"
                ? Scale9Sprite::create(file)
                : Scale9Sprite::createWithSpriteFrameName(source.name);
            ASSERT_NE(sprite, nullptr);
            // The trimmed frame still reports the full 30 x 30, taken from its sourceSize.
            EXPECT_TRUE(sprite->getOriginalSize().equals(Size(30, 30)));
            Expectation e;
            e.size = size;
            e.trimmed = source.trimmed;
            show(sprite, e);
            renderFrame();
            expectPicture(e,
                std::string("scale9-") + source.name + "-" + std::to_string(static_cast<int>(size.width)) + "x"
                    + std::to_string(static_cast<int>(size.height)));
            // Each case is removed so that the next frame draws only the next sprite.
            sprite->removeFromParent();
        }
    }
}

TEST_F(Scale9SpriteTest, SlicesComeFromTheRightPlaceOfTheSheet)
{
    loadSheet();
    Scale9Sprite* rotated = Scale9Sprite::createWithSpriteFrameName("rotated");
    ASSERT_NE(rotated, nullptr);
    struct Case {
        Scale9Sprite::Slice slice;
        Rect rect;
    };
    // Each expected rect follows the rotated mapping. For example, TOP_LEFT covers image columns
    // 0..9 and rows 0..9, which sit at sheet x 120..129 and y 50..59.
    const Case rotatedCases[] = { { Scale9Sprite::TOP_LEFT, Rect(120, 50, 10, 10) },
        { Scale9Sprite::TOP_RIGHT, Rect(120, 70, 10, 10) }, { Scale9Sprite::BOTTOM_LEFT, Rect(100, 50, 10, 10) } };
    for (const Case& c : rotatedCases) {
        const Sprite* slice = rotated->getSlice(c.slice);
        ASSERT_NE(slice, nullptr) << c.slice;
        EXPECT_TRUE(slice->getTextureRect().equals(c.rect)) << c.slice;
        EXPECT_TRUE(slice->isTextureRectRotated()) << c.slice;
    }

    // The trimmed corners are the 5 x 5 inner quarters of their cells.
    Scale9Sprite* trimmed = Scale9Sprite::createWithSpriteFrameName("trimmed");
    ASSERT_NE(trimmed, nullptr);
    // The opaque part starts at image 5, so a 10-wide corner keeps only 5 texels: image 5..9 at
    // sheet 2..6. BOTTOM_RIGHT's image 20..24 lies at sheet 17..21, and CENTRE's image 10..19 lies
    // at sheet 7..16.
    EXPECT_TRUE(trimmed->getSlice(Scale9Sprite::TOP_LEFT)->getTextureRect().equals(Rect(2, 2, 5, 5)));
    EXPECT_TRUE(trimmed->getSlice(Scale9Sprite::BOTTOM_RIGHT)->getTextureRect().equals(Rect(17, 17, 5, 5)));
    EXPECT_TRUE(trimmed->getSlice(Scale9Sprite::CENTRE)->getTextureRect().equals(Rect(7, 7, 10, 10)));
}

TEST_F(Scale9SpriteTest, InsetsChangedAfterCreationRecutKeepingTheSize)
{
    loadSheet();
    Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrameName("rotated");
    ASSERT_NE(sprite, nullptr);
    Expectation e;
    e.size = Size(80, 56);
    show(sprite, e);

    sprite->setCapInsets(Rect(20, 4, 5, 20));
    // Recutting leaves the content size chosen before it unchanged.
    EXPECT_TRUE(sprite->getContentSize().equals(e.size));
    EXPECT_EQ(sprite->getInsetRight(), 5.0f);
    EXPECT_EQ(sprite->getInsetBottom(), 6.0f);
    e.insets = Rect(20, 4, 5, 20);
    renderFrame();
    expectPicture(e, "scale9-insets-rect");

    sprite->setInsetLeft(3);
    sprite->setInsetBottom(12);
    // Setting one border keeps the opposite one. Left 3 with right 5 gives width 30 - 3 - 5 = 22,
    // and bottom 12 with top 4 gives height 30 - 4 - 12 = 14.
    EXPECT_TRUE(sprite->getCapInsets().equals(Rect(3, 4, 22, 14)));
    e.insets = Rect(3, 4, 22, 14);
    renderFrame();
    expectPicture(e, "scale9-insets-borders");

    // A new frame takes its own size again.
    sprite->setSpriteFrame(frames->getSpriteFrameByName("trimmed"));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(30, 30)));
}

TEST_F(Scale9SpriteTest, PlainModeAndFlips)
{
    const std::string file = imageFile();
    struct Case {
        bool nineSlice;
        bool flipped;
    };
    const Case cases[] = { { true, false }, { true, true }, { false, false }, { false, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nineSlice ? "nine-slice" : "plain") + (c.flipped ? " flipped" : ""));
        Scale9Sprite* sprite = Scale9Sprite::create(file);
        ASSERT_NE(sprite, nullptr);
        sprite->setScale9Enabled(c.nineSlice);
        Expectation e;
        e.size = Size(70, 50);
        e.plain = !c.nineSlice;
        e.flippedX = c.flipped;
        show(sprite, e);
        sprite->setFlippedX(c.flipped);
        // The flip reaches a different place in each mode: nine-slice mirrors the whole node
        // through scaleX = -1, while plain mode flips only the inner sprite.
        EXPECT_EQ(sprite->getScaleX(), c.nineSlice && c.flipped ? -1.0f : 1.0f);
        EXPECT_EQ(sprite->getSprite()->isFlippedX(), !c.nineSlice && c.flipped);
        renderFrame();
        expectPicture(e, std::string("scale9-") + (c.nineSlice ? "sliced" : "plain") + (c.flipped ? "-flipped" : ""));
        sprite->removeFromParent();
    }

    // Back to nine slices: cut again, at the image's own size.
    Scale9Sprite* sprite = Scale9Sprite::create(file);
    sprite->setScale9Enabled(false);
    sprite->setContentSize(Size(70, 50));
    sprite->setScale9Enabled(true);
    EXPECT_NE(sprite->getSlice(Scale9Sprite::CENTRE), nullptr);
    // Turning slicing back on resets the content size to the image's 30 x 30 rather than keeping
    // 70 x 50.
    EXPECT_TRUE(sprite->getContentSize().equals(Size(30, 30)));
}

TEST_F(Scale9SpriteTest, ColourAndOpacityReachTheSlices)
{
    loadSheet();
    const Color3B tint(255, 128, 0);

    // A colour set before the first image still reaches the slices.
    Scale9Sprite* early = Scale9Sprite::create();
    // The tint is set while no slices exist yet, so the test checks that it is kept and applied
    // once the frame is cut.
    early->setColor(tint);
    early->setSpriteFrame(frames->getSpriteFrameByName("rotated"));
    Expectation e;
    e.size = Size(60, 40);
    e.tint = tint;
    show(early, e);
    renderFrame();
    expectPicture(e, "scale9-tint-early");

    // Re-cutting keeps the colour.
    early->setCapInsets(Rect(8, 8, 14, 14));
    e.insets = Rect(8, 8, 14, 14);
    renderFrame();
    expectPicture(e, "scale9-tint-recut");
    early->removeFromParent();

    // A transparent parent that cascades hides the slices and the plain image.
    for (bool nineSlice : { true, false }) {
        Node* parent = Node::create();
        parent->setCascadeOpacityEnabled(true);
        scene->addChild(parent);
        Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrameName("rotated");
        sprite->setScale9Enabled(nineSlice);
        sprite->setContentSize(Size(60, 40));
        sprite->setPosition(Vec2(70, 50));
        parent->addChild(sprite);
        // The parent's opacity is set after the sprite is attached, so the check covers cascading
        // into slices that already exist.
        parent->setOpacity(0);
        renderFrame();
        // (70, 50) is the sprite's centre, where the image would otherwise show.
        EXPECT_TRUE(pixelNear(70, 50, 0, 0, 0)) << (nineSlice ? "nine-slice" : "plain");
        parent->removeFromParent();
    }
}

TEST_F(Scale9SpriteTest, HostileInsetsAndSizesGiveASoundPicture)
{
    const std::string file = imageFile();
    struct Case {
        const char* name;
        Rect insets;
        Rect drawnInsets; // what the picture is cut with
        const char* logged; // nullptr: nothing to say
    };
    const Case cases[] = {
        { "no centre width", Rect(10, 10, 0, 10), Rect(10, 10, 0, 10), nullptr },
        { "no centre height", Rect(10, 10, 10, 0), Rect(10, 10, 10, 0), nullptr },
        { "larger than the image", Rect(5, 5, 100, 100), Rect(5, 5, 25, 25), "clamped to (5, 5, 25, 25)" },
        { "negative", Rect(-5, 10, 10, 10), Rect(0, 10, 10, 10), "reach outside the image" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Scale9Sprite* sprite = Scale9Sprite::create(file, Rect::Zero, c.insets);
        ASSERT_NE(sprite, nullptr);
        Expectation e;
        e.size = Size(64, 48);
        e.insets = c.drawnInsets;
        show(sprite, e);
        renderFrame();
        EXPECT_TRUE(slicesFinite(sprite));
        // The case index, taken by pointer difference, keeps the kept frame names distinct.
        expectPicture(e, std::string("scale9-hostile-") + std::to_string(&c - cases));
        if (c.logged != nullptr)
            EXPECT_TRUE(log.contains(c.logged)) << log.count() << " lines";
        else
            EXPECT_EQ(log.count(), 0u);
        sprite->removeFromParent();
    }

    // Values that are not numbers are refused and change nothing.
    LogCapture log;
    Scale9Sprite* sprite = Scale9Sprite::create(file, Rect::Zero, Rect(8, 8, 14, 14));
    sprite->setContentSize(Size(50, 40));
    const float nan = std::nanf("");
    sprite->setCapInsets(Rect(nan, 0, 10, 10));
    sprite->setInsetLeft(INFINITY);
    sprite->setContentSize(Size(nan, 10));
    sprite->setPreferredSize(Size(10, INFINITY));
    // Each of the four refused calls logs one line, and none of them changes the insets or the
    // size.
    EXPECT_EQ(log.count(), 4u);
    EXPECT_TRUE(sprite->getCapInsets().equals(Rect(8, 8, 14, 14)));
    EXPECT_TRUE(sprite->getContentSize().equals(Size(50, 40)));

    // Sizes of zero and below the corners mirror the middle, at finite places.
    for (const Size& size : { Size(0, 0), Size(12, 4) }) {
        sprite->setContentSize(size);
        scene->addChild(sprite);
        renderFrame();
        EXPECT_TRUE(slicesFinite(sprite));
        sprite->removeFromParent();
    }
}

TEST_F(Scale9SpriteTest, MissingImagesGiveEmptyOrNoSprites)
{
    Scale9Sprite* empty = Scale9Sprite::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getCapInsets().equals(Rect::Zero));
    empty->setScale9Enabled(true);
    // With no image there is nothing to cut, so enabling slicing creates no children.
    EXPECT_EQ(empty->getProtectedChildren().size(), 0);

    // An unreadable file still yields a sprite, but one with no inner sprite, which draws nothing
    // at its centre.
    Scale9Sprite* missing = Scale9Sprite::create(temp.path() + "nowhere.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getSprite(), nullptr);
    missing->setCapInsets(Rect(1, 1, 2, 2));
    missing->setContentSize(Size(40, 40));
    missing->setPosition(Vec2(60, 60));
    scene->addChild(missing);
    renderFrame();
    EXPECT_TRUE(pixelNear(60, 60, 0, 0, 0));

    LogCapture log;
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no such frame"), nullptr);
    EXPECT_TRUE(log.contains("Could not allocate Scale9Sprite()"));
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no such frame", Rect(1, 1, 1, 1)), nullptr);
    // Across both calls with an unknown frame name, exactly one line is logged.
    EXPECT_EQ(log.count(), 1u);
}

} // namespace
} // namespace calyx
