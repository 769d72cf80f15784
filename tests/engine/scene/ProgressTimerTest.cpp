/*
 * Renders ProgressTimer nodes over a white or four-colour sprite into a 192 x 128 test frame and
 * checks both the vertex arrays they build and the pixels they cover. The SpriteFixture supplies
 * the scene, director, context, makeTexture and renderFrame. Each test adds a timer at the frame's
 * centre with addTimer, sets its type, midpoint, change rate, direction and percentage, then
 * samples the frame at alpha-space points mapped by at(). A timer rebuilds its vertices only when
 * the percentage changes, so rebuildAt forces a change first. Loops over cases remove each timer
 * after use, so only one timer is drawn per frame.
 */
#include "engine/scene/ProgressTimer.h"

#include "SpriteTestSupport.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionProgress.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace calyx {
namespace {

using Type = ProgressTimer::Type;
using test::GLTestContext;

// The timer's sprite is 120 x 120 points, centred on the 192 x 128 frame:
// alpha space (0, 0)..(1, 1) covers pixels (36, 4)..(156, 124).
constexpr int kSide = 120;
// 36 = (192 - 120) / 2 and 4 = (128 - 120) / 2: the margins to the left of and below the centred
// sprite.
constexpr int kLeft = 36;
constexpr int kBottom = 4;

// One probe: an alpha-space point and whether the frame should show the timer there.
struct Sample {
    float ax;
    float ay;
    bool drawn;
};

class ProgressTimerTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        // Every texel is opaque white, so any covered pixel is non-black and drawnAt can detect
        // coverage.
        white = makeTexture("timer-white", kSide, kSide, [](int, int) { return Color4B(255, 255, 255, 255); });
        ASSERT_NE(white, nullptr);
    }

    // A timer over a fresh sprite of the texture, on the scene at the frame's centre.
    ProgressTimer* addTimer(Texture2D* texture = nullptr)
    {
        Sprite* sprite = Sprite::createWithTexture(texture != nullptr ? texture : white);
        ProgressTimer* timer = ProgressTimer::create(sprite);
        timer->setPosition(Vec2(kWidth / 2.0f, kHeight / 2.0f));
        scene->addChild(timer);
        return timer;
    }

    // Sets the percentage so that the vertices are rebuilt even when the
    // value is the stored one.
    static void rebuildAt(ProgressTimer* timer, float percentage)
    {
        // Stepping to a value far from the target makes the second call a real change: 25 goes to
        // 100 and then 25, 50 goes to 0 and then 50.
        timer->setPercentage(percentage < 50.0f ? 100.0f : 0.0f);
        timer->setPercentage(percentage);
    }

    // The frame pixel under an alpha-space point of the timer.
    GLTestContext::Pixel at(float ax, float ay) const
    {
        // Alpha (0.75, 0.75) gives pixel (36 + 90, 4 + 90) = (126, 94); the cast truncates, so a
        // fractional point falls to the lower-left pixel.
        return context->pixel(kLeft + static_cast<int>(ax * kSide), kBottom + static_cast<int>(ay * kSide));
    }
    bool drawnAt(float ax, float ay) const
    {
        const GLTestContext::Pixel p = at(ax, ay);
        // A pixel whose three colour channels are all zero counts as undrawn; alpha is ignored.
        return p[0] + p[1] + p[2] > 0;
    }

    void expectSamples(const std::vector<Sample>& samples) const
    {
        for (const Sample& s : samples) {
            EXPECT_EQ(drawnAt(s.ax, s.ay), s.drawn)
                << "at (" << s.ax << ", " << s.ay << "): " << describe(at(s.ax, s.ay));
        }
    }

    Texture2D* white = nullptr;
};

// The 1e-4 tolerance absorbs float error from the 120-point scaling and the tangent-based hit
// points.
void expectNear(const Vec2& actual, float x, float y, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, y, 1e-4f) << what;
}

TEST_F(ProgressTimerTest, RadialSweepsFromTwelveOClockInEitherDirection)
{
    // Each case fixes the direction and percentage and says which quadrant centres should be
    // covered.
    struct Case {
        bool reverse;
        float percentage;
        // Quadrant centres.
        bool topRight, bottomRight, bottomLeft, topLeft;
    };
    const Case cases[] = {
        { false, 0, false, false, false, false },
        { false, 25, true, false, false, false },
        { false, 50, true, true, false, false },
        { false, 99, true, true, true, true },
        { false, 100, true, true, true, true },
        { true, 0, false, false, false, false },
        { true, 25, false, false, false, true },
        { true, 50, false, false, true, true },
        { true, 99, true, true, true, true },
        { true, 100, true, true, true, true },
    };
    // Points on the top row beside 12 o'clock, on the side the sweep starts
    // (the hand passes it at 1.6%) and on the side it ends. 1% of the turn is
    // 3.6 degrees: 1.5 pixels from noon lies in the gap a 99% sweep leaves,
    // 5.5 pixels lies outside it.
    const float near = 1.5f / kSide;
    // near is 0.0125 and far is 0.05 in alpha space, probed at y 0.99, just under the top edge.
    const float far = 6.0f / kSide;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.reverse ? "reversed " : "") << c.percentage << "%");
        ProgressTimer* timer = addTimer();
        timer->setReverseDirection(c.reverse);
        // rebuildAt makes even the 0% case build the vertices it then draws.
        rebuildAt(timer, c.percentage);
        renderFrame();
        expectSamples({ { 0.75f, 0.75f, c.topRight }, { 0.75f, 0.25f, c.bottomRight }, { 0.25f, 0.25f, c.bottomLeft },
            { 0.25f, 0.75f, c.topLeft } });
        // Clockwise sweeps start on the right of noon and reversed ones on the left; ahead points
        // to the start side.
        const float ahead = c.reverse ? -1.0f : 1.0f;
        // The start side at far is passed at 1.6%, so 2% covers it; the end side at far needs 99%;
        // the end side at near closes only at a full 100%.
        expectSamples({ { 0.5f + ahead * far, 0.99f, c.percentage >= 2 },
            { 0.5f - ahead * far, 0.99f, c.percentage >= 99 }, { 0.5f - ahead * near, 0.99f, c.percentage == 100 } });
        // Even 0% draws its fan, which covers nothing.
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
        // Removed so the next case's timer draws alone.
        timer->removeFromParent();
    }
}

TEST_F(ProgressTimerTest, RadialVerticesGainOneCornerPerEdgeCrossed)
{
    ProgressTimer* timer = addTimer();
    struct Case {
        float percentage;
        int count;
        Vec2 hit;
    };
    // Corners fall at 12.5, 37.5, 62.5 and 87.5%.
    const Case cases[] = {
        { 10, 3, Vec2(0.5f + 0.5f * std::tan(0.2f * 3.14159265f), 1) },
        { 12.5f, 3, Vec2(1, 1) },
        { 25, 4, Vec2(1, 0.5f) },
        { 50, 5, Vec2(0.5f, 0) },
        { 75, 6, Vec2(0, 0.5f) },
        { 99, 7, Vec2(0.5f - 0.5f * std::tan(0.02f * 3.14159265f), 1) },
        { 100, 7, Vec2(0.5f, 1) },
        { 0, 3, Vec2(0.5f, 1) },
    };
    // At 10% the hand is 36 degrees (0.2 pi) past noon and meets the top edge at x = 0.5 + 0.5 tan
    // 36°. At 99% it is 3.6 degrees short of a full turn, left of noon. Exactly 12.5% lands on the
    // corner and adds no extra vertex.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percentage << "%");
        timer->setPercentage(c.percentage);
        // Layout: midpoint, start at top centre, one vertex per corner crossed, then the hit, so 3
        // plus the corners; 100% has four corners plus a hit back at the start, 7 in all.
        ASSERT_EQ(timer->getVertexCount(), c.count);
        const ShapeVertex* v = timer->getVertexData();
        // Positions are alpha space scaled to the sprite's 120 points.
        expectNear(v[0].position * (1.0f / kSide), 0.5f, 0.5f, "midpoint");
        expectNear(v[1].position * (1.0f / kSide), 0.5f, 1.0f, "start");
        // The inner vertices v[2] up to v[count - 2] must equal boundaryCorner(0),
        // boundaryCorner(1) and so on.
        for (int corner = 0; corner < c.count - 3; ++corner) {
            const Vec2 expected = timer->boundaryCorner(static_cast<unsigned int>(corner));
            expectNear(v[corner + 2].position * (1.0f / kSide), expected.x, expected.y, "corner");
        }
        expectNear(v[c.count - 1].position * (1.0f / kSide), c.hit.x, c.hit.y, "hit");
        // Texture v runs down the image: alpha y 1 is the top row (v 0).
        EXPECT_NEAR(v[c.count - 1].texCoords.u, c.hit.x, 1e-4f);
        EXPECT_NEAR(v[c.count - 1].texCoords.v, 1.0f - c.hit.y, 1e-4f);
    }
}

TEST_F(ProgressTimerTest, BoundaryCornersRunClockwiseOrBackwards)
{
    ProgressTimer* timer = addTimer();
    // Clockwise from noon: top-right, bottom-right, bottom-left, top-left; reversing mirrors x.
    const Vec2 clockwise[] = { Vec2(1, 1), Vec2(1, 0), Vec2(0, 0), Vec2(0, 1) };
    const Vec2 backwards[] = { Vec2(0, 1), Vec2(0, 0), Vec2(1, 0), Vec2(1, 1) };
    for (unsigned int i = 0; i < 4; ++i) {
        expectNear(timer->boundaryCorner(i), clockwise[i].x, clockwise[i].y, "clockwise");
        // The direction is flipped and restored inside the loop, so each index is checked both
        // ways.
        timer->setReverseDirection(true);
        expectNear(timer->boundaryCorner(i), backwards[i].x, backwards[i].y, "reversed");
        timer->setReverseDirection(false);
    }
    // An index beyond the four corners returns the origin.
    expectNear(timer->boundaryCorner(4), 0, 0, "past the corners");
}

TEST_F(ProgressTimerTest, BarShowsTheRectangleAroundTheMidpointOrWhatLiesOutside)
{
    struct Case {
        const char* name;
        Vec2 midpoint;
        Vec2 rate;
        bool reverse;
        float percentage;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        { "left half", Vec2(0, 0), Vec2(1, 0), false, 50,
            { { 0.25f, 0.5f, true }, { 0.45f, 0.98f, true }, { 0.55f, 0.5f, false }, { 0.9f, 0.1f, false } } },
        { "centred half size", Vec2(0.5f, 0.5f), Vec2(1, 1), false, 50,
            { { 0.5f, 0.5f, true }, { 0.3f, 0.7f, true }, { 0.2f, 0.5f, false }, { 0.5f, 0.8f, false } } },
        { "outer quarters", Vec2(0.5f, 0.5f), Vec2(1, 0), true, 50,
            { { 0.1f, 0.5f, true }, { 0.9f, 0.9f, true }, { 0.5f, 0.5f, false }, { 0.3f, 0.1f, false } } },
        { "bottom quarter", Vec2(0.5f, 0), Vec2(0, 1), false, 25,
            { { 0.5f, 0.1f, true }, { 0.98f, 0.2f, true }, { 0.5f, 0.3f, false } } },
        { "midpoint past the edge slides back", Vec2(1, 0.5f), Vec2(1, 0), false, 50,
            { { 0.75f, 0.5f, true }, { 0.45f, 0.5f, false } } },
        { "nothing at 0", Vec2(0, 0), Vec2(1, 1), false, 0, { { 0.01f, 0.01f, false }, { 0.5f, 0.5f, false } } },
        { "everything at 100", Vec2(0, 0), Vec2(1, 1), false, 100, { { 0.01f, 0.01f, true }, { 0.99f, 0.99f, true } } },
        { "reversed at 0 shows all", Vec2(0.5f, 0.5f), Vec2(1, 0), true, 0,
            { { 0.1f, 0.5f, true }, { 0.51f, 0.5f, true }, { 0.9f, 0.5f, true } } },
        { "reversed at 100 shows nothing", Vec2(0.5f, 0.5f), Vec2(1, 0), true, 100,
            { { 0.01f, 0.5f, false }, { 0.99f, 0.5f, false } } },
    };
    // Worked: midpoint (0.5, 0.5), rate (1, 1) and 50% give the box 0.25..0.75 on both axes; rate
    // (1, 0) keeps the full height and only widens x; a midpoint of (1, 0.5) would give x
    // 0.75..1.25, which slides back inside to 0.5..1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressTimer* timer = addTimer();
        timer->setType(Type::BAR);
        timer->setMidpoint(c.midpoint);
        timer->setBarChangeRate(c.rate);
        timer->setReverseDirection(c.reverse);
        rebuildAt(timer, c.percentage);
        // A reversed bar shows what lies outside the box and uses 8 vertices; a plain bar uses 4.
        ASSERT_EQ(timer->getVertexCount(), c.reverse ? 8 : 4);
        renderFrame();
        expectSamples(c.samples);
        // Reversed bars are drawn as two batches totalling 8 vertices.
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), c.reverse ? 2 : 1);
        EXPECT_EQ(director->getRenderer()->getDrawnVertices(), c.reverse ? 8 : 4);
        timer->removeFromParent();
    }
}

TEST_F(ProgressTimerTest, ReversedBarKeepsTheOuterEdgesAndMovesTheInnerOnes)
{
    ProgressTimer* timer = addTimer();
    timer->setType(Type::BAR);
    timer->setBarChangeRate(Vec2(1, 0));
    timer->setReverseDirection(true);
    timer->setPercentage(50);
    ASSERT_EQ(timer->getVertexCount(), 8);
    // Pairs of top and bottom vertices: the removed middle box runs 0.25..0.75, so the kept strips
    // are 0..0.25 and 0.75..1.
    const float expected[8][2]
        = { { 0, 1 }, { 0, 0 }, { 0.25f, 1 }, { 0.25f, 0 }, { 0.75f, 1 }, { 0.75f, 0 }, { 1, 1 }, { 1, 0 } };
    for (int i = 0; i < 8; ++i) {
        const ShapeVertex& v = timer->getVertexData()[i];
        expectNear(v.position * (1.0f / kSide), expected[i][0], expected[i][1], "position");
        // Texture coordinates match alpha x, with v flipped as in the radial test.
        EXPECT_NEAR(v.texCoords.u, expected[i][0], 1e-5f);
        EXPECT_NEAR(v.texCoords.v, 1.0f - expected[i][1], 1e-5f);
    }
}

TEST_F(ProgressTimerTest, RotatedFrameShowsTheSameImageAsItsSprite)
{
    // A 64 x 64 picture of four colours shown through a frame stored rotated:
    // the sprite turns it a quarter; the timer must show the same turn.
    Texture2D* quadrants
        = makeTexture("timer-quadrants", 64, 64, [](int x, int y) { return test::quadrantTexel(x, y, 64, 64); });
    ASSERT_NE(quadrants, nullptr);
    Sprite* sprite = Sprite::createWithTexture(quadrants, Rect(0, 0, 64, 64), true);
    // 120 / 64 = 1.875, so the 64-point sprite covers the same 120 x 120 pixels that at()
    // addresses.
    sprite->setScale(kSide / 64.0f);
    sprite->setPosition(Vec2(kWidth / 2.0f, kHeight / 2.0f));
    scene->addChild(sprite);
    renderFrame();
    // Order: bottom-left, bottom-right, top-left, top-right.
    const Vec2 centres[] = { Vec2(0.25f, 0.25f), Vec2(0.75f, 0.25f), Vec2(0.25f, 0.75f), Vec2(0.75f, 0.75f) };
    std::vector<GLTestContext::Pixel> expected;
    for (const Vec2& c : centres)
        expected.push_back(at(c.x, c.y));
    // Removed so the sprite does not overlap the timer.
    sprite->removeFromParent();

    ProgressTimer* timer = ProgressTimer::create(Sprite::createWithTexture(quadrants, Rect(0, 0, 64, 64), true));
    timer->setScale(kSide / 64.0f);
    timer->setPosition(Vec2(kWidth / 2.0f, kHeight / 2.0f));
    scene->addChild(timer);
    timer->setType(Type::BAR);
    timer->setMidpoint(Vec2(0, 0));
    timer->setBarChangeRate(Vec2(1, 0));
    // Left half only: the left centres must match the sprite's colours, the right ones stay
    // undrawn.
    timer->setPercentage(50);
    renderFrame();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "quadrant " << i);
        if (centres[i].x < 0.5f) {
            EXPECT_EQ(at(centres[i].x, centres[i].y), expected[i]) << describe(at(centres[i].x, centres[i].y));
        } else {
            EXPECT_FALSE(drawnAt(centres[i].x, centres[i].y));
        }
    }
    // The four pictures differ: the check above saw the turn.
    EXPECT_NE(expected[0], expected[2]);
    EXPECT_NE(expected[0], expected[1]);
}

TEST_F(ProgressTimerTest, PercentageAndMidpointAreClampedAndOnlyAChangeRebuilds)
{
    ProgressTimer* timer = addTimer();
    EXPECT_EQ(timer->getType(), Type::RADIAL);
    // No vertices exist until a percentage is set.
    EXPECT_EQ(timer->getVertexData(), nullptr);
    // Clamped to 100, which gives the full radial fan of 7 vertices; -5 below clamps to 0 and
    // gives 3.
    timer->setPercentage(150);
    EXPECT_EQ(timer->getPercentage(), 100.0f);
    EXPECT_EQ(timer->getVertexCount(), 7);
    timer->setPercentage(-5);
    EXPECT_EQ(timer->getPercentage(), 0.0f);
    EXPECT_EQ(timer->getVertexCount(), 3);

    // Each axis is clamped to 0..1, so (2, -1) becomes (1, 0).
    timer->setMidpoint(Vec2(2, -1));
    expectNear(timer->getMidpoint(), 1, 0, "midpoint");

    {
        test::LogCapture log;
        // NaN is replaced by 0 and logged.
        timer->setPercentage(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(timer->getPercentage(), 0.0f);
        EXPECT_TRUE(log.contains("NaN"));
    }

    // Type, direction and sprite changes free the vertices; setting the
    // stored percentage again does not bring them back, a new one does.
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "type", [&] { timer->setType(timer->getType() == Type::BAR ? Type::RADIAL : Type::BAR); } },
        { "direction", [&] { timer->setReverseDirection(!timer->isReverseDirection()); } },
        { "sprite", [&] { timer->setSprite(Sprite::createWithTexture(white)); } },
    };
    // Each iteration starts at 40 and ends at 41, so the next iteration's setPercentage(40) is a
    // real change; the first one starts from the 0 left by the NaN case.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        timer->setPercentage(40);
        ASSERT_NE(timer->getVertexData(), nullptr);
        change.apply();
        EXPECT_EQ(timer->getVertexData(), nullptr);
        EXPECT_EQ(timer->getVertexCount(), 0);
        // Same value as stored, so no rebuild happens and the vertices stay freed.
        timer->setPercentage(40);
        EXPECT_EQ(timer->getVertexData(), nullptr);
        renderFrame();
        // Without vertices the timer submits no batch and leaves its centre undrawn.
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
        EXPECT_FALSE(drawnAt(0.5f, 0.5f));
        timer->setPercentage(41);
        EXPECT_NE(timer->getVertexData(), nullptr);
    }
}

TEST_F(ProgressTimerTest, NullSpritesAndUnknownTypesAreRefused)
{
    test::LogCapture log;
    EXPECT_EQ(ProgressTimer::create(nullptr), nullptr);
    EXPECT_TRUE(log.contains("needs a sprite"));

    ProgressTimer* timer = addTimer();
    Sprite* sprite = timer->getSprite();
    log.clear();
    timer->setSprite(nullptr);
    EXPECT_EQ(timer->getSprite(), sprite);
    EXPECT_TRUE(log.contains("needs a sprite"));

    log.clear();
    // An out-of-range enum value is refused, and the type stays RADIAL.
    timer->setType(static_cast<Type>(7));
    EXPECT_EQ(timer->getType(), Type::RADIAL);
    EXPECT_TRUE(log.contains("unknown type 7"));

    // A timer made without a sprite (as scripts may) draws nothing and maps to the origin.
    auto* bare = new ProgressTimer();
    bare->setPercentage(50);
    EXPECT_EQ(bare->getVertexData(), nullptr);
    // Without a sprite both mappings give (0, 0).
    expectNear(bare->alphaToVertex(Vec2(1, 1)), 0, 0, "vertex");
    expectNear(bare->alphaToTexCoord(Vec2(1, 1)), 0, 0, "texture coordinate");
    scene->addChild(bare);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    bare->removeFromParent();
    // Removed from the scene first, then released to drop the reference taken by new.
    bare->release();
}

TEST_F(ProgressTimerTest, ColourAndOpacityAreTheSpritesAndRecolourTheVertices)
{
    ProgressTimer* timer = addTimer();
    timer->setPercentage(100);
    // The colour is stored on the sprite; the timer's getter reads it back, and its vertices take
    // the colour of the sprite quad.
    timer->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(timer->getSprite()->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(timer->getColor(), Color3B(255, 0, 0));
    for (int i = 0; i < timer->getVertexCount(); ++i)
        EXPECT_EQ(timer->getVertexData()[i].color, timer->getSprite()->getQuad().topLeft.color);
    renderFrame();
    // Pixel (96, 64) is the sprite's centre, alpha (0.5, 0.5).
    EXPECT_TRUE(pixelNear(kLeft + 60, kBottom + 60, 255, 0, 0));

    // The sprite's colours are premultiplied: half opacity halves the red.
    timer->setOpacity(128);
    EXPECT_EQ(timer->getOpacity(), 128);
    renderFrame();
    // A tolerance of 2 allows for rounding in the premultiplied value.
    EXPECT_TRUE(pixelNear(kLeft + 60, kBottom + 60, 128, 0, 0, 2));
}

TEST_F(ProgressTimerTest, ProgressActionsDriveThePercentage)
{
    ProgressTimer* timer = addTimer();
    timer->setPercentage(40);

    ProgressTo* to = ProgressTo::create(1.0f, 100.0f);
    to->startWithTarget(timer);
    // From 40 toward 100 at t 0.5: 40 + 0.5 * 60 = 70.
    to->update(0.5f);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 70.0f);
    to->update(1.0f);
    EXPECT_EQ(timer->getPercentage(), 100.0f);

    ProgressTo* beyond = ProgressTo::create(1.0f, 150.0f);
    timer->setPercentage(40);
    beyond->startWithTarget(timer);
    // The 150 target ends clamped at 100.
    beyond->update(1.0f);
    EXPECT_EQ(timer->getPercentage(), 100.0f);

    ProgressFromTo* fromTo = ProgressFromTo::create(1.0f, 0.0f, 100.0f);
    timer->setPercentage(40);
    fromTo->startWithTarget(timer);
    // FromTo starts at its own from value and ignores the 40 already set.
    fromTo->update(0.0f);
    EXPECT_EQ(timer->getPercentage(), 0.0f);
    // reverse swaps the ends, so it runs from 80 to 20.
    ProgressFromTo* back = ProgressFromTo::create(1.0f, 20.0f, 80.0f)->reverse();
    back->startWithTarget(timer);
    back->update(0.0f);
    EXPECT_EQ(timer->getPercentage(), 80.0f);
    back->update(1.0f);
    EXPECT_EQ(timer->getPercentage(), 20.0f);

    // Run through the director's action manager, frame by frame: a quarter
    // turn ends with the top-right quadrant shown.
    timer->setPercentage(0);
    timer->runAction(ProgressTo::create(0.5f, 25.0f));
    ActionManager* manager = director->getActionManager();
    // 40 frames of 1/60 s make about 0.67 s, past the 0.5 s duration, so the action finishes and
    // is removed.
    for (int frame = 0; frame < 40; ++frame)
        manager->update(1.0f / 60.0f);
    EXPECT_EQ(timer->getNumberOfRunningActions(), 0);
    EXPECT_FLOAT_EQ(timer->getPercentage(), 25.0f);
    renderFrame();
    // 25% covers the top-right quadrant only.
    expectSamples({ { 0.75f, 0.75f, true }, { 0.25f, 0.75f, false }, { 0.75f, 0.25f, false } });
}

} // namespace
} // namespace calyx
