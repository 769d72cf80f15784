#pragma once

// The runtime of the plug-in natives (tools/bindgen writes the module
// "pluginx_protocols" against it, in place of the host's Binding.h; the
// hand-written natives use it too). A native runs on the host's call
// (jsb::Call), opened for the module's natives(): links and class records live
// in the module's own link table and registry (Pluginx.h), the natives write
// no log line (a failure only raises its text), and the conversions are the
// module's (arg, result).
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

#include "script/host/Binding.h"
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

namespace detail {
// Links a new object of the entry's class to `native` and keeps it alive
// while linked; null when no object can be made.
js_proxy* makeProxy(JSContext* cx, void* native, js_type_class* entry);
// Told about every plug-in front that gets a script object.
void frontLinked(calyx::plugin::PluginProtocol* front);
} // namespace detail

} // namespace pluginx

// Plug-in fronts are linked by their PluginProtocol address, whatever class a
// caller knows them by.
template <class T> struct jsb::LinkedBy<T, std::enable_if_t<std::is_base_of_v<calyx::plugin::PluginProtocol, T>>> {
    using type = calyx::plugin::PluginProtocol;
};

namespace pluginx {

template <class T> void* linkKey(T* native)
{
    return static_cast<typename jsb::LinkedBy<T>::type*>(native);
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

// The module of the plug-in natives: `this` and object arguments are found in
// the module's own link table and registry (a plug-in object of the native's
// class or a subclass), and failures are only raised, never logged. A count
// error replaces an exception already pending; the other failures leave it to
// reach the script.
const jsb::NativeModule& natives();

// One call of a plug-in native: the host's call, opened with natives().
using Call = jsb::Call;

// Argument i of a call (undefined past the count) by the parameter's type:
// std::string (ToString), int (truncated, saturated; NaN reports "Error
// processing arguments" itself), long (the same), bool (ToBoolean), float (a
// number, or ToNumber of a non-object: an object is a map, not a number, so a
// form taking a map gets it), string map (string-valued properties; undefined
// and null give an empty one). Once an exception is pending, they answer
// false without running script code.
bool arg(Call& call, unsigned i, std::string* out);
bool arg(Call& call, unsigned i, int* out);
bool arg(Call& call, unsigned i, long* out);
bool arg(Call& call, unsigned i, bool* out);
bool arg(Call& call, unsigned i, float* out);
bool arg(Call& call, unsigned i, StringMap* out);

// The result of a call (each answers true): booleans and integers as such,
// texts as strings (null for the empty text), a plug-in object as its script
// object (made on first use; null for null), a callback as null (it has no
// script form).
bool result(Call& call, bool value);
bool result(Call& call, int value);
bool result(Call& call, const std::string& value);
bool result(Call& call, const char* value);
template <class Sig> bool result(Call& call, const std::function<Sig>&)
{
    return call.nullResult();
}
template <class T> bool result(Call& call, T* native)
{
    js_proxy* link = native ? pluginx::js_get_or_create_proxy(call.cx(), native) : nullptr;
    if (!link || !link->obj)
        return call.nullResult();
    call.args().rval().setObject(*link->obj.get());
    return true;
}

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
// `new` on a class of the module: raises "<namespace>.<class> is abstract:
// ..." and answers false (jsb::refuseAbstractNew).
bool abstractConstructor(JSContext* cx, unsigned argc, JS::Value* vp, const char* namespaceName);

} // namespace pluginx
