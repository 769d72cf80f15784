// The generated natives of touches, events, listeners and the dispatcher,
// driven by scripts on a real script host: failure texts, constructors with
// arguments, the removal overloads, and the script callbacks that custom and
// accelerometer listeners hand to the engine (their `this`, their arguments,
// errors reported without stopping the dispatch, callbacks replaced from
// inside themselves).

#include "engine/core/EventAcceleration.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventMouse.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// The listener "create" natives of touches, mouse and keyboard are
// hand-written.
class EventBindings : public SpecificsBindingsFixture {
protected:
    // Engine log lines of reported script errors that contain `text`.
    size_t reportedErrors(const std::string& text) const
    {
        const std::vector<std::string> lines = log.all();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind("JS: ", 0) == 0 && line.find(text) != std::string::npos;
        }));
    }
};

TEST_F(EventBindings, FailureTextsAndLogLines)
{
    run("var d = new cc.EventDispatcher(); var t = new cc.Touch(); var e = new cc.Event(0);"
        "var me = new cc.EventMouse(1);"
        "var badName = { toString: function () { throw new Error('from toString'); } };");
    const std::vector<FailureCase> cases = {
        // Constructors convert without a count check: a missing argument is
        // undefined and fails like a bad one.
        { "new cc.Event('x')", "js_calyx_Event_constructor : Error processing arguments",
            "js_calyx_Event_constructor" },
        { "new cc.Event()", "js_calyx_Event_constructor : Error processing arguments", "js_calyx_Event_constructor" },
        { "new cc.EventKeyboard('x', true)", "js_calyx_EventKeyboard_constructor : Error processing arguments",
            "js_calyx_EventKeyboard_constructor" },
        { "new cc.EventMouse(NaN)", "js_calyx_EventMouse_constructor : Error processing arguments",
            "js_calyx_EventMouse_constructor" },
        { "new cc.EventAcceleration(5)", "js_calyx_EventAcceleration_constructor : Error processing arguments",
            "js_calyx_EventAcceleration_constructor" },
        { "new cc.EventFocus(null, null)", "js_calyx_EventFocus_constructor : Error processing arguments",
            "js_calyx_EventFocus_constructor" },
        { "new cc.EventFocus({}, null)", "Invalid Native Object", "js_calyx_EventFocus_constructor" },
        { "t.setTouchInfo(1, 2)", "js_calyx_Touch_setTouchInfo : wrong number of arguments: 2, was expecting 3",
            nullptr },
        { "t.setTouchInfo('a', 1, 2)", "js_calyx_Touch_setTouchInfo : Error processing arguments",
            "js_calyx_Touch_setTouchInfo" },
        // Renamed natives fail under the engine method's name.
        { "me.getButton(1)", "js_calyx_EventMouse_getMouseButton : wrong number of arguments: 1, was expecting 0",
            nullptr },
        { "me.setLocation(1)", "js_calyx_EventMouse_setCursorPosition : wrong number of arguments: 1, was expecting 2",
            nullptr },
        // `this` and object arguments of another class.
        { "cc.Touch.prototype.getID.call(e)", "js_calyx_Touch_getID : Invalid Native Object", "js_calyx_Touch_getID" },
        { "cc.EventTouch.prototype.getEventCode.call(me)", "js_calyx_EventTouch_getEventCode : Invalid Native Object",
            "js_calyx_EventTouch_getEventCode" },
        { "cc.EventListener.prototype.isEnabled.call(d)", "js_calyx_EventListener_isEnabled : Invalid Native Object",
            "js_calyx_EventListener_isEnabled" },
        { "d.dispatchEvent(t)", "Invalid Native Object", "js_calyx_EventDispatcher_dispatchEvent" },
        { "d.addEventListenerWithFixedPriority(t, 1)", "Invalid Native Object",
            "js_calyx_EventDispatcher_addEventListenerWithFixedPriority" },
        { "d.dispatchEvent(null)", "js_calyx_EventDispatcher_dispatchEvent : Error processing arguments",
            "js_calyx_EventDispatcher_dispatchEvent" },
        // One object argument is always the node form.
        { "d.removeListeners({})", "Invalid Native Object", "js_calyx_EventDispatcher_removeEventListenersForTarget" },
        { "d.removeListeners(NaN)",
            "js_calyx_EventDispatcher_removeEventListenersForTarget : wrong number of arguments", nullptr },
        { "d.removeListeners()", "js_calyx_EventDispatcher_removeEventListenersForTarget : wrong number of arguments",
            nullptr },
        { "d.removeListeners(1, true, 3)",
            "js_calyx_EventDispatcher_removeEventListenersForTarget : wrong number of arguments", nullptr },
        { "d.resumeTarget()",
            "js_calyx_EventDispatcher_resumeEventListenersForTarget : wrong number of arguments: 0, was "
            "expecting 1",
            nullptr },
        { "d.addCustomListener('a')",
            "js_calyx_EventDispatcher_addCustomEventListener : wrong number of arguments: 1, was expecting 2",
            nullptr },
        // The script's own exception wins over the native's text, which
        // goes to the log.
        { "d.addCustomListener(badName, function () {})", "from toString",
            "js_calyx_EventDispatcher_addCustomEventListener",
            "js_calyx_EventDispatcher_addCustomEventListener : Error processing arguments" },
        { "cc.EventListenerCustom.create('a')", "js_calyx_EventListenerCustom_create : wrong number of arguments",
            nullptr },
        { "cc.EventListenerAcceleration.create()",
            "js_calyx_EventListenerAcceleration_create : wrong number of arguments", nullptr },
        { "cc.EventListenerFocus.create(1)", "js_calyx_EventListenerFocus_create : wrong number of arguments",
            nullptr },
    };
    expectFailures(cases);
    // An abstract class refuses `new` with an error, without a log line.
    log.clear();
    EXPECT_EQ(run("new cc.EventListener()"), abstractNewError("cc.EventListener"));
    EXPECT_TRUE(log.all().empty());

    // Events made with `new` live until the end of the frame.
    endFrame();
    EXPECT_EQ(run("e.getType()"), "Error: js_calyx_Event_getType : Invalid Native Object");
}

TEST_F(EventBindings, TouchAndEventState)
{
    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        { "var t = new cc.Touch(); t.setTouchInfo(3, 10, 20);"
          "JSON.stringify([t.getID(), t.getLocationInView(), t.getPreviousLocationInView(),"
          " t.getStartLocationInView()])",
            R"([3,{"x":10,"y":20},{"x":10,"y":20},{"x":10,"y":20}])" },
        { "t.setTouchInfo(3, 15, 25);"
          "JSON.stringify([t.getLocationInView(), t.getPreviousLocationInView(), t.getStartLocationInView()])",
            R"([{"x":15,"y":25},{"x":10,"y":20},{"x":10,"y":20}])" },
        { "var e = new cc.Event(6); [e.getType(), e.isStopped(), e.getCurrentTarget()].join()", "6,false," },
        { "var k = new cc.EventKeyboard(5, false); k.stopPropagation();"
          "[k.getType(), k.isStopped(), k instanceof cc.Event].join()",
            "1,true,true" },
        { "var et = new cc.EventTouch(); var c0 = et.getEventCode(); et.setEventCode(2); c0 + ',' + et.getEventCode()",
            "0,2" },
        { "var m = new cc.EventMouse(1); m.getButton()", "-1" },
        { "m.setLocation(10, 20); m.setLocation(30, 50); JSON.stringify([m.getLocationInView(),"
          " m.getPreviousLocationInView(), m.getStartLocationInView(), m.getLocationX(), m.getLocationY()])",
            R"([{"x":30,"y":50},{"x":10,"y":20},{"x":10,"y":20},30,50])" },
        { "m.setScrollData('3', '4'); m.getScrollX() + ',' + m.getScrollY()", "3,4" },
        { "m.setScrollData(undefined, 1); m.getScrollX()", "NaN" },
        { "m.setButton(2); m.getButton()", "2" },
        { "new cc.EventCustom(5).getEventName()", "5" },
        { "var acc = new cc.EventAcceleration({x: 1, y: 2, z: 3}); acc.getType()", "2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }
    EventKeyboard* key = native<EventKeyboard>("k");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(static_cast<int>(key->getKeyCode()), 5);
    EXPECT_FALSE(key->isPressed());
    EventAcceleration* acc = native<EventAcceleration>("acc");
    ASSERT_NE(acc, nullptr);
    EXPECT_EQ(acc->getAcceleration().y, 2.0);
    EXPECT_TRUE(std::isnan(acc->getAcceleration().timestamp));
}

// Custom listeners: the function runs with the event's own script object
// (script properties included) and the `this` of the creating call; an
// error in one listener is reported and the dispatch goes on.
TEST_F(EventBindings, CustomListenerCallbacks)
{
    EXPECT_EQ(run("var d = new cc.EventDispatcher(); d.setEnabled(true); var calls = [];"
                  "var l1 = d.addCustomListener('ping', function (ev) {"
                  "  calls.push(['first', this === d, ev === evt, ev.payload]); throw new Error('boom'); });"
                  "var bad = d.addCustomListener('ping', 42);"
                  "var l2 = cc.EventListenerCustom.create('ping', function (ev) {"
                  "  calls.push(['second', this === cc.EventListenerCustom, ev === evt]); });"
                  "d.addEventListenerWithFixedPriority(l2, 2);"
                  "var evt = new cc.EventCustom('ping'); evt.payload = 'data';"
                  "d.dispatchEvent(evt); d.dispatchEvent(evt);"
                  "[l1 instanceof cc.EventListenerCustom, bad instanceof cc.EventListenerCustom,"
                  " JSON.stringify(calls)].join('|')"),
        R"(true|true|[["first",true,true,"data"],["second",true,true],["first",true,true,"data"],["second",true,true]])");
    EXPECT_EQ(reportedErrors("boom"), 2u);
    EXPECT_EQ(reportedErrors("is not a function"), 2u);

    // A number as the event name listens for its string form.
    EXPECT_EQ(run("var heard = 0; d.addCustomListener(123, function () { heard++; });"
                  "d.dispatchEvent(new cc.EventCustom('123')); heard"),
        "1");
    EXPECT_EQ(run("d.removeCustomListeners('ping'); calls = []; d.dispatchEvent(evt); calls.length"), "0");
}

TEST_F(EventBindings, AccelerationListenerCallbacks)
{
    EXPECT_EQ(run("var d = new cc.EventDispatcher(); d.setEnabled(true); var seen = []; var samples = [];"
                  "var l = new cc.EventListenerAcceleration();"
                  "var inited = l.init(function (acc, ev) {"
                  "  samples.push(acc);"
                  "  seen.push([this === l, acc.x, acc.timestamp, ev instanceof cc.EventAcceleration, ev === e]); });"
                  "d.addEventListenerWithFixedPriority(l, 1);"
                  "var statics = [];"
                  "var l2 = cc.EventListenerAcceleration.create(function () {"
                  "  statics.push(this === cc.EventListenerAcceleration); });"
                  "d.addEventListenerWithFixedPriority(l2, 2);"
                  "var e = new cc.EventAcceleration({x: 1, y: 2, z: 3, timestamp: 4});"
                  "d.dispatchEvent(e); d.dispatchEvent(e);"
                  "[inited, JSON.stringify(seen), samples[0] !== samples[1], statics.join()].join('|')"),
        "true|[[true,1,4,true,true],[true,1,4,true,true]]|true|true,true");

    // Listener types: 6 and 8 remove nothing; a numeric string names type 5.
    EXPECT_EQ(run("seen = []; d.removeListeners(6); d.removeListeners(8); d.dispatchEvent(e); seen.length"), "1");
    EXPECT_EQ(run("seen = []; d.removeListeners('5'); d.dispatchEvent(e); seen.length + ':' + statics.length"), "0:3");
}

TEST_F(EventBindings, ListenerClassesAndDispatch)
{
    run("var d = new cc.EventDispatcher(); d.setEnabled(true);");
    auto* dispatcher = native<EventDispatcher>("d");
    ASSERT_NE(dispatcher, nullptr);

    // `new` makes what create makes: a listener whose callbacks call the
    // script object's methods.
    EXPECT_EQ(run("new cc.EventListenerTouchOneByOne().checkAvailable()"), "true");
    // A bare one (where a "_ctor" of the game's takes the arguments of `new`)
    // has no began callback: the dispatcher refuses it.
    EXPECT_EQ(run("cc.EventListenerTouchOneByOne.prototype._ctor = function () {};"
                  "var one = new cc.EventListenerTouchOneByOne(); delete cc.EventListenerTouchOneByOne.prototype._ctor;"
                  "var r = one.init(); d.addEventListenerWithFixedPriority(one, 1); r + ',' + one.checkAvailable()"),
        "true,false");
    EXPECT_FALSE(dispatcher->hasEventListener(EventListenerTouchOneByOne::LISTENER_ID));

    // A bare mouse listener passes and hears nothing; one made by "create"
    // calls its script methods, only for the four mouse event types.
    EXPECT_EQ(
        run("var bare = new cc.EventListenerMouse(); var ok = bare.checkAvailable();"
            "d.addEventListenerWithFixedPriority(bare, 1);"
            "var downs = []; var m = cc.EventListenerMouse.create();"
            "m.onMouseDown = function (ev) { downs.push([this === m, ev.getButton()]); };"
            "d.addEventListenerWithFixedPriority(m, 2);"
            // The mouse handlers drop the event's link after each call.
            "function down() { var e = new cc.EventMouse(1); e.setButton(0); return e; }"
            "d.dispatchEvent(down()); d.dispatchEvent(new cc.EventMouse(0)); d.dispatchEvent(new cc.EventMouse(5));"
            "ok + '|' + JSON.stringify(downs)"),
        "true|[[true,0]]");

    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        // A clone is a new object of the clone's class.
        { "var c = m.clone(); [c !== m, c instanceof cc.EventListenerMouse].join()", "true,true" },
        { "m.setEnabled(''); m.isEnabled()", "false" },
        { "m.setEnabled({}); m.isEnabled()", "true" },
        { "var one2 = cc.EventListenerTouchOneByOne.create(); one2.setSwallowTouches(1); one2.isSwallowTouches()",
            "true" },
        { "var f = cc.EventListenerFocus.create(); [f instanceof cc.EventListenerFocus, f.checkAvailable()].join()",
            "true,false" },
        { "d.isEnabled() + ',' + new cc.EventDispatcher().isEnabled()", "true,false" },
        { "d.removeListener(m); downs = []; d.dispatchEvent(down()); downs.length", "0" },
        { "d.addEventListenerWithFixedPriority(m, 2); d.removeAllListeners(); d.dispatchEvent(down()); downs.length",
            "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(run(c.code), c.expected);
    }

    // Scene-graph listeners follow their node: paused, resumed, removed.
    EXPECT_EQ(run("var node = new cc.Node(); var l = cc.EventListenerMouse.create(); var hits = 0;"
                  "l.onMouseDown = function () { hits++; };"
                  "d.addEventListenerWithSceneGraphPriority(l, node); d.resumeTarget(node);"
                  "d.dispatchEvent(down()); d.pauseTarget(node, true); d.dispatchEvent(down());"
                  "d.resumeTarget(node, true); d.dispatchEvent(down());"
                  "d.removeListeners(node); d.dispatchEvent(down()); hits"),
        "2");
}

// A callback that replaces or removes its own listener while it runs: the
// engine's copy of the callback goes during the call.
TEST_F(EventBindings, CallbacksReplacedFromInsideThemselves)
{
    EXPECT_EQ(run("var d = new cc.EventDispatcher(); d.setEnabled(true); var order = [];"
                  "var l = cc.EventListenerAcceleration.create(function () {"
                  "  order.push('first'); l.init(function () { order.push('second'); }); });"
                  "d.addEventListenerWithFixedPriority(l, 1);"
                  "var c = d.addCustomListener('once', function () { order.push('once'); d.removeListener(c); });"
                  "var e = new cc.EventAcceleration({x: 0, y: 0, z: 0, timestamp: 0});"
                  "d.dispatchEvent(e); d.dispatchEvent(e);"
                  "d.dispatchEvent(new cc.EventCustom('once')); d.dispatchEvent(new cc.EventCustom('once'));"
                  "order.filter(function (x) { return x !== 'second'; }).join()"),
        "first,once");
    EXPECT_EQ(reportedErrors(""), 0u);
}

} // namespace
} // namespace calyx::test
