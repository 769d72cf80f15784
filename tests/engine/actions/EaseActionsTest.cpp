/*
 * Tests the ease actions, each of which wraps an inner interval action, takes its duration from
 * that action at creation, and passes every progress value it receives through a curve into the
 * inner action's update. The Recorder inner action logs each value it is handed and marks its
 * reverse copies, so the tests can compare the handed values with the easing functions for all 34
 * classes and check what clone and reverse build. Further tests cover parameters carried into
 * copies, the order of work in stop, runs driven frame by frame through an ActionManager, and null
 * results for a null or irreversible inner action. The fixture retains one node per test and
 * clears the current autorelease pool at teardown.
 */
#include "engine/actions/ActionAppearance.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/TweenFunction.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace calyx {
namespace {

// An inner action that records what its ease action hands it. Its reverse
// and clone are recorders too, marked so a test can tell them apart.
class Recorder : public ActionInterval {
public:
    // Autoreleased like the engine's own create functions, so a recorder that nothing else holds
    // is freed when TearDown clears the pool.
    static Recorder* create(float duration, bool reversed = false)
    {
        auto* recorder = new Recorder();
        recorder->initWithDuration(duration);
        recorder->reversed = reversed;
        recorder->autorelease();
        return recorder;
    }

    // A clone keeps the flag and a reverse flips it, so a test reading reversed == true knows the
    // ease built its copy from the inner action's reverse, not from its clone.
    Recorder* clone() const override { return create(_duration, reversed); }
    Recorder* reverse() const override { return create(_duration, !reversed); }
    // Only records t and never clamps it, so values below 0 or above 1 from the back and elastic
    // curves stay visible, and the node is never changed.
    void update(float t) override { updates.push_back(t); }
    void stop() override
    {
        // Notes the owning ease's target at the moment of stop, which shows whether the ease stops
        // its inner action before clearing its own target; owner is set by the test and stays null
        // otherwise.
        ownerTargetAtStop = owner != nullptr ? owner->getTarget() : nullptr;
        ++stops;
        ActionInterval::stop();
    }

    std::vector<float> updates;
    bool reversed = false;
    int stops = 0;
    const Action* owner = nullptr;
    Node* ownerTargetAtStop = nullptr;
};

// The node is retained so it outlives the pool clear in TearDown; it is released first, then the
// pool is cleared.
class EaseActions : public ::testing::Test {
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

// curve is the mapping the ease should apply; reverseType and reverseCurve give the dynamic class
// that reverse() should return and the mapping that reversed ease should apply.
struct EaseCase {
    const char* name;
    std::function<ActionEase*(ActionInterval*)> make;
    std::function<float(float)> curve;
    std::type_index reverseType;
    std::function<float(float)> reverseCurve;
};

// SAME entries reverse to their own class with the same curve, and SWAP entries reverse to the
// mirror class. The hand-written entries carry parameters: EaseIn with rate 2 reverses to rate
// 0.5, EaseInOut keeps rate 2, the elastic period defaults to 0.3, and the Bezier reverse takes
// the control values in the opposite order.
std::vector<EaseCase> allEases()
{
    using namespace easing;
    // create takes only the inner action, so the Bezier control values are set afterwards, before
    // the ease is used.
    auto bezier = [](ActionInterval* inner) {
        EaseBezierAction* action = EaseBezierAction::create(inner);
        action->setBezierParamer(0.0f, 0.25f, 0.75f, 1.0f);
        return action;
    };
#define SAME(Class, fn)                                                                                                \
    {                                                                                                                  \
#Class, [](ActionInterval * a) { return Class::create(a); }, fn, typeid(Class), fn                             \
    }
#define SWAP(Class, fn, Rev, rfn)                                                                                      \
    {                                                                                                                  \
#Class, [](ActionInterval * a) { return Class::create(a); }, fn, typeid(Rev), rfn                              \
    }
    return {
        { "EaseIn", [](ActionInterval* a) { return EaseIn::create(a, 2.0f); }, [](float t) { return powerIn(t, 2.0f); },
            typeid(EaseIn), [](float t) { return powerIn(t, 0.5f); } },
        { "EaseOut", [](ActionInterval* a) { return EaseOut::create(a, 2.0f); },
            [](float t) { return powerOut(t, 2.0f); }, typeid(EaseOut), [](float t) { return powerOut(t, 0.5f); } },
        { "EaseInOut", [](ActionInterval* a) { return EaseInOut::create(a, 2.0f); },
            [](float t) { return powerInOut(t, 2.0f); }, typeid(EaseInOut),
            [](float t) { return powerInOut(t, 2.0f); } },
        SWAP(EaseExponentialIn, exponentialIn, EaseExponentialOut, exponentialOut),
        SWAP(EaseExponentialOut, exponentialOut, EaseExponentialIn, exponentialIn),
        SAME(EaseExponentialInOut, exponentialInOut),
        SWAP(EaseSineIn, sineIn, EaseSineOut, sineOut),
        SWAP(EaseSineOut, sineOut, EaseSineIn, sineIn),
        SAME(EaseSineInOut, sineInOut),
        { "EaseElasticIn(0.6)", [](ActionInterval* a) { return EaseElasticIn::create(a, 0.6f); },
            [](float t) { return elasticIn(t, 0.6f); }, typeid(EaseElasticOut),
            [](float t) { return elasticOut(t, 0.6f); } },
        { "EaseElasticOut(default)", [](ActionInterval* a) { return EaseElasticOut::create(a); },
            [](float t) { return elasticOut(t, 0.3f); }, typeid(EaseElasticIn),
            [](float t) { return elasticIn(t, 0.3f); } },
        { "EaseElasticInOut(0.6)", [](ActionInterval* a) { return EaseElasticInOut::create(a, 0.6f); },
            [](float t) { return elasticInOut(t, 0.6f); }, typeid(EaseElasticInOut),
            [](float t) { return elasticInOut(t, 0.6f); } },
        SWAP(EaseBounceIn, bounceIn, EaseBounceOut, bounceOut),
        SWAP(EaseBounceOut, bounceOut, EaseBounceIn, bounceIn),
        SAME(EaseBounceInOut, bounceInOut),
        SWAP(EaseBackIn, backIn, EaseBackOut, backOut),
        SWAP(EaseBackOut, backOut, EaseBackIn, backIn),
        SAME(EaseBackInOut, backInOut),
        { "EaseBezierAction", bezier, [](float t) { return cubicBezier(0.0f, 0.25f, 0.75f, 1.0f, t); },
            typeid(EaseBezierAction), [](float t) { return cubicBezier(1.0f, 0.75f, 0.25f, 0.0f, t); } },
        SAME(EaseQuadraticActionIn, quadraticIn),
        SAME(EaseQuadraticActionOut, quadraticOut),
        SAME(EaseQuadraticActionInOut, quadraticInOut),
        SAME(EaseQuarticActionIn, quarticIn),
        SAME(EaseQuarticActionOut, quarticOut),
        SAME(EaseQuarticActionInOut, quarticInOut),
        SAME(EaseQuinticActionIn, quinticIn),
        SAME(EaseQuinticActionOut, quinticOut),
        SAME(EaseQuinticActionInOut, quinticInOut),
        SAME(EaseCircleActionIn, circleIn),
        SAME(EaseCircleActionOut, circleOut),
        SAME(EaseCircleActionInOut, circleInOut),
        SAME(EaseCubicActionIn, cubicIn),
        SAME(EaseCubicActionOut, cubicOut),
        SAME(EaseCubicActionInOut, cubicInOut),
    };
#undef SAME
#undef SWAP
}

TEST_F(EaseActions, EveryClassEasesItsInnerActionAndClonesAndReversesByItsFamilyRule)
{
    const std::vector<EaseCase> cases = allEases();
    // A fixed count makes a class added to or dropped from the table show up here.
    ASSERT_EQ(cases.size(), 34u);
    const float probes[] = { 0.0f, 0.25f, 0.3f, 0.5f, 0.75f, 1.0f };

    for (const EaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder* inner = Recorder::create(2.0f);
        ActionEase* ease = c.make(inner);
        ASSERT_NE(ease, nullptr);
        ease->setTag(9);
        EXPECT_EQ(ease->getInnerAction(), inner);
        EXPECT_EQ(ease->getDuration(), 2.0f);

        ease->startWithTarget(node);
        EXPECT_EQ(inner->getTarget(), node);
        // update is called directly rather than step, so each probe reaches the curve unchanged;
        // the exact EXPECT_EQ below holds only if the ease calls the same function with the same
        // arguments.
        for (float t : probes)
            ease->update(t);
        std::vector<float> expected;
        for (float t : probes)
            expected.push_back(c.curve(t));
        EXPECT_EQ(inner->updates, expected);

        ActionEase* copy = ease->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::type_index(typeid(*copy)), std::type_index(typeid(*ease)));
        // The tag set above is not copied: a clone starts with INVALID_TAG.
        EXPECT_EQ(copy->getTag(), Action::INVALID_TAG);
        auto* copyInner = dynamic_cast<Recorder*>(copy->getInnerAction());
        ASSERT_NE(copyInner, nullptr);
        EXPECT_NE(copyInner, inner);
        EXPECT_FALSE(copyInner->reversed);
        copy->update(0.3f);
        EXPECT_EQ(copyInner->updates, std::vector<float>({ c.curve(0.3f) }));

        // The reverse is built from the inner action's reverse, which is why backInner->reversed
        // must be true.
        ActionEase* back = ease->reverse();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::type_index(typeid(*back)), c.reverseType);
        EXPECT_EQ(back->getDuration(), 2.0f);
        auto* backInner = dynamic_cast<Recorder*>(back->getInnerAction());
        ASSERT_NE(backInner, nullptr);
        EXPECT_TRUE(backInner->reversed);
        back->update(0.3f);
        EXPECT_EQ(backInner->updates, std::vector<float>({ c.reverseCurve(0.3f) }));
    }
}

TEST_F(EaseActions, ParametersTravelThroughCloneAndReverse)
{
    EaseIn* in = EaseIn::create(Recorder::create(1.0f), 2.0f);
    // A rate of 2 reverses to 1/2 = 0.5.
    EXPECT_EQ(static_cast<EaseIn*>(in->reverse())->getRate(), 0.5f);
    EXPECT_EQ(in->clone()->getRate(), 2.0f);
    EXPECT_EQ(static_cast<EaseInOut*>(EaseInOut::create(Recorder::create(1.0f), 2.0f)->reverse())->getRate(), 2.0f);

    EaseElasticIn* elastic = EaseElasticIn::create(Recorder::create(1.0f));
    EXPECT_FLOAT_EQ(elastic->getPeriod(), 0.3f);
    elastic->setPeriod(0.7f);
    // The period set after creation, not the 0.3 default, reaches both the clone and the reverse.
    EXPECT_EQ(elastic->clone()->getPeriod(), 0.7f);
    EXPECT_EQ(static_cast<EaseElasticOut*>(elastic->reverse())->getPeriod(), 0.7f);

    // Before its values are set a Bezier ease maps everything to 0.
    Recorder* inner = Recorder::create(1.0f);
    EaseBezierAction* bezier = EaseBezierAction::create(inner);
    bezier->update(0.6f);
    EXPECT_EQ(inner->updates, std::vector<float>({ 0.0f }));
}

TEST_F(EaseActions, DurationComesFromTheInnerActionAtCreation)
{
    Recorder* inner = Recorder::create(0.0f);
    EaseSineIn* ease = EaseSineIn::create(inner);
    // A zero inner duration is stored as FLT_EPSILON.
    EXPECT_EQ(ease->getDuration(), FLT_EPSILON);

    Recorder* later = Recorder::create(2.0f);
    EaseSineIn* fixed = EaseSineIn::create(later);
    // The ease copied 2 at creation, so this later change to the inner action does not reach it.
    later->setDuration(5.0f);
    EXPECT_EQ(fixed->getDuration(), 2.0f);
}

TEST_F(EaseActions, StopStopsTheInnerActionWhileTheEaseStillHasItsTarget)
{
    Recorder* inner = Recorder::create(1.0f);
    EaseBounceOut* ease = EaseBounceOut::create(inner);
    inner->owner = ease;
    ease->startWithTarget(node);
    // After stop the inner action has been stopped once, while the ease still had node as its
    // target, and both targets are then cleared.
    ease->stop();
    EXPECT_EQ(inner->stops, 1);
    EXPECT_EQ(inner->ownerTargetAtStop, node);
    EXPECT_EQ(ease->getTarget(), nullptr);
    EXPECT_EQ(inner->getTarget(), nullptr);
}

TEST_F(EaseActions, FramesPassUnclampedProgressAndNeverStepTheInnerAction)
{
    struct Case {
        const char* name;
        std::function<ActionEase*(ActionInterval*)> make;
        bool below0;
        bool above1;
    };
    const Case cases[] = {
        { "EaseBackIn", [](ActionInterval* a) { return EaseBackIn::create(a); }, true, false },
        { "EaseElasticOut", [](ActionInterval* a) { return EaseElasticOut::create(a); }, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per case keeps the frame count to this one ease; it is released at the
        // end of the loop body.
        ActionManager* manager = new ActionManager();
        Recorder* inner = Recorder::create(1.0f);
        ActionEase* ease = c.make(inner);
        manager->addAction(ease, node, false);
        int frames = 0;
        // The cap of 200 frames ends the loop even if the action never finishes.
        while (manager->getNumberOfRunningActionsInTarget(node) > 0 && frames < 200) {
            manager->update(1.0f / 60.0f);
            ++frames;
        }
        // The first frame's delta is dropped: 60 more frames reach 1 s (one
        // more when the float sum of the deltas falls short).
        EXPECT_GE(frames, 61);
        EXPECT_LE(frames, 62);
        ASSERT_FALSE(inner->updates.empty());
        // The first frame's delta is dropped, so the first value handed on is exactly 0.
        EXPECT_EQ(inner->updates.front(), 0.0f);
        EXPECT_FLOAT_EQ(inner->updates.back(), 1.0f);
        float lowest = 0.0f, highest = 1.0f;
        for (float v : inner->updates) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        // EaseBackIn dips below 0 and EaseElasticOut rises above 1 during the run; both reach the
        // inner action unclamped.
        EXPECT_EQ(lowest < 0.0f, c.below0);
        EXPECT_EQ(highest > 1.0f, c.above1);
        // The inner elapsed time stays 0 because the ease only calls the inner update and never
        // its step.
        EXPECT_EQ(inner->getElapsed(), 0.0f);
        // The manager's removal of the finished ease stops the inner action exactly once.
        EXPECT_EQ(inner->stops, 1);
        manager->release();
    }
}

TEST_F(EaseActions, NullOrIrreversibleInnerActionsAnswerNull)
{
    // Every create with a null inner action answers null instead of an ease.
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseIn::create(nullptr, 2.0f), nullptr);
    EXPECT_EQ(EaseElasticIn::create(nullptr), nullptr);

    // A fade to a fixed opacity has no reverse; an ease around nothing would
    // crash when run, so the ease has none either.
    const std::vector<ActionEase*> eases = {
        EaseSineIn::create(FadeTo::create(1.0f, 10)),
        EaseIn::create(FadeTo::create(1.0f, 10), 2.0f),
        EaseElasticInOut::create(FadeTo::create(1.0f, 10)),
        EaseBezierAction::create(FadeTo::create(1.0f, 10)),
    };
    // Each ease is created, since FadeTo itself is valid; only its reverse is null.
    for (ActionEase* ease : eases) {
        ASSERT_NE(ease, nullptr);
        EXPECT_EQ(ease->reverse(), nullptr);
    }
}

} // namespace
} // namespace calyx
