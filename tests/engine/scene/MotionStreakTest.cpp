#include "engine/scene/MotionStreak.h"

#include "SpriteTestSupport.h"
#include "engine/core/Scheduler.h"
#include "engine/rendering/Texture2D.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace calyx {
namespace {
namespace motionstreak_test {

using test::GLTestContext;

const Color3B kRed(255, 0, 0);

class MotionStreakTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        white = makeTexture("streak-white", 4, 4, [](int, int) { return Color4B(255, 255, 255, 255); });
        ASSERT_NE(white, nullptr);
    }

    // A streak on the scene, fast mode on.
    MotionStreak* addStreak(float fade, float minSeg, float stroke, const Color3B& color = kRed)
    {
        MotionStreak* streak = MotionStreak::create(fade, minSeg, stroke, color, white);
        EXPECT_NE(streak, nullptr);
        if (streak != nullptr)
            scene->addChild(streak);
        return streak;
    }

    // A streak along the points, one update of 1/60 s each.
    MotionStreak* addStreakAlong(bool fast, std::initializer_list<Vec2> points)
    {
        MotionStreak* streak = addStreak(1, 1, 10);
        streak->setFastMode(fast);
        for (const Vec2& p : points)
            moveTo(streak, p);
        return streak;
    }

    // Moves the head and runs one update of dt.
    static void moveTo(MotionStreak* streak, const Vec2& head, float dt = 1.0f / 60.0f)
    {
        streak->setPosition(head);
        streak->update(dt);
    }

    static uint8_t alphaOf(const MotionStreak* streak, unsigned int point)
    {
        return streak->getStripColors()[point * 8 + 3];
    }

    Texture2D* white = nullptr;
};

TEST_F(MotionStreakTest, InitialisationSizesTheRibbonFromTheFadeTime)
{
    MotionStreak* streak = addStreak(0.5f, -1, 10);
    EXPECT_EQ(streak->getMaxPoints(), 32u);
    EXPECT_EQ(streak->getMinSegSquared(), 4.0f);
    EXPECT_EQ(streak->getFadeDelta(), 2.0f);
    EXPECT_EQ(streak->getStroke(), 10.0f);
    EXPECT_TRUE(streak->isFastMode());
    EXPECT_FALSE(streak->isStartingPositionInitialized());
    EXPECT_EQ(streak->getBlendFunc(), BlendFunc::NonPremultiplied);
    EXPECT_EQ(streak->getTexture(), white);
    EXPECT_EQ(streak->getColor(), kRed);

    // Before any position is set updates record nothing.
    streak->update(0.1f);
    EXPECT_EQ(streak->getPointCount(), 0u);

    // The position is the head's: the node itself stays at the origin.
    streak->setPosition(40, 30);
    EXPECT_TRUE(streak->isStartingPositionInitialized());
    streak->setPositionX(41);
    streak->setPositionY(31);
    float x = 0;
    float y = 0;
    streak->getPosition(&x, &y);
    EXPECT_EQ(x, 41.0f);
    EXPECT_EQ(y, 31.0f);
    EXPECT_EQ(streak->getPositionX(), 41.0f);
    EXPECT_EQ(streak->getPosition().y, 31.0f);
    const Mat4& placement = streak->getNodeToParentTransform();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(placement.m[i], Mat4::Identity.m[i]) << i;

    // A long fade of 10 s holds 602 points.
    MotionStreak* longer = addStreak(10, 3, 5);
    EXPECT_EQ(longer->getMaxPoints(), 602u);
    EXPECT_EQ(longer->getMinSegSquared(), 9.0f);
}

TEST_F(MotionStreakTest, BadFadeTimesAreRefusedAndMissingTexturesDrawNothing)
{
    test::LogCapture log;
    const float fades[]
        = { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f };
    for (float fade : fades) {
        log.clear();
        EXPECT_EQ(MotionStreak::create(fade, -1, 10, kRed, white), nullptr) << fade;
        EXPECT_TRUE(log.contains("fade time")) << fade;
    }

    // A texture that is not there, given as none or as an image that cannot
    // be loaded: the streak is made and records its points, but draws nothing
    // until it gets a texture.
    log.clear();
    MotionStreak* untextured[] = { MotionStreak::create(1, -1, 10, kRed, static_cast<Texture2D*>(nullptr)),
        MotionStreak::create(1, -1, 10, kRed, temp.path() + "absent.png") };
    EXPECT_TRUE(log.contains("absent.png"));
    for (MotionStreak* streak : untextured) {
        ASSERT_NE(streak, nullptr);
        EXPECT_EQ(streak->getTexture(), nullptr);
        EXPECT_EQ(streak->getMaxPoints(), 62u);
        scene->addChild(streak);
        moveTo(streak, Vec2(20, 64));
        moveTo(streak, Vec2(170, 64));
        EXPECT_EQ(streak->getPointCount(), 2u);
        renderFrame();
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
        EXPECT_TRUE(pixelNear(95, 64, 0, 0, 0, 0));
        streak->setTexture(white);
        renderFrame();
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
        EXPECT_GT(context->pixel(95, 64)[0], 100);
        streak->removeFromParent();
    }

    // From a file that loads.
    const std::string path = writePng("streak.png", 8, 8, [](int, int) { return Color4B(255, 255, 255, 255); });
    MotionStreak* fromFile = MotionStreak::create(1, -1, 10, kRed, path);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getTexture(), cache->getTextureForKey(path));

    // A bad time step changes nothing.
    fromFile->setPosition(5, 5);
    log.clear();
    fromFile->update(std::numeric_limits<float>::quiet_NaN());
    fromFile->update(-1);
    EXPECT_EQ(fromFile->getPointCount(), 0u);
    EXPECT_TRUE(log.contains("not a duration"));
}

TEST_F(MotionStreakTest, PointsAgeFadeAndLeaveInOrder)
{
    // fade 0.5 s: a step of 0.125 s takes a quarter of a point's life.
    MotionStreak* streak = addStreak(0.5f, 1, 10);
    const float step = 0.125f;
    moveTo(streak, Vec2(10, 10), step);
    moveTo(streak, Vec2(20, 10), step);
    moveTo(streak, Vec2(30, 10), step);
    ASSERT_EQ(streak->getPointCount(), 3u);
    EXPECT_EQ(streak->getPointLife()[0], 0.5f);
    EXPECT_EQ(streak->getPointLife()[1], 0.75f);
    EXPECT_EQ(streak->getPointLife()[2], 1.0f);
    EXPECT_EQ(alphaOf(streak, 0), 127);
    EXPECT_EQ(alphaOf(streak, 1), 191);
    EXPECT_EQ(alphaOf(streak, 2), 255);

    // The head stays: no new points, the oldest leave when their life ends.
    const unsigned int expected[] = { 3, 2, 1 };
    for (unsigned int count : expected) {
        streak->update(step);
        ASSERT_EQ(streak->getPointCount(), count);
    }
    EXPECT_EQ(streak->getPointPositions()[0].x, 30.0f);
    // The last point leaves in the update that takes its life to 0, and the
    // still head starts a new ribbon in the same update.
    streak->update(step);
    ASSERT_EQ(streak->getPointCount(), 1u);
    EXPECT_EQ(streak->getPointLife()[0], 1.0f);
}

TEST_F(MotionStreakTest, SurvivorsMoveDownWithTheirVerticesAndColours)
{
    MotionStreak* streak = addStreak(0.5f, 1, 10);
    moveTo(streak, Vec2(10, 10), 0.25f);
    moveTo(streak, Vec2(20, 10), 0.125f);
    moveTo(streak, Vec2(30, 10), 0.125f);
    streak->tintWithColor(Color3B(0, 0, 255));
    moveTo(streak, Vec2(40, 10), 0.0625f);
    ASSERT_EQ(streak->getPointCount(), 4u);
    const Vec2 secondUpper = streak->getStripVertices()[3];

    // Lives 0.375, 0.625, 0.875, 1: one step of 0.1875 s ends the first.
    streak->update(0.1875f);
    ASSERT_EQ(streak->getPointCount(), 3u);
    const Vec2* points = streak->getPointPositions();
    EXPECT_EQ(points[0].x, 20.0f);
    EXPECT_EQ(points[1].x, 30.0f);
    EXPECT_EQ(points[2].x, 40.0f);
    EXPECT_EQ(streak->getStripVertices()[1].x, secondUpper.x);
    EXPECT_EQ(streak->getStripVertices()[1].y, secondUpper.y);
    EXPECT_FLOAT_EQ(streak->getPointLife()[0], 0.25f);
    // The tint reached the points of the time; the point added after it took
    // the tinted node colour.
    for (unsigned int p = 0; p < 3; ++p) {
        const uint8_t* c = streak->getStripColors() + p * 8;
        EXPECT_EQ(c[0], 0);
        EXPECT_EQ(c[2], 255);
        EXPECT_EQ(c[3], c[7]);
    }
    EXPECT_EQ(alphaOf(streak, 0), 63);
    EXPECT_EQ(alphaOf(streak, 2), static_cast<uint8_t>((1.0f - 0.1875f * 2) * 255));
}

TEST_F(MotionStreakTest, TheHeadIsRecordedOnlyPastTheMinimumSegment)
{
    struct Case {
        const char* name;
        Vec2 head;
        bool recorded;
    };
    // Last points (0, 0) and (10, 0); minimum segment 5 (25 squared): the
    // head must be 5 from the last point and more than sqrt(50) from the one
    // before.
    const Case cases[] = {
        { "too near the last", Vec2(14, 0), false },
        { "just far enough", Vec2(15, 0), true },
        { "near the one before", Vec2(4, 5), false },
        { "at twice the square from the one before", Vec2(5, 5), true },
        { "not moved", Vec2(10, 0), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionStreak* streak = addStreak(1, 5, 4);
        moveTo(streak, Vec2(0, 0), 0);
        moveTo(streak, Vec2(10, 0), 0);
        ASSERT_EQ(streak->getPointCount(), 2u);
        moveTo(streak, c.head, 0);
        EXPECT_EQ(streak->getPointCount(), c.recorded ? 3u : 2u);
        streak->removeFromParent();
    }
}

TEST_F(MotionStreakTest, AStillHeadWithoutMinimumFillsTheRibbonAndStops)
{
    // Minimum segment 0 records the unmoving head every frame, up to the
    // capacity; the strip of coincident points stays finite.
    MotionStreak* streak = addStreak(0.1f, 0, 6);
    for (int frame = 0; frame < 20; ++frame)
        moveTo(streak, Vec2(50, 50), 0);
    EXPECT_EQ(streak->getPointCount(), streak->getMaxPoints());
    for (unsigned int i = 0; i < streak->getPointCount() * 2; ++i) {
        EXPECT_EQ(streak->getStripVertices()[i].x, 50.0f);
        EXPECT_EQ(streak->getStripVertices()[i].y, 50.0f);
    }
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
}

TEST_F(MotionStreakTest, StripFollowsThePointsInFastAndFullMode)
{
    for (bool fast : { true, false }) {
        SCOPED_TRACE(fast ? "fast" : "full");
        MotionStreak* streak = addStreakAlong(fast, { Vec2(10, 20), Vec2(20, 20), Vec2(30, 20), Vec2(40, 20) });
        ASSERT_EQ(streak->getPointCount(), 4u);
        const Vec2* v = streak->getStripVertices();
        const Tex2F* uv = streak->getStripTexCoords();
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[2 * i].x, 10.0f + 10 * i);
            EXPECT_FLOAT_EQ(v[2 * i].y, 15.0f);
            EXPECT_FLOAT_EQ(v[2 * i + 1].y, 25.0f);
            EXPECT_EQ(uv[2 * i].u, 0.0f);
            EXPECT_EQ(uv[2 * i + 1].u, 1.0f);
            EXPECT_EQ(uv[2 * i].v, 0.25f * i);
            EXPECT_EQ(uv[2 * i + 1].v, 0.25f * i);
        }
        streak->removeFromParent();
    }

    // Turning up: fast mode gave the corner point its end-cap pair when it
    // was the newest; full mode recomputes it as a joint every frame.
    for (bool fast : { true, false }) {
        SCOPED_TRACE(fast ? "fast corner" : "full corner");
        MotionStreak* streak = addStreakAlong(fast, { Vec2(10, 20), Vec2(30, 20), Vec2(30, 40) });
        const Vec2* v = streak->getStripVertices();
        const float h = fast ? 0.0f : 5.0f * std::sqrt(0.5f);
        const Vec2 inner = fast ? Vec2(30, 25) : Vec2(30 - h, 20 + h);
        const bool innerFirst = std::fabs(v[2].x - inner.x) < 1e-3f && std::fabs(v[2].y - inner.y) < 1e-3f;
        const Vec2& got = v[innerFirst ? 2 : 3];
        EXPECT_NEAR(got.x, inner.x, 1e-3f);
        EXPECT_NEAR(got.y, inner.y, 1e-3f);
        streak->removeFromParent();
    }
}

TEST_F(MotionStreakTest, DrawnRibbonFadesTowardsTheTail)
{
    // Heading right along y = 64 from x = 20 to x = 170, one point a frame:
    // 16 points over a fade of 0.3 s (18 frames), so the tail has a sixth of
    // its life left.
    MotionStreak* streak = addStreak(0.3f, 1, 12);
    for (int x = 20; x <= 170; x += 10)
        moveTo(streak, Vec2(static_cast<float>(x), 64), 1.0f / 60.0f);
    streak->setOpacity(0);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 2 * 16);

    // Red blended by the points' alpha: about 255 at the head, 149 half way
    // (x = 95), 45 at the tail.
    const GLTestContext::Pixel head = context->pixel(168, 64);
    const GLTestContext::Pixel middle = context->pixel(95, 64);
    const GLTestContext::Pixel tail = context->pixel(22, 64);
    EXPECT_GT(head[0], 240) << describe(head);
    EXPECT_NEAR(middle[0], 149, 12) << describe(middle);
    EXPECT_NEAR(tail[0], 45, 12) << describe(tail);
    EXPECT_EQ(head[1] + head[2], 0);
    // The stroke is 12 wide: 5.5 points off the line is inside, 8.5 is
    // outside, and nothing is drawn past the head or before the tail.
    EXPECT_GT(context->pixel(120, 69)[0], 100);
    EXPECT_TRUE(pixelNear(120, 72, 0, 0, 0, 0));
    EXPECT_TRUE(pixelNear(120, 55, 0, 0, 0, 0));
    EXPECT_TRUE(pixelNear(175, 64, 0, 0, 0, 0));
    EXPECT_TRUE(pixelNear(15, 64, 0, 0, 0, 0));

    // A ribbon of one point, and a stroke of 0, draw nothing.
    streak->reset();
    EXPECT_EQ(streak->getPointCount(), 0u);
    streak->update(0);
    EXPECT_EQ(streak->getPointCount(), 1u);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
    streak->removeFromParent();

    MotionStreak* hairline = addStreak(1, 1, 0);
    moveTo(hairline, Vec2(20, 64));
    moveTo(hairline, Vec2(170, 64));
    renderFrame();
    EXPECT_TRUE(pixelNear(95, 64, 0, 0, 0, 0));

    // Without a texture there is nothing to draw with.
    hairline->setTexture(nullptr);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

TEST_F(MotionStreakTest, TheSchedulerRunsTheUpdateWhileOnStage)
{
    MotionStreak* streak = addStreak(0.5f, 1, 8);
    streak->setPosition(30, 30);
    Scheduler* scheduler = director->getScheduler();
    scheduler->update(1.0f / 60.0f);
    EXPECT_EQ(streak->getPointCount(), 1u);
    streak->setPosition(60, 30);
    scheduler->update(1.0f / 60.0f);
    EXPECT_EQ(streak->getPointCount(), 2u);

    streak->removeFromParentAndCleanup(true);
    streak->setPosition(90, 30);
    scheduler->update(1.0f / 60.0f);
    EXPECT_EQ(streak->getPointCount(), 2u);
}

} // namespace motionstreak_test
} // namespace
} // namespace calyx
