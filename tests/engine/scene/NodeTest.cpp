/*
 * Exercises the scene node's child ordering, tag and name lookups, refused insertions, pattern
 * enumeration, removal and lifecycle order, action and scheduler pausing, release, script event
 * dispatch, opacity and colour cascading, and scheduler replacement. Trees are built from plain
 * nodes or from TraceNode, whose lifecycle, parent and draw overrides append "<event> <label>"
 * lines to the fixture's shared trace vector. Most assertions compare those lines, or the
 * scheduler's and action manager's view of a node, against the expected order. The autorelease
 * pool is drained after every test, so nodes made with create() do not outlive it unless a test
 * retained them.
 */
#include "engine/scene/Node.h"

#include "NodeTestSupport.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx {
namespace {

using test::RecordedEvent;
using test::TraceNode;

// Holds the trace that every TraceNode in a test writes into and turns one visit into a list of
// drawn labels.
class NodeTest : public ::testing::Test {
protected:
    // Runs before the fixture, and so before trace, is destroyed, so autoreleased TraceNodes freed
    // here still point at a live trace vector.
    void TearDown() override { test::drainAutoreleasePool(); }

    // The labels of the nodes drawn by one visit of root, in draw order.
    std::vector<std::string> drawOrder(Node* root)
    {
        // Earlier lifecycle lines are dropped so that only this visit's draws are returned.
        trace.clear();
        // No renderer, the identity matrix and zero flags are enough because TraceNode's draw only
        // records.
        root->visit(nullptr, Mat4::Identity, 0);
        // Keeps lines that begin with "draw " and strips those five characters, so "draw back"
        // yields "back" and lines such as "enter child" are ignored.
        std::vector<std::string> drawn;
        for (const std::string& line : trace) {
            // An rfind starting at position 0 can only match at the front, which makes it a prefix
            // test.
            if (line.rfind("draw ", 0) == 0)
                drawn.push_back(line.substr(5));
        }
        return drawn;
    }

    // TraceNode stores a pointer to this vector rather than a copy.
    std::vector<std::string> trace;
};

TEST_F(NodeTest, ChildrenDrawByLocalZThenArrival)
{
    // The root's own draw falls between its negative-Z children and the rest, so back (Z -1) comes
    // before root.
    TraceNode* root = TraceNode::create("root", &trace);
    TraceNode* first = TraceNode::create("first", &trace);
    TraceNode* back = TraceNode::create("back", &trace);
    TraceNode* second = TraceNode::create("second", &trace);
    root->addChild(first, 0);
    root->addChild(back, -1);
    root->addChild(second, 0);
    // Each addChild takes a newer arrival number, and that number breaks ties among children with
    // equal local Z.
    EXPECT_LT(first->getOrderOfArrival(), second->getOrderOfArrival());
    // first and second share Z 0, so their draw order follows arrival: first before second.
    EXPECT_EQ(drawOrder(root), (std::vector<std::string> { "back", "root", "first", "second" }));

    // A reorder with the same Z still takes a fresh arrival: behind its equals.
    root->reorderChild(first, 0);
    // first now has a newer arrival than second, so the pair swaps.
    EXPECT_EQ(drawOrder(root), (std::vector<std::string> { "back", "root", "second", "first" }));

    // setLocalZOrder goes through the parent; the NoReorder form waits for
    // something else to raise the sort flag.
    back->setLocalZOrderNoReorder(5);
    // Without a re-sort the list stays back, second, first; a Z of 5 only moves back past root's
    // own draw, so it is drawn first among the rest instead of last.
    EXPECT_EQ(drawOrder(root), (std::vector<std::string> { "root", "back", "second", "first" }));
    // Raising the sort flag re-sorts the list to first (0), back (5), second (7).
    second->setLocalZOrder(7);
    EXPECT_EQ(drawOrder(root), (std::vector<std::string> { "root", "first", "back", "second" }));

    // Same value: no new arrival, nothing re-sorted.
    const int arrival = second->getOrderOfArrival();
    second->setLocalZOrder(7);
    EXPECT_EQ(second->getOrderOfArrival(), arrival);

    // Equal keys forced by setOrderOfArrival keep their current order (stable sort).
    first->setOrderOfArrival(1);
    back->setOrderOfArrival(1);
    // The re-sort sees first and back with Z 0 and arrival 1 each, and second at Z 7; stability
    // keeps first ahead of back because that is the current list order.
    back->setLocalZOrder(0);
    EXPECT_EQ(drawOrder(root), (std::vector<std::string> { "root", "first", "back", "second" }));
}

// The int and string forms of addChild each set only the property they take and keep the other
// one.
TEST_F(NodeTest, TagsNamesAndLookups)
{
    Node* root = Node::create();
    Node* tagged = Node::create();
    tagged->setTag(7);
    tagged->setName("keep");
    root->addChild(tagged);
    EXPECT_EQ(tagged->getTag(), 7);
    EXPECT_EQ(tagged->getName(), "keep");
    EXPECT_EQ(root->getChildByName("keep"), tagged);

    Node* retagged = Node::create();
    retagged->setName("named");
    // The tag form replaces the tag but keeps the name set earlier.
    root->addChild(retagged, 0, 9);
    EXPECT_EQ(retagged->getTag(), 9);
    EXPECT_EQ(retagged->getName(), "named");

    Node* renamed = Node::create();
    renamed->setTag(3);
    // The string form sets the name and keeps tag 3.
    root->addChild(renamed, 0, std::string("other"));
    EXPECT_EQ(renamed->getTag(), 3);
    EXPECT_EQ(renamed->getName(), "other");

    Node* unnamed = Node::create();
    // unnamed is the only child of root whose name was never set, so it answers the empty-name
    // lookup below.
    root->addChild(unnamed, 0, 9);
    EXPECT_EQ(root->getChildByName(""), unnamed);
    // retagged and unnamed both carry tag 9; the lookup returns the earlier-added one.
    EXPECT_EQ(root->getChildByTag(9), retagged) << "the first child with the tag";
    EXPECT_EQ(root->getChildByTag(42), nullptr);
    EXPECT_EQ(root->getChildByName("nobody"), nullptr);
    // A node whose tag was never set describes itself with -1.
    EXPECT_EQ(root->getDescription(), "<Node | Tag = -1");

    // These removals match nothing, and stranger belongs to another parent, so root keeps all four
    // children and stranger keeps its parent.
    root->removeChildByTag(42);
    root->removeChildByName("nobody");
    Node* stranger = Node::create();
    Node* otherParent = Node::create();
    otherParent->addChild(stranger);
    root->removeChild(stranger);
    EXPECT_EQ(root->getChildrenCount(), 4);
    EXPECT_EQ(stranger->getParent(), otherParent);

    // removeChildByTag(9) removes only the first match, retagged, so the count drops from 4 to 2
    // and unnamed is still found by tag 9.
    root->removeChildByName("other");
    root->removeChildByTag(9);
    EXPECT_EQ(root->getChildrenCount(), 2);
    EXPECT_EQ(root->getChildByName("other"), nullptr);
    EXPECT_EQ(root->getChildByTag(9), unnamed);
}

// Every refused call must leave the tree exactly as it was, which the checks after the five calls
// confirm.
TEST_F(NodeTest, InsertionThatWouldBreakTheTreeIsRefused)
{
    Node* root = Node::create();
    Node* child = Node::create();
    Node* grandChild = Node::create();
    root->addChild(child);
    child->addChild(grandChild);
    Node* elsewhere = Node::create();

    elsewhere->addChild(child); // already has a parent
    grandChild->addChild(root); // would make a cycle
    // The tag argument only selects the int overload; the insertion is refused anyway.
    child->addChild(child, 0, 1); // itself
    root->addChild(nullptr);
    root->addChild(nullptr, 1, "x");

    EXPECT_EQ(elsewhere->getChildrenCount(), 0);
    EXPECT_EQ(child->getParent(), root);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(grandChild->getChildrenCount(), 0);
    EXPECT_EQ(child->getChildrenCount(), 1);
    EXPECT_EQ(root->getChildrenCount(), 1);
}

TEST_F(NodeTest, EnumerateChildrenPatterns)
{
    // root
    //   item1 [a1 [item3], item2]
    //   box   [item4 [item5]]
    //   x-y   [item6]
    //   item9
    Node* root = Node::create();
    // Names each node through the string overload of addChild, so the patterns below match these
    // names.
    auto add = [](Node* parent, const std::string& name) {
        Node* node = Node::create();
        parent->addChild(node, 0, name);
        return node;
    };
    Node* item1 = add(root, "item1");
    Node* a1 = add(item1, "a1");
    add(a1, "item3");
    add(item1, "item2");
    Node* box = add(root, "box");
    Node* item4 = add(box, "item4");
    add(item4, "item5");
    Node* dashed = add(root, "x-y");
    add(dashed, "item6");
    add(root, "item9");

    // A callback returning true ends the walk; with stopAfter 0 it never does, so every match is
    // collected.
    auto names = [&](const std::string& pattern, size_t stopAfter = 0) {
        std::vector<std::string> seen;
        root->enumerateChildren(pattern, [&](Node* node) {
            seen.push_back(node->getName());
            return stopAfter != 0 && seen.size() == stopAfter;
        });
        return seen;
    };
    using Names = std::vector<std::string>;

    struct Case {
        const char* pattern;
        Names expected;
    };
    // The results of "//item[0-9]" fit a walk that reports a node's matching children before
    // descending into each child in turn: item1 and item9 at the top, item2 then a1's item3 under
    // item1, item4 then item5 under box, and item6 under x-y.
    const Case cases[] = {
        { "item[0-9]", { "item1", "item9" } },
        { "//item[0-9]", { "item1", "item9", "item2", "item3", "item4", "item5", "item6" } },
        { "item1/a1/item3", { "item3" } },
        { "item[0-9]/..", { "item2", "item4" } }, // under alphanumeric direct children only
        { "box/item4/..", Names {} }, // no alphanumeric child has a child named box
        { "//", Names {} }, // short: a plain expression on direct children
        { "it", Names {} }, // whole-name match only
        { "//x-y", { "x-y" } },
        { "[", Names {} }, // invalid expression: logged, nothing visited
        { "//item(", Names {} },
    };
    // The pattern is streamed into each failure message so a failing case can be told apart from
    // the others.
    for (const Case& c : cases)
        EXPECT_EQ(names(c.pattern), c.expected) << c.pattern;

    // The walk stops at the first true.
    EXPECT_EQ(names("//item[0-9]", 1), Names { "item1" });
    EXPECT_EQ(names("//item[0-9]", 3), (Names { "item1", "item9", "item2" }));
    // An empty callback is ignored.
    root->enumerateChildren("//item1", nullptr);

    // Lengths the expression library would recurse through off the end of
    // the stack: a step of a million characters is refused with a line; a
    // name of a hundred thousand matches nothing (one of 4,096 still does).
    test::LogCapture log;
    // A single step of a million commas is refused before it reaches the expression library, and a
    // line naming the 1024 limit is logged.
    EXPECT_EQ(names(std::string(1000000, ',')), Names {});
    EXPECT_TRUE(log.contains("Node::enumerateChildren: a pattern step of 1000000 characters is longer than the 1024"));
    // Root now has six direct children: the four original ones and the two long names.
    add(root, std::string(100000, 'z'));
    add(root, std::string(4096, 'w'));
    // Five of the six match ".*": the 100,000-character name matches nothing, while the
    // 4,096-character one still matches.
    EXPECT_EQ(names(".*").size(), 5u);
    // Whole-name matching leaves the 4,096 w's as the only name made entirely of w.
    EXPECT_EQ(names("w*"), Names { std::string(4096, 'w') });
}

TEST_F(NodeTest, RemovalExitsCleansUpAndDetachesInOrder)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    TraceNode* parent = TraceNode::create("parent", &trace);
    TraceNode* child = TraceNode::create("child", &trace);
    TraceNode* grandChild = TraceNode::create("grand", &trace);
    // grandChild is attached before child joins a running parent, so the whole subtree enters
    // together.
    child->addChild(grandChild);
    // Calling onEnter and onEnterTransitionDidFinish directly makes parent count as running
    // without a scene.
    parent->onEnter();
    parent->onEnterTransitionDidFinish();

    // Inserted under a running parent: enters at once (and finishes its transition).
    trace.clear();
    parent->addChild(child);
    // All enters run down the subtree before any enterDone.
    EXPECT_EQ(trace, (std::vector<std::string> { "enter child", "enter grand", "enterDone child", "enterDone grand" }));
    EXPECT_TRUE(child->isRunning());
    child->scheduleUpdate();
    grandChild->scheduleUpdate();
    // child entered a running tree, so its scheduled update is not paused.
    EXPECT_FALSE(scheduler->isTargetPaused(child));

    // Moving without cleanup keeps the scheduled work.
    child->retain();
    trace.clear();
    // With cleanup false the subtree exits and is orphaned, but its scheduled update stays
    // registered, only paused.
    parent->removeChild(child, false);
    EXPECT_EQ(trace,
        (std::vector<std::string> {
            "exitStart child", "exitStart grand", "exit child", "exit grand", "orphan child" }));
    EXPECT_FALSE(child->isRunning());
    EXPECT_TRUE(scheduler->hasPerFrameUpdate(child));
    EXPECT_TRUE(scheduler->isTargetPaused(child));

    // removeFromParent below cleans up, so each cleanup comes after every exit and before the
    // orphan line.
    parent->addChild(child);
    trace.clear();
    child->removeFromParent();
    EXPECT_EQ(trace,
        (std::vector<std::string> { "exitStart child", "exitStart grand", "exit child", "exit grand", "cleanup child",
            "cleanup grand", "orphan child" }));
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(parent->getChildrenCount(), 0);
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(child));
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(grandChild));
    // The removal detaches child from its parent only; grandChild keeps child as its parent.
    EXPECT_EQ(grandChild->getParent(), child) << "a removed node keeps its own children";
    EXPECT_EQ(child->getReferenceCount(), 2u) << "the pool's reference and ours";
    // Returns the reference taken above, leaving only the pool's.
    child->release();

    // removeAllChildren: every child exits and is cleaned up, then the list empties.
    TraceNode* a = TraceNode::create("a", &trace);
    TraceNode* b = TraceNode::create("b", &trace);
    parent->addChild(a);
    parent->addChild(b);
    trace.clear();
    parent->removeAllChildren();
    EXPECT_EQ(trace,
        (std::vector<std::string> {
            "exitStart a", "exit a", "cleanup a", "orphan a", "exitStart b", "exit b", "cleanup b", "orphan b" }));
    EXPECT_EQ(parent->getChildrenCount(), 0);
    // Balances the onEnter at the top of the test.
    parent->onExit();
}

TEST_F(NodeTest, ExitCallbacksMayRemoveSiblings)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* sibling = Node::create();
    parent->addChild(child);
    parent->addChild(sibling);
    parent->onEnter();
    // The exit callback removes sibling while child's own removal is still in progress.
    child->setOnExitCallback([parent, sibling] { parent->removeChild(sibling); });
    parent->removeChild(child);
    // Both children end detached even though one removal ran inside the other.
    EXPECT_EQ(parent->getChildrenCount(), 0);
    EXPECT_EQ(sibling->getParent(), nullptr);

    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    parent->addChild(a);
    parent->addChild(b);
    parent->addChild(c);
    // a's exit removes b, which removeAllChildren has not reached yet, and c's exit adds a new
    // child during the same call.
    a->setOnExitCallback([parent, b] { parent->removeChild(b); });
    Node* added = Node::create();
    c->setOnExitCallback([parent, added] { parent->addChild(added); });
    parent->removeAllChildren();
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(c->getParent(), nullptr);
    // A child added by a callback stays, properly attached.
    ASSERT_EQ(parent->getChildrenCount(), 1);
    EXPECT_EQ(parent->getChildren().at(0), added);
    EXPECT_EQ(added->getParent(), parent);
    // Balances the onEnter made on parent above.
    parent->onExit();
}

TEST_F(NodeTest, LifecycleOrderPausesAndResumesTheNodesWork)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    TraceNode* root = TraceNode::create("root", &trace);
    TraceNode* child = TraceNode::create("child", &trace);
    root->addChild(child);
    std::vector<std::string> callbacks;
    // These four callbacks are set on root only, so callbacks records root's events alone.
    root->setOnEnterCallback([&] { callbacks.push_back("enter"); });
    root->setOnExitCallback([&] { callbacks.push_back("exit"); });
    root->setonEnterTransitionDidFinishCallback([&] { callbacks.push_back("enterDone"); });
    root->setonExitTransitionDidStartCallback([&] { callbacks.push_back("exitStart"); });

    // Scheduled before running: paused until onEnter.
    root->scheduleUpdate();
    EXPECT_TRUE(scheduler->isTargetPaused(root));
    // The children enter while the node is still not running; it runs after them.
    child->setOnEnterCallback([&] { EXPECT_FALSE(root->isRunning()); });
    root->onEnter();
    EXPECT_TRUE(root->isRunning());
    EXPECT_FALSE(scheduler->isTargetPaused(root));
    root->onEnterTransitionDidFinish();
    root->onExitTransitionDidStart();
    // On exit the node stops before its children do.
    child->setOnExitCallback([&] { EXPECT_FALSE(root->isRunning()); });
    root->onExit();
    // onExit pauses the scheduled update again rather than removing it.
    EXPECT_TRUE(scheduler->isTargetPaused(root));
    EXPECT_EQ(callbacks, (std::vector<std::string> { "enter", "enterDone", "exitStart", "exit" }));
    EXPECT_EQ(trace,
        (std::vector<std::string> { "enter root", "enter child", "enterDone root", "enterDone child", "exitStart root",
            "exitStart child", "exit root", "exit child" }));
    // cleanup, not onExit, is what removes the scheduled update.
    root->cleanup();
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(root));
}

// An interval action that counts its steps.
class CountingAction : public ActionInterval {
public:
    // The 10-second duration means the 0.1-second updates below never finish the action, so steps
    // counts only whether an update reached it.
    static CountingAction* create()
    {
        auto* action = new CountingAction();
        action->initWithDuration(10.0f);
        action->autorelease();
        return action;
    }
    // Counts each call and then lets the base class advance the action as usual.
    void step(float dt) override
    {
        ++steps;
        ActionInterval::step(dt);
    }
    int steps = 0;
};

TEST_F(NodeTest, ActionsWaitForTheNodeToRun)
{
    ActionManager* manager = Director::getInstance()->getActionManager();
    Node* node = Node::create();
    CountingAction* action = CountingAction::create();
    action->setTag(4);
    // runAction returns the action it was given.
    EXPECT_EQ(node->runAction(action), action);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    EXPECT_EQ(node->getActionByTag(4), action);
    // The node is not running yet, so the manager skips its paused action and steps stays 0.
    manager->update(0.1f);
    EXPECT_EQ(action->steps, 0);
    node->onEnter();
    // After onEnter one update gives one step.
    manager->update(0.1f);
    EXPECT_EQ(action->steps, 1);
    node->onExit();
    // onExit pauses the action again, so steps stays 1.
    manager->update(0.1f);
    EXPECT_EQ(action->steps, 1);
    node->stopActionByTag(4);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    // A null action is returned as null.
    EXPECT_EQ(node->runAction(nullptr), nullptr);
}

TEST_F(NodeTest, ReleasedNodeLeavesNoCallbacksBehind)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    // child must outlive its parent so its parent pointer can be checked afterwards.
    child->retain();
    Node* scheduled = Node::create();
    // The extra reference keeps scheduled alive past the pool drain; the release below then frees
    // it without cleanup having run.
    scheduled->retain();
    scheduled->scheduleUpdate();
    // The address is kept only as a scheduler key; it is never dereferenced after the release.
    void* key = scheduled;
    Ref* userObject = Node::create();
    userObject->retain();
    parent->setUserObject(userObject);
    // Three references: the pool's from create, the retain just above, and the one parent took in
    // setUserObject.
    EXPECT_EQ(userObject->getReferenceCount(), 3u);
    // A node as its own user object would never go: refused.
    parent->setUserObject(parent);
    // The refused call leaves the earlier user object in place.
    EXPECT_EQ(parent->getUserObject(), userObject);

    // Draining frees parent, whose only reference was the pool's.
    test::drainAutoreleasePool();
    scheduled->release();
    // Released without cleanup: the scheduler must not keep calling into it.
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(key));
    // An update after the release must not call into the freed node.
    scheduler->update(0.016f);

    // parent is gone: its child survives, orphaned, and the user object was released.
    EXPECT_EQ(child->getParent(), nullptr);
    // The pool's reference was drained and parent's was released with parent, leaving only the one
    // taken above.
    EXPECT_EQ(userObject->getReferenceCount(), 1u);
    child->release();
    userObject->release();
}

TEST_F(NodeTest, ScriptNodeEventsAndTheCalledFromScriptRule)
{
    // Nodes created after this line take the JavaScript script type.
    test::ScopedScriptEngine script(kScriptTypeJavascript);
    test::RecordingScriptEngine* engine = script.engine;
    TraceNode* node = TraceNode::create("node", &trace);
    TraceNode* child = TraceNode::create("child", &trace);
    node->addChild(child);
    ASSERT_EQ(node->getScriptType(), kScriptTypeJavascript);

    // The script handles onEnter and never calls back: nothing below runs.
    engine->handles = [](const RecordedEvent& event) { return event.object != nullptr ? 1 : 0; };
    node->onEnter();
    EXPECT_FALSE(node->isRunning());
    // The only trace line is TraceNode's own record, made before it calls Node::onEnter, so the
    // child never enters.
    EXPECT_EQ(trace, (std::vector<std::string> { "enter node" }));
    ASSERT_EQ(engine->events.size(), 1u);
    EXPECT_EQ(engine->events[0].type, kNodeEvent);
    EXPECT_EQ(engine->events[0].object, node);
    EXPECT_EQ(engine->events[0].action, kNodeOnEnter);

    // The script's handler calls the native one: the flag is cleared and no
    // event goes back.
    engine->events.clear();
    engine->setCalledFromScript(true);
    engine->handles = [](const RecordedEvent&) { return 0; };
    // The qualified call bypasses TraceNode's override, so nothing is recorded for node itself.
    node->Node::onEnter();
    EXPECT_FALSE(engine->isCalledFromScript());
    EXPECT_TRUE(node->isRunning());
    // node sends no event of its own because the flag was set, but the child, entered afterwards,
    // still sends one.
    ASSERT_EQ(engine->events.size(), 1u) << "only the child's own event";
    EXPECT_EQ(engine->events[0].object, child);

    // cleanup reports whatever the flag says, and leaves it set.
    engine->events.clear();
    engine->setCalledFromScript(true);
    node->cleanup();
    EXPECT_TRUE(engine->isCalledFromScript());
    engine->setCalledFromScript(false);
    // cleanup sends an event for node and then one for its child, in that order.
    ASSERT_EQ(engine->events.size(), 2u);
    EXPECT_EQ(engine->events[0].object, node);
    EXPECT_EQ(engine->events[0].action, kNodeOnCleanup);
    EXPECT_EQ(engine->events[1].object, child);

    // A script-side update handler gets schedule events and is dropped by unscheduleUpdate.
    engine->events.clear();
    // Handler 31 makes update send a schedule event to the engine.
    node->setUpdateScriptHandler(31);
    node->update(0.5f);
    ASSERT_EQ(engine->events.size(), 1u);
    EXPECT_EQ(engine->events[0].type, kScheduleEvent);
    node->unscheduleUpdate();
    EXPECT_EQ(node->getUpdateScriptHandler(), 0);
    // unscheduleUpdate hands handler 31 to the engine for removal and resets the node's handler to
    // 0.
    EXPECT_EQ(engine->removedHandlers, std::vector<int> { 31 });
    // Balances the native onEnter performed above.
    node->onExit();
}

TEST_F(NodeTest, OtherScriptKindsHearEveryLifecycleEventAfterTheWork)
{
    test::ScopedScriptEngine script(kScriptTypeOther);
    Node* node = Node::create();
    // The check runs inside sendEvent, so it proves the event is sent after the node's native
    // onEnter work; returning 1 here still does not stop that work.
    script.engine->handles = [&](const RecordedEvent&) {
        EXPECT_TRUE(node->isRunning()) << "sent after the native work";
        return 1;
    };
    node->onEnter();
    // With no handler the engine's sendEvent answers 0.
    script.engine->handles = nullptr;
    node->onEnterTransitionDidFinish();
    node->onExitTransitionDidStart();
    node->onExit();
    std::vector<int> actions;
    for (const RecordedEvent& event : script.engine->events)
        actions.push_back(event.action);
    // All four lifecycle calls reach this script kind, in call order.
    EXPECT_EQ(actions,
        (std::vector<int> {
            kNodeOnEnter, kNodeOnEnterTransitionDidFinish, kNodeOnExitTransitionDidStart, kNodeOnExit }));
}

TEST_F(NodeTest, OpacityAndColourCascade)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandChild = Node::create();
    parent->addChild(child);
    child->addChild(grandChild);

    // Only parent cascades; child does not, so grandChild is never affected.
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    child->setOpacity(128);
    EXPECT_EQ(child->getDisplayedOpacity(), 64); // 128 * 128 / 255 = 64.25
    // grandChild's displayed opacity stays at its own value of 255.
    EXPECT_EQ(grandChild->getDisplayedOpacity(), 255) << "the child does not cascade";

    // A new child under a cascading parent shows the inherited value at once.
    Node* late = Node::create();
    parent->addChild(late);
    // The new child's 255 times parent's 128, divided by 255, gives 128 as soon as it is added.
    EXPECT_EQ(late->getDisplayedOpacity(), 128);

    // Turning cascading off resets each child to its own opacity, 128 here; parent's displayed
    // value is unchanged.
    parent->setCascadeOpacityEnabled(false);
    EXPECT_EQ(child->getDisplayedOpacity(), 128);
    EXPECT_EQ(parent->getDisplayedOpacity(), 128);

    parent->setCascadeColorEnabled(true);
    child->setCascadeColorEnabled(true);
    parent->setColor(Color3B(200, 100, 50));
    child->setColor(Color3B(128, 255, 0));
    // Channel by channel: 128*200/255 = 100.4 gives 100, 255*100/255 = 100, and 0*50/255 = 0.
    EXPECT_EQ(child->getDisplayedColor(), Color3B(100, 100, 0));
    // child cascades too, so grandChild gets child's displayed colour times its own white.
    EXPECT_EQ(grandChild->getDisplayedColor(), Color3B(100, 100, 0));

    parent->setCascadeColorEnabled(false);
    // child falls back to its own colour, and its set colour is unchanged.
    EXPECT_EQ(child->getDisplayedColor(), Color3B(128, 255, 0));
    EXPECT_EQ(parent->getDisplayedColor(), Color3B(200, 100, 50)) << "own displayed colour unchanged";
    EXPECT_EQ(child->getColor(), Color3B(128, 255, 0));
}

TEST_F(NodeTest, ServiceReplacementDropsTheNodesWorkFromTheOldService)
{
    Scheduler* old = Director::getInstance()->getScheduler();
    Node* node = Node::create();
    // The update is registered on the director's scheduler.
    node->scheduleUpdate();
    auto* replacement = new Scheduler();
    // Changing the scheduler unschedules the node's work from the old one and registers nothing on
    // the new one.
    node->setScheduler(replacement);
    EXPECT_FALSE(old->hasPerFrameUpdate(node));
    EXPECT_FALSE(replacement->hasPerFrameUpdate(node)) << "nothing is moved";
    // Two references: the one from new and the node's.
    EXPECT_EQ(replacement->getReferenceCount(), 2u);
    // Passing the current scheduler again must not retain it a second time.
    node->setScheduler(replacement);
    EXPECT_EQ(replacement->getReferenceCount(), 2u);
    node->scheduleUpdate();
    EXPECT_TRUE(replacement->hasPerFrameUpdate(node));
    // Switching back unschedules from replacement and drops the node's reference, leaving only the
    // one from new.
    node->setScheduler(old);
    EXPECT_FALSE(replacement->hasPerFrameUpdate(node));
    EXPECT_EQ(replacement->getReferenceCount(), 1u);
    replacement->release();
}

} // namespace
} // namespace calyx
