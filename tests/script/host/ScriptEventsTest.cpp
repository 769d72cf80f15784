/*
 * Drives the script host's event dispatch with real engine objects: node enter, exit and cleanup,
 * single and multi touch, menu clicks, mouse, keyboard and component updates. Each test builds
 * script nodes through the cc classes registered by the host fixture, plus a Sub constructor that
 * subclasses cc.Node through ctor. It fetches the linked engine node with node(), then calls the
 * engine side or host->sendEvent directly and reads script globals back with run(). Several checks
 * confirm that touch and event objects lose their script links once a dispatch returns, so objects
 * on the stack are not left linked.
 */
#include "HostTestSupport.h"

#include "engine/core/EventKeyboard.h"
#include "engine/scene/Component.h"

using namespace calyx;
using namespace calyx::test::host;

class ScriptEventsTest : public HostFixture {
protected:
    // The context is made first, then the global is rooted and its realm entered for the whole
    // test. Sub calls cc.Node's ctor, so each instance is a script subclass object linked to its
    // own engine node.
    void SetUp() override
    {
        HostFixture::SetUp();
        start();
        global.emplace(cx(), host->getGlobal());
        realm.emplace(cx(), host->getGlobal());
        run("globalThis.Sub = function () { cc.Node.prototype.ctor.call(this); };"
            "Sub.prototype = Object.create(cc.Node.prototype);");
    }
    void TearDown() override
    {
        // The realm is left and the global unrooted before the host, which owns their context, is
        // uninstalled.
        realm.reset();
        global.reset();
        HostFixture::TearDown();
    }
    // object() answers null when the snippet yields no object.
    Node* node(const char* expression) { return jsb_native<Node>(object(expression)); }
    // Advances one frame at 60 Hz through the director's scheduler, which also runs script
    // schedules.
    void tick() { Director::getInstance()->getScheduler()->update(1.0f / 60); }

    mozilla::Maybe<JS::RootedObject> global;
    mozilla::Maybe<JSAutoRealm> realm;
};

TEST_F(ScriptEventsTest, NodeLifecycleWithoutOverridesRunsNoScriptButMovesSchedules)
{
    // The node is not running yet, so its schedule stays paused and ticks stays 0.
    run("globalThis.ticks = 0; globalThis.n = new cc.Node(); n.schedule(function () { ticks++; });");
    Node* n = node("n");
    tick();
    tick();
    EXPECT_EQ(run("ticks"), "0"); // not running yet: paused

    // The engine's own onEnter runs with no script override; the node must still start running and
    // its schedules resume.
    n->onEnter();
    EXPECT_TRUE(n->isRunning());
    tick();
    tick();
    EXPECT_EQ(run("ticks"), "1"); // the first tick only starts the clock

    n->onExit();
    EXPECT_FALSE(n->isRunning());
    tick();
    EXPECT_EQ(run("ticks"), "1");

    // Cleanup removes the schedules and answers false.
    int action = kNodeOnCleanup;
    // action must outlive the send, since ScriptEventObjectData carries the node and a pointer to
    // the action code.
    ScriptEventObjectData data { n, &action };
    ScriptEvent event { kNodeEvent, &data };
    EXPECT_EQ(host->sendEvent(&event), 0);
    // Once cleanup leaves no schedule wrapper for the node's script object, re-entering and
    // ticking leaves ticks at 1.
    EXPECT_EQ(JSScheduleWrapper::wrappersForTarget(object("n")), nullptr);
    n->onEnter();
    tick();
    tick();
    EXPECT_EQ(run("ticks"), "1");
}

TEST_F(ScriptEventsTest, ScriptOverridesOfEnterAndExit)
{
    // Chaining to the prototype: the engine's work runs once, the override
    // is not re-entered.
    run("globalThis.calls = [];"
        "globalThis.a = new Sub(); a.onEnter = function () { calls.push('enter:' + arguments[0]);"
        "  cc.Node.prototype.onEnter.call(this); calls.push('running:' + this.isRunning()); };");
    // The engine call reaches the override with one argument, 1. The override chains to the
    // prototype and sees the node running afterwards.
    node("a")->onEnter();
    EXPECT_EQ(run("calls.join()"), "enter:1,running:true");
    EXPECT_TRUE(node("a")->isRunning());

    // Not chaining: the host answers true and the node's own work is skipped.
    run("globalThis.b = new Sub(); b.onEnter = function () { calls.push('b'); };");
    // b's override returns without chaining, so the engine-side onEnter does not mark the node
    // running.
    node("b")->onEnter();
    EXPECT_FALSE(node("b")->isRunning());

    // A throwing override lets the node do its own work (the host answers false).
    run("globalThis.c = new Sub(); c.onExit = function () { throw new Error('boom'); };");
    // c has no onEnter override and enters normally; its throwing onExit then still lets the node
    // stop.
    node("c")->onEnter();
    node("c")->onExit();
    EXPECT_FALSE(node("c")->isRunning());

    // Ignored kinds and missing records.
    EXPECT_EQ(host->sendEvent(nullptr), 0);
    // Each of these kinds answers 0 even with a null data pointer.
    for (ScriptEventType kind : { kScheduleEvent, kKeypadEvent, kAccelerometerEvent, kControlEvent, kEditBoxEvent }) {
        ScriptEvent event { kind, nullptr };
        EXPECT_EQ(host->sendEvent(&event), 0) << kind;
    }
}

TEST_F(ScriptEventsTest, SingleTouchIsClaimedOnlyByABooleanTrue)
{
    // Only a strict boolean true counts: 1, an object, a string and an empty body (undefined) all
    // answer 0.
    const std::vector<std::pair<std::string, int>> cases
        = { { "return true;", 1 }, { "return 1;", 0 }, { "return {};", 0 }, { "return 'yes';", 0 }, { "", 0 } };
    // The Touch and EventTouch live on the stack and are retained once, so they are never released
    // to zero while links come and go.
    Touch touch;
    touch.retain();
    EventTouch event;
    event.retain();
    for (const auto& [body, claimed] : cases) {
        run("globalThis.t = new cc.Node(); t.onTouchBegan = function (touch, event) {"
            " globalThis.args = [touch instanceof cc.Touch, event instanceof cc.Event].join(); "
            + body + " };");
        Node* target = node("t");
        // A link made before the dispatch is dropped too.
        getJSObject<Touch>(cx(), &touch);
        ScriptEventTouchData data { 0, target, &touch, &event };
        ScriptEvent scriptEvent { kTouchEvent, &data };
        EXPECT_EQ(host->sendEvent(&scriptEvent), claimed) << body;
        EXPECT_EQ(js_proxy_find_by_native(&touch), nullptr);
        EXPECT_EQ(js_proxy_find_by_native(&event), nullptr);
    }
    EXPECT_EQ(run("args"), "true,true");

    // A code outside 0..3 calls nothing; links still go.
    run("globalThis.called = 0; t.onTouchBegan = function () { called++; return true; };");
    getJSObject<Touch>(cx(), &touch);
    // 7 is outside the accepted codes, so handleTouchEvent answers false without calling
    // onTouchBegan.
    EXPECT_FALSE(host->handleTouchEvent(node("t"), 7, &touch, &event));
    EXPECT_EQ(run("called"), "0");
    EXPECT_EQ(js_proxy_find_by_native(&touch), nullptr);
}

TEST_F(ScriptEventsTest, MultiTouchHandsAnArrayOfTouchesAndDropsEveryLink)
{
    // Three separate Touch objects let the script check that each gets its own wrapper (all[0] !==
    // all[1]).
    Touch touches[3];
    std::vector<Touch*> list { &touches[0], &touches[1], &touches[2] };
    EventTouch event;
    run("globalThis.t = new cc.Node(); t.onTouchesMoved = function (all, event) {"
        " globalThis.seen = [all.length, all.every(function (x) { return x instanceof cc.Touch; }),"
        " event instanceof cc.Event, all[0] !== all[1]].join(); };");
    // Touch code 1 reaches onTouchesMoved here, and the data carries the vector of Touch pointers
    // rather than one Touch.
    ScriptEventTouchData data { 1, node("t"), &list, &event };
    ScriptEvent scriptEvent { kTouchesEvent, &data };
    EXPECT_EQ(host->sendEvent(&scriptEvent), 1);
    EXPECT_EQ(run("seen"), "3,true,true,true");
    for (Touch& touch : touches)
        EXPECT_EQ(js_proxy_find_by_native(&touch), nullptr);
    EXPECT_EQ(js_proxy_find_by_native(&event), nullptr);
    for (Touch& touch : touches)
        touch.retain(); // stack objects: never released to zero
    event.retain();
}

TEST_F(ScriptEventsTest, MenuClicksMouseKeysAndComponents)
{
    // Menu click: slot 0 the callback, slot 1 its this.
    run("globalThis.item = new cc.Node(); globalThis.target = {name: 'target'};"
        "globalThis.clicked = function (sender) { globalThis.click = [this.name, sender === item].join(); };");
    // item is rooted because its reserved slots are written and then read back across later
    // snippets.
    JS::RootedObject item(cx(), object("item"));
    ScriptEventObjectData data { node("item"), nullptr };
    ScriptEvent click { kMenuClickedEvent, &data };
    EXPECT_EQ(host->sendEvent(&click), 1); // no callback yet: true, nothing called
    JS::RootedValue callback(cx(), JS::ObjectValue(*object("clicked")));
    JS::RootedValue thisValue(cx(), JS::ObjectValue(*object("target")));
    // Slot 0 takes the callback and slot 1 its this value; a click then calls clicked with target
    // as this and item as sender.
    EXPECT_TRUE(host->setReservedSlot(0, item, callback));
    EXPECT_TRUE(host->setReservedSlot(1, item, thisValue));
    // The slots past them hold the link: refused, and the node keeps it.
    EXPECT_FALSE(host->setReservedSlot(kJsbLinkSlot, item, thisValue));
    EXPECT_FALSE(host->setReservedSlot(kJsbRefSlot, item, thisValue));
    EXPECT_EQ(jsb_native<Node>(item), node("item"));
    EXPECT_EQ(host->sendEvent(&click), 1);
    EXPECT_EQ(run("click"), "target,true");

    // Mouse: types 1..4 only.
    run("globalThis.m = new cc.Node(); m.onMouseScroll = function (e) { return e instanceof cc.Event; };");
    EventTouch mouseEvent;
    // Type 4 reaches onMouseScroll, which answers true because the event arrives as a cc.Event; 9
    // is out of range and answers false.
    EXPECT_TRUE(host->handleMouseEvent(node("m"), 4, &mouseEvent));
    EXPECT_FALSE(host->handleMouseEvent(node("m"), 9, &mouseEvent));
    EXPECT_EQ(js_proxy_find_by_native(&mouseEvent), nullptr);

    // Keys: the key code and the event; without a link nothing is touched.
    EventKeyboard keyEvent(static_cast<EventKeyboard::KeyCode>(124), true);
    run("globalThis.k = new cc.Node(); k.onKeyPressed = function (code, e) { globalThis.key = code; };");
    // The key code 124 reaches the script as a plain number.
    EXPECT_TRUE(host->handleKeyboardEvent(node("k"), 124, true, &keyEvent));
    EXPECT_EQ(run("key"), "124");
    EXPECT_EQ(js_proxy_find_by_native(&keyEvent), nullptr);
    // A link is made for keyEvent first. The unlinked node makes the call fail before any
    // dispatch, so that link stays and is removed by hand.
    getJSObject<Event>(cx(), &keyEvent);
    Node* unlinked = Node::create();
    EXPECT_FALSE(host->handleKeyboardEvent(unlinked, 124, true, &keyEvent));
    EXPECT_NE(js_proxy_find_by_native(&keyEvent), nullptr);
    js_proxy_remove_by_native(cx(), &keyEvent);

    // Components: "update" gets 1, never the frame time.
    Component* component = Component::create();
    JS::RootedObject script(cx(), object("({ update: function (dt) { globalThis.dt = dt; } })"));
    js_proxy_link(component, script);
    // The component is linked to a plain script object, and action 2 is the code that reaches its
    // update.
    int action = 2;
    ScriptEventObjectData componentData { component, &action };
    ScriptEvent update { kComponentEvent, &componentData };
    EXPECT_EQ(host->sendEvent(&update), 1);
    EXPECT_EQ(run("dt"), "1");
    // These stack events are retained before they go out of scope so nothing releases them to
    // zero.
    mouseEvent.retain();
    keyEvent.retain();
}
