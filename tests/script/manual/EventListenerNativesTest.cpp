#include "script/manual/EventListenerNatives.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerMouse.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventMouse.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "script/host/ConversionsTestSupport.h"
#include "script/host/ScriptLink.h"

#include <typeinfo>

namespace calyx::test {
namespace {

// Script classes standing in for the listener, touch and event bindings.
const JSClass kTestClass = {
    "TestBinding",
    JSCLASS_HAS_RESERVED_SLOTS(kJsbReservedSlots),
    &jsb_linked_class_ops,
    nullptr,
    nullptr,
    nullptr,
};

bool refuseConstruction(JSContext* cx, unsigned, JS::Value*)
{
    JS_ReportErrorUTF8(cx, "not constructible here");
    return false;
}

// Every call initializes the same kTestClass on `cc`, which defines its constructor as
// `cc.TestBinding`. The helper then copies that constructor to `name`, so each named property
// keeps its own constructor while `cc.TestBinding` is overwritten by the next call. The ASSERTs
// return from this helper only.
template <class T> void registerTestClass(JSContext* cx, JS::HandleObject cc, const char* name)
{
    JS::RootedObject proto(
        cx, JS_InitClass(cx, cc, nullptr, &kTestClass, refuseConstruction, 0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(proto, nullptr);
    // JS_InitClass names the constructor after the class: give it its own.
    JS::RootedValue constructor(cx);
    ASSERT_TRUE(JS_GetProperty(cx, cc, "TestBinding", &constructor));
    ASSERT_TRUE(JS_SetProperty(cx, cc, name, constructor));
    // Linking T to this prototype is what makes `instanceof cc.<name>` hold for objects that stand
    // for a T.
    jsb_register_class<T>(&kTestClass, proto, nullptr);
}

// Touch and Event are registered along with the four listener types so the tests can check, with
// instanceof, the arguments handed to script methods.
void registerListenerClasses(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject cc(cx, JS_NewPlainObject(cx));
    JS::RootedValue ccValue(cx, JS::ObjectValue(*cc));
    JS_SetProperty(cx, global, "cc", ccValue);
    registerTestClass<EventListenerTouchOneByOne>(cx, cc, "EventListenerTouchOneByOne");
    registerTestClass<EventListenerTouchAllAtOnce>(cx, cc, "EventListenerTouchAllAtOnce");
    registerTestClass<EventListenerMouse>(cx, cc, "EventListenerMouse");
    registerTestClass<EventListenerKeyboard>(cx, cc, "EventListenerKeyboard");
    registerTestClass<Touch>(cx, cc, "Touch");
    registerTestClass<Event>(cx, cc, "Event");
}

class EventListenerNativesTest : public ScriptHostFixture {
protected:
    // The class step is listed ahead of jsb_register_event_listener_natives, so `cc` and its
    // classes exist before the listener natives are added.
    static void SetUpTestSuite() { startHost({ registerListenerClasses, jsb_register_event_listener_natives }); }

    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // A new dispatcher for each test keeps listeners from earlier tests out of dispatch.
        dispatcher = new EventDispatcher();
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        // The pool is cleared after the host's teardown, and this drops listeners that `create`
        // made and nothing retained.
        dispatcher->release();
        ScriptHostFixture::TearDown();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Makes a listener in script (stored as the global `name`) and registers
    // its engine listener with the dispatcher.
    template <class T> T* listen(const char* name, const std::string& makeAndDefine)
    {
        // Builds "var l = EXPR; l" for name "l", so the global is defined and the trailing name
        // makes the listener the result of eval.
        JS::RootedValue v(cx, eval(std::string("var ") + name + " = " + makeAndDefine + "; " + name));
        // A script error fails the test, but the helper still goes on and returns whatever the
        // script produced.
        EXPECT_EQ(takeError(), "");
        if (!v.isObject())
            return nullptr;
        // jsb_native answers null for an object with no live engine object; such a listener is
        // returned without being registered.
        T* listener = jsb_native<T>(&v.toObject());
        if (listener)
            dispatcher->addEventListenerWithFixedPriority(listener, 1);
        return listener;
    }

    // Dispatch is synchronous, so stack-allocated Touch objects in `touches` only have to outlive
    // this call.
    void touch(EventTouch::EventCode code, std::vector<Touch*> touches)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher->dispatchEvent(&event);
    }

    EventDispatcher* dispatcher = nullptr;
};

// Checks each listener type's `create`: it refuses arguments, gives a new object per call, and is
// a read-only, non-enumerable property of arity 0.
TEST_F(EventListenerNativesTest, CreateTakesNoArgumentsAndMakesOneObjectPerListener)
{
    LogCapture log;
    for (const char* name : { "EventListenerTouchOneByOne", "EventListenerTouchAllAtOnce", "EventListenerMouse",
             "EventListenerKeyboard" }) {
        const std::string create = std::string("cc.") + name + ".create";
        EXPECT_EQ(evalText("try { " + create + "(1); 'made' } catch (e) { e.message }"),
            "wrong number of arguments: 1, was expecting 0")
            << name;
        // Two calls answer two different objects.
        EXPECT_EQ(evalText(create + "() !== " + create + "()"), "true") << name;
        EXPECT_EQ(evalText(create + "() instanceof cc." + name), "true") << name;
        EXPECT_EQ(evalText(std::string("var d = Object.getOwnPropertyDescriptor(cc.") + name
                      + ", 'create'); [d.writable, d.configurable, d.enumerable, " + create + ".length].join()"),
            "false,false,false,0")
            << name;
    }
    EXPECT_FALSE(log.contains("jsb: ERROR")) << "the count failure writes no log line";

    // A listener that nothing retains goes with the frame's pool.
    JS::RootedValue kept(cx, eval("var lonely = cc.EventListenerMouse.create(); lonely"));
    ASSERT_NE(jsb_native<EventListenerMouse>(&kept.toObject()), nullptr);
    // Only the pool held the listener, so after clearing it the script object is still there but
    // has no engine object.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(jsb_native<EventListenerMouse>(&kept.toObject()), nullptr);
}

// Case table: only a boolean true from onTouchBegan claims the touch. false, an undefined result,
// 1, a throw and a missing method all leave the touch unclaimed, so moved and ended never reach
// the script. For example, "return true;" yields "began:truetrue,moved,ended" and "return 1;"
// yields "began:truetrue".
TEST_F(EventListenerNativesTest, OneByOneTouchesAreClaimedOnlyByABooleanTrue)
{
    struct Case {
        const char* began; // the body of onTouchBegan, or null for none
        bool claims;
    };
    const Case cases[] = {
        { "return true;", true },
        { "return false;", false },
        { "", false },
        { "return 1;", false },
        { "throw new Error('began failed');", false },
        { nullptr, false },
    };
    Touch finger;
    finger.setTouchInfo(1, 10, 20);
    for (const Case& c : cases) {
        // With no onTouchBegan, the listener defines only the moved and ended methods.
        const std::string define = c.began
            ? std::string("l.onTouchBegan = function (touch, event) { calls.push('began:' + (touch instanceof cc.Touch)"
                          " + (event instanceof cc.Event)); ")
                + c.began + " };"
            : "";
        auto* listener = listen<EventListenerTouchOneByOne>("l",
            "(function () { var l = cc.EventListenerTouchOneByOne.create(); " + define
                + " l.onTouchMoved = function () { calls.push('moved'); };"
                  " l.onTouchEnded = function () { calls.push('ended'); }; return l; })()");
        ASSERT_NE(listener, nullptr);
        // `calls` is reset after the listener exists; the methods read this global when they run.
        eval("var calls = [];");
        touch(EventTouch::EventCode::BEGAN, { &finger });
        touch(EventTouch::EventCode::MOVED, { &finger });
        touch(EventTouch::EventCode::ENDED, { &finger });
        const std::string expected = std::string(c.began ? "began:truetrue" : "") + (c.claims ? ",moved,ended" : "");
        EXPECT_EQ(evalText("calls.join()"), expected) << (c.began ? c.began : "(no onTouchBegan)");
        // The throwing case must leave no exception pending after dispatch.
        EXPECT_FALSE(JS_IsExceptionPending(cx));
        // Removed so that the next case's listener is the only one receiving the touches.
        dispatcher->removeEventListener(listener);
    }

    // A claimed touch without "onTouchMoved" drops moved events silently.
    listen<EventListenerTouchOneByOne>("m",
        "(function () { var l = cc.EventListenerTouchOneByOne.create();"
        " l.onTouchBegan = function () { calls.push('began'); return true; };"
        " l.onTouchEnded = function () { calls.push('ended'); }; return l; })()");
    eval("var calls = [];");
    touch(EventTouch::EventCode::BEGAN, { &finger });
    touch(EventTouch::EventCode::MOVED, { &finger });
    touch(EventTouch::EventCode::ENDED, { &finger });
    EXPECT_EQ(evalText("calls.join()"), "began,ended");
}

TEST_F(EventListenerNativesTest, AllAtOnceMouseAndKeyboardListenersReachTheirMethods)
{
    // Every phase method records the phase, the number of touches and whether the second touch is
    // a cc.Touch. Cancelled is never dispatched, so three entries are expected.
    listen<EventListenerTouchAllAtOnce>("all",
        "(function () { var l = cc.EventListenerTouchAllAtOnce.create();"
        " ['Began', 'Moved', 'Ended', 'Cancelled'].forEach(function (phase) {"
        "   l['onTouches' + phase] = function (touches, event) {"
        "     calls.push(phase + ':' + touches.length + ':' + (touches[1] instanceof cc.Touch)); }; });"
        " return l; })()");
    listen<EventListenerMouse>("mouse",
        "(function () { var l = cc.EventListenerMouse.create();"
        " ['Down', 'Up', 'Move', 'Scroll'].forEach(function (kind) {"
        "   l['onMouse' + kind] = function () {"
        "     calls.push(kind + ':' + arguments.length + ':'"
        "       + (arguments[0] instanceof cc.Event)); }; });"
        " return l; })()");
    listen<EventListenerKeyboard>("keys",
        "(function () { var l = cc.EventListenerKeyboard.create();"
        " l.onKeyPressed = function (code, event) { calls.push('pressed:' + typeof code + code); };"
        " l.onKeyReleased = function (code, event) { calls.push('released:' + code"
        "   + (event instanceof cc.Event)); };"
        " return l; })()");
    eval("var calls = [];");

    Touch first;
    Touch second;
    first.setTouchInfo(1, 1, 1);
    second.setTouchInfo(2, 2, 2);
    // Two touches per event give entries such as "Began:2:true".
    touch(EventTouch::EventCode::BEGAN, { &first, &second });
    touch(EventTouch::EventCode::MOVED, { &first, &second });
    touch(EventTouch::EventCode::ENDED, { &first, &second });
    EXPECT_EQ(evalText("calls.join(); "), "Began:2:true,Moved:2:true,Ended:2:true");

    eval("calls = [];");
    // Each mouse type must reach its own method with exactly one argument, the event.
    for (auto type : { EventMouse::MouseEventType::MOUSE_DOWN, EventMouse::MouseEventType::MOUSE_UP,
             EventMouse::MouseEventType::MOUSE_MOVE, EventMouse::MouseEventType::MOUSE_SCROLL }) {
        EventMouse event(type);
        dispatcher->dispatchEvent(&event);
    }
    EXPECT_EQ(evalText("calls.join()"), "Down:1:true,Up:1:true,Move:1:true,Scroll:1:true");

    eval("calls = [];");
    // The key code reaches onKeyPressed as a script number with the same value, so it records
    // "pressed:number124".
    EventKeyboard pressed(static_cast<EventKeyboard::KeyCode>(124), true);
    EventKeyboard released(static_cast<EventKeyboard::KeyCode>(124), false);
    dispatcher->dispatchEvent(&pressed);
    dispatcher->dispatchEvent(&released);
    EXPECT_EQ(evalText("calls.join()"), "pressed:number124,released:124true");

    // Methods are looked up at each event: a deleted one is skipped quietly.
    eval("calls = []; delete keys.onKeyPressed;");
    dispatcher->dispatchEvent(&pressed);
    EXPECT_EQ(evalText("calls.join()"), "");
    // Skipping the deleted method leaves no pending exception either.
    EXPECT_FALSE(JS_IsExceptionPending(cx));
}

} // namespace
} // namespace calyx::test
