/*
 * Finds or makes the objects that the hand-written registrations attach natives to, and defines
 * rows of natives on them. Each step handles its own failures: it clears pending exceptions and
 * gives the caller null or false, with a log line when a class or native is left out. So one
 * missing class or rejected name never stops the rest of a registration.
 */
#include "script/manual/SpecificsSupport.h"

#include "engine/base/Log.h"
#include "script/host/ScriptingCore.h"

#include <string>

bool ensure_namespace_object(JSContext* cx, JS::HandleObject parent, const char* name, JS::MutableHandleObject out)
{
    out.set(nullptr);
    JS::RootedValue value(cx);
    // A getter that throws ends here with `out` already null, so the caller gets the same answer
    // as for a property that holds null.
    if (!JS_GetProperty(cx, parent, name, &value)) {
        JS_ClearPendingException(cx);
        return false;
    }
    if (!value.isUndefined()) {
        // Null stays a null object; a primitive becomes its wrapper object.
        if (value.isObject())
            out.set(&value.toObject());
        else if (!value.isNull()) {
            JS::RootedObject converted(cx);
            if (JS_ValueToObject(cx, value, &converted))
                out.set(converted);
            else
                JS_ClearPendingException(cx);
        }
        return out.get() != nullptr;
    }
    // When no object can be made, null is stored as the property and false is answered.
    JS::RootedObject made(cx, JS_NewPlainObject(cx));
    JS::RootedValue stored(cx, made ? JS::ObjectValue(*made) : JS::NullValue());
    if (!JS_SetProperty(cx, parent, name, stored))
        JS_ClearPendingException(cx);
    out.set(made);
    return made != nullptr;
}

JSObject* jsb_specifics_constructor(JSContext* cx, JS::HandleObject global, const char* className, const char* caller)
{
    const std::string text = std::string("(function () { return cc.") + className + "; })()";
    JS::RootedValue value(cx, js_evaluate_string(cx, global, text.c_str()));
    // Any answer that is not an object, including undefined for a class that is not there, takes
    // the logging branch.
    if (!value.isObject()) {
        calyx::logMessage("%s: cc.%s is not registered; its natives are left out", caller, className);
        return nullptr;
    }
    return &value.toObject();
}

JSObject* jsb_specifics_prototype(JSContext* cx, JS::HandleObject global, const char* className, const char* caller)
{
    JS::RootedObject ctor(cx, jsb_specifics_constructor(cx, global, className, caller));
    // The constructor lookup has already logged the missing class, so this returns without a
    // second log line.
    if (!ctor)
        return nullptr;
    JS::RootedValue proto(cx);
    if (!JS_GetProperty(cx, ctor, "prototype", &proto) || !proto.isObject()) {
        JS_ClearPendingException(cx);
        calyx::logMessage("%s: cc.%s has no prototype; its natives are left out", caller, className);
        return nullptr;
    }
    return &proto.toObject();
}

void jsb_define_natives(JSContext* cx, JS::HandleObject obj, const JsbNativeRow* rows, size_t count, unsigned flags)
{
    if (!obj)
        return;
    for (size_t i = 0; i < count; ++i) {
        if (JS_DefineFunction(cx, obj, rows[i].name, rows[i].native, rows[i].length, flags))
            continue;
        JS_ClearPendingException(cx);
        // A permanent function the generated registration defined with other
        // attributes cannot be redefined; its value can still be replaced
        // (the old attributes stay).
        JSFunction* fn = JS_NewFunction(cx, rows[i].native, rows[i].length, 0, rows[i].name);
        JS::RootedValue value(cx, fn ? JS::ObjectValue(*JS_GetFunctionObject(fn)) : JS::UndefinedValue());
        // The fallback keeps the old attributes rather than applying `flags`. When the assignment
        // also fails, only that row is logged and the loop moves on to the next.
        if (!fn || !JS_SetProperty(cx, obj, rows[i].name, value)) {
            JS_ClearPendingException(cx);
            calyx::logMessage("jsb: the native \"%s\" cannot be defined", rows[i].name);
        }
    }
}
