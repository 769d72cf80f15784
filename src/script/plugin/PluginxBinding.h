#pragma once

// The runtime of the generated plug-in natives (tools/bindgen writes the
// module "pluginx_protocols" against it, in place of the host's Binding.h).
// It differs from the host's runtime in three ways: links and class records
// live in the module's own link table and registry (Pluginx.h), the natives write no log line
// (a failure only raises its text), and the conversions are the module's.
//
// Failures of a native, raised as "<name> : <text>", each answering false:
//  - `this` without a plug-in object of the native's class (or a subclass):
//    "Invalid Native Object", unless an exception is pending;
//  - a count no form takes: "wrong number of arguments: %d, was expecting %d"
//    (the smallest accepted count), even over a pending exception;
//  - a conversion failed: "Error processing arguments", unless pending;
//  - a static native given arguments, or no form of a list converted:
//    "wrong number of arguments", even over a pending exception.
//
// The bindings never own a plug-in object: the managers and the shared
// instances do. A link goes when its object is destroyed (the destruction
// observers of the plug-in layer) or when the runtime goes.
//
// Main thread only.

#include "script/plugin/Pluginx.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace calyx::plugin {
class PluginProtocol;
}

namespace pluginx {

// The class records of the generated classes: two reserved slots and no
// hooks (the host's link table follows objects that move, and a linked
// object lives as long as its link).
inline constexpr uint32_t kClassFlags = JSCLASS_HAS_RESERVED_SLOTS(2);
extern const JSClassOps kClassOps;
extern const js::ClassExtension kClassExtension;

// Whether `obj` is of the class registered under `typeName` or of one of its
// registered subclasses.
bool isOfRegisteredClass(JSObject* obj, const char* typeName);

namespace detail {
// Links a new object of the entry's class to `native` and keeps it alive
// while linked; null when no object can be made.
js_proxy* makeProxy(JSContext* cx, void* native, js_type_class* entry);
// Told about every plug-in front that gets a script object.
void frontLinked(calyx::plugin::PluginProtocol* front);
} // namespace detail

// The object `this` stands for in a call (a primitive boxed; a boxed value
// never has a link); null when there is none.
JSObject* thisObjectOf(JSContext* cx, const JS::CallArgs& args);

// Plug-in fronts are linked by their PluginProtocol address, whatever class a
// caller knows them by.
template <class T> void* linkKey(T* native)
{
    if constexpr (std::is_base_of_v<calyx::plugin::PluginProtocol, T>)
        return static_cast<calyx::plugin::PluginProtocol*>(native);
    else
        return native;
}

// The link of a native object, made with its script object on first use: the
// class registered for the object's dynamic type, else for T; null when
// neither is registered or no object can be made.
template <class T> js_proxy* js_get_or_create_proxy(JSContext* cx, T* native)
{
    void* key = linkKey(native);
    if (js_proxy* found = pluginx::js_proxy_find_by_native(key))
        return found;
    js_type_class* entry = nullptr;
    if constexpr (std::is_polymorphic_v<T>)
        entry = pluginx::js_type_find(typeid(*native).name());
    if (!entry)
        entry = pluginx::js_type_find(typeid(T).name());
    if (!entry)
        return nullptr;
    js_proxy* link = detail::makeProxy(cx, key, entry);
    if constexpr (std::is_base_of_v<calyx::plugin::PluginProtocol, T>) {
        if (link)
            detail::frontLinked(native);
    }
    return link;
}

// The native object behind a script object as a T: null when the object has
// no link, a link to nothing, or is of a class that is not T's (or a
// subclass's).
template <class T> T* nativeOf(JSObject* obj)
{
    js_proxy* link = obj ? pluginx::js_proxy_find_by_jsobject(obj) : nullptr;
    if (!link || !link->ptr || !isOfRegisteredClass(obj, typeid(T).name()))
        return nullptr;
    if constexpr (std::is_base_of_v<calyx::plugin::PluginProtocol, T>)
        return static_cast<T*>(static_cast<calyx::plugin::PluginProtocol*>(link->ptr));
    else
        return static_cast<T*>(link->ptr);
}

// One call of a generated native.
class Call {
public:
    // `logSource` is accepted for the generator's sake: nothing is logged.
    Call(JSContext* cx, unsigned argc, JS::Value* vp, const char* name, const char* logSource);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    JSContext* cx() const { return _cx; }
    unsigned argc() const { return _args.length(); }
    JS::CallArgs& args() { return _args; }
    const char* name() const { return _name; }

    // The object `this` stands for (primitives boxed); null when there is none.
    JSObject* thisObject();

    // The plug-in object behind `this` as a T; null after reporting "Invalid
    // Native Object".
    template <class T> T* self()
    {
        T* native = nativeOf<T>(thisObject());
        if (!native)
            invalidNativeObject();
        return native;
    }

    bool invalidNativeObject();
    bool countError(unsigned expected);
    bool shortCountError();
    bool argumentsError();
    // No object argument ever ends a call of this module.
    bool stopped() const { return false; }
    bool noConversionArg(unsigned) { return false; }

    // Argument i (undefined past the count) by the parameter's type:
    // std::string (ToString), int (truncated, saturated; NaN reports "Error
    // processing arguments" itself), long (the same), bool (ToBoolean),
    // float (a number, or ToNumber of a non-object: an object is a map, not
    // a number, so a form taking a map gets it), string map (string-valued
    // properties; undefined and null give an empty one). Once an exception
    // is pending, later conversions answer false without running script code.
    bool arg(unsigned i, std::string* out);
    bool arg(unsigned i, int* out);
    bool arg(unsigned i, long* out);
    bool arg(unsigned i, bool* out);
    bool arg(unsigned i, float* out);
    bool arg(unsigned i, StringMap* out);

    bool done()
    {
        _args.rval().setUndefined();
        return true;
    }
    bool nullResult()
    {
        _args.rval().setNull();
        return true;
    }
    bool result(bool value)
    {
        _args.rval().setBoolean(value);
        return true;
    }
    bool result(int value)
    {
        _args.rval().setInt32(value);
        return true;
    }
    // Texts: null for the empty text.
    bool result(const std::string& value);
    bool result(const char* value);
    // Callbacks have no script form.
    template <class Sig> bool result(const std::function<Sig>&) { return nullResult(); }
    // A plug-in object: its script object, made on first use; null for null.
    template <class T> bool result(T* native)
    {
        js_proxy* link = native ? pluginx::js_get_or_create_proxy(_cx, native) : nullptr;
        if (!link || !link->obj)
            return nullResult();
        _args.rval().setObject(*link->obj.get());
        return true;
    }

private:
    bool canConvert() const { return !JS_IsExceptionPending(_cx); }

    JSContext* _cx;
    JS::CallArgs _args;
    const char* _name;
};

// Where a class's prototype is found by its subclasses: the registry entry
// of its type (so it goes with the runtime, like the registry).
class PrototypeSlot {
public:
    JSObject* get() const;
    void set(const char* typeName) { _typeName = typeName; }

private:
    const char* _typeName = nullptr;
};

struct ClassSpec {
    const JSClass* jsclass;
    JSNative constructor;
    const JSPropertySpec* properties;
    const JSFunctionSpec* functions;
    const JSFunctionSpec* staticFunctions;
    const char* typeName;
    const char* nativeName;
};

// Defines the class on the namespace object under its parent's prototype and
// records it in the module's registry (an entry already there is kept).
void registerClass(
    JSContext* cx, JS::HandleObject ns, const ClassSpec& desc, PrototypeSlot& slot, const PrototypeSlot* parent);
// The global's property `name` as an object, made when it is undefined; null
// (logged) when it cannot be read or is not an object.
JSObject* namespaceObject(JSContext* cx, JS::HandleObject global, const char* name);
bool nativeObjGetter(JSContext* cx, unsigned argc, JS::Value* vp);
// `new` on a class of the module: false with no text.
bool abstractConstructor(JSContext* cx, unsigned argc, JS::Value* vp);

} // namespace pluginx
