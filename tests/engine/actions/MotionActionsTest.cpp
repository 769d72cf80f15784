#include "engine/actions/ActionMotion.h"

#include "MotionTestSupport.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionInstant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace calyx {
namespace {

using test::kFrame;

class MotionActionsTest : public test::ActionFixture { };

// Counts which rotation setters the actions call.
class RotationProbeNode : public Node {
public:
    static RotationProbeNode* create()
    {
        auto* node = new RotationProbeNode();
        node->autorelease();
        return node;
    }
    void setRotation(float rotation) override
    {
        ++rotationCalls;
        Node::setRotation(rotation);
    }
    void setRotationSkewX(float angle) override
    {
        ++skewCalls;
        Node::setRotationSkewX(angle);
    }
    int rotationCalls = 0;
    int skewCalls = 0;
};

TEST_F(MotionActionsTest, PathsAtGivenFrames)
{
    const Vec2 start(10, 20);
    BezierConfig bezier;
    bezier.controlPoint1 = Vec2(0, 100);
    bezier.controlPoint2 = Vec2(100, 100);
    bezier.endPosition = Vec2(100, 0);

    struct Case {
        const char* name;
        std::function<ActionInterval*()> make;
        std::function<Vec2(float)> offset; // expected offset from the start at progress t
    };
    const Case cases[] = {
        { "MoveBy", [] { return MoveBy::create(1.0f, Vec2(120, -60)); },
            [](float t) { return Vec2(120 * t, -60 * t); } },
        { "MoveTo", [&] { return MoveTo::create(1.0f, Vec2(70, 80)); }, [&](float t) { return Vec2(60 * t, 60 * t); } },
        { "JumpBy", [] { return JumpBy::create(1.0f, Vec2(100, 0), 50.0f, 2); },
            [](float t) {
                const float frac = std::fmod(t * 2.0f, 1.0f);
                return Vec2(100 * t, 200 * frac * (1 - frac));
            } },
        { "BezierBy", [&] { return BezierBy::create(1.0f, bezier); },
            [&](float t) {
                const float a = 3 * t * (1 - t) * (1 - t);
                const float b = 3 * t * t * (1 - t);
                const float c = t * t * t;
                return bezier.controlPoint1 * a + bezier.controlPoint2 * b + bezier.endPosition * c;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = makeNode(start);
        run(c.make(), node);
        for (int frame = 1; frame <= 61; ++frame) {
            frames(1);
            // Frame 1 applies progress 0; each later frame adds 1/60 s.
            const float t = std::min(1.0f, static_cast<float>(frame - 1) / 60.0f);
            if (frame % 15 == 1) {
                const Vec2 expected = start + c.offset(t);
                EXPECT_NEAR(node->getPositionX(), expected.x, 0.05f) << "frame " << frame;
                EXPECT_NEAR(node->getPositionY(), expected.y, 0.05f) << "frame " << frame;
            }
        }
        // Sixty sums of 1/60 in float may fall just short of 1: one more frame.
        EXPECT_LE(framesUntilIdle(node), 1);
        const Vec2 end = start + c.offset(1.0f);
        EXPECT_NEAR(node->getPositionX(), end.x, 1e-3f);
        EXPECT_NEAR(node->getPositionY(), end.y, 1e-3f);
    }

    // The pinned hop points, with exact quarter steps.
    Node* jumper = makeNode(start);
    auto* jump = JumpBy::create(1.0f, Vec2(100, 0), 50.0f, 2);
    jump->startWithTarget(jumper);
    jump->step(0.0f);
    const Vec2 expected[] = { Vec2(25, 50), Vec2(50, 0), Vec2(75, 50), Vec2(100, 0) };
    for (const Vec2& e : expected) {
        jump->step(0.25f);
        EXPECT_FLOAT_EQ(jumper->getPositionX(), start.x + e.x);
        EXPECT_FLOAT_EQ(jumper->getPositionY(), start.y + e.y);
    }
}

TEST_F(MotionActionsTest, PositionActionsStackWithOtherMovement)
{
    // Two moves at once add up.
    Node* both = makeNode();
    run(MoveBy::create(1.0f, Vec2(100, 0)), both);
    run(MoveBy::create(1.0f, Vec2(0, 50)), both);
    framesUntilIdle(both);
    EXPECT_NEAR(both->getPositionX(), 100.0f, 1e-3f);
    EXPECT_NEAR(both->getPositionY(), 50.0f, 1e-3f);

    // A jump and a curve stack with a move the same way.
    BezierConfig curve;
    curve.controlPoint1 = Vec2(0, 30);
    curve.controlPoint2 = Vec2(10, 30);
    curve.endPosition = Vec2(10, 0);
    Node* mixed = makeNode(Vec2(1, 1));
    run(JumpBy::create(0.5f, Vec2(20, 0), 15.0f, 3), mixed);
    run(BezierBy::create(1.0f, curve), mixed);
    run(MoveBy::create(0.75f, Vec2(0, -40)), mixed);
    framesUntilIdle(mixed);
    EXPECT_NEAR(mixed->getPositionX(), 31.0f, 1e-3f);
    EXPECT_NEAR(mixed->getPositionY(), -39.0f, 1e-3f);

    // MoveTo does not stack: listed after a MoveBy, it overwrites each frame.
    Node* overwritten = makeNode();
    run(MoveBy::create(1.0f, Vec2(0, 50)), overwritten);
    run(MoveTo::create(1.0f, Vec2(100, 0)), overwritten);
    frames(31);
    EXPECT_NEAR(overwritten->getPositionX(), 50.0f, 0.05f);
    EXPECT_FLOAT_EQ(overwritten->getPositionY(), 0.0f);
    framesUntilIdle(overwritten);
    EXPECT_NEAR(overwritten->getPositionX(), 100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(overwritten->getPositionY(), 0.0f);

    // A script drag halfway through is kept.
    Node* dragged = makeNode();
    run(MoveBy::create(1.0f, Vec2(100, 0)), dragged);
    frames(31);
    dragged->setPosition(dragged->getPosition() + Vec2(0, 30));
    framesUntilIdle(dragged);
    EXPECT_NEAR(dragged->getPositionX(), 100.0f, 1e-3f);
    EXPECT_NEAR(dragged->getPositionY(), 30.0f, 1e-3f);
}

TEST_F(MotionActionsTest, RotateToTakesTheShorterWay)
{
    struct Case {
        float start;
        float destination;
        float end; // the rotation written at progress 1
    };
    const Case cases[] = {
        { 350, 10, 370 }, // +20 through 360, not -340
        { -190, 10, -350 }, // fmodf keeps -190; 200 becomes -160
        { 750, 10, 10 }, // folded to 30, then -20
        { 0, 180, 180 }, // exactly half a turn keeps its sign
        { 0, -180, -180 },
        { 90, -100, 260 }, // -190 becomes +170
        { -45, 45, 45 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.destination);
        Node* node = makeNode();
        node->setRotation(c.start);
        auto* rotate = RotateTo::create(1.0f, c.destination);
        test::driveToEnd(rotate, node, 0.5f);
        EXPECT_FLOAT_EQ(node->getRotation(), c.end);
        EXPECT_LE(std::fabs(c.end - std::fmod(c.start, 360.0f)), 180.0f);
    }

    // One angle on equal skews sets the rotation; two angles set each skew.
    RotationProbeNode* probe = RotationProbeNode::create();
    test::driveToEnd(RotateTo::create(1.0f, 30.0f), probe, 0.5f);
    EXPECT_GT(probe->rotationCalls, 0);
    EXPECT_FLOAT_EQ(probe->getRotation(), 30.0f);
    probe->rotationCalls = 0;
    test::driveToEnd(RotateTo::create(1.0f, 30.0f, 60.0f), probe, 0.5f);
    EXPECT_EQ(probe->rotationCalls, 0);
    EXPECT_GT(probe->skewCalls, 0);
    EXPECT_FLOAT_EQ(probe->getRotationSkewX(), 30.0f);
    EXPECT_FLOAT_EQ(probe->getRotationSkewY(), 60.0f);

    // The 3D form drives all three angles; RotateBy adds to where it starts.
    Node* spun = makeNode();
    test::driveToEnd(RotateTo::create(1.0f, Vec3(10, 20, 30)), spun, 0.5f);
    EXPECT_NEAR(spun->getRotation3D().x, 10.0f, 1e-4f);
    EXPECT_NEAR(spun->getRotation3D().y, 20.0f, 1e-4f);
    Node* turned = makeNode();
    turned->setRotation(400.0f);
    test::driveToEnd(RotateBy::create(1.0f, 400.0f), turned, 0.5f);
    EXPECT_FLOAT_EQ(turned->getRotation(), 800.0f);
}

TEST_F(MotionActionsTest, SkewAndScaleFromWhereTheNodeStands)
{
    // Skew x folds by 180, skew y by 360.
    Node* skewed = makeNode();
    skewed->setSkewX(200.0f);
    skewed->setSkewY(200.0f);
    auto* skewTo = SkewTo::create(1.0f, 0.0f, 0.0f);
    skewTo->startWithTarget(skewed);
    skewTo->step(0.0f);
    EXPECT_FLOAT_EQ(skewed->getSkewX(), 20.0f);
    EXPECT_FLOAT_EQ(skewed->getSkewY(), 200.0f);
    skewTo->step(0.5f);
    EXPECT_FLOAT_EQ(skewed->getSkewX(), 10.0f);
    EXPECT_FLOAT_EQ(skewed->getSkewY(), 280.0f); // -200 becomes +160
    skewTo->step(0.5f);
    EXPECT_FLOAT_EQ(skewed->getSkewX(), 0.0f);
    EXPECT_FLOAT_EQ(skewed->getSkewY(), 360.0f);

    Node* skewedBy = makeNode();
    skewedBy->setSkewX(5.0f);
    skewedBy->setSkewY(5.0f);
    test::driveToEnd(SkewBy::create(1.0f, 10.0f, -10.0f), skewedBy, 0.5f);
    EXPECT_FLOAT_EQ(skewedBy->getSkewX(), 15.0f);
    EXPECT_FLOAT_EQ(skewedBy->getSkewY(), -5.0f);

    // ScaleBy multiplies; its reverse divides.
    Node* scaled = makeNode();
    scaled->setScale(3.0f);
    auto* scaleBy = ScaleBy::create(1.0f, 2.0f);
    test::driveToEnd(scaleBy, scaled, 0.5f);
    EXPECT_FLOAT_EQ(scaled->getScaleX(), 6.0f);
    EXPECT_FLOAT_EQ(scaled->getScaleY(), 6.0f);
    test::driveToEnd(scaleBy->reverse(), scaled, 0.5f);
    EXPECT_FLOAT_EQ(scaled->getScaleX(), 3.0f);

    // ScaleTo with two factors drives z toward 1.
    Node* deep = makeNode();
    deep->setScaleZ(4.0f);
    auto* scaleTo = ScaleTo::create(1.0f, 2.0f, 3.0f);
    scaleTo->startWithTarget(deep);
    scaleTo->step(0.0f);
    scaleTo->step(0.5f);
    EXPECT_FLOAT_EQ(deep->getScaleZ(), 2.5f);
    scaleTo->step(0.5f);
    EXPECT_FLOAT_EQ(deep->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(deep->getScaleY(), 3.0f);
    EXPECT_FLOAT_EQ(deep->getScaleZ(), 1.0f);
}

TEST_F(MotionActionsTest, ReversesAndRestartsOfThePositionActions)
{
    // BezierBy's reverse retraces the curve: its point at t is the original's
    // point at 1 - t, and it ends at the start.
    BezierConfig curve;
    curve.controlPoint1 = Vec2(0, 100);
    curve.controlPoint2 = Vec2(60, 140);
    curve.endPosition = Vec2(100, 20);
    Node* there = makeNode(Vec2(5, 5));
    auto* forward = BezierBy::create(1.0f, curve);
    forward->startWithTarget(there);
    forward->step(0.0f);
    forward->step(0.75f);
    const Vec2 atThreeQuarters = there->getPosition();
    forward->step(0.25f);
    auto* back = forward->reverse();
    back->startWithTarget(there);
    back->step(0.0f);
    back->step(0.25f);
    EXPECT_NEAR(there->getPositionX(), atThreeQuarters.x, 1e-3f);
    EXPECT_NEAR(there->getPositionY(), atThreeQuarters.y, 1e-3f);
    back->step(0.75f);
    EXPECT_NEAR(there->getPositionX(), 5.0f, 1e-3f);
    EXPECT_NEAR(there->getPositionY(), 5.0f, 1e-3f);

    // MoveTo's reverse before any run is a MoveBy of zero; after a run it is
    // the way back.
    Node* mover = makeNode(Vec2(10, 10));
    auto* moveTo = MoveTo::create(1.0f, Vec2(40, 50));
    test::driveToEnd(moveTo->reverse(), mover, 0.5f);
    EXPECT_FLOAT_EQ(mover->getPositionX(), 10.0f);
    test::driveToEnd(moveTo, mover, 0.5f);
    EXPECT_FLOAT_EQ(mover->getPositionY(), 50.0f);
    test::driveToEnd(moveTo->reverse(), mover, 0.5f);
    EXPECT_FLOAT_EQ(mover->getPositionX(), 10.0f);
    EXPECT_FLOAT_EQ(mover->getPositionY(), 10.0f);

    // A negative jump count is refused by init but the action still exists
    // and stands still for its time.
    JumpBy* bad = JumpBy::create(0.5f, Vec2(100, 0), 30.0f, -1);
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->initWithDuration(0.5f, Vec2(100, 0), 30.0f, -1));
    Node* still = makeNode(Vec2(3, 4));
    EXPECT_EQ(test::driveToEnd(bad, still, 0.25f), 3);
    EXPECT_FLOAT_EQ(still->getPositionX(), 3.0f);
    EXPECT_FLOAT_EQ(still->getPositionY(), 4.0f);

    // JumpTo keeps only a delta: a second start subtracts the new start from
    // the previous delta (kept as is: scripts rely on it), and a clone taken
    // after a start carries that delta as its destination.
    Node* hopper = makeNode(Vec2(20, 0));
    auto* jumpTo = JumpTo::create(1.0f, Vec2(100, 0), 10.0f, 1);
    test::driveToEnd(jumpTo, hopper, 0.5f);
    EXPECT_FLOAT_EQ(hopper->getPositionX(), 100.0f);
    auto* jumpClone = jumpTo->clone();
    hopper->setPosition(Vec2(50, 0));
    test::driveToEnd(jumpTo, hopper, 0.5f);
    EXPECT_FLOAT_EQ(hopper->getPositionX(), 80.0f);
    hopper->setPosition(Vec2(0, 0));
    test::driveToEnd(jumpClone, hopper, 0.5f);
    EXPECT_FLOAT_EQ(hopper->getPositionX(), 80.0f);

    // BezierTo keeps its absolute points: every start aims at them.
    BezierConfig absolute;
    absolute.controlPoint1 = Vec2(0, 50);
    absolute.controlPoint2 = Vec2(50, 50);
    absolute.endPosition = Vec2(100, 100);
    auto* bezierTo = BezierTo::create(1.0f, absolute);
    Node* target = makeNode();
    test::driveToEnd(bezierTo, target, 0.5f);
    EXPECT_NEAR(target->getPositionX(), 100.0f, 1e-3f);
    target->setPosition(Vec2(50, 0));
    test::driveToEnd(bezierTo, target, 0.5f);
    EXPECT_NEAR(target->getPositionX(), 100.0f, 1e-3f);
    EXPECT_NEAR(target->getPositionY(), 100.0f, 1e-3f);
}

} // namespace
} // namespace calyx
