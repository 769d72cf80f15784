/*
 * Binds script touch handling to the host in two ways. The three delegate functions let a plain
 * script object receive touches: each register call creates a new JSTouchDelegate, gives it a
 * priority (and for a targeted one a swallow flag), points it at the object and passes it to
 * JSTouchDelegate::insert, and unregistering looks delegates up again by that same object. The
 * EventTouch natives copy touches between an event and script arrays: getTouches builds a fresh
 * array of the touches' script objects, and setTouches replaces the event's list with the linked
 * touches found in an array. The two registration functions define these natives on a namespace
 * object and on the EventTouch prototype.
 */
#include "script/manual/TouchNatives.h"

#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "script/host/Binding.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/ConversionsDetail.h"
#include "script/manual/SpecificsSupport.h"

#include <js/Array.h>

#include <vector>

using jsb::Call;
using jsb::Report;

// Takes (target[, priority]). The priority defaults to 1, so (obj) registers at 1 and (obj, 5)
// registers at 5. A priority that is not an int32, such as 2.5 or "5", fails as a wrong argument.
bool js_calyx_registerStandardDelegate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_registerStandardDelegate");
    // The result is undefined on every path that reaches call.done(), so it is set before any
    // check.
    call.args().rval().setUndefined();
    // The count is checked before any argument is read, so call.arg(1) is only touched when argc
    // is 2.
    if (argc != 1 && argc != 2)
        return call.countError(2, Report::Raised);
    if (!call.arg(0).isObject() || (argc == 2 && !call.arg(1).isInt32()))
        return call.argumentsError(Report::Logged);
    const int priority = argc == 2 ? call.arg(1).toInt32() : 1;
    // Each call creates a new delegate, so registering the same object twice gives two delegates.
    // The pointer is neither kept nor deleted here once insert has it.
    auto* delegate = new JSTouchDelegate();
    delegate->registerStandardDelegate(priority);
    delegate->setTarget(&call.arg(0).toObject());
    JSTouchDelegate::insert(delegate);
    return call.done();
}

// Takes (priority, swallows, target); the target comes last here but first in
// registerStandardDelegate.
bool js_calyx_registerTargetedDelegate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_registerTargetedDelegate");
    call.args().rval().setUndefined();
    if (argc != 3)
        return call.countError(3, Report::Raised);
    const bool swallowValid = call.arg(1).isBoolean() || call.arg(1).isInt32();
    if (!call.arg(0).isInt32() || !swallowValid || !call.arg(2).isObject())
        return call.argumentsError(Report::Logged);
    const bool swallows = call.arg(1).isBoolean() ? call.arg(1).toBoolean() : call.arg(1).toInt32() != 0;
    auto* delegate = new JSTouchDelegate();
    delegate->registerTargetedDelegate(call.arg(0).toInt32(), swallows);
    delegate->setTarget(&call.arg(2).toObject());
    JSTouchDelegate::insert(delegate);
    return call.done();
}

bool js_calyx_unregisterTouchDelegate(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_unregisterTouchDelegate");
    call.args().rval().setUndefined();
    if (argc != 1)
        return call.countError(1, Report::Raised);
    // A non-object argument does nothing and still answers undefined. Delegates are found by the
    // object given to setTarget when they were registered.
    if (call.arg(0).isObject())
        JSTouchDelegate::unregisterTarget(&call.arg(0).toObject());
    return call.done();
}

bool js_calyx_EventTouch_getTouches(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_EventTouch_getTouches");
    call.args().rval().setUndefined();
    // This is null when `this` is not linked to an EventTouch, and the call then fails before the
    // count is checked.
    auto* event = call.self<calyx::EventTouch>();
    if (!event)
        return false;
    if (argc != 0)
        return call.countError(0);
    // An array is built even for an event with no touches, which then answers [].
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return false;
    JS::RootedValue element(cx);
    uint32_t index = 0;
    for (calyx::Touch* touch : event->getTouches()) {
        // Each touch maps to its script object through getJSObject. A failed store stops the
        // filling and leaves a shorter array: a failure at index 2 of 4 answers elements 0 and 1.
        element = getJSObject<calyx::Touch>(cx, touch);
        if (!JS_SetElement(cx, array, index++, element))
            break;
    }
    // Any exception from the loop is cleared, so the partial array is answered instead of an
    // error.
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    call.args().rval().setObject(*array);
    return true;
}

bool js_calyx_EventTouch_setTouches(JSContext* cx, unsigned argc, JS::Value* vp)
{
    Call call(cx, argc, vp, "js_calyx_EventTouch_setTouches");
    call.args().rval().setUndefined();
    auto* event = call.self<calyx::EventTouch>();
    if (!event)
        return false;
    if (argc != 1)
        return call.countError(1);
    // Anything but an array is refused; the event's touches stay.
    JS::RootedObject array(cx, call.arg(0).isObject() ? &call.arg(0).toObject() : nullptr);
    bool isArray = false;
    if (!array || !JS::IsArrayObject(cx, array, &isArray) || !isArray)
        return call.fail("the touches must be an array of cc.Touch objects", Report::RaisedPrefixed);
    uint32_t length = 0;
    // The length is read through the conversions helper, and a failure there fails the call with
    // nothing changed.
    if (!calyx::script::conversions::arrayLength(cx, array, &length, call.name()))
        return false;
    std::vector<calyx::Touch*> touches;
    JS::RootedValue element(cx);
    // Holes, non-objects, failed reads and objects that are not linked to a touch are all skipped
    // silently. For example, [t1, 5, t2] keeps t1 and t2 in that order.
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, array, i, &element) || !element.isObject())
            continue;
        if (auto* touch = jsb::linkedAs<calyx::Touch>(&element.toObject()))
            touches.push_back(touch);
    }
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    // The list is replaced even when it is empty, so an array holding no touch objects clears the
    // event's touches.
    event->setTouches(touches);
    return call.done();
}

void jsb_register_touch_delegate(JSContext* cx, JS::HandleObject ns)
{
    static const JsbNativeRow functions[] = {
        { "registerStandardDelegate", js_calyx_registerStandardDelegate, 1 },
        { "registerTargetedDelegate", js_calyx_registerTargetedDelegate, 1 },
        { "unregisterTouchDelegate", js_calyx_unregisterTouchDelegate, 1 },
    };
    jsb_define_natives(cx, ns, functions, kJsbStaticFunctionFlags);
}

void jsb_register_event_touch_natives(JSContext* cx, JS::HandleObject eventTouchProto)
{
    static const JsbNativeRow functions[] = {
        { "getTouches", js_calyx_EventTouch_getTouches, 0 },
        { "setTouches", js_calyx_EventTouch_setTouches, 0 },
    };
    jsb_define_natives(cx, eventTouchProto, functions, kJsbPrototypeFunctionFlags);
}
