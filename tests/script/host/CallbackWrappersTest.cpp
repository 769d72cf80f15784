/*
 * Sends touch events through the director's event dispatcher to delegates registered from script,
 * and checks what the script callbacks receive. It also tests the script wrappers of EventTouch
 * and Touch, and js_evaluate_string. The fixture starts the host, roots its global object, enters
 * its realm, enables the dispatcher and prepares two touches. Each test defines a global target in
 * script and registers it, and dispatch() sends one EventTouch built on the stack. TearDown
 * unregisters target before leaving the realm, so every test must leave a global named target
 * behind.
 */
#include "HostTestSupport.h"

#include "engine/core/EventDispatcher.h"

using namespace calyx;
using namespace calyx::test::host;

class CallbackWrappersTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        start();
        // The global is rooted first and the realm is entered second; TearDown resets them in the
        // opposite order.
        global.emplace(cx(), host->getGlobal());
        realm.emplace(cx(), host->getGlobal());
        // Dispatch is switched on here so that dispatchEvent in dispatch() reaches the script
        // delegates.
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
        for (int i = 0; i < 2; ++i) {
            // Each touch is held by value in the fixture; the extra retain keeps references taken
            // and dropped during dispatch from bringing its count to zero.
            touches[i].retain();
            // Touch 0 gets id 0 at (0, 20) and touch 1 gets id 1 at (10, 20), so the two touches
            // differ in both id and position.
            touches[i].setTouchInfo(i, 10.0f * i, 20.0f);
        }
    }
    void TearDown() override
    {
        run("cc.unregisterTouchDelegate(target)");
        realm.reset();
        global.reset();
        HostFixture::TearDown();
    }
    // One touch event through the director's dispatcher.
    void dispatch(EventTouch::EventCode code, std::vector<Touch*> list)
    {
        EventTouch event;
        // The event lives on the stack, like the touches, so it is retained before the dispatcher
        // or script can take and drop references to it.
        event.retain();
        event.setEventCode(code);
        event.setTouches(list);
        Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    }

    Touch touches[2];
    mozilla::Maybe<JS::RootedObject> global;
    mozilla::Maybe<JSAutoRealm> realm;
};

TEST_F(CallbackWrappersTest, TargetedDelegateClaimsOnlyWhenBeganAnswersTrue)
{
    // Only the boolean true claims the touch, and only a claimed touch reaches onTouchEnded. The
    // truthy 1 and 'yes' and the absent undefined all leave ENDED unseen.
    const std::vector<std::pair<std::string, std::string>> cases
        = { { "true", "began,ended" }, { "1", "began" }, { "'yes'", "began" }, { "undefined", "began" } };
    for (const auto& [answer, expected] : cases) {
        run("globalThis.seen = []; globalThis.target = {"
            " onTouchBegan: function (t) { seen.push('began'); return "
            + answer
            + "; },"
              " onTouchEnded: function (t) { seen.push('ended'); } };"
              "cc.registerTargetedDelegate(1, true, target);");
        dispatch(EventTouch::EventCode::BEGAN, { &touches[0] });
        dispatch(EventTouch::EventCode::ENDED, { &touches[0] });
        EXPECT_EQ(run("seen.join()"), expected) << answer;
        // Unregisters twice in a row so the next case starts without a delegate; the results of
        // both calls are not checked.
        run("cc.unregisterTouchDelegate(target); cc.unregisterTouchDelegate(target);");
    }
    // The touch's script object is a temporary one.
    EXPECT_EQ(js_proxy_find_by_native(&touches[0]), nullptr);
}

TEST_F(CallbackWrappersTest, StandardDelegateGetsArraysOfTouchesInOrder)
{
    // The callback records three things: the array length, whether the first element is a cc.Touch
    // wrapper, and whether the two touches got different wrapper objects.
    run("globalThis.target = { onTouchesBegan: function (all) {"
        " globalThis.seen = [all.length, all[0] instanceof cc.Touch, all[0] !== all[1]].join(); } };"
        "cc.registerStandardDelegate(target);");
    dispatch(EventTouch::EventCode::BEGAN, { &touches[0], &touches[1] });
    EXPECT_EQ(run("seen"), "2,true,true");

    // A second registration replaces the first: one call per event.
    run("globalThis.calls = 0; target.onTouchesBegan = function () { calls++; };"
        "cc.registerStandardDelegate(target, 3);");
    // The new registration passes 3 as its extra argument, unlike the first, yet the callback
    // still runs once per event.
    dispatch(EventTouch::EventCode::BEGAN, { &touches[0] });
    EXPECT_EQ(run("calls"), "1");
}

TEST_F(CallbackWrappersTest, APlainTargetLivesUntilUnregistered)
{
    // The registered object is reachable only through the registration and a WeakRef. The first
    // collection shows the registration keeps it alive; the second, after unregistering, shows it
    // was released.
    run("globalThis.target = {}; (function () { var o = {}; globalThis.weak = new WeakRef(o);"
        " cc.registerStandardDelegate(o, 1); })();");
    JS_GC(cx());
    EXPECT_EQ(run("typeof weak.deref()"), "object");
    run("cc.unregisterTouchDelegate(weak.deref());");
    JS_GC(cx());
    EXPECT_EQ(run("typeof weak.deref()"), "undefined");

    // Argument-count and conversion failures come back as thrown errors. Unregistering an object
    // that was never registered returns undefined without an error.
    const std::vector<std::pair<std::string, std::string>> errors = {
        { "cc.registerStandardDelegate()", "Error: wrong number of arguments: 0, was expecting 2" },
        { "cc.registerTargetedDelegate(1)", "Error: wrong number of arguments: 1, was expecting 3" },
        { "cc.unregisterTouchDelegate()", "Error: wrong number of arguments: 0, was expecting 1" },
        { "cc.registerStandardDelegate(5)", "Error: Error processing arguments" },
        { "cc.unregisterTouchDelegate({})", "undefined" },
    };
    for (const auto& [code, expected] : errors)
        EXPECT_EQ(run(code), expected) << code;
}

TEST_F(CallbackWrappersTest, EventTouchTouchesAndEvaluatedStrings)
{
    EventTouch event;
    event.retain();
    // Script wrappers for the stack event and for touch 1 are made by hand and exposed as ev and
    // tch; their proxies are removed again before the test ends.
    JS::RootedValue eventValue(cx(), getJSObject<EventTouch>(cx(), &event));
    JS_SetProperty(cx(), *global, "ev", eventValue);
    JS::RootedValue touchValue(cx(), getJSObject<Touch>(cx(), &touches[1]));
    JS_SetProperty(cx(), *global, "tch", touchValue);
    // TearDown unregisters target, so this test defines one too.
    run("globalThis.target = {};");

    EXPECT_EQ(run("ev.getTouches().length"), "0");
    // Elements that are not cc.Touch wrappers are dropped: of [tch, 5, {}] only tch is kept, and
    // the native event then holds touch 1 itself.
    EXPECT_EQ(run("ev.setTouches([tch, 5, {}]); ev.getTouches().length"), "1");
    ASSERT_EQ(event.getTouches().size(), 1u);
    EXPECT_EQ(event.getTouches()[0], &touches[1]);
    EXPECT_EQ(run("ev.getTouches()[0] === tch"), "true");
    // Anything but an array, or an array longer than the engine takes, is
    // refused with an error; the touches stay.
    EXPECT_EQ(run("ev.setTouches(5)"),
        "Error: js_calyx_EventTouch_setTouches : the touches must be an array of cc.Touch objects");
    EXPECT_EQ(run("ev.setTouches({length: 1, 0: tch})"),
        "Error: js_calyx_EventTouch_setTouches : the touches must be an array of cc.Touch objects");
    EXPECT_EQ(run("var long = [tch]; long.length = 1048577; ev.setTouches(long)"),
        "Error: js_calyx_EventTouch_setTouches: an array of 1048577 elements is more than the 1048576 the engine "
        "takes; refused");
    EXPECT_EQ(event.getTouches().size(), 1u);
    EXPECT_EQ(run("ev.setTouches([]); ev.getTouches().length"), "0");
    EXPECT_EQ(run("ev.getTouches.call({})"), "Error: js_calyx_EventTouch_getTouches : Invalid Native Object");
    EXPECT_EQ(run("ev.getTouches(1)"),
        "Error: js_calyx_EventTouch_getTouches : wrong number of arguments: 1, was expecting 0");
    // Removes the links from the two native objects to their wrappers before the stack event and
    // the fixture touch go away.
    js_proxy_remove_by_native(cx(), &event);
    js_proxy_remove_by_native(cx(), &touches[1]);

    // js_evaluate_string gives the completion value of the script. When the script throws, it
    // gives undefined and leaves no exception pending.
    EXPECT_EQ(
        js_evaluate_string(cx(), *global, "(function () { return cc.Node; })()"), JS::ObjectValue(*object("cc.Node")));
    EXPECT_EQ(js_evaluate_string(cx(), *global, "throw new Error('no')"), JS::UndefinedValue());
    EXPECT_FALSE(JS_IsExceptionPending(cx()));
}
