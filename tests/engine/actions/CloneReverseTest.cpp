/*
 * Checks clone() and reverse() for each action class in a table. Each row builds an action and
 * tags it, clones it, and runs the original and then the clone alone from kStart; the two end
 * states and CallFunc counts must match. Lockstep rows also run a fresh instance and its clone
 * interleaved on two nodes. Each row's reverse must have the expected type (or be null) and no
 * tag. Round-trip rows also check that running the original and then its reverse returns the node
 * to its start. Last, the original is replayed to show that neither call changed it.
 */
#include "MotionTestSupport.h"
#include "engine/actions/ActionCamera.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/ActionSpeedFollow.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace calyx {
namespace {

using test::kFrame;
using test::NodeState;

class CloneReverseTest : public test::ActionFixture { };

// Every run starts from this position, so all snapshots share one baseline.
const Vec2 kStart(10, 20);

// One table row per action class, with how to build it and what its clone and reverse must
// satisfy.
struct Kind {
    const char* name;
    std::function<Action*()> make;
    // The class reverse answers; null when there is no reverse.
    const std::type_info* reverseKind;
    // Running the action, then its reverse, brings the node back.
    bool roundTrip;
    // Original and clone can run interleaved on two nodes (nothing shared).
    bool lockstep = true;
    // Caps the steps in driveToEnd and in the lockstep loop. RepeatForever never ends, so its row
    // uses 40, and its end state is wherever 40 frames leave it.
    int frameLimit = 100;
    // A second run from the same state repeats the first (JumpTo's does not:
    // its start turns the destination into a delta).
    bool replays = true;
};

// Every class: a clone is an equal, independent action without the tag; the
// reverse is the inverse each class defines; neither call changes the original.
TEST_F(CloneReverseTest, EveryClass)
{
    // Counts CallFunc and CallFuncN invocations. solo resets it before each run.
    int calls = 0;
    // TargetedAction always acts on this node, whatever node it runs on, so its row observes
    // forced instead. Its row turns lockstep off, because an instance and its clone would both
    // move forced.
    Node* forced = makeNode();
    // The node Follow follows.
    Node* hero = makeNode(Vec2(100, 100));
    BezierConfig curve;
    curve.controlPoint1 = Vec2(0, 40);
    curve.controlPoint2 = Vec2(30, 40);
    curve.endPosition = Vec2(30, -10);

    // Round trips fail where the inverse does not undo the action. For example, Show then Hide
    // leaves the node hidden, while Hide then Show restores it.
    const Kind kinds[] = {
        { "ExtraAction", [] { return ExtraAction::create(); }, &typeid(ExtraAction), true },
        { "DelayTime", [] { return DelayTime::create(0.25f); }, &typeid(DelayTime), true },
        { "Sequence",
            [] {
                return Sequence::create(MoveBy::create(0.25f, Vec2(30, 0)), RotateBy::create(0.25f, 45.0f), nullptr);
            },
            &typeid(Sequence), true },
        { "Spawn",
            [] { return Spawn::create(MoveBy::create(0.5f, Vec2(0, 40)), ScaleBy::create(0.25f, 2.0f), nullptr); },
            &typeid(Spawn), true },
        { "Repeat", [] { return Repeat::create(MoveBy::create(0.25f, Vec2(10, 5)), 3); }, &typeid(Repeat), true },
        { "RepeatForever", [] { return RepeatForever::create(RotateBy::create(0.25f, 90.0f)); }, &typeid(RepeatForever),
            false, true, 40 },
        { "ReverseTime", [] { return ReverseTime::create(MoveBy::create(0.25f, Vec2(20, 0))); }, &typeid(MoveBy),
            false },
        { "TargetedAction", [&] { return TargetedAction::create(forced, MoveBy::create(0.25f, Vec2(5, 5))); },
            &typeid(TargetedAction), true, false },
        { "MoveBy", [] { return MoveBy::create(0.25f, Vec2(30, -20)); }, &typeid(MoveBy), true },
        { "MoveTo", [] { return MoveTo::create(0.25f, Vec2(-30, 70)); }, &typeid(MoveBy), true },
        { "JumpBy", [] { return JumpBy::create(0.5f, Vec2(40, 0), 20.0f, 3); }, &typeid(JumpBy), true },
        { "JumpTo", [] { return JumpTo::create(0.5f, Vec2(40, 0), 20.0f, 3); }, nullptr, false, true, 100, false },
        { "BezierBy", [&] { return BezierBy::create(0.5f, curve); }, &typeid(BezierBy), true },
        { "BezierTo", [&] { return BezierTo::create(0.5f, curve); }, nullptr, false },
        { "RotateBy", [] { return RotateBy::create(0.25f, 30.0f, 50.0f); }, &typeid(RotateBy), true },
        { "RotateBy 3D", [] { return RotateBy::create(0.25f, Vec3(10, 20, 30)); }, &typeid(RotateBy), true },
        { "RotateTo", [] { return RotateTo::create(0.25f, 200.0f); }, nullptr, false },
        { "SkewTo", [] { return SkewTo::create(0.25f, 30.0f, -20.0f); }, nullptr, false },
        { "SkewBy", [] { return SkewBy::create(0.25f, 30.0f, -20.0f); }, &typeid(SkewBy), true },
        { "ScaleTo", [] { return ScaleTo::create(0.25f, 2.0f, 3.0f); }, nullptr, false },
        { "ScaleBy", [] { return ScaleBy::create(0.25f, 2.0f, 4.0f, 0.5f); }, &typeid(ScaleBy), true },
        { "Show", [] { return Show::create(); }, &typeid(Hide), false },
        { "Hide", [] { return Hide::create(); }, &typeid(Show), true },
        { "ToggleVisibility", [] { return ToggleVisibility::create(); }, &typeid(ToggleVisibility), true },
        { "RemoveSelf", [] { return RemoveSelf::create(false); }, &typeid(RemoveSelf), false },
        { "FlipX", [] { return FlipX::create(true); }, &typeid(FlipX), false },
        { "FlipY", [] { return FlipY::create(true); }, &typeid(FlipY), false },
        { "Place", [] { return Place::create(Vec2(-5, 9)); }, &typeid(Place), false },
        { "CallFunc", [&] { return CallFunc::create([&] { ++calls; }); }, &typeid(CallFunc), false },
        { "CallFuncN", [&] { return CallFuncN::create([&](Node*) { ++calls; }); }, &typeid(CallFuncN), false },
        { "Speed", [] { return Speed::create(MoveBy::create(0.5f, Vec2(50, 0)), 2.0f); }, &typeid(Speed), true },
        { "Follow", [&] { return Follow::create(hero, Rect(0, 0, 2000, 2000)); }, &typeid(Follow), false },
        { "ActionCamera",
            [] {
                // ActionCamera is built with new and autoreleased so that, like the create()
                // results, the pool owns it.
                auto* camera = new ActionCamera();
                camera->autorelease();
                return camera;
            },
            &typeid(ReverseTime), false },
        { "OrbitCamera", [] { return OrbitCamera::create(0.25f, 1.0f, 2.0f, 10.0f, 60.0f, 0.0f, 45.0f); },
            &typeid(ReverseTime), false },
    };

    Node* node = makeNode();
    Node* second = makeNode();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Node* observed = kind.lockstep ? node : forced;
        // Resets both nodes and the call counter, drives the action on node to its end or to
        // frameLimit, and returns a snapshot of the observed node. It can also report the call
        // count.
        auto solo = [&](Action* action, int* callCount = nullptr) {
            test::resetNode(node, kStart);
            test::resetNode(forced, kStart);
            calls = 0;
            test::driveToEnd(action, node, kFrame, kind.frameLimit);
            if (callCount != nullptr)
                *callCount = calls;
            return NodeState::of(observed);
        };

        Action* original = kind.make();
        ASSERT_NE(original, nullptr);
        original->setTag(9);
        // The clone is taken before the original runs, so it copies the unstarted configuration.
        Action* copy = original->clone();
        int referenceCalls = 0;
        const NodeState reference = solo(original, &referenceCalls);

        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original);
        EXPECT_EQ(typeid(*copy), typeid(*original));
        EXPECT_EQ(copy->getTag(), Action::INVALID_TAG);
        // Kinds not derived from FiniteTimeAction skip the duration comparison.
        if (auto* finite = dynamic_cast<FiniteTimeAction*>(original)) {
            EXPECT_FLOAT_EQ(static_cast<FiniteTimeAction*>(copy)->getDuration(), finite->getDuration());
        }
        int copyCalls = 0;
        test::expectSameState(solo(copy, &copyCalls), reference);
        EXPECT_EQ(copyCalls, referenceCalls);

        // Interleaved on two nodes: a clone sharing inner actions with its
        // source would drive one node from the other's state.
        if (kind.lockstep) {
            // A fresh instance is built, because the original has already run.
            Action* a = kind.make();
            Action* b = a->clone();
            test::resetNode(node, kStart);
            test::resetNode(second, kStart);
            a->startWithTarget(node);
            b->startWithTarget(second);
            int frame = 0;
            // Both actions step at least once. The loop stops when both are done or the frame
            // limit is reached.
            do {
                a->step(kFrame);
                b->step(kFrame);
            } while (++frame < kind.frameLimit && !(a->isDone() && b->isDone()));
            test::expectSameState(NodeState::of(node), reference);
            test::expectSameState(NodeState::of(second), reference);
        }

        Action* reverse = original->reverse();
        if (kind.reverseKind == nullptr) {
            EXPECT_EQ(reverse, nullptr);
        } else {
            ASSERT_NE(reverse, nullptr);
            EXPECT_NE(reverse, original);
            EXPECT_EQ(typeid(*reverse), *kind.reverseKind);
            EXPECT_EQ(reverse->getTag(), Action::INVALID_TAG);
            if (kind.roundTrip) {
                // The original runs from kStart and the reverse continues on the same node. The
                // second node, reset to kStart, gives the snapshot the result must equal.
                solo(original);
                test::driveToEnd(reverse, node, kFrame, kind.frameLimit);
                test::resetNode(second, kStart);
                test::expectSameState(NodeState::of(observed), NodeState::of(second));
            }
        }

        // Cloning and reversing left the original as it was.
        if (kind.replays) {
            int againCalls = 0;
            test::expectSameState(solo(original, &againCalls), reference);
            EXPECT_EQ(againCalls, referenceCalls);
        }
        // The original keeps its own tag after being cloned and reversed.
        EXPECT_EQ(original->getTag(), 9);
    }
}

} // namespace
} // namespace calyx
