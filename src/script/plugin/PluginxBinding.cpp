/*
 * Implements the runtime behind the plug-in natives. It answers the subclass check for the
 * module's NativeModule by walking the module's type registry, makes linked script objects for
 * natives, converts arguments and results through the module's conversions, and defines classes
 * and namespace objects. registerClass stores each prototype in the registry and points a
 * PrototypeSlot at the type name. A subclass registered later finds its parent's prototype through
 * that slot, so a parent is expected to be registered first. The class checks scan the whole
 * registry linearly on every call.
 */
#include "script/plugin/PluginxBinding.h"

#include "engine/base/Log.h"
#include "script/host/Binding.h"

#include <js/Object.h>

namespace pluginx {

namespace {

// Finds the registry entry whose class record is `jsclass` by scanning every entry; null when no
// registered type uses that record.
js_type_class* entryOfClass(const JSClass* jsclass)
{
    for (auto& [name, entry] : js_type_registry()) {
        if (entry->jsclass == jsclass)
            return entry;
    }
    return nullptr;
}

// Whether `obj` is of the class registered under `typeName` or of one of its
// registered subclasses.
bool isOfRegisteredClass(JSObject* obj, const char* typeName)
{
    // A null object or an unregistered type name answers false, so nothing passes the check by
    // default.
    const js_type_class* wanted = js_type_find(typeName);
    if (!obj || !wanted)
        return false;
    // Up the parent prototypes from the object's own class entry.
    for (const js_type_class* entry = entryOfClass(JS::GetClass(obj)); entry;) {
        if (entry == wanted)
            return true;
        // Each step finds the entry whose own prototype is this entry's parent prototype. A class
        // with no parent, or a parent missing from the registry, ends the walk. Example: with C
        // under B under A, an object of C checked for A goes C, B, A and answers true.
        JSObject* parent = entry->parentProto.unbarrieredGet();
        const js_type_class* next = nullptr;
        // The scan does not stop at a match; if several entries held the same prototype, the last
        // one iterated would win.
        for (auto& [name, candidate] : js_type_registry()) {
            if (parent && candidate->proto.unbarrieredGet() == parent)
                next = candidate;
        }
        entry = next;
    }
    return false;
}

} // namespace

// Empty hook and extension records shared by the generated class records.
const JSClassOps kClassOps = {};
const js::ClassExtension kClassExtension = {};

const jsb::NativeModule& natives()
{
    // Built once on first use from the module's link table and its registry-based subclass check.
    static const jsb::NativeModule module = { &linkTable(), isOfRegisteredClass, false, true };
    return module;
}

namespace detail {

js_proxy* makeProxy(JSContext* cx, void* native, js_type_class* entry)
{
    // The prototype is rooted before the allocation, because making the object can run the
    // collector.
    JS::RootedObject proto(cx, entry->proto);
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, entry->jsclass, proto));
    // The allocation failure is cleared, so the caller sees only a null link and no pending error.
    if (!obj) {
        JS_ClearPendingException(cx);
        return nullptr;
    }
    // Traced while linked: the script object lives as long as its link.
    pluginx::js_proxy_link(native, obj, true);
    // Answers the record the table now holds under `native`.
    return pluginx::js_proxy_find_by_native(native);
}

} // namespace detail

// --- arguments and results ----------------------------------------------------------

namespace {

bool canConvert(const Call& call)
{
    // Each converting arg overload checks this first. Once one argument has failed, later ones run
    // no script code (ToString, valueOf) on top of the pending error.
    return !JS_IsExceptionPending(call.cx());
}

} // namespace

bool arg(Call& call, unsigned i, std::string* out)
{
    return canConvert(call) && pluginx::jsval_to_std_string(call.cx(), call.arg(i), out);
}

bool arg(Call& call, unsigned i, int* out)
{
    // Read into a local, so *out stays unchanged when the conversion fails.
    int32_t value = 0;
    if (!canConvert(call) || !pluginx::jsval_to_int32(call.cx(), call.arg(i), &value))
        return false;
    *out = value;
    return true;
}

bool arg(Call& call, unsigned i, long* out)
{
    return canConvert(call) && pluginx::jsval_to_long(call.cx(), call.arg(i), out);
}

bool arg(Call& call, unsigned i, bool* out)
{
    *out = JS::ToBoolean(call.arg(i));
    return true;
}

bool arg(Call& call, unsigned i, float* out)
{
    if (!canConvert(call))
        return false;
    JSContext* cx = call.cx();
    JS::HandleValue v = call.arg(i);
    // A number primitive is narrowed directly: 1e40 becomes infinity, and 0.1 becomes the nearest
    // float.
    if (v.isNumber()) {
        *out = static_cast<float>(v.toNumber());
        return true;
    }
    // An object stands for a map here; taking it as a number would hand NaN on.
    if (v.isObject()) {
        JS::RootedObject obj(cx, &v.toObject());
        js::ESClass kind = js::ESClass::Other;
        // Only a Number wrapper object, such as new Number(3), goes on to ToNumber. Any other
        // object answers false here, which leaves it for a form that takes a map.
        if (!JS::GetBuiltinClass(cx, obj, &kind) || kind != js::ESClass::Number)
            return false;
    }
    double number = 0;
    // Strings, booleans, null and undefined go through ToNumber: "2.5" gives 2.5, and undefined
    // gives NaN.
    if (!JS::ToNumber(cx, v, &number))
        return false;
    *out = static_cast<float>(number);
    return true;
}

bool arg(Call& call, unsigned i, StringMap* out)
{
    return canConvert(call) && pluginx::jsval_to_string_map(call.cx(), call.arg(i), out);
}

bool result(Call& call, bool value)
{
    call.args().rval().setBoolean(value);
    return true;
}

bool result(Call& call, int value)
{
    call.args().rval().setInt32(value);
    return true;
}

bool result(Call& call, const std::string& value)
{
    // The empty string reaches the script as null, not "", through std_string_to_jsval.
    call.args().rval().set(pluginx::std_string_to_jsval(call.cx(), value));
    return true;
}

bool result(Call& call, const char* value)
{
    call.args().rval().set(pluginx::c_string_to_jsval(call.cx(), value));
    return true;
}

// --- classes ---------------------------------------------------------------------

JSObject* PrototypeSlot::get() const
{
    // The slot holds only the type name, so the prototype is looked up each time. Once the
    // registry is cleared with its runtime, this answers null until the class is registered again.
    js_type_class* entry = _typeName ? js_type_find(_typeName) : nullptr;
    return entry ? entry->proto.get() : nullptr;
}

void registerClass(
    JSContext* cx, JS::HandleObject ns, const ClassSpec& desc, PrototypeSlot& slot, const PrototypeSlot* parent)
{
    // The module's tables are traced with the runtime and cleared when it goes.
    installRuntimeHooks();
    // A named parent that is missing is logged but does not stop the class. It is still made, with
    // the default prototype chain.
    JS::RootedObject parentProto(cx, parent ? parent->get() : nullptr);
    if (parent && !parentProto)
        calyx::logMessage("%s: the parent of %s is not registered", desc.nativeName, desc.jsclass->name);
    JS::RootedObject proto(cx,
        JS_InitClass(cx, ns, parentProto, desc.jsclass, desc.constructor, 0, desc.properties, desc.functions, nullptr,
            desc.staticFunctions));
    // The exception is cleared, so the registration of further classes can go on after this one
    // fails.
    if (!proto) {
        calyx::logMessage("%s: the class %s cannot be made", desc.nativeName, desc.jsclass->name);
        JS_ClearPendingException(cx);
        return;
    }
    // An entry already under the name is kept, so only the first registration of a type sets its
    // prototype in the registry.
    js_type_register(desc.typeName, desc.jsclass, proto, parentProto);
    // The slot is set only on success, so subclasses of a class that failed see no parent.
    slot.set(desc.typeName);
}

JSObject* namespaceObject(JSContext* cx, JS::HandleObject global, const char* name)
{
    JS::RootedValue existing(cx);
    // A throwing getter on the global ends here, with its error cleared and logged.
    if (!JS_GetProperty(cx, global, name, &existing)) {
        JS_ClearPendingException(cx);
        calyx::logMessage("the global \"%s\" cannot be read; its classes are not defined", name);
        return nullptr;
    }
    // An existing value goes through ToObject. A number or string yields its wrapper object and is
    // used as the namespace; only null fails here.
    if (!existing.isUndefined()) {
        JS::RootedObject obj(cx);
        if (!JS_ValueToObject(cx, existing, &obj) || !obj) {
            JS_ClearPendingException(cx);
            calyx::logMessage("the global \"%s\" is not an object; its classes are not defined", name);
            return nullptr;
        }
        return obj;
    }
    // When the property is undefined, a fresh plain object is stored on the global under the name.
    JS::RootedObject ns(cx, JS_NewPlainObject(cx));
    JS::RootedValue value(cx, JS::ObjectValue(*ns));
    // Either failure is logged and answers null.
    if (!ns || !JS_SetProperty(cx, global, name, value)) {
        JS_ClearPendingException(cx);
        calyx::logMessage("the global \"%s\" cannot be made", name);
        return nullptr;
    }
    return ns;
}

bool nativeObjGetter(JSContext* cx, unsigned argc, JS::Value* vp)
{
    (void)cx;
    // Always answers true; the context and the arguments are ignored.
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
    return true;
}

bool abstractConstructor(JSContext* cx, unsigned argc, JS::Value* vp, const char* namespaceName)
{
    // Refusal is left to the host's shared helper, which raises the error and answers false.
    return jsb::refuseAbstractNew(cx, JS::CallArgsFromVp(argc, vp), namespaceName);
}

} // namespace pluginx
