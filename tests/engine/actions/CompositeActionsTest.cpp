#include "engine/actions/ActionComposite.h"

#include "MotionTestSupport.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/ActionSpeedFollow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <initializer_list>
#include <string>
#include <vector>

namespace calyx {
namespace {

using test::kFrame;
using test::RecordingAction;

class CompositeActionsTest : public test::ActionFixture { };

CallFunc* logCall(std::vector<std::string>* log, const std::string& text)
{
    return CallFunc::create([log, text] { log->push_back(text); });
}

TEST_F(CompositeActionsTest, SequencePerformsInstantActionsOnceWhereTheTimelineReachesThem)
{
    Node* node = makeNode();
    std::vector<std::string> log;

    // At the end: called once, in the update that reaches progress 1, with the
    // move already complete; later updates never call it again.
    float xAtCall = -1.0f;
    auto* atEnd = Sequence::create(MoveBy::create(1.0f, Vec2(100, 0)), CallFunc::create([&] {
        log.push_back("end");
        xAtCall = node->getPositionX();
    }),
        nullptr);
    atEnd->startWithTarget(node);
    atEnd->step(0.0f);
    atEnd->step(0.5f);
    EXPECT_TRUE(log.empty());
    atEnd->step(0.5f);
    EXPECT_EQ(log, std::vector<std::string>({ "end" }));
    EXPECT_FLOAT_EQ(xAtCall, 100.0f);
    for (int i = 0; i < 3; ++i)
        atEnd->update(1.0f);
    EXPECT_EQ(log.size(), 1u);

    // At the start: called in the first update, and the second action starts
    // in that same update.
    log.clear();
    auto* atStart = Sequence::createWithTwoActions(logCall(&log, "call"), RecordingAction::create(1.0f, &log));
    atStart->startWithTarget(node);
    atStart->step(0.25f);
    EXPECT_EQ(log, std::vector<std::string>({ "call", "start", "u0.000000" }));

    // Two instants: both in the first step, neither again.
    log.clear();
    auto* both = Sequence::create(logCall(&log, "a"), logCall(&log, "b"), nullptr);
    EXPECT_FLOAT_EQ(both->getDuration(), FLT_EPSILON);
    both->startWithTarget(node);
    both->step(kFrame);
    EXPECT_EQ(log, std::vector<std::string>({ "a", "b" }));
    EXPECT_FALSE(both->isDone());
    both->step(kFrame);
    EXPECT_TRUE(both->isDone());
    EXPECT_EQ(log, std::vector<std::string>({ "a", "b" }));
}

TEST_F(CompositeActionsTest, SequenceAndSpawnCreationFoldsLeftAndRefusesNull)
{
    std::vector<std::string> log;
    auto* a = RecordingAction::create(1.0f, &log);
    auto* b = RecordingAction::create(2.0f, &log);
    auto* c = RecordingAction::create(4.0f, &log);

    Vector<FiniteTimeAction*> three { a, b, c };
    Sequence* seq = Sequence::create(three);
    ASSERT_NE(seq, nullptr);
    EXPECT_FLOAT_EQ(seq->getDuration(), 7.0f);
    Spawn* spawn = Spawn::create(three);
    ASSERT_NE(spawn, nullptr);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 4.0f);

    // A lone action is paired with an ExtraAction: same duration, same run.
    Sequence* lone = Sequence::create(Vector<FiniteTimeAction*> { a });
    ASSERT_NE(lone, nullptr);
    EXPECT_FLOAT_EQ(lone->getDuration(), 1.0f);
    Sequence* loneList = Sequence::create(b, nullptr);
    ASSERT_NE(loneList, nullptr);
    EXPECT_FLOAT_EQ(loneList->getDuration(), 2.0f);

    EXPECT_EQ(Sequence::create(Vector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Spawn::create(Vector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Sequence::create(static_cast<FiniteTimeAction*>(nullptr), nullptr), nullptr);
    EXPECT_EQ(Sequence::createWithTwoActions(a, nullptr), nullptr);
    EXPECT_EQ(Spawn::createWithTwoActions(nullptr, b), nullptr);
    EXPECT_EQ(Repeat::create(nullptr, 2), nullptr);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(ReverseTime::create(nullptr), nullptr);
    EXPECT_EQ(TargetedAction::create(makeNode(), nullptr), nullptr);

    // The variadic form runs a, b, c in order across the whole duration.
    Node* node = makeNode();
    log.clear();
    auto* ordered = Sequence::create(logCall(&log, "a"), DelayTime::create(0.5f), logCall(&log, "b"),
        DelayTime::create(0.5f), logCall(&log, "c"), nullptr);
    EXPECT_FLOAT_EQ(ordered->getDuration(), 1.0f);
    ordered->startWithTarget(node);
    ordered->step(0.0f);
    EXPECT_EQ(log, std::vector<std::string>({ "a" }));
    ordered->step(0.75f);
    EXPECT_EQ(log, std::vector<std::string>({ "a", "b" }));
    ordered->step(0.25f);
    EXPECT_EQ(log, std::vector<std::string>({ "a", "b", "c" }));
}

TEST_F(CompositeActionsTest, SpawnLengthensTheShorterAction)
{
    Node* node = makeNode();
    auto* spawn = Spawn::create(MoveBy::create(2.0f, Vec2(100, 0)), RotateBy::create(1.0f, 90.0f), nullptr);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 2.0f);
    spawn->startWithTarget(node);
    const float expectedX[] = { 0, 25, 50, 75, 100 };
    const float expectedRotation[] = { 0, 45, 90, 90, 90 };
    for (int i = 0; i < 5; ++i) {
        spawn->step(i == 0 ? 0.0f : 0.5f);
        EXPECT_FLOAT_EQ(node->getPositionX(), expectedX[i]) << "step " << i;
        EXPECT_FLOAT_EQ(node->getRotation(), expectedRotation[i]) << "step " << i;
    }
    EXPECT_TRUE(spawn->isDone());

    // A lone instant is paired with an ExtraAction, neither is lengthened, so
    // it is performed at both of the Spawn's steps.
    Node* toggled = makeNode();
    auto* toggle = Spawn::create(Vector<FiniteTimeAction*> { ToggleVisibility::create() });
    toggle->startWithTarget(toggled);
    toggle->step(kFrame);
    EXPECT_FALSE(toggled->isVisible());
    toggle->step(kFrame);
    EXPECT_TRUE(toggled->isVisible());
    EXPECT_TRUE(toggle->isDone());
}

TEST_F(CompositeActionsTest, RepeatHandsTheInnerActionProgressOnItsOwnScale)
{
    Node* node = makeNode();
    std::vector<std::string> log;
    auto* inner = RecordingAction::create(1.0f, &log);
    auto* repeat = Repeat::create(inner, 3);
    EXPECT_FLOAT_EQ(repeat->getDuration(), 3.0f);
    repeat->startWithTarget(node);
    repeat->step(0.0f);
    repeat->step(1.5f); // t = 0.5: the first run ends, the second receives 0.5 - 1/3
    repeat->step(0.15f); // t = 0.55: fmodf(1.65, 1)
    ASSERT_EQ(inner->progress.size(), 4u);
    EXPECT_FLOAT_EQ(inner->progress[0], 0.0f);
    EXPECT_FLOAT_EQ(inner->progress[1], 1.0f);
    EXPECT_NEAR(inner->progress[2], 0.5f - (2.0f / 3.0f - 1.0f / 3.0f), 1e-6f);
    EXPECT_NEAR(inner->progress[3], 0.65f, 1e-5f);
    EXPECT_EQ(log,
        std::vector<std::string>({ "start", "u0.000000", "u1.000000", "stop", "start", "u0.166667", "u0.650000" }));
    EXPECT_FALSE(repeat->isDone());
    repeat->step(1.35f);
    EXPECT_TRUE(repeat->isDone());
    EXPECT_FLOAT_EQ(inner->progress.back(), 1.0f);
    EXPECT_EQ(log.back(), "stop");

    // A count of 0 gives the inner action progress 0 once and is done.
    auto* innerZero = RecordingAction::create(1.0f);
    auto* never = Repeat::create(innerZero, 0);
    never->startWithTarget(node);
    never->step(kFrame);
    EXPECT_TRUE(never->isDone());
    EXPECT_EQ(innerZero->progress, std::vector<float>({ 0.0f }));

    // Three moves over frames end three deltas away.
    Node* mover = makeNode(Vec2(5, 5));
    run(Repeat::create(MoveBy::create(0.5f, Vec2(10, 20)), 3), mover);
    framesUntilIdle(mover);
    EXPECT_NEAR(mover->getPositionX(), 35.0f, 1e-3f);
    EXPECT_NEAR(mover->getPositionY(), 65.0f, 1e-3f);

    // Durations whose shares round the last deadline to just below the end:
    // the last run completes once, not once more.
    const struct {
        float duration;
        unsigned times;
    } roundings[] = { { 0.1f, 3 }, { 0.1f, 7 }, { 0.3f, 3 }, { 0.7f, 10 }, { 1.0f / 3.0f, 6 } };
    for (const auto& rounding : roundings) {
        SCOPED_TRACE(testing::Message() << rounding.duration << " x " << rounding.times);
        Node* repeated = makeNode(Vec2(0, 0));
        run(Repeat::create(MoveBy::create(rounding.duration, Vec2(10, 0)), rounding.times), repeated);
        framesUntilIdle(repeated);
        EXPECT_NEAR(repeated->getPositionX(), 10.0f * rounding.times, 1e-3f);
    }
}

TEST_F(CompositeActionsTest, RepeatOfAnInstantActionRunsOneTimeFewer)
{
    struct Case {
        unsigned int times;
        int calls;
    };
    // Kept behaviour: n - 1 calls per run; a count of 0 must neither wrap
    // around nor hang.
    const Case cases[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 2 }, { 5, 4 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.times);
        int calls = 0;
        auto* repeat = Repeat::create(CallFunc::create([&] { ++calls; }), c.times);
        Node* node = makeNode();
        repeat->startWithTarget(node);
        repeat->step(kFrame);
        EXPECT_EQ(calls, 0); // the first step (progress 0) never reaches the loop
        int steps = 1;
        while (!repeat->isDone() && steps < 10) {
            repeat->step(kFrame);
            ++steps;
        }
        EXPECT_TRUE(repeat->isDone());
        EXPECT_LE(steps, 2);
        EXPECT_EQ(calls, c.calls);

        // The copies keep the count they were created with.
        for (FiniteTimeAction* copy :
            { static_cast<FiniteTimeAction*>(repeat->clone()), static_cast<FiniteTimeAction*>(repeat->reverse()) }) {
            calls = 0;
            ASSERT_NE(copy, nullptr);
            test::driveToEnd(copy, node);
            EXPECT_EQ(calls, c.calls);
        }
    }
}

TEST_F(CompositeActionsTest, RepeatForeverCarriesTheOvershootIntoTheNextRun)
{
    Node* node = makeNode();
    std::vector<std::string> log;
    auto* inner = RecordingAction::create(1.0f, &log);
    auto* forever = RepeatForever::create(inner);
    EXPECT_EQ(forever->getDuration(), 0.0f);
    forever->startWithTarget(node);
    forever->step(kFrame);
    forever->step(1.25f);
    EXPECT_EQ(inner->progress, std::vector<float>({ 0.0f, 1.0f, 0.0f, 0.25f }));
    EXPECT_FALSE(forever->isDone());
    forever->stop();
    // The inner action is restarted, never stopped, and the stop leaves it be.
    EXPECT_EQ(std::count(log.begin(), log.end(), "stop"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 2);

    // An overshoot longer than a whole run is folded into one run.
    auto* folded = RecordingAction::create(1.0f);
    auto* forever2 = RepeatForever::create(folded);
    forever2->startWithTarget(node);
    forever2->step(0.0f);
    forever2->step(3.5f);
    EXPECT_NEAR(folded->progress.back(), 0.5f, 1e-6f);

    // Through the manager it never ends and keeps turning the node.
    Node* spinner = makeNode();
    run(RepeatForever::create(RotateBy::create(0.5f, 90.0f)), spinner);
    frames(61);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(spinner), 1);
    EXPECT_NEAR(spinner->getRotation(), 180.0f, 0.5f);
}

TEST_F(CompositeActionsTest, ReverseTimeAndTargetedActionRedirectTheirInnerAction)
{
    Node* node = makeNode();
    auto* inner = RecordingAction::create(1.0f);
    auto* backwards = ReverseTime::create(inner);
    backwards->startWithTarget(node);
    backwards->step(0.0f);
    backwards->step(0.5f);
    backwards->step(0.5f);
    // It runs a clone: the given action is never touched.
    EXPECT_TRUE(inner->progress.empty());

    Node* mover = makeNode(Vec2(10, 0));
    auto* reversedMove = ReverseTime::create(MoveBy::create(1.0f, Vec2(100, 0)));
    reversedMove->startWithTarget(mover);
    reversedMove->step(0.0f);
    EXPECT_FLOAT_EQ(mover->getPositionX(), 110.0f); // progress 1 first
    reversedMove->step(0.5f);
    reversedMove->step(0.5f);
    EXPECT_FLOAT_EQ(mover->getPositionX(), 10.0f); // progress 0 last

    // A Sequence inside runs backwards too: the skipped first half is run to
    // its end, then time walks back through the second half into the first.
    std::vector<std::string> log;
    auto* seqBackwards = ReverseTime::create(
        Sequence::createWithTwoActions(RecordingAction::create(1.0f, &log), RecordingAction::create(1.0f, &log)));
    test::driveToEnd(seqBackwards, node, 0.5f);
    EXPECT_EQ(log,
        std::vector<std::string>({ "start", "u1.000000", "stop", "start", "u1.000000", "u0.500000", "u0.000000",
            "u0.000000", "stop", "start", "u0.500000", "u0.000000", "stop" }));

    // TargetedAction: the other node moves, the own target does not; stop
    // stops the inner action and leaves the TargetedAction's target.
    Node* own = makeNode();
    Node* other = makeNode(Vec2(1, 1));
    Node* received = nullptr;
    std::vector<std::string> innerLog;
    auto* targeted = TargetedAction::create(other,
        Spawn::create(MoveBy::create(1.0f, Vec2(0, 50)), CallFuncN::create([&](Node* n) { received = n; }),
            RecordingAction::create(1.0f, &innerLog), nullptr));
    EXPECT_EQ(targeted->getForcedTarget(), other);
    run(targeted, own);
    framesUntilIdle(own);
    EXPECT_EQ(received, other);
    EXPECT_NEAR(other->getPositionY(), 51.0f, 1e-3f);
    EXPECT_FLOAT_EQ(own->getPositionY(), 0.0f);
    EXPECT_EQ(innerLog.back(), "stop");

    auto* held = TargetedAction::create(other, MoveBy::create(1.0f, Vec2(0, 1)));
    held->startWithTarget(own);
    held->stop();
    EXPECT_EQ(held->getTarget(), own);
}

TEST_F(CompositeActionsTest, ReverseOfACompositeWithoutInnerReverseIsNull)
{
    auto* noReverse = RotateTo::create(1.0f, 90.0f);
    auto* move = MoveBy::create(1.0f, Vec2(1, 0));
    EXPECT_EQ(Sequence::create(move, noReverse, nullptr)->reverse(), nullptr);
    EXPECT_EQ(Sequence::create(noReverse, move, nullptr)->reverse(), nullptr);
    EXPECT_EQ(Spawn::create(move, noReverse, nullptr)->reverse(), nullptr);
    EXPECT_EQ(Repeat::create(noReverse, 2)->reverse(), nullptr);
    EXPECT_EQ(RepeatForever::create(noReverse)->reverse(), nullptr);
    EXPECT_EQ(TargetedAction::create(makeNode(), noReverse)->reverse(), nullptr);
    // ReverseTime's reverse is a plain copy and needs no inner reverse.
    EXPECT_NE(ReverseTime::create(noReverse)->reverse(), nullptr);
}

TEST_F(CompositeActionsTest, ActionsRemovingActionsDuringTheirOwnStep)
{
    // A CallFunc inside a Sequence stops that very Sequence: the Sequence
    // finishes its update, is released after its step without stop, and the
    // action after it on the node is still stepped in the same pass.
    Node* node = makeNode();
    std::vector<std::string> seqLog;
    std::vector<std::string> nextLog;
    Sequence* seq = nullptr;
    seq = Sequence::create(
        CallFunc::create([&] { node->stopAction(seq); }), RecordingAction::create(1.0f, &seqLog), nullptr);
    run(seq, node);
    run(RecordingAction::create(1.0f, &nextLog), node);
    seq->retain();
    test::drainAutoreleasePool();
    ASSERT_EQ(seq->getReferenceCount(), 2u);

    frames(1);
    EXPECT_EQ(seq->getReferenceCount(), 1u);
    EXPECT_EQ(seqLog, std::vector<std::string>({ "start", "u0.000000" }));
    EXPECT_EQ(nextLog, std::vector<std::string>({ "start", "u0.000000" }));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    frames(2);
    EXPECT_EQ(seqLog.size(), 2u); // never stepped, never stopped
    EXPECT_EQ(nextLog.size(), 4u);
    seq->release();

    // Sequence(MoveBy, RemoveSelf): the node moves, then leaves its parent and
    // loses every action without stop; the action after the Sequence is not
    // stepped in that pass, and the node lives until the pass is done with it.
    Node* parent = makeNode();
    Node* child = makeNode();
    parent->addChild(child);
    parent->retain();
    child->retain();
    std::vector<std::string> laterLog;
    unsigned int countDuringRemoval = 0;
    run(Sequence::create(MoveBy::create(0.25f, Vec2(40, 0)), RemoveSelf::create(true),
            CallFunc::create([&] { countDuringRemoval = child->getReferenceCount(); }), nullptr),
        child);
    run(RecordingAction::create(10.0f, &laterLog), child);
    test::drainAutoreleasePool(); // the parent, the manager's entry and the test hold the child
    ASSERT_EQ(child->getReferenceCount(), 3u);
    const int used = framesUntilIdle(child, 100);
    EXPECT_GE(used, 16);
    EXPECT_LE(used, 17);
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0);
    EXPECT_FLOAT_EQ(child->getPositionX(), 40.0f);
    EXPECT_EQ(countDuringRemoval, 2u); // the parent let go; the entry still holds it
    EXPECT_EQ(child->getReferenceCount(), 1u);
    EXPECT_EQ(laterLog.size(), static_cast<size_t>(used)); // "start" and one update per earlier frame
    EXPECT_EQ(std::count(laterLog.begin(), laterLog.end(), "stop"), 0);
    child->release();
    parent->release();
}

TEST_F(CompositeActionsTest, CompositesConstructedWithoutInnerActionsRunWithoutEffect)
{
    // Scripts can construct these and run them without an init.
    Node* node = makeNode(Vec2(4, 4));
    const test::NodeState before = test::NodeState::of(node);
    Action* empties[] = { new Sequence(), new Spawn(), new Repeat(), new RepeatForever(), new ReverseTime(),
        new TargetedAction(), new Speed() };
    for (Action* action : empties) {
        action->autorelease();
        test::driveToEnd(action, node, kFrame, 5);
        EXPECT_EQ(action->clone(), nullptr);
        EXPECT_EQ(action->reverse(), nullptr);
    }
    test::expectSameState(test::NodeState::of(node), before);
}

// No action comes to run itself, directly or through the actions it runs: a
// script giving an action itself (or an action that holds it) as its inner
// action is refused, and running what is left ends instead of recursing.
TEST_F(CompositeActionsTest, AnActionNeverRunsItself)
{
    auto* move = MoveBy::create(1.0f, Vec2(10, 0));
    auto* sequence = Sequence::createWithTwoActions(move, DelayTime::create(1.0f));
    EXPECT_FALSE(sequence->initWithTwoActions(sequence, move));
    EXPECT_FALSE(sequence->initWithTwoActions(move, Spawn::createWithTwoActions(sequence, move)));

    auto* empty = new EaseSineIn();
    empty->autorelease();
    auto* outer = EaseSineOut::create(empty);
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(empty->initWithAction(outer)) << "a cycle of two eases";
    EXPECT_FALSE(empty->initWithAction(empty));

    auto* repeat = Repeat::create(move, 2);
    EXPECT_FALSE(repeat->initWithAction(repeat, 3));
    repeat->setInnerAction(Sequence::createWithTwoActions(repeat, move));
    EXPECT_EQ(repeat->getInnerAction(), move);
    auto* forever = RepeatForever::create(DelayTime::create(1.0f));
    EXPECT_FALSE(forever->initWithAction(forever));
    auto* reverse = ReverseTime::create(move);
    EXPECT_FALSE(reverse->initWithAction(reverse));
    auto* targeted = TargetedAction::create(makeNode(), move);
    EXPECT_FALSE(targeted->initWithTarget(makeNode(), targeted));

    Node* node = makeNode();
    for (Action* action : std::initializer_list<Action*> { sequence, outer, repeat, forever, reverse, targeted })
        run(action, node);
    frames(180);
}

} // namespace
} // namespace calyx
