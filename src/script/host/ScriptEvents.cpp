// How engine events reach scripts: node lifecycle, menu clicks, touches,
// mouse, keys and component events.

#include "engine/base/Array.h"
#include "engine/core/Event.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/scene/Node.h"
#include "script/host/Binding.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptingCore.h"

namespace {

const char* touchFunctionName(int code)
{
    static const char* const names[] = { "onTouchBegan", "onTouchMoved", "onTouchEnded", "onTouchCancelled" };
    return code >= 0 && code < 4 ? names[code] : "";
}

const char* touchesFunctionName(int code)
{
    static const char* const names[] = { "onTouchesBegan", "onTouchesMoved", "onTouchesEnded", "onTouchesCancelled" };
    return code >= 0 && code < 4 ? names[code] : "";
}

const char* mouseFunctionName(int type)
{
    static const char* const names[] = { "onMouseDown", "onMouseUp", "onMouseMove", "onMouseScroll" };
    return type >= 1 && type <= 4 ? names[type - 1] : "";
}

// A script array of the touches' twins, filled in order until a store fails.
JSObject* touchArray(JSContext* cx, const std::vector<calyx::Touch*>& touches)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return nullptr;
    JS::RootedValue element(cx);
    uint32_t index = 0;
    for (calyx::Touch* touch : touches) {
        element = getJSObject<calyx::Touch>(cx, touch);
        if (!JS_SetElement(cx, array, index++, element))
            break;
    }
    return array;
}

void dropTouchLinks(JSContext* cx, const std::vector<calyx::Touch*>& touches)
{
    for (calyx::Touch* touch : touches)
        js_proxy_remove_by_native(cx, touch);
}

} // namespace

// Returns true only when `owner` has a callable property `name` and calling it with `owner` as
// this succeeded. `result` is set only then. The realm is the owner's, entered here, not the
// caller's.
bool ScriptingCore::callOwnerMethod(
    JS::HandleValue owner, const char* name, const JS::HandleValueArray& args, JS::MutableHandleValue result)
{
    if (!_cx || !owner.isObject() || !name)
        return false;
    JS::RootedObject obj(_cx, &owner.toObject());
    JSAutoRealm realm(_cx, obj);
    bool found = false;
    // A failed lookup and a missing property both take this path.
    if (!JS_HasProperty(_cx, obj, name, &found) || !found) {
        reportPendingException(_cx);
        return false;
    }
    JS::RootedValue method(_cx);
    if (!JS_GetProperty(_cx, obj, name, &method)) {
        reportPendingException(_cx);
        return false;
    }
    // Null, a number or any other value that cannot be called turns the
    // method off, as a missing one is.
    if (!method.isObject() || !JS::IsCallable(&method.toObject()))
        return false;
    ScriptCallScope scope(this);
    JS::RootedValue rval(_cx);
    // A throw from the method goes to reportFailedCall, not reportPendingException.
    if (!JS_CallFunctionValue(_cx, obj, method, args, &rval)) {
        reportFailedCall(_cx);
        return false;
    }
    result.set(rval);
    return true;
}

// Same result, with the method's return value thrown away.
bool ScriptingCore::callOwnerMethod(JS::HandleValue owner, const char* name, const JS::HandleValueArray& args)
{
    if (!_cx)
        return false;
    JS::RootedValue ignored(_cx);
    return callOwnerMethod(owner, name, args, &ignored);
}

// True only when the property is a function other than `native`. With a null `native`, any
// function counts. Example: a script class that defines onEnter gives true; one that only inherits
// the binding's natives.nodeOnEnter gives false.
bool ScriptingCore::isMethodOverriddenInScript(JS::HandleObject obj, const std::string& name, JSNative native)
{
    if (!_cx || !obj)
        return false;
    JSAutoRealm realm(_cx, obj);
    JS::RootedValue value(_cx);
    if (!JS_GetProperty(_cx, obj, name.c_str(), &value)) {
        reportPendingException(_cx);
        return false;
    }
    // Only a function can override a method; other values are not methods.
    if (!value.isObject() || !JS_ObjectIsFunction(&value.toObject()))
        return false;
    // Same function object as the binding's native: not overridden.
    return !(native && JS_IsNativeFunction(&value.toObject(), native));
}

// Answers 1 when the handler for the event's type reports it handled, 0 otherwise, including for
// unknown types or a missing context or global. Handlers run inside the global's realm, entered
// here.
int ScriptingCore::sendEvent(calyx::ScriptEvent* event)
{
    if (!event || !_cx || !_global)
        return 0;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    switch (event->type) {
    case calyx::kNodeEvent:
        return handleNodeEvent(event->data) ? 1 : 0;
    case calyx::kMenuClickedEvent:
        return handleMenuClickedEvent(event->data) ? 1 : 0;
    case calyx::kComponentEvent:
        return handleComponentEvent(event->data) ? 1 : 0;
    case calyx::kTouchEvent: {
        auto* data = static_cast<TouchEventData*>(event->data);
        if (!data)
            return 0;
        return handleTouchEvent(
                   data->nativeObject, data->actionType, static_cast<calyx::Touch*>(data->touches), data->event)
            ? 1
            : 0;
    }
    case calyx::kTouchesEvent: {
        auto* data = static_cast<TouchesEventData*>(event->data);
        if (!data || !data->touches)
            return 0;
        return handleTouchesEvent(data->nativeObject, data->actionType,
                   *static_cast<std::vector<calyx::Touch*>*>(data->touches), data->event)
            ? 1
            : 0;
    }
    default:
        return 0;
    }
}

// `record->value` points to an int naming the lifecycle step. Each script method gets the single
// argument 1.
bool ScriptingCore::handleNodeEvent(void* data)
{
    auto* record = static_cast<NodeEventData*>(data);
    if (!record || !record->nativeObject || !record->value)
        return false;
    void* native = record->nativeObject;
    js_proxy* proxy = js_proxy_find_by_native(native);
    if (!proxy || !proxy->obj)
        return false;
    const int action = *static_cast<int*>(record->value);
    JS::RootedObject obj(_cx, proxy->obj);
    JS::RootedValue owner(_cx, JS::ObjectValue(*obj));
    JS::RootedValueArray<1> args(_cx);
    args[0].setInt32(1);
    const LifecycleNatives& natives = lifecycleNatives();

    // The script method runs only when it overrides the native one.
    auto callIfOverridden = [&](const char* name, JSNative native) {
        if (!isMethodOverriddenInScript(obj, name, native))
            return false;
        return callOwnerMethod(owner, name, args);
    };

    bool handled = false;
    switch (action) {
    case calyx::kNodeOnEnter:
        // Schedules and actions resume after onEnter, whether or not the script overrode it or
        // handled it.
        handled = callIfOverridden("onEnter", natives.nodeOnEnter);
        // The script may have destroyed the link meanwhile.
        if (js_proxy* current = js_proxy_find_by_native(native))
            resumeSchedulesAndActions(current);
        break;
    case calyx::kNodeOnExit:
        handled = callIfOverridden("onExit", natives.nodeOnExit);
        // Looked up again for the same reason as onEnter: the call may have removed the link.
        if (js_proxy* current = js_proxy_find_by_native(native))
            pauseSchedulesAndActions(current);
        break;
    case calyx::kNodeOnEnterTransitionDidFinish:
        handled = callIfOverridden("onEnterTransitionDidFinish", natives.nodeOnEnterTransitionDidFinish);
        break;
    case calyx::kNodeOnExitTransitionDidStart:
        handled = callIfOverridden("onExitTransitionDidStart", natives.nodeOnExitTransitionDidStart);
        break;
    case calyx::kNodeOnCleanup:
        // Cleanup calls no script method; it only drops the proxy's schedules and actions, and
        // counts as unhandled.
        cleanupSchedulesAndActions(proxy);
        return false;
    default:
        return false;
    }
    return handled;
}

// Actions 0, 1 and 2 map to onEnter, onExit and update. Like node events, the method runs only
// when the script overrides the component's native, with the argument 1.
bool ScriptingCore::handleComponentEvent(void* data)
{
    auto* record = static_cast<NodeEventData*>(data);
    if (!record || !record->nativeObject || !record->value)
        return false;
    js_proxy* proxy = js_proxy_find_by_native(record->nativeObject);
    if (!proxy || !proxy->obj)
        return false;
    const int action = *static_cast<int*>(record->value);
    JS::RootedObject obj(_cx, proxy->obj);
    JS::RootedValue owner(_cx, JS::ObjectValue(*obj));
    JS::RootedValueArray<1> args(_cx);
    args[0].setInt32(1);
    const LifecycleNatives& natives = lifecycleNatives();
    const char* name = nullptr;
    JSNative native = nullptr;
    switch (action) {
    case 0:
        name = "onEnter";
        native = natives.componentOnEnter;
        break;
    case 1:
        name = "onExit";
        native = natives.componentOnExit;
        break;
    case 2:
        name = "update";
        native = natives.componentUpdate;
        break;
    default:
        return false;
    }
    // Components have no scheduler of their own: their script schedules are
    // left to the scheduler natives.
    if (!isMethodOverriddenInScript(obj, name, native))
        return false;
    return callOwnerMethod(owner, name, args);
}

// The menu item keeps its callback in slot 0 and the callback's this in slot 1. The callback is
// called with the item as its only argument, and as this when no this was kept.
bool ScriptingCore::handleMenuClickedEvent(void* data)
{
    auto* record = static_cast<NodeEventData*>(data);
    if (!record || !record->nativeObject)
        return false;
    js_proxy* proxy = js_proxy_find_by_native(record->nativeObject);
    if (!proxy || !proxy->obj)
        return false;
    JS::RootedObject item(_cx, proxy->obj);
    JSAutoRealm realm(_cx, item);
    JS::RootedValue callback(_cx, jsb::keptValue(_cx, item, 0));
    // An item with no callback still counts as handled.
    if (callback.isUndefined())
        return true;
    JS::RootedValue thisValue(_cx, jsb::keptValue(_cx, item, 1));
    JS::RootedValueArray<1> args(_cx);
    args[0].setObject(*item);
    JS::RootedValue callThis(_cx, thisValue.isUndefined() ? JS::ObjectValue(*item) : thisValue.get());
    JS::RootedValue ignored(_cx);
    // The callback's result and failure are ignored: a click that reached an item always answers
    // true.
    callFunctionValue(callThis, callback, args, &ignored);
    return true;
}

// With `result` given, the answer is whether the call succeeded, and `result` holds what the
// method returned. Without it, the answer is true only when the method returned boolean true.
bool ScriptingCore::handleTouchEvent(
    void* nativeTarget, int code, calyx::Touch* touch, calyx::Event* event, JS::MutableHandleValue* result)
{
    if (!_cx)
        return false;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    const char* name = touchFunctionName(code);
    bool answer = false;
    if (js_proxy* proxy = js_proxy_find_by_native(nativeTarget); proxy && proxy->obj) {
        JS::RootedValue owner(_cx, JS::ObjectValue(*proxy->obj.get()));
        JS::RootedValueArray<2> args(_cx);
        args[0].set(getJSObject<calyx::Touch>(_cx, touch));
        args[1].set(getJSObject<calyx::Event>(_cx, event));
        if (result) {
            answer = callOwnerMethod(owner, name, args, *result);
        } else {
            JS::RootedValue rval(_cx);
            answer = callOwnerMethod(owner, name, args, &rval) && rval.isBoolean() && rval.toBoolean();
        }
    }
    // The links to the touch and event are removed whether or not a target was found, so they do
    // not outlive the event.
    js_proxy_remove_by_native(_cx, touch);
    js_proxy_remove_by_native(_cx, event);
    return answer;
}

// Unlike a single touch, without `result` the answer is whether the call succeeded, whatever the
// method returned.
bool ScriptingCore::handleTouchesEvent(void* nativeTarget, int code, const std::vector<calyx::Touch*>& touches,
    calyx::Event* event, JS::MutableHandleValue* result)
{
    if (!_cx)
        return false;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    const char* name = touchesFunctionName(code);
    bool answer = false;
    JS::RootedObject array(_cx, touchArray(_cx, touches));
    // If the array could not be made, no method runs, but the links are still removed below.
    if (js_proxy* proxy = js_proxy_find_by_native(nativeTarget); proxy && proxy->obj && array) {
        JS::RootedValue owner(_cx, JS::ObjectValue(*proxy->obj.get()));
        JS::RootedValueArray<2> args(_cx);
        args[0].setObject(*array);
        args[1].set(getJSObject<calyx::Event>(_cx, event));
        if (result) {
            answer = callOwnerMethod(owner, name, args, *result);
        } else {
            answer = callOwnerMethod(owner, name, args);
        }
    }
    dropTouchLinks(_cx, touches);
    js_proxy_remove_by_native(_cx, event);
    return answer;
}

// Types 1 to 4 map to onMouseDown, onMouseUp, onMouseMove and onMouseScroll; the answer follows
// the same rule as handleTouchEvent.
bool ScriptingCore::handleMouseEvent(void* nativeTarget, int type, calyx::Event* event, JS::MutableHandleValue* result)
{
    if (!_cx)
        return false;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    const char* name = mouseFunctionName(type);
    bool answer = false;
    if (js_proxy* proxy = js_proxy_find_by_native(nativeTarget); proxy && proxy->obj) {
        JS::RootedValue owner(_cx, JS::ObjectValue(*proxy->obj.get()));
        JS::RootedValueArray<1> args(_cx);
        args[0].set(getJSObject<calyx::Event>(_cx, event));
        if (result) {
            answer = callOwnerMethod(owner, name, args, *result);
        } else {
            JS::RootedValue rval(_cx);
            answer = callOwnerMethod(owner, name, args, &rval) && rval.isBoolean() && rval.toBoolean();
        }
    }
    js_proxy_remove_by_native(_cx, event);
    return answer;
}

// Calls onKeyPressed or onKeyReleased with the key code and the event; the answer is whether that
// call succeeded.
bool ScriptingCore::handleKeyboardEvent(void* nativeTarget, int keyCode, bool pressed, calyx::Event* event)
{
    if (!_cx)
        return false;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    js_proxy* proxy = js_proxy_find_by_native(nativeTarget);
    if (!proxy || !proxy->obj)
        return false;
    JS::RootedValue owner(_cx, JS::ObjectValue(*proxy->obj.get()));
    JS::RootedValueArray<2> args(_cx);
    args[0].setInt32(keyCode);
    args[1].set(getJSObject<calyx::Event>(_cx, event));
    const bool answer = callOwnerMethod(owner, pressed ? "onKeyPressed" : "onKeyReleased", args);
    js_proxy_remove_by_native(_cx, event);
    return answer;
}

// Calls the delegate object's touches method with the touch array. It always answers 1, whatever
// the call did, and a null delegate makes no call.
int ScriptingCore::executeDelegateTouchesEvent(int code, const std::vector<calyx::Touch*>& touches, JSObject* delegate)
{
    if (!_cx || !delegate)
        return 1;
    JS::RootedObject target(_cx, delegate);
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    JS::RootedObject array(_cx, touchArray(_cx, touches));
    if (array) {
        JS::RootedValue owner(_cx, JS::ObjectValue(*target));
        JS::RootedValueArray<1> args(_cx);
        args[0].setObject(*array);
        callOwnerMethod(owner, touchesFunctionName(code), args);
    }
    dropTouchLinks(_cx, touches);
    return 1;
}

// Same as the WithResult form, with the method's return value thrown away.
int ScriptingCore::executeDelegateTouchEvent(int code, calyx::Touch* touch, JSObject* delegate)
{
    if (!_cx)
        return 1;
    JS::RootedValue ignored(_cx);
    return executeDelegateTouchEventWithResult(code, touch, delegate, &ignored);
}

// The delegate's method gets the touch as its only argument; its return value goes to `result`,
// and the touch's link is removed afterwards. It always answers 1.
int ScriptingCore::executeDelegateTouchEventWithResult(
    int code, calyx::Touch* touch, JSObject* delegate, JS::MutableHandleValue result)
{
    if (!_cx || !delegate)
        return 1;
    JS::RootedObject target(_cx, delegate);
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    JS::RootedValue owner(_cx, JS::ObjectValue(*target));
    JS::RootedValueArray<1> args(_cx);
    args[0].set(getJSObject<calyx::Touch>(_cx, touch));
    callOwnerMethod(owner, touchFunctionName(code), args, result);
    js_proxy_remove_by_native(_cx, touch);
    return 1;
}

// Passes `kind` and `text` to the global's __onParseConfig. The bytes are decoded with lone
// surrogates replaced, and a failed conversion clears its exception and answers false.
bool ScriptingCore::parseConfig(int kind, const std::string& text)
{
    if (!_cx || !_global)
        return false;
    JS::RootedObject global(_cx, _global);
    JSAutoRealm realm(_cx, global);
    JS::RootedValueArray<2> args(_cx);
    args[0].setInt32(kind);
    JSString* str
        = calyx::script::conversions::newStringFromBytes(_cx, text.data(), text.size(), calyx::LoneSurrogates::Replace);
    if (!str) {
        JS_ClearPendingException(_cx);
        return false;
    }
    args[1].setString(str);
    JS::RootedValue owner(_cx, JS::ObjectValue(*global));
    return callOwnerMethod(owner, "__onParseConfig", args);
}
