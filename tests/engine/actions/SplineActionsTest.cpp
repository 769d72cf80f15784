/*
 * Checks PointArray and the cardinal-spline actions built on it. points() fills an array from a
 * list, contents() reads it back through getPointAt, and expectPoint and expectPoints compare
 * positions within a tolerance. The fixture retains one node per test, then releases it and clears
 * the autorelease pool in TearDown. The tests cover index handling, cardinalSplinePoint against
 * the Hermite form, positions of To and By actions at given times, clone and reverse, movement
 * made by other code, and arrays with zero, one or null points.
 */
#include "engine/actions/ActionCatmullRom.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <typeinfo>
#include <vector>

namespace calyx {
namespace {

PointArray* points(std::initializer_list<Vec2> list)
{
    // The capacity is the list size, and appendPoint then adds each point in order, so count()
    // equals the number of points given.
    PointArray* array = PointArray::create(static_cast<ssize_t>(list.size()));
    for (const Vec2& p : list)
        array->appendPoint(p);
    return array;
}

std::vector<Vec2> contents(const PointArray* array)
{
    std::vector<Vec2> out;
    // Indexes stay within 0..count-1 here, so the clamping of getPointAt never comes into play.
    for (ssize_t i = 0; i < array->count(); ++i)
        out.push_back(array->getPointAt(i));
    return out;
}

void expectPoint(const Vec2& actual, const Vec2& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectPoints(const std::vector<Vec2>& actual, const std::vector<Vec2>& expected)
{
    // On a size mismatch the ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        expectPoint(actual[i], expected[i]);
    }
}

class SplineActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = Node::create();
        node->retain();
    }
    void TearDown() override
    {
        node->release();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    Node* node = nullptr;
};

TEST_F(SplineActions, PointArrayClampsReadsAndRefusesWritesOutOfRange)
{
    PointArray* array = points({ { 1, 1 }, { 2, 2 }, { 3, 3 } });
    // Reads outside the array are clamped: -3 gives the first point, and count + 5 gives the last.
    expectPoint(array->getPointAt(-3), { 1, 1 });
    expectPoint(array->getPointAt(array->count() + 5), { 3, 3 });

    // Trace from [1, 2, 3]: insert at 0 gives [0, 1, 2, 3], insert at count 4 gives [0, 1, 2, 3,
    // 4], replacing index 2 gives [0, 1, 9, 3, 4], and removing index 1 gives [0, 9, 3, 4].
    array->insertPoint({ 0, 0 }, 0);
    array->insertPoint({ 4, 4 }, array->count());
    array->replacePoint({ 9, 9 }, 2);
    array->removePointAt(1);
    expectPoints(contents(array), { { 0, 0 }, { 9, 9 }, { 3, 3 }, { 4, 4 } });

    // Out of range: nothing changes (and nothing outside the list is touched).
    array->insertPoint({ 7, 7 }, -1);
    // An insert at index count was accepted above, but index 5 with count 4 is refused. Replace
    // and remove accept only 0..count-1.
    array->insertPoint({ 7, 7 }, 5);
    array->replacePoint({ 7, 7 }, 4);
    array->replacePoint({ 7, 7 }, -1);
    array->removePointAt(4);
    array->removePointAt(-2);
    expectPoints(contents(array), { { 0, 0 }, { 9, 9 }, { 3, 3 }, { 4, 4 } });

    // reverse answers a new array and leaves the original in its order.
    PointArray* reversed = array->reverse();
    expectPoints(contents(reversed), { { 4, 4 }, { 3, 3 }, { 9, 9 }, { 0, 0 } });
    expectPoints(contents(array), { { 0, 0 }, { 9, 9 }, { 3, 3 }, { 4, 4 } });

    // The clone has its own storage, so changing the array afterwards leaves the copy's first
    // point at (0, 0).
    PointArray* copy = array->clone();
    array->replacePoint({ 5, 5 }, 0);
    expectPoint(copy->getPointAt(0), { 0, 0 });

    // setPoints replaces the whole contents, not just the first entries.
    copy->setPoints({ { 8, 8 } });
    expectPoints(contents(copy), { { 8, 8 } });

    // An empty array answers the zero vector for any index, including negative ones.
    PointArray* empty = PointArray::create(0);
    expectPoint(empty->getPointAt(0), { 0, 0 });
    expectPoint(empty->getPointAt(-1), { 0, 0 });
}

TEST_F(SplineActions, CardinalSplinePointAtTensionZeroAndHalf)
{
    const Vec2 p0(0, 0), p1(10, 0), p2(20, 10), p3(30, 10);
    for (float tension : { 0.0f, 0.5f, 1.0f }) {
        SCOPED_TRACE(tension);
        // For every tension the curve starts exactly on p1 and ends exactly on p2, with a
        // tolerance of 0.
        expectPoint(cardinalSplinePoint(p0, p1, p2, p3, tension, 0.0f), p1, 0.0f);
        expectPoint(cardinalSplinePoint(p0, p1, p2, p3, tension, 1.0f), p2, 0.0f);
        // Hermite form: h00*p1 + h10*m1 + h01*p2 + h11*m2 with m = s*(next - previous).
        const float s = (1.0f - tension) / 2.0f;
        for (float t : { 0.25f, 0.5f, 0.75f }) {
            // These are the cubic Hermite basis weights.
            const float h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
            const float h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
            const Vec2 m1 = (p2 - p0) * s, m2 = (p3 - p1) * s;
            const Vec2 expected = p1 * h00 + m1 * h10 + p2 * h01 + m2 * h11;
            expectPoint(cardinalSplinePoint(p0, p1, p2, p3, tension, t), expected, 1e-4f);
        }
    }
    // Tension 0 at the middle, worked by hand: s = 0.5.
    expectPoint(cardinalSplinePoint(p0, p1, p2, p3, 0.0f, 0.5f), { 15.0f, 5.0f });
    // Tension 1 gives zero tangents: a smoothstep between p1 and p2.
    expectPoint(cardinalSplinePoint(p0, p1, p2, p3, 1.0f, 0.25f), { 11.5625f, 1.5625f });
}

TEST_F(SplineActions, CardinalSplineToPassesThroughItsControlPoints)
{
    const Vec2 a(0, 0), b(100, 50), c(200, 0);
    // Three points: step share 0.5. At t = 0.75 the segment is 1 with local
    // parameter 0.5 over the points a, b, c and c again.
    struct Case {
        float t;
        std::function<Vec2(float tension)> expected;
    };
    // With three points each segment covers half of t, and the missing neighbours at the ends
    // repeat the first or last point. t = 0.25 is segment 0 at local 0.5 over a, a, b and c.
    const Case cases[] = {
        { 0.0f, [&](float) { return a; } },
        { 0.25f, [&](float tension) { return cardinalSplinePoint(a, a, b, c, tension, 0.5f); } },
        { 0.5f, [&](float) { return b; } },
        { 0.75f, [&](float tension) { return cardinalSplinePoint(a, b, c, c, tension, 0.5f); } },
        { 1.0f, [&](float) { return c; } },
    };
    for (float tension : { 0.0f, 0.5f }) {
        SCOPED_TRACE(tension);
        // update takes a normalised time, so the 2 s duration plays no part in these positions.
        CardinalSplineTo* action = CardinalSplineTo::create(2.0f, points({ a, b, c }), tension);
        action->startWithTarget(node);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.t);
            action->update(k.t);
            expectPoint(node->getPosition(), k.expected(tension), 1e-4f);
        }
    }

    // Catmull-Rom through four points, driven by frames at 1/60 s: it visits
    // every control point and ends exactly on the last one.
    node->setPosition(Vec2(0, 0));
    // A local manager drives the Catmull-Rom action frame by frame and is released once the loop
    // ends.
    ActionManager* manager = new ActionManager();
    const std::vector<Vec2> control = { { 0, 0 }, { 60, 90 }, { 120, -30 }, { 180, 0 } };
    manager->addAction(
        CatmullRomTo::create(1.0f, points({ control[0], control[1], control[2], control[3] })), node, false);
    std::vector<Vec2> trail;
    // The 70-frame cap leaves room for a 1 s action at 1/60 s per frame together with its final
    // frame.
    for (int frame = 0; frame < 70 && manager->getNumberOfRunningActionsInTarget(node) > 0; ++frame) {
        manager->update(1.0f / 60.0f);
        trail.push_back(node->getPosition());
    }
    manager->release();
    // Frames only sample the curve, so each control point must lie within 2 units of some recorded
    // position rather than on one exactly.
    for (const Vec2& p : control) {
        float best = 1e9f;
        for (const Vec2& q : trail)
            best = std::min(best, (q - p).length());
        EXPECT_LT(best, 2.0f) << p.x << "," << p.y;
    }
    // The last recorded position must equal the last control point exactly.
    expectPoint(trail.back(), control.back(), 0.0f);
}

TEST_F(SplineActions, CardinalSplineByIsRelativeAndItsReverseRetracesThePath)
{
    // By points are offsets from the node's position at start. Starting from (10, 10), t = 0.5
    // lands on the offset (100, 0), which is (110, 10).
    CardinalSplineBy* by = CardinalSplineBy::create(1.0f, points({ { 0, 0 }, { 100, 0 }, { 100, 100 } }), 0.2f);
    node->setPosition(Vec2(10, 10));
    by->startWithTarget(node);
    by->update(0.5f);
    expectPoint(node->getPosition(), { 110, 10 });
    by->update(1.0f);
    expectPoint(node->getPosition(), { 110, 110 });

    // The reverse of By reverses the offsets and subtracts the new first one. (100, 100), (100,
    // 0), (0, 0) becomes (0, 0), (0, -100), (-100, -100), which leads from (110, 110) back to (10,
    // 10).
    CardinalSplineBy* back = by->reverse();
    EXPECT_EQ(back->getDuration(), 1.0f);
    expectPoints(contents(back->getPoints()), { { 0, 0 }, { 0, -100 }, { -100, -100 } });
    back->startWithTarget(node);
    back->update(0.5f);
    expectPoint(node->getPosition(), { 110, 10 });
    back->update(1.0f);
    expectPoint(node->getPosition(), { 10, 10 });

    CardinalSplineTo* to = CardinalSplineTo::create(1.0f, points({ { 1, 2 }, { 3, 4 }, { 5, 6 } }), 0.3f);
    // The reverse of To only reverses the order of the points.
    expectPoints(contents(to->reverse()->getPoints()), { { 5, 6 }, { 3, 4 }, { 1, 2 } });
}

TEST_F(SplineActions, ReverseAndCloneOfEverySplineClass)
{
    struct Case {
        const char* name;
        CardinalSplineTo* action;
        float tension;
        std::vector<Vec2> reversed;
    };
    const std::vector<Vec2> forward = { { 0, 0 }, { 100, 0 }, { 100, 100 } };
    const std::vector<Vec2> byBack = { { 0, 0 }, { 0, -100 }, { -100, -100 } };
    const std::vector<Vec2> toBack = { { 100, 100 }, { 100, 0 }, { 0, 0 } };
    auto make = [] { return points({ { 0, 0 }, { 100, 0 }, { 100, 100 } }); };
    // Each case calls make for its own fresh array. The CatmullRom classes are expected to behave
    // as tension 0.5.
    const Case cases[] = {
        { "CardinalSplineTo", CardinalSplineTo::create(2.0f, make(), 0.2f), 0.2f, toBack },
        { "CardinalSplineBy", CardinalSplineBy::create(2.0f, make(), 0.2f), 0.2f, byBack },
        { "CatmullRomTo", CatmullRomTo::create(2.0f, make()), 0.5f, toBack },
        { "CatmullRomBy", CatmullRomBy::create(2.0f, make()), 0.5f, byBack },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.action->setTag(4);
        for (CardinalSplineTo* other : { c.action->clone(), c.action->reverse() }) {
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(typeid(*other), typeid(*c.action));
            EXPECT_EQ(other->getDuration(), 2.0f);
            // The tag 4 set just above is copied by neither clone nor reverse.
            EXPECT_EQ(other->getTag(), Action::INVALID_TAG);
            // A clone or reverse must hold a different PointArray object from the original.
            EXPECT_NE(other->getPoints(), c.action->getPoints());
        }
        CardinalSplineTo* copy = c.action->clone();
        expectPoints(contents(copy->getPoints()), forward);
        expectPoints(contents(c.action->reverse()->getPoints()), c.reversed);
        // The copy keeps its own points.
        c.action->getPoints()->replacePoint({ 7, 7 }, 1);
        expectPoint(copy->getPoints()->getPointAt(1), { 100, 0 });

        // Tension: compare a mid-segment position of the copy with the formula.
        node->setPosition(Vec2(0, 0));
        copy->startWithTarget(node);
        // With three points, t = 0.25 is segment 0 at local 0.5, which uses the first point twice,
        // as in the formula call below.
        copy->update(0.25f);
        expectPoint(node->getPosition(),
            cardinalSplinePoint(forward[0], forward[0], forward[1], forward[2], c.tension, 0.5f), 1e-3f);
    }
}

TEST_F(SplineActions, MovementFromOtherActionsIsKeptOnlyInFramesWithMovement)
{
    CardinalSplineTo* action = CardinalSplineTo::create(1.0f, points({ { 0, 0 }, { 100, 0 }, { 200, 0 } }), 0.0f);
    action->startWithTarget(node);
    action->update(0.25f);

    // Something else pushes the node by (5, 0) once.
    node->setPosition(node->getPosition() + Vec2(5, 0));
    // The outside push of (5, 0) since the last update is added on top of the spline point, giving
    // (105, 0).
    action->update(0.5f);
    expectPoint(node->getPosition(), Vec2(100, 0) + Vec2(5, 0));

    // The next frame without outside movement uses the plain spline point.
    action->update(0.75f);
    // A fresh action on a separate node gives the plain spline point at 0.75. Equality with a
    // tolerance of 0 shows the earlier push was not carried into this frame.
    CardinalSplineTo* reference = CardinalSplineTo::create(1.0f, points({ { 0, 0 }, { 100, 0 }, { 200, 0 } }), 0.0f);
    Node* other = Node::create();
    reference->startWithTarget(other);
    reference->update(0.75f);
    expectPoint(node->getPosition(), other->getPosition(), 0.0f);
}

TEST_F(SplineActions, TooFewPointsNeverMisbehave)
{
    node->setPosition(Vec2(3, 4));
    // With no points, updates at any time leave the node at (3, 4).
    CardinalSplineTo* none = CardinalSplineTo::create(1.0f, PointArray::create(0), 0.5f);
    none->startWithTarget(node);
    for (float t : { 0.0f, 0.5f, 1.0f })
        none->update(t);
    expectPoint(node->getPosition(), { 3, 4 }, 0.0f);

    // With one point the node goes straight to it.
    CardinalSplineTo* one = CatmullRomTo::create(1.0f, points({ { 7, 8 } }));
    one->startWithTarget(node);
    one->update(0.5f);
    expectPoint(node->getPosition(), { 7, 8 }, 0.0f);

    // The single offset (1, 1) is added to the starting position (7, 8), giving (8, 9). The
    // reverse still holds that one point.
    CardinalSplineBy* oneBy = CatmullRomBy::create(1.0f, points({ { 1, 1 } }));
    oneBy->startWithTarget(node);
    oneBy->update(1.0f);
    expectPoint(node->getPosition(), { 8, 9 }, 0.0f);
    ASSERT_NE(oneBy->reverse(), nullptr);
    EXPECT_EQ(oneBy->reverse()->getPoints()->count(), 1);

    // Even with null points, create answers an action, and updating it leaves the node where it
    // was.
    CardinalSplineTo* nullPoints = CardinalSplineTo::create(1.0f, nullptr, 0.5f);
    ASSERT_NE(nullPoints, nullptr);
    nullPoints->startWithTarget(node);
    nullPoints->update(0.5f);
    expectPoint(node->getPosition(), { 8, 9 }, 0.0f);
}

} // namespace
} // namespace calyx
