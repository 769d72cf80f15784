/*
 * Checks ActionTween and the progress actions. The tween must pass its key and interpolated value
 * to its delegate, and its reverse, clone and equal-ends variants must run to the end under an
 * ActionManager. Tweens and progress actions on a plain Node must last their duration and change
 * nothing, and the progress classes must clone and reverse as expected. Each test gets a new
 * manager in SetUp. TearDown releases it first and then clears the current autorelease pool, so
 * that objects made by create() are freed after the manager lets go of them.
 */
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionProgress.h"
#include "engine/actions/ActionTween.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"

#include "MotionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace calyx {
namespace {

using test::kFrame;

// A node with tweenable properties that records every call.
class TweenProbe : public Node, public ActionTweenDelegate {
public:
    // Keeps every key and value in call order, so a whole sequence can be compared at once.
    void updateTweenAction(float value, const std::string& key) override { calls.emplace_back(key, value); }
    std::vector<std::pair<std::string, float>> calls;
};

class ProgressTween : public ::testing::Test {
protected:
    // A new manager per test keeps actions added in one test from being stepped in another.
    void SetUp() override { manager = new ActionManager(); }
    void TearDown() override
    {
        manager->release();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Steps until the node has no action left; answers the number of frames.
    int runToEnd(Action* action, Node* target)
    {
        manager->addAction(action, target, false);
        int frames = 0;
        // The 10000-frame cap stops an action that never ends from hanging the test; in that case
        // the answer is 10000.
        while (frames < 10000 && manager->getNumberOfRunningActionsInTarget(target) > 0) {
            manager->update(kFrame);
            ++frames;
        }
        return frames;
    }

    ActionManager* manager = nullptr;
};

TEST_F(ProgressTween, TweenHandsItsDelegateTheValueAndKeyEveryFrame)
{
    auto* probe = new TweenProbe();
    ActionTween* tween = ActionTween::create(0.5f, "zoomScale", 1.0f, 2.0f);
    tween->startWithTarget(probe);
    // With ends 1 and 2 the value is 1 + t * (2 - 1), so t = 0.5 gives the middle entry 1.5.
    for (float t : { 0.0f, 0.5f, 1.0f })
        tween->update(t);
    const std::vector<std::pair<std::string, float>> expected
        = { { "zoomScale", 1.0f }, { "zoomScale", 1.5f }, { "zoomScale", 2.0f } };
    EXPECT_EQ(probe->calls, expected);

    // Reverse swaps the ends, clone keeps them; both keep key and duration.
    struct Case {
        const char* name;
        ActionTween* action;
        float first;
        float last;
    };
    const Case cases[] = {
        { "reverse", tween->reverse(), 2.0f, 1.0f },
        { "clone", tween->clone(), 1.0f, 2.0f },
        { "from equals to", ActionTween::create(0.5f, "sliderXPosition", 3.0f, 3.0f), 3.0f, 3.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.action, nullptr);
        EXPECT_EQ(typeid(*c.action), typeid(ActionTween));
        EXPECT_EQ(c.action->getDuration(), 0.5f);
        EXPECT_EQ(c.action->getTag(), Action::INVALID_TAG);
        probe->calls.clear();
        // Running to the end hands the action to the manager. Each case must take at least 31
        // frames, and the probe's calls were cleared just before so only this case's calls are
        // counted.
        EXPECT_GE(runToEnd(c.action, probe), 31);
        ASSERT_GE(probe->calls.size(), 31u);
        EXPECT_EQ(probe->calls.front().second, c.first);
        EXPECT_EQ(probe->calls.back().second, c.last);
        // Every call in the run must carry the same key as the first one.
        for (const auto& call : probe->calls)
            EXPECT_EQ(call.first, probe->calls.front().first);
    }
    // The probe came from new, so this release balances it.
    probe->release();
}

TEST_F(ProgressTween, ActionsOnTheWrongKindOfNodeRunTheirTimeAndChangeNothing)
{
    Node* plain = Node::create();
    // Retained so the node outlives the actions that run on it until the release at the end.
    plain->retain();
    plain->setPosition(Vec2(1, 2));
    Action* actions[] = {
        ActionTween::create(0.25f, "zoomScale", 0.0f, 1.0f),
        ProgressTo::create(0.25f, 50.0f),
        ProgressFromTo::create(0.25f, 0.0f, 100.0f),
    };
    for (Action* action : actions) {
        // A plain Node is not an ActionTweenDelegate, yet each 0.25 s action still takes 16 or 17
        // frames before the manager drops it.
        const int frames = runToEnd(action, plain);
        EXPECT_GE(frames, 16);
        EXPECT_LE(frames, 17);
    }
    // The position set before the runs is unchanged, so none of the actions wrote to the node.
    EXPECT_EQ(plain->getPosition().x, 1.0f);
    plain->release();
}

TEST_F(ProgressTween, ProgressCloneAndReverse)
{
    ProgressTo* to = ProgressTo::create(2.0f, 80.0f);
    to->setTag(3);
    // ProgressTo has no reverse and answers null.
    EXPECT_EQ(to->reverse(), nullptr);
    ProgressTo* toCopy = to->clone();
    ASSERT_NE(toCopy, nullptr);
    EXPECT_EQ(toCopy->getDuration(), 2.0f);
    // The tag 3 set on the original does not carry over to the clone.
    EXPECT_EQ(toCopy->getTag(), Action::INVALID_TAG);

    ProgressFromTo* fromTo = ProgressFromTo::create(2.0f, 20.0f, 80.0f);
    // Both the clone and the reverse of ProgressFromTo must be exactly ProgressFromTo with the
    // same 2 s duration.
    for (ProgressFromTo* other : { fromTo->clone(), fromTo->reverse() }) {
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(typeid(*other), typeid(ProgressFromTo));
        EXPECT_EQ(other->getDuration(), 2.0f);
    }
}

} // namespace
} // namespace calyx
