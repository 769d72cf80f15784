/*
 * Tests the action model and the ActionManager that steps actions once per update pass.
 * ProbeAction writes its name to a shared trace vector on each step, runs an optional onStep hook,
 * and then lets the base step work out the progress, which update stores instead of applying.
 * Because the hook runs in the middle of a pass, tests can remove, add or release things while the
 * manager is walking its entries. The fixture hands each action over so that the manager holds its
 * only reference. Reference counts and destroyed flags then show when the manager retains or
 * releases actions and nodes.
 */
#include "engine/actions/ActionManager.h"
#include "engine/actions/Action.h"
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace calyx {
namespace {

// A node owned by the test (reference count 1 after new) that reports its end.
class ProbeNode : public Node {
public:
    // The flag pointer may be null; otherwise the destructor sets it, which shows when the last
    // reference went.
    explicit ProbeNode(bool* destroyed = nullptr)
        : _destroyed(destroyed)
    {
    }
    ~ProbeNode() override
    {
        if (_destroyed != nullptr)
            *_destroyed = true;
    }

private:
    bool* _destroyed;
};

// An interval action that records what the manager does to it. onStep runs
// before the base step, so it can change the manager in the middle of a pass.
class ProbeAction : public ActionInterval {
public:
    ProbeAction(float duration, std::string name, std::vector<std::string>* trace)
        : _name(std::move(name))
        , _trace(trace)
    {
        // A zero duration given here is stored as FLT_EPSILON, as the zero test below expects.
        initWithDuration(duration);
    }
    ~ProbeAction() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    // The name is recorded before the hook and the hook runs before the base step, so the trace
    // shows the order the manager visits actions, even for actions the hook removes.
    void step(float dt) override
    {
        if (_trace != nullptr)
            _trace->push_back(_name);
        if (onStep)
            onStep();
        ActionInterval::step(dt);
    }
    // Records each progress value and moves nothing, so no target is needed.
    void update(float t) override { progress.push_back(t); }
    void stop() override
    {
        // Counts stop calls so a test can check that the manager stopped an action once.
        ++stops;
        ActionInterval::stop();
    }

    std::function<void()> onStep;
    std::vector<float> progress;
    int stops = 0;
    // Public so a test can attach a flag after run() has already handed the action to the manager.
    bool* destroyed = nullptr;

private:
    std::string _name;
    std::vector<std::string>* _trace;
};

class ProbeInstant : public ActionInstant {
public:
    void update(float t) override { progress.push_back(t); }
    std::vector<float> progress;
};

TEST(ActionModel, DescriptionCarriesTheTagWithoutClosingBracket)
{
    ProbeAction action(1.0f, "a", nullptr);
    // The default tag is -1, and the text has no closing bracket.
    EXPECT_EQ(action.getDescription(), "<Action | Tag = -1");
    action.setTag(7);
    EXPECT_EQ(action.getDescription(), "<Action | Tag = 7");
    action.setTag(-42);
    EXPECT_EQ(action.getDescription(), "<Action | Tag = -42");
    EXPECT_EQ(action.clone(), nullptr);
    EXPECT_EQ(action.reverse(), nullptr);
}

TEST(ActionModel, IntervalProgressDropsFirstDeltaAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float duration;
        std::vector<float> deltas;
        std::vector<float> expected;
        bool doneAfter;
    };
    // The first step after a start always yields 0, whatever its delta. With "halves" the steps
    // give 0, then 0.5, then 1.0, and the action is done. With duration 0, the stored FLT_EPSILON
    // makes the second step's 0.1 overshoot, which clamps to 1.
    const Case cases[] = {
        { "halves", 1.0f, { 0.5f, 0.5f, 0.5f }, { 0.0f, 0.5f, 1.0f }, true },
        { "first delta ignored", 1.0f, { 100.0f, 0.25f }, { 0.0f, 0.25f }, false },
        { "overshoot gives exactly 1", 1.0f, { 0.0f, 3.0f }, { 0.0f, 1.0f }, true },
        { "negative elapsed gives exactly 0", 1.0f, { 0.0f, -0.5f }, { 0.0f, 0.0f }, false },
        { "NaN gives 1", 1.0f, { 0.0f, nan }, { 0.0f, 1.0f }, false },
        { "zero duration runs two steps", 0.0f, { 0.1f, 0.1f }, { 0.0f, 1.0f }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeAction action(c.duration, "a", nullptr);
        // A null target is enough here, because ProbeAction never touches its target.
        action.startWithTarget(nullptr);
        for (float dt : c.deltas)
            action.step(dt);
        EXPECT_EQ(action.progress, c.expected);
        EXPECT_EQ(action.isDone(), c.doneAfter);
    }

    ProbeAction zero(0.0f, "z", nullptr);
    EXPECT_EQ(zero.getDuration(), FLT_EPSILON);
    zero.startWithTarget(nullptr);
    zero.step(0.1f);
    // The first step's delta is dropped, so even an epsilon duration is not finished yet.
    EXPECT_FALSE(zero.isDone());

    // setDuration stores 0 as given: the first step (progress 0) finishes it.
    ProbeAction setZero(1.0f, "s", nullptr);
    // Unlike initWithDuration, 0 stays 0, so the first step at progress 0 already counts as done.
    setZero.setDuration(0.0f);
    EXPECT_EQ(setZero.getDuration(), 0.0f);
    setZero.startWithTarget(nullptr);
    setZero.step(0.1f);
    EXPECT_EQ(setZero.progress, std::vector<float>({ 0.0f }));
    EXPECT_TRUE(setZero.isDone());

    setZero.setAmplitudeRate(3.0f);
    // The rate reads back as 0 even after 3 was set.
    EXPECT_EQ(setZero.getAmplitudeRate(), 0.0f);
}

TEST(ActionModel, StartResetsRunAndStopKeepsOriginalTarget)
{
    ProbeNode* node = new ProbeNode();
    ProbeAction action(1.0f, "a", nullptr);
    action.startWithTarget(node);
    // The 0.0 delta is the dropped first step, so elapsed counts only the 0.6.
    action.step(0.0f);
    action.step(0.6f);
    EXPECT_FLOAT_EQ(action.getElapsed(), 0.6f);
    action.stop();
    // stop clears the running target but keeps the original target for lookups.
    EXPECT_EQ(action.getTarget(), nullptr);
    EXPECT_EQ(action.getOriginalTarget(), node);

    // A restart replays from the beginning: first step is progress 0 again.
    action.startWithTarget(node);
    EXPECT_EQ(action.getTarget(), node);
    EXPECT_EQ(action.getElapsed(), 0.0f);
    action.step(0.6f);
    EXPECT_EQ(action.progress.back(), 0.0f);
    // Drops the test's reference; new left the node at count 1.
    node->release();
}

TEST(ActionModel, InstantAppliesOneOnEveryStep)
{
    ProbeInstant action;
    // An instant action reports done before any step, and each step passes exactly 1.
    EXPECT_TRUE(action.isDone());
    action.step(0.0f);
    action.step(-5.0f);
    action.step(100.0f);
    EXPECT_EQ(action.progress, std::vector<float>({ 1.0f, 1.0f, 1.0f }));
    EXPECT_EQ(action.getDuration(), 0.0f);
}

// A manager with a few nodes; actions are made with new and handed over with
// release, so the manager's reference is the only one left.
class ActionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts at count 1; TearDown releases it.
        manager = new ActionManager();
        for (int i = 0; i < 3; ++i)
            nodes[i] = new ProbeNode(&nodeDestroyed[i]);
    }
    void TearDown() override
    {
        manager->release();
        for (ProbeNode* node : nodes) {
            if (node != nullptr)
                node->release();
        }
    }

    // new gives the action count 1, addAction retains it, and release leaves the manager as the
    // only owner. The returned pointer stays valid only while the manager keeps the action.
    ProbeAction* run(float duration, const std::string& name, Node* node, bool paused = false, int tag = -1)
    {
        auto* action = new ProbeAction(duration, name, &trace);
        action->setTag(tag);
        manager->addAction(action, node, paused);
        action->release();
        return action;
    }

    ActionManager* manager = nullptr;
    ProbeNode* nodes[3] = {};
    bool nodeDestroyed[3] = {};
    std::vector<std::string> trace;
};

TEST_F(ActionManagerTest, RunsStopsAndReleasesFinishedActions)
{
    bool destroyed = false;
    ProbeAction* action = run(1.0f, "a", nodes[0]);
    action->destroyed = &destroyed;
    EXPECT_EQ(action->getTarget(), nodes[0]); // started at once
    // Two references: the test's own and the one held by the manager's entry.
    EXPECT_EQ(nodes[0]->getReferenceCount(), 2u);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 1);

    // First update is progress 0 and the second is 0.5. The third reaches 1, so the action is
    // stopped and released, and the now-empty entry releases the node.
    manager->update(0.5f);
    manager->update(0.5f);
    EXPECT_FALSE(destroyed);
    manager->update(0.5f);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 0);
    EXPECT_EQ(nodes[0]->getReferenceCount(), 1u);
    EXPECT_EQ(trace.size(), 3u);

    // Entries follow creation order; a node whose entry went comes back last.
    run(5.0f, "n1", nodes[1]);
    // The entry for nodes[0] was removed, so its new entry follows the entry for nodes[1].
    run(5.0f, "n0", nodes[0]);
    run(5.0f, "n2", nodes[2]);
    trace.clear();
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "n1", "n0", "n2" }));
}

TEST_F(ActionManagerTest, StoppingEachActionExactlyOnceAndReleasingNothingTwice)
{
    // The epsilon duration means the first update gives progress 0 and the second finishes the
    // action. The extra retain keeps it alive after the manager lets go.
    ProbeAction* a = run(0.0f, "a", nodes[0]);
    bool aDestroyed = false;
    a->destroyed = &aDestroyed;
    a->retain(); // keep it to read its counters
    run(5.0f, "b", nodes[0]);
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    manager->update(0.1f);
    // Two progress values mean the third update did not step the stopped action.
    EXPECT_EQ(a->progress.size(), 2u); // never stepped after its stop
    a->release();
    EXPECT_TRUE(aDestroyed);
}

TEST_F(ActionManagerTest, PauseFlagsBelongToEntries)
{
    // Nothing is remembered for a node without actions.
    manager->pauseTarget(nodes[0]);
    run(5.0f, "a", nodes[0], false);
    // An existing entry keeps its flag whatever a later add says.
    run(5.0f, "b", nodes[1], true);
    run(5.0f, "c", nodes[1], false);
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "a" }));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[1]), 2);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[2]), 0);

    run(5.0f, "d", nodes[2]);
    // Only entries that were running come back, in entry order. nodes[1] was already paused, so
    // resumeTargets leaves it paused.
    Vector<Node*> paused = manager->pauseAllRunningActions();
    ASSERT_EQ(paused.size(), 2);
    EXPECT_EQ(paused.at(0), nodes[0]);
    EXPECT_EQ(paused.at(1), nodes[2]);
    trace.clear();
    manager->update(0.1f);
    EXPECT_TRUE(trace.empty());

    manager->resumeTargets(paused);
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "a", "d" })); // nodes[1] stays paused

    trace.clear();
    manager->resumeTarget(nodes[1]);
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "a", "b", "c", "d" }));
}

TEST_F(ActionManagerTest, TagLookupsAndRemovalRespectOriginalTarget)
{
    ProbeAction* moved = run(5.0f, "moved", nodes[0], false, 5);
    // getActionByTag still finds the action under nodes[0], but the tag removal below leaves it in
    // place once its original target points elsewhere.
    moved->setOriginalTarget(nodes[1]);
    EXPECT_EQ(manager->getActionByTag(5, nodes[0]), moved);
    manager->removeActionByTag(5, nodes[0]);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 1);
    manager->removeAction(moved); // filed under nodes[1] now: unreachable
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 1);
    moved->setOriginalTarget(nodes[0]);

    run(5.0f, "t1", nodes[0], false, 9);
    run(5.0f, "t2", nodes[0], false, 9);
    run(5.0f, "t3", nodes[0], false, 9);
    run(5.0f, "other", nodes[0], false, 3);
    // Removes only one of the three tag-9 actions: 5 becomes 4, and removing all of tag 9 leaves
    // 2.
    manager->removeActionByTag(9, nodes[0]);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 4);
    manager->removeAllActionsByTag(9, nodes[0]);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 2);
    EXPECT_EQ(manager->getActionByTag(9, nodes[0]), nullptr);
    EXPECT_EQ(manager->getActionByTag(1, nodes[2]), nullptr);

    // Removing the last actions by tag drops the entry and its hold on the node.
    manager->removeAllActionsByTag(5, nodes[0]);
    manager->removeAllActionsByTag(3, nodes[0]);
    // The entry emptied, so its hold on the node is gone.
    EXPECT_EQ(nodes[0]->getReferenceCount(), 1u);
}

TEST_F(ActionManagerTest, BadArgumentsAndDuplicatesAreIgnored)
{
    auto* action = new ProbeAction(5.0f, "a", &trace);
    // A null action or a null node adds nothing and retains nothing, so the count stays 1.
    manager->addAction(nullptr, nodes[0], false);
    manager->addAction(action, nullptr, false);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 0);
    EXPECT_EQ(action->getReferenceCount(), 1u);

    manager->addAction(action, nodes[0], false);
    // A repeated add of the same action is ignored: one retain and one step per update.
    manager->addAction(action, nodes[0], false);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 1);
    EXPECT_EQ(action->getReferenceCount(), 2u);
    manager->update(0.1f);
    EXPECT_EQ(trace.size(), 1u);

    // Null and unknown targets are expected to be quiet no-ops.
    manager->removeAction(nullptr);
    manager->removeAllActionsFromTarget(nullptr);
    manager->removeAllActionsFromTarget(nodes[2]);
    manager->pauseTarget(nullptr);
    action->release();
}

TEST_F(ActionManagerTest, FinishedActionIsDroppedEvenAfterItsOriginalTargetChanged)
{
    bool destroyed = false;
    ProbeAction* action = run(0.5f, "a", nodes[0]);
    action->destroyed = &destroyed;
    // The first update gives 0 and the second clamps to 1. The finished action is still taken out
    // of the entry for nodes[0], whatever its original target now says.
    action->setOriginalTarget(nodes[1]);
    manager->update(0.0f);
    manager->update(1.0f);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 0);
    EXPECT_EQ(nodes[0]->getReferenceCount(), 1u);
}

TEST_F(ActionManagerTest, ActionRemovingItselfStaysAliveUntilItsStepReturns)
{
    bool firstDestroyed = false;
    ProbeAction* first = run(5.0f, "first", nodes[0]);
    ProbeAction* second = run(5.0f, "second", nodes[0]);
    first->destroyed = &firstDestroyed;
    // The test holds no reference, so the count of 1 is the manager's own hold, which keeps the
    // action alive until its step returns. It is then destroyed, and "second" still runs in the
    // same pass.
    first->onStep = [&] {
        manager->removeAction(first);
        EXPECT_FALSE(firstDestroyed);
        EXPECT_EQ(first->getReferenceCount(), 1u); // the manager's salvage hold
    };
    manager->update(0.1f);
    EXPECT_TRUE(firstDestroyed);
    EXPECT_EQ(trace, std::vector<std::string>({ "first", "second" }));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[0]), 1);

    trace.clear();
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "second" }));
    EXPECT_EQ(second->progress.size(), 2u);
}

TEST_F(ActionManagerTest, ActionClearingItsOwnNodeEndsTheEntryAfterThePass)
{
    bool node0Destroyed = false;
    // A node apart from the fixture's array, so TearDown never releases it.
    ProbeNode* node = new ProbeNode(&node0Destroyed);
    bool clearerDestroyed = false;
    bool laterDestroyed = false;
    ProbeAction* clearer = run(5.0f, "clearer", node);
    ProbeAction* later = run(5.0f, "later", node);
    clearer->destroyed = &clearerDestroyed;
    later->destroyed = &laterDestroyed;
    run(5.0f, "next node", nodes[1]);
    clearer->onStep = [&] {
        manager->removeAllActionsFromTarget(node);
        EXPECT_FALSE(clearerDestroyed);
        EXPECT_TRUE(laterDestroyed);
        // The entry still holds the node while the pass stands on it.
        EXPECT_EQ(node->getReferenceCount(), 1u);
    };
    node->release(); // the entry's reference is now the only one
    manager->update(0.1f);
    EXPECT_TRUE(clearerDestroyed);
    EXPECT_TRUE(node0Destroyed);
    EXPECT_EQ(trace, std::vector<std::string>({ "clearer", "next node" }));
}

TEST_F(ActionManagerTest, ActionClearingTheNextNodeSkipsItAtOnce)
{
    ProbeAction* clearer = run(5.0f, "clearer", nodes[0]);
    run(5.0f, "victim", nodes[1]);
    run(5.0f, "after", nodes[2]);
    clearer->onStep = [&] {
        // An entry the pass has not reached yet is removed at once, so "victim" never steps.
        manager->removeAllActionsFromTarget(nodes[1]);
        EXPECT_EQ(nodes[1]->getReferenceCount(), 1u); // entry gone already
    };
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "clearer", "after" }));

    // Clearing every node from inside a step, then the manager's end.
    trace.clear();
    // Clearing everything ends the pass, so "after" on nodes[2] never runs and each node drops
    // back to count 1.
    clearer->onStep = [&] { manager->removeAllActions(); };
    manager->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "clearer" }));
    for (ProbeNode* node : nodes)
        EXPECT_EQ(node->getReferenceCount(), 1u);
}

TEST_F(ActionManagerTest, ActionsAddedDuringThePassRunInTheSamePass)
{
    ProbeAction* adder = run(5.0f, "adder", nodes[0]);
    ProbeAction* added = nullptr;
    bool once = false;
    // `once` limits the additions to the first pass. Actions added to the node being stepped run
    // after "adder" in the same pass, starting at progress 0, and the new entry for nodes[1] runs
    // after them.
    adder->onStep = [&] {
        if (once)
            return;
        once = true;
        added = run(5.0f, "same node", nodes[0]);
        run(5.0f, "new node", nodes[1]);
        // Enough to make the list grow past its first capacity of 4.
        for (int i = 0; i < 4; ++i)
            run(5.0f, "extra", nodes[0]);
    };
    manager->update(0.1f);
    EXPECT_EQ(
        trace, std::vector<std::string>({ "adder", "same node", "extra", "extra", "extra", "extra", "new node" }));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->progress, std::vector<float>({ 0.0f }));

    // After clearing its own node, an action added in the same step waits a frame.
    ProbeAction* restarter = run(5.0f, "restarter", nodes[2]);
    // Once its node's entry is cleared, the replacement goes into an entry that first steps on the
    // next update.
    restarter->onStep = [&] {
        manager->removeAllActionsFromTarget(nodes[2]);
        run(5.0f, "replacement", nodes[2]);
    };
    trace.clear();
    manager->update(0.1f);
    EXPECT_EQ(trace.back(), "restarter");
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nodes[2]), 1);
    trace.clear();
    manager->update(0.1f);
    EXPECT_EQ(trace.back(), "replacement");
}

TEST_F(ActionManagerTest, ManagerReleasedOrReenteredDuringItsPassIsSafe)
{
    ProbeAction* action = run(5.0f, "a", nodes[0]);
    // The nested update is expected to step nothing. The release drops the last outside reference
    // while the pass is still running. Once update returns, the node is back to count 1, so the
    // manager is gone and has released its entry.
    action->onStep = [&] {
        if (manager == nullptr)
            return;
        manager->update(0.1f); // nested pass: ignored
        manager->release(); // the last outside reference goes mid-pass
        manager = nullptr;
    };
    ActionManager* keep = manager;
    keep->update(0.1f);
    EXPECT_EQ(trace, std::vector<std::string>({ "a" }));
    EXPECT_EQ(nodes[0]->getReferenceCount(), 1u); // the manager's end released the node
    // The old manager is gone, so TearDown needs a new one to release.
    manager = new ActionManager(); // for TearDown
}

} // namespace
} // namespace calyx
