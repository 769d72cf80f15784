/*
 * Checks an EventDispatcher against a small real node tree by registering keyboard, touch and
 * custom listeners, dispatching events and comparing the recorded callback order. SetUp makes an
 * enabled dispatcher and a root node that stands in for the running scene, and makeNode ties every
 * node to that dispatcher. Scene-graph listeners hear nothing until their nodes run, and their
 * order follows the sorted child lists, so tests call enterAndSort before dispatching to them.
 * TearDown unhooks the root, exits and releases the nodes, drains the pool and releases the
 * dispatcher last.
 */
#include "engine/core/EventDispatcher.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace calyx;

namespace {

// A small real node tree whose nodes report to a dispatcher of the test's own;
// the tree's root stands in for the running scene.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made with new and owned by the fixture; TearDown's final release balances it.
        dispatcher = new EventDispatcher();
        // Enabled explicitly: a disabled dispatcher delivers nothing, as
        // RegistrationRefusalsKeepReferenceCounts shows.
        dispatcher->setEnabled(true);
        root = makeNode(nullptr, 0);
        // Nodes are ranked relative to this root; a running node outside it has no rank and hears
        // after all ranked nodes.
        dispatcher->setSceneGraphRoot(root);
    }

    void TearDown() override
    {
        // The root is unhooked from the dispatcher before onExit and release tear the tree down.
        dispatcher->setSceneGraphRoot(nullptr);
        // The root only runs if the test called enterAndSort, so onExit is skipped otherwise.
        if (root->isRunning())
            root->onExit();
        root->release();
        for (Node* node : loose)
            node->release();
        // Objects from create() calls are drained here, before the dispatcher itself is released.
        pool.clear();
        dispatcher->release();
    }

    // A node in the tree (or loose when parent is null and it is not the root).
    Node* makeNode(Node* parent, int localZ, float globalZ = 0.0f)
    {
        Node* node = Node::create();
        node->setEventDispatcher(dispatcher);
        node->setGlobalZOrder(globalZ);
        // A child is kept alive by its parent, while a parentless node takes its own retain.
        // TearDown balances that retain through root->release() for the root and through loose for
        // the rest, so a test must push every other parentless node into loose.
        if (parent)
            parent->addChild(node, localZ);
        else
            node->retain();
        return node;
    }

    // What a drawn frame leaves behind: running nodes, children in drawn order.
    void enterAndSort()
    {
        // Guarded so a second call does not enter an already running tree again.
        if (!root->isRunning())
            root->onEnter();
        // Sorting every level puts children in drawn order, which scene-graph ranking reads.
        sortTree(root);
    }
    static void sortTree(Node* node)
    {
        node->sortAllChildren();
        for (Node* child : node->getChildren())
            sortTree(child);
    }

    // A keyboard listener that records its tag.
    EventListenerKeyboard* keyListener(const std::string& tag)
    {
        auto* listener = EventListenerKeyboard::create();
        // The tag is captured by value because the argument may be a temporary; each call appends
        // to the fixture's calls.
        listener->onKeyPressed = [this, tag](EventKeyboard::KeyCode, Event*) { calls.push_back(tag); };
        return listener;
    }

    std::vector<std::string> pressKey()
    {
        // Cleared first, so the result holds only the tags heard during this one dispatch.
        calls.clear();
        // The key code is irrelevant: every keyboard listener hears the press.
        EventKeyboard event(EventKeyboard::KeyCode::KEY_NONE, true);
        dispatcher->dispatchEvent(&event);
        return calls;
    }

    void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher->dispatchEvent(&event);
    }

    // Named pool that collects the tests' created objects until TearDown clears it.
    AutoreleasePool pool { "dispatcher test" };
    EventDispatcher* dispatcher = nullptr;
    Node* root = nullptr;
    // Parentless nodes other than the root, each holding the retain from makeNode.
    std::vector<Node*> loose;
    // Tags appended by keyListener callbacks, in delivery order.
    std::vector<std::string> calls;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(DispatcherTest, FixedNegativeThenSceneGraphByDrawnOrderThenFixedPositive)
{
    Node* first = makeNode(root, 1);
    // Local Z 2 puts second after first in drawn order, so second is heard before first.
    Node* second = makeNode(root, 2);
    // Global Z 1 anywhere in the tree outranks every node of global Z 0.
    Node* deep = makeNode(makeNode(first, 0), 0, 1.0f);
    // A running node outside the scene has no rank: it hears last.
    Node* outside = makeNode(nullptr, 0);
    // Registered here so TearDown balances the retain makeNode took for this parentless node.
    loose.push_back(outside);

    // Listeners are added in mixed order to show that delivery follows rank, not insertion.
    dispatcher->addEventListenerWithFixedPriority(keyListener("fixed 3"), 3);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("first"), first);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("outside"), outside);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("deep"), deep);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("second"), second);
    dispatcher->addEventListenerWithFixedPriority(keyListener("fixed -5"), -5);

    // Scene-graph listeners stay paused until their node runs.
    EXPECT_EQ(pressKey(), (Strings { "fixed -5", "fixed 3" }));

    enterAndSort();
    // The root's onEnter does not reach a node outside its tree, so outside is entered on its own.
    outside->onEnter();
    // Trace: fixed -5 comes first as the only negative fixed priority. Deep follows, because
    // global Z 1 beats the others' 0. Second is drawn after first, so it ranks above it. Outside
    // is unranked and comes after every ranked node, and fixed 3 is last.
    EXPECT_EQ(pressKey(), (Strings { "fixed -5", "deep", "second", "first", "outside", "fixed 3" }));
    // Left running otherwise, because TearDown only exits the root.
    outside->onExit();
}

TEST_F(DispatcherTest, ChildBehindItsParentRanksBelowIt)
{
    Node* parent = makeNode(root, 0);
    Node* child = makeNode(parent, -1);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("parent"), parent);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("child"), child);
    enterAndSort();
    // Local Z -1 draws the child before its parent, so the parent ranks higher and hears first.
    EXPECT_EQ(pressKey(), (Strings { "parent", "child" }));

    // The Z setter marks the node dirty; the next draw re-sorts the children.
    child->setLocalZOrder(0);
    // Without this re-sort the stale order would still put the parent first.
    sortTree(root);
    // At equal local Z the child is drawn after its parent, so it now hears first.
    EXPECT_EQ(pressKey(), (Strings { "child", "parent" }));

    // Priorities of scene-graph listeners cannot be changed.
    auto* listener = keyListener("late");
    dispatcher->addEventListenerWithSceneGraphPriority(listener, parent);
    // The call is ignored for a scene-graph listener; its fixed priority stays 0.
    dispatcher->setPriority(listener, -100);
    EXPECT_EQ(listener->getFixedPriority(), 0);
    // The late listener shares the parent's rank, so the child still hears first.
    EXPECT_EQ(pressKey().front(), "child");
}

TEST_F(DispatcherTest, OneByOneClaimSwallowAndAllAtOnceRemainder)
{
    Touch a, b;
    // A has id 0 at (1,1) and B has id 1 at (2,2); the ids keep the two touches distinct.
    a.setTouchInfo(0, 1, 1);
    b.setTouchInfo(1, 2, 2);
    Strings log;
    auto name = [&](Touch* t) { return std::string(t == &a ? "A" : "B"); };

    // Claims and swallows A only.
    auto* swallower = EventListenerTouchOneByOne::create();
    swallower->setSwallowTouches(true);
    swallower->onTouchBegan = [&](Touch* t, Event*) {
        log.push_back("swallower began " + name(t));
        return t == &a;
    };
    swallower->onTouchMoved = [&](Touch* t, Event*) { log.push_back("swallower moved " + name(t)); };
    swallower->onTouchEnded = [&](Touch* t, Event*) { log.push_back("swallower ended " + name(t)); };
    // Declines every touch: it must hear nothing after began.
    auto* decliner = EventListenerTouchOneByOne::create();
    decliner->onTouchBegan = [&](Touch* t, Event*) {
        log.push_back("decliner began " + name(t));
        return false;
    };
    decliner->onTouchMoved = [&](Touch* t, Event*) { log.push_back("decliner moved " + name(t)); };
    decliner->onTouchEnded = [&](Touch* t, Event*) { log.push_back("decliner ended " + name(t)); };
    auto* all = EventListenerTouchAllAtOnce::create();
    // Each call builds a callback; phase is a string literal, so capturing the pointer by value is
    // enough.
    auto record = [&](const char* phase) {
        return [&log, &name, phase](const std::vector<Touch*>& touches, Event*) {
            std::string line = std::string("all ") + phase;
            for (Touch* t : touches)
                line += " " + name(t);
            log.push_back(line);
        };
    };
    all->onTouchesBegan = record("began");
    all->onTouchesMoved = record("moved");
    all->onTouchesEnded = record("ended");

    dispatcher->addEventListenerWithFixedPriority(swallower, -1);
    dispatcher->addEventListenerWithFixedPriority(decliner, 1);
    dispatcher->addEventListenerWithFixedPriority(all, 2);

    dispatchTouches(EventTouch::EventCode::BEGAN, { &a, &b });
    // Trace: the swallower hears both touches but claims and swallows only A. B goes on to the
    // decliner, which refuses it, and then to the all-at-once listener, which receives just B.
    EXPECT_EQ(log, (Strings { "swallower began A", "swallower began B", "decliner began B", "all began B" }));
    EXPECT_EQ(swallower->getClaimedTouches(), std::vector<Touch*> { &a });

    log.clear();
    dispatchTouches(EventTouch::EventCode::MOVED, { &a, &b });
    dispatchTouches(EventTouch::EventCode::ENDED, { &a, &b });
    // Moved and ended reach one-by-one listeners only for touches they claimed. The decliner hears
    // nothing, and the all-at-once listener still sees only the unswallowed B.
    EXPECT_EQ(log, (Strings { "swallower moved A", "all moved B", "swallower ended A", "all ended B" }));
    // Ending a claimed touch drops it from the claim list.
    EXPECT_TRUE(swallower->getClaimedTouches().empty());
}

TEST_F(DispatcherTest, StopOnFirstTouchEndsTheWholeDispatch)
{
    Touch a, b;
    int beganCalls = 0, allCalls = 0, laterCalls = 0;
    auto* stopper = EventListenerTouchOneByOne::create();
    stopper->onTouchBegan = [&](Touch*, Event* event) {
        ++beganCalls;
        // Stopping during the first touch's began ends the whole event: B never reaches the
        // stopper, and no later listener runs.
        event->stopPropagation();
        return false;
    };
    auto* later = EventListenerTouchOneByOne::create();
    // Always returns true while counting calls; it must stay at 0.
    later->onTouchBegan = [&](Touch*, Event*) { return ++laterCalls > 0; };
    auto* all = EventListenerTouchAllAtOnce::create();
    all->onTouchesBegan = [&](const std::vector<Touch*>&, Event*) { ++allCalls; };
    dispatcher->addEventListenerWithFixedPriority(stopper, -1);
    dispatcher->addEventListenerWithFixedPriority(later, 1);
    dispatcher->addEventListenerWithFixedPriority(all, 2);

    dispatchTouches(EventTouch::EventCode::BEGAN, { &a, &b });
    EXPECT_EQ(beganCalls, 1);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(allCalls, 0);
}

TEST_F(DispatcherTest, ChangesInsideCallbacksWaitForTheOutermostDispatch)
{
    auto* added = keyListener("added");
    auto* removed = keyListener("removed");
    // The extra retain keeps removed alive after the dispatcher drops it, so its count can still
    // be checked.
    removed->retain();
    const unsigned int removedCount = removed->getReferenceCount();

    auto* changer = EventListenerKeyboard::create();
    changer->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) {
        calls.push_back("changer");
        // The guard makes only the first press change the registrations.
        if (!added->isRegistered()) {
            dispatcher->addEventListenerWithFixedPriority(added, 5);
            dispatcher->removeEventListener(removed);
        }
    };
    dispatcher->addEventListenerWithFixedPriority(changer, 1);
    dispatcher->addEventListenerWithFixedPriority(removed, 2);
    // Registration takes exactly one reference.
    EXPECT_EQ(removed->getReferenceCount(), removedCount + 1);

    // Added, at priority 5, is not heard in the dispatch that registered it, and removed, at
    // priority 2, is skipped once its removal is requested.
    EXPECT_EQ(pressKey(), (Strings { "changer" }));
    EXPECT_TRUE(added->isRegistered());
    EXPECT_FALSE(removed->isRegistered());
    // The dispatcher's reference is gone once the dispatch has ended.
    EXPECT_EQ(removed->getReferenceCount(), removedCount);
    // The second press reaches the listener added during the first.
    EXPECT_EQ(pressKey(), (Strings { "changer", "added" }));
    removed->release();
}

TEST_F(DispatcherTest, NestedDispatchOfTheSameIdSkipsAndRepeatsNoListener)
{
    // The second listener removes the one before it and dispatches its own
    // kind again; the outer walk must still reach the third exactly once.
    int depth = 0;
    auto* first = keyListener("first");
    auto* second = EventListenerKeyboard::create();
    second->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) {
        calls.push_back("second@" + std::to_string(depth));
        if (depth == 0) {
            ++depth;
            dispatcher->removeEventListener(first);
            EventKeyboard inner(EventKeyboard::KeyCode::KEY_NONE, true);
            dispatcher->dispatchEvent(&inner);
            --depth;
        }
    };
    auto* third = EventListenerKeyboard::create();
    third->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) { calls.push_back("third@" + std::to_string(depth)); };
    dispatcher->addEventListenerWithFixedPriority(first, 1);
    dispatcher->addEventListenerWithFixedPriority(second, 2);
    dispatcher->addEventListenerWithFixedPriority(third, 3);

    // Trace: first is heard, then second@0 removes first and dispatches again. The inner walk
    // skips the removed first and gives second@1 and third@1. The outer walk then resumes at
    // third@0, with no listener repeated or skipped.
    EXPECT_EQ(pressKey(), (Strings { "first", "second@0", "second@1", "third@1", "third@0" }));
    // The removal took effect: first is gone from later presses.
    EXPECT_EQ(pressKey(), (Strings { "second@0", "second@1", "third@1", "third@0" }));
}

TEST_F(DispatcherTest, InitialisingARegisteredListenerAgainOnlyReplacesItsCallback)
{
    Strings log;
    EventListenerCustom* listener
        = dispatcher->addCustomEventListener("score", [&](EventCustom*) { log.push_back("first"); });
    ASSERT_TRUE(listener->isRegistered());
    // Re-initialising a registered listener with its own id only swaps the callback.
    EXPECT_TRUE(listener->init("score", [&](EventCustom*) { log.push_back("second"); }));
    EXPECT_TRUE(listener->isRegistered());
    // A different id is refused while registered, and the callback stays unchanged.
    EXPECT_FALSE(listener->init("other", [&](EventCustom*) { log.push_back("other"); }));
    dispatcher->dispatchCustomEvent("score");
    dispatcher->dispatchCustomEvent("other");
    EXPECT_EQ(log, (Strings { "second" }));

    dispatcher->removeEventListener(listener);
    dispatcher->dispatchCustomEvent("score");
    EXPECT_EQ(log, (Strings { "second" }));
    // After removal no listener remains under the score id.
    EXPECT_FALSE(dispatcher->hasEventListener("score"));
}

TEST_F(DispatcherTest, CustomEventsByNameAndRemoval)
{
    Strings log;
    dispatcher->addCustomEventListener("game_on_hide", [&](EventCustom* e) {
        // The user data pointer arrives unchanged; 7 is passed as a pointer value and read back as
        // an integer.
        log.push_back("hide " + std::to_string(reinterpret_cast<uintptr_t>(e->getUserData())));
    });
    dispatcher->addCustomEventListener("event_come_to_background", [&](EventCustom*) { log.push_back("internal"); });
    // A null callback is refused, but a listener object is still returned, unregistered and with
    // priority 0.
    EventListenerCustom* refused = dispatcher->addCustomEventListener("game_on_show", nullptr);
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->isRegistered());
    EXPECT_EQ(refused->getFixedPriority(), 0);
    dispatcher->addEventListenerWithFixedPriority(keyListener("key"), 1);

    dispatcher->dispatchCustomEvent("game_on_hide", reinterpret_cast<void*>(7));
    // A name with no listeners is dispatched without effect.
    dispatcher->dispatchCustomEvent("nobody_listens");
    EXPECT_EQ(log, (Strings { "hide 7" }));

    // Remove-all leaves the internal custom ids alone.
    dispatcher->removeAllEventListeners();
    log.clear();
    dispatcher->dispatchCustomEvent("game_on_hide");
    dispatcher->dispatchCustomEvent("event_come_to_background");
    EXPECT_EQ(log, (Strings { "internal" }));
    EXPECT_TRUE(pressKey().empty());
    // Keyboard listeners are looked up under this id.
    EXPECT_FALSE(dispatcher->hasEventListener("__cc_keyboard"));

    dispatcher->removeCustomEventListeners("event_come_to_background");
    EXPECT_FALSE(dispatcher->hasEventListener("event_come_to_background"));
}

TEST_F(DispatcherTest, RegistrationRefusalsKeepReferenceCounts)
{
    Node* node = makeNode(root, 0);
    enterAndSort();

    auto* listener = keyListener("once");
    const unsigned int count = listener->getReferenceCount();
    // Fixed priority 0 is the scene-graph marker; a null node cannot be ranked.
    dispatcher->addEventListenerWithFixedPriority(listener, 0);
    dispatcher->addEventListenerWithSceneGraphPriority(listener, nullptr);
    // Refused because the listener has no callbacks, as the empty pressKey below shows.
    dispatcher->addEventListenerWithFixedPriority(EventListenerKeyboard::create(), 1); // no callbacks
    // No refusal took a reference.
    EXPECT_EQ(listener->getReferenceCount(), count);
    EXPECT_FALSE(listener->isRegistered());
    EXPECT_TRUE(pressKey().empty());

    // A second registration of the same listener is refused.
    dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    // Refused: the listener is already registered, so the count rises by one and the press is
    // heard once.
    dispatcher->addEventListenerWithFixedPriority(listener, 4);
    EXPECT_EQ(listener->getReferenceCount(), count + 1);
    EXPECT_EQ(pressKey(), (Strings { "once" }));

    // Disabled: nothing is delivered.
    dispatcher->setEnabled(false);
    EXPECT_TRUE(pressKey().empty());
    dispatcher->setEnabled(true);

    // Removing the node's listeners (recursively from an ancestor) unregisters them.
    dispatcher->removeEventListenersForTarget(root, true);
    EXPECT_FALSE(listener->isRegistered());
    EXPECT_EQ(listener->getAssociatedNode(), nullptr);
    EXPECT_EQ(listener->getReferenceCount(), count);
    // Removing a listener that is not registered changes nothing, including its count.
    dispatcher->removeEventListener(listener); // not registered: nothing
    EXPECT_EQ(listener->getReferenceCount(), count);
}

TEST_F(DispatcherTest, PauseAndTypeRemoval)
{
    Node* parent = makeNode(root, 0);
    Node* child = makeNode(parent, 0);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("parent"), parent);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("child"), child);
    enterAndSort();
    // The child is drawn after its parent at equal local Z, so it hears first.
    EXPECT_EQ(pressKey(), (Strings { "child", "parent" }));

    // The recursive pause silences both parent and child.
    dispatcher->pauseEventListenersForTarget(parent, true);
    EXPECT_TRUE(pressKey().empty());
    // The non-recursive resume wakes only the parent's listeners; the child stays paused.
    dispatcher->resumeEventListenersForTarget(parent, false);
    EXPECT_EQ(pressKey(), (Strings { "parent" }));

    // Removal by type also empties the keyboard id.
    dispatcher->removeEventListenersForType(EventListener::Type::KEYBOARD);
    EXPECT_TRUE(pressKey().empty());
    EXPECT_FALSE(dispatcher->hasEventListener("__cc_keyboard"));
}

TEST_F(DispatcherTest, EventsThatOnlyCarryATypeNumberReachNoWrongListener)
{
    // Scripts can build a plain event with any type number, and name a custom
    // event after an engine id.
    int touches = 0;
    auto* touchListener = EventListenerTouchOneByOne::create();
    touchListener->onTouchBegan = [&](Touch*, Event*) { return ++touches > 0; };
    dispatcher->addEventListenerWithFixedPriority(touchListener, 1);
    dispatcher->addEventListenerWithFixedPriority(keyListener("key"), 1);

    // A plain Event with a touch type is not an EventTouch, and it must not reach touch listeners.
    Event plainTouch(EventType::TOUCH);
    dispatcher->dispatchEvent(&plainTouch);
    Event plainCustom(EventType::CUSTOM);
    dispatcher->dispatchEvent(&plainCustom);
    // Custom events named after engine listener ids reach no engine listener.
    dispatcher->dispatchCustomEvent("__cc_touch_one_by_one");
    dispatcher->dispatchCustomEvent("__cc_keyboard");
    // A null event is ignored.
    dispatcher->dispatchEvent(nullptr);

    EXPECT_EQ(touches, 0);
    EXPECT_TRUE(calls.empty());
    // The keyboard listener still works, so none of the odd dispatches above broke later delivery.
    EXPECT_EQ(pressKey(), (Strings { "key" }));
}
