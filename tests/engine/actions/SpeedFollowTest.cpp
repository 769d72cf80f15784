#include "engine/actions/ActionSpeedFollow.h"

#include "MotionTestSupport.h"
#include "engine/actions/ActionMotion.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

using test::kFrame;

class SpeedTest : public test::ActionFixture { };

TEST_F(SpeedTest, ScalesTheTimeHandedToTheInnerAction)
{
    // Twice as fast: a 2 s move ends after 1 s of frames (plus the dropped
    // first frame, and one more when sixty sums of 1/60 fall short of 1).
    Node* fast = makeNode();
    run(Speed::create(MoveBy::create(2.0f, Vec2(100, 0)), 2.0f), fast);
    frames(31);
    EXPECT_NEAR(fast->getPositionX(), 50.0f, 0.01f);
    const int rest = framesUntilIdle(fast);
    EXPECT_GE(rest, 30);
    EXPECT_LE(rest, 31);
    EXPECT_NEAR(fast->getPositionX(), 100.0f, 1e-3f);

    // Slowed halfway: the inner action keeps its elapsed time, the rest runs
    // at half pace.
    Node* slowed = makeNode();
    Speed* speed = Speed::create(MoveBy::create(1.0f, Vec2(100, 0)), 1.0f);
    run(speed, slowed);
    frames(31);
    EXPECT_NEAR(slowed->getPositionX(), 50.0f, 0.01f);
    speed->setSpeed(0.5f);
    EXPECT_FLOAT_EQ(speed->getSpeed(), 0.5f);
    frames(30);
    EXPECT_NEAR(slowed->getPositionX(), 75.0f, 0.01f);
    EXPECT_NEAR(speed->getInnerAction()->getElapsed(), 0.75f, 1e-4f);
    const int slowRest = framesUntilIdle(slowed);
    EXPECT_GE(slowRest, 30); // the last quarter second at 1/120 s per frame
    EXPECT_LE(slowRest, 31);

    // Speed 0 freezes the inner action.
    Node* frozen = makeNode();
    run(Speed::create(MoveBy::create(0.1f, Vec2(10, 0)), 0.0f), frozen);
    frames(30);
    EXPECT_FLOAT_EQ(frozen->getPositionX(), 0.0f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(frozen), 1);

    // No inner action, or no reverse of it: no Speed.
    EXPECT_EQ(Speed::create(nullptr, 2.0f), nullptr);
    EXPECT_EQ(Speed::create(RotateTo::create(1.0f, 10.0f), 2.0f)->reverse(), nullptr);
    Speed* reversed = Speed::create(MoveBy::create(1.0f, Vec2(4, 0)), 3.0f)->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->getSpeed(), 3.0f);
}

class FollowTest : public test::GLActionFixture { };

TEST_F(FollowTest, CentresTheFollowedNodeWithinTheWorld)
{
    ASSERT_FLOAT_EQ(Director::getInstance()->getWinSize().width, 960.0f);
    Node* layer = makeNode();
    Node* hero = makeNode(Vec2(100, 100));

    // No boundary: the target is placed so the hero sits mid-screen.
    Follow* free = Follow::create(hero);
    EXPECT_FALSE(free->isBoundarySet());
    free->startWithTarget(layer);
    free->step(kFrame);
    EXPECT_FLOAT_EQ(layer->getPositionX(), 380.0f);
    EXPECT_FLOAT_EQ(layer->getPositionY(), 220.0f);

    // A wide world: x stays within -1040..0, y is always 0.
    Follow* wide = Follow::create(hero, Rect(0, 0, 2000, 640));
    EXPECT_TRUE(wide->isBoundarySet());
    wide->startWithTarget(layer);
    struct Case {
        Vec2 hero;
        Vec2 layer;
    };
    const Case cases[] = {
        { Vec2(100, 300), Vec2(0, 0) },
        { Vec2(1500, 50), Vec2(-1020, 0) },
        { Vec2(3000, 900), Vec2(-1040, 0) },
        { Vec2(-50, -50), Vec2(0, 0) },
    };
    for (const Case& c : cases) {
        hero->setPosition(c.hero);
        wide->step(kFrame);
        EXPECT_FLOAT_EQ(layer->getPositionX(), c.layer.x) << c.hero.x;
        EXPECT_FLOAT_EQ(layer->getPositionY(), c.layer.y) << c.hero.x;
    }

    // A world smaller than the screen is fully covered: never moved.
    layer->setPosition(Vec2(7, 7));
    Follow* small = Follow::create(hero, Rect(0, 0, 480, 320));
    small->startWithTarget(layer);
    small->step(kFrame);
    EXPECT_FLOAT_EQ(layer->getPositionX(), 7.0f);
    EXPECT_FLOAT_EQ(layer->getPositionY(), 7.0f);
    // The flag alone changes; nothing is recomputed.
    small->setBoudarySet(false);
    hero->setPosition(Vec2(3000, 900));
    small->step(kFrame);
    EXPECT_FLOAT_EQ(layer->getPositionX(), 480.0f - 3000.0f);

    EXPECT_EQ(Follow::create(nullptr), nullptr);
}

TEST_F(FollowTest, EndsWhenTheFollowedNodeLeavesTheRunningScene)
{
    Node* layer = makeNode();
    Node* hero = makeNode(Vec2(30, 40));
    hero->onEnter();
    Follow* follow = Follow::create(hero);
    follow->retain();
    run(follow, layer);
    frames(3);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(layer), 1);
    EXPECT_FLOAT_EQ(layer->getPositionX(), 450.0f);
    hero->onExit();
    frames(1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(layer), 0);
    EXPECT_EQ(follow->getTarget(), nullptr);
    test::drainAutoreleasePool();
    EXPECT_EQ(follow->getReferenceCount(), 1u);
    follow->release();
}

} // namespace
} // namespace calyx
