/*
 * Tests the instant actions Show, Hide, ToggleVisibility, Place, RemoveSelf, CallFunc, CallFuncN
 * and the flips. Each check either drives an action by hand with test::driveToEnd, or hands it to
 * the director's action manager with run and then advances one fixed frame at a time with frames.
 * Sprite flips need shader programs, so they use GLActionFixture, which opens a GL context for the
 * whole suite. Every test makes fresh nodes, and the fixture teardown removes all actions and
 * drains the autorelease pool.
 */
#include "engine/actions/ActionInstant.h"

#include "MotionTestSupport.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionMotion.h"
#include "engine/scene/Sprite.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace calyx {
namespace {

using test::kFrame;

class InstantActionsTest : public test::ActionFixture { };

TEST_F(InstantActionsTest, VisibilityPlaceAndFunctionsActOnTheTarget)
{
    Node* node = makeNode();
    test::driveToEnd(Show::create(), node);
    EXPECT_TRUE(node->isVisible());
    test::driveToEnd(Hide::create(), node);
    EXPECT_FALSE(node->isVisible());
    // Hide's reverse makes the node visible again, undoing the Hide just above.
    test::driveToEnd(Hide::create()->reverse(), node);
    EXPECT_TRUE(node->isVisible());
    // Two toggles in a row cancel out, so the node stays as visible as the reverse left it.
    test::driveToEnd(Sequence::create(ToggleVisibility::create(), ToggleVisibility::create(), nullptr), node);
    EXPECT_TRUE(node->isVisible());

    // Place's reverse still moves the node to the same point rather than back to where it was.
    test::driveToEnd(Place::create(Vec2(7, -3))->reverse(), node);
    EXPECT_FLOAT_EQ(node->getPositionX(), 7.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), -3.0f);

    // Run alone by the manager: performed in the next pass, then stopped and
    // released in that pass.
    int calls = 0;
    run(CallFunc::create([&] { ++calls; }), node);
    EXPECT_EQ(calls, 0);
    frames(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // An empty function runs and finishes without effect.
    run(CallFunc::create(nullptr), node);
    run(CallFuncN::create(nullptr), node);
    frames(1);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);

    // Without a target none of them does anything (nor crashes).
    const std::function<ActionInstant*()> makers[] = {
        [] { return Show::create(); },
        [] { return Hide::create(); },
        [] { return ToggleVisibility::create(); },
        [] { return RemoveSelf::create(true); },
        [] { return FlipX::create(true); },
        [] { return FlipY::create(true); },
        [] { return Place::create(Vec2(1, 1)); },
        [] { return CallFuncN::create([](Node* n) { EXPECT_EQ(n, nullptr); }); },
    };
    for (const auto& make : makers) {
        ActionInstant* action = make();
        // The action is started with no target and stepped once; it must still report done after
        // that single step. The CallFuncN callable checks that it is given null.
        action->startWithTarget(nullptr);
        action->step(kFrame);
        EXPECT_TRUE(action->isDone());
    }
}

TEST_F(InstantActionsTest, CallFuncNGetsTheNodeAndItsClonesCopyTheCallable)
{
    Node* node = makeNode();
    std::vector<std::pair<Node*, int>> calls;
    // The callable carries state: a clone works on its own copy of it.
    auto* original = CallFuncN::create([&calls, count = 0](Node* n) mutable { calls.emplace_back(n, ++count); });
    // The clone is taken before any run, so its copy of count starts at zero: the original's two
    // runs give 1 and 2, and the clone's run gives 1 again.
    auto* copy = original->clone();
    test::driveToEnd(original, node);
    test::driveToEnd(original, node);
    test::driveToEnd(copy, node);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::make_pair(node, 1));
    EXPECT_EQ(calls[1], std::make_pair(node, 2));
    EXPECT_EQ(calls[2], std::make_pair(node, 1));

    // The no-argument function of a CallFuncN is never called.
    int plainCalls = 0;
    auto* nodeOnly = CallFuncN::create(nullptr);
    // The cast reaches the base CallFunc setter, which puts a no-argument function on this
    // CallFuncN.
    static_cast<CallFunc*>(nodeOnly)->initWithFunction([&] { ++plainCalls; });
    test::driveToEnd(nodeOnly, node);
    EXPECT_EQ(plainCalls, 0);
}

class InstantSpriteActionsTest : public test::GLActionFixture { };

TEST_F(InstantSpriteActionsTest, FlipsSetTheSpriteAndLeaveOtherNodesAlone)
{
    Sprite* sprite = Sprite::create();
    ASSERT_NE(sprite, nullptr);
    test::driveToEnd(FlipX::create(true), sprite);
    test::driveToEnd(FlipY::create(true), sprite);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());
    // Reversing FlipX(true) clears the X flip and leaves the Y flip as it was.
    test::driveToEnd(FlipX::create(true)->reverse(), sprite);
    EXPECT_FALSE(sprite->isFlippedX());
    EXPECT_TRUE(sprite->isFlippedY());
    test::driveToEnd(FlipY::create(true)->clone()->reverse(), sprite);
    EXPECT_FALSE(sprite->isFlippedY());

    // Scripts can run a flip on any node: it runs its frame and changes nothing.
    Node* plain = makeNode(Vec2(3, 3));
    // The snapshot includes the node-to-parent transform, so any write to the node would show.
    const test::NodeState before = test::NodeState::of(plain);
    run(Sequence::create(FlipX::create(true), FlipY::create(true), nullptr), plain);
    // Each flip takes one frame in the sequence, hence at most two frames.
    EXPECT_LE(framesUntilIdle(plain), 2);
    test::expectSameState(test::NodeState::of(plain), before);
}

} // namespace
} // namespace calyx
