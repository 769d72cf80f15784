#pragma once

// Helpers of the hand-written registrations: the objects they attach natives
// to and the attribute sets they use. Main thread only, inside the global's
// realm (registration callbacks run there).

#include "script/host/ScriptEngineHeaders.h"

#include <cstddef>

// Functions on prototypes: enumerable and permanent.
constexpr unsigned kJsbPrototypeFunctionFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;
// Functions on constructors, "cc", "console", the global object and single
// instances: read-only and permanent, not enumerable.
constexpr unsigned kJsbStaticFunctionFlags = JSPROP_READONLY | JSPROP_PERMANENT;

// One function to define: script name, native, declared length.
struct JsbNativeRow {
    const char* name;
    JSNative native;
    unsigned length;
};

// The object property `name` of `parent`, made a new plain object and set as
// that property when it is undefined. `out` is null when the property holds
// null or cannot be read or made. Answers whether `out` is an object.
bool ensure_namespace_object(JSContext* cx, JS::HandleObject parent, const char* name, JS::MutableHandleObject out);

// The constructor cc.<className>, fetched by evaluating
// "(function () { return cc.<className>; })()" in the global object; null
// (with a log line naming `caller`) when the class is not registered.
JSObject* jsb_specifics_constructor(JSContext* cx, JS::HandleObject global, const char* className, const char* caller);

// The prototype of cc.<className>; null (logged as above) when the class is not
// registered.
JSObject* jsb_specifics_prototype(JSContext* cx, JS::HandleObject global, const char* className, const char* caller);

// Defines each row on `obj` with `flags`, replacing a function of the same name.
// A definition that fails leaves that name as it was and the next row goes on.
// Nothing when `obj` is null.
void jsb_define_natives(JSContext* cx, JS::HandleObject obj, const JsbNativeRow* rows, size_t count, unsigned flags);

template <size_t N>
void jsb_define_natives(JSContext* cx, JS::HandleObject obj, const JsbNativeRow (&rows)[N], unsigned flags)
{
    jsb_define_natives(cx, obj, rows, N, flags);
}
