#pragma once

// The plug-in script module's own infrastructure: its pair of link tables
// between plug-in natives and their script objects, its type registry, its
// value conversions (with its own UTF-8 and UTF-16 conversion), a string
// wrapper and a function wrapper. Nothing here reads the engine bindings'
// tables, and the engine bindings never read these.
//
// Link records keep their script object current across moving collections
// (the module's classes report moves); the records of plug-in fronts keep
// their objects alive (they are traced), those of parameters do not (the
// parameter's finalizer unlinks it). Everything the module holds of a script
// runtime (links, registry, listener context) goes when the host tears its
// runtime down; registration builds it again.
//
// Main thread only.

#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptRoots.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace pluginx {

// One link record; a link is two records with the same pair, one per table.
struct js_proxy {
    void* ptr = nullptr;
    JS::Heap<JSObject*> obj;
    // Traced (kept alive) while linked: plug-in fronts and agents.
    bool rooted = false;
    // Deletes a native the link owns (parameters) when the runtime goes
    // before the object is finalized; null for natives owned elsewhere.
    void (*release)(void* native) = nullptr;
};

js_proxy* js_proxy_link(void* native, JSObject* obj, bool rooted = false, void (*release)(void*) = nullptr);
js_proxy* js_proxy_find_by_native(void* native);
js_proxy* js_proxy_find_by_jsobject(JSObject* obj);
void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* objectRecord);
// Both records of the link of `native`, if any.
void js_proxy_unlink_native(void* native);
// Records in each table (tests and teardown).
size_t js_proxy_native_count();
size_t js_proxy_jsobject_count();
// The classes' moved-object hook: keeps both records on the new address.
size_t js_proxy_object_moved(JSObject* obj, JSObject* old);

struct js_type_class {
    const JSClass* jsclass = nullptr;
    JS::Heap<JSObject*> proto;
    JS::Heap<JSObject*> parentProto;
};

// Keyed by the mangled type name of the native class.
std::unordered_map<std::string, js_type_class*>& js_type_registry();
js_type_class* js_type_find(const std::string& typeName);
// Inserts only when the name is absent; answers the entry under the name.
js_type_class* js_type_register(const std::string& typeName, const JSClass* jsclass, JSObject* proto,
                                JSObject* parentProto);

// --- conversions: script to native (true on success) -----------------------
bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* out);
bool jsval_to_long(JSContext* cx, JS::HandleValue v, long* out);
bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out);
using StringMap = std::map<std::string, std::string>;
// Strings only; undefined or null give an empty map.
bool jsval_to_string_map(JSContext* cx, JS::HandleValue v, StringMap* out);
// Strings only; the value must be an object.
bool jsval_to_info_map(JSContext* cx, JS::HandleValue v, StringMap* out);
// Strings, numbers and booleans as text; the value must be an object.
bool jsval_to_text_map(JSContext* cx, JS::HandleValue v, StringMap* out);
// An array joined with ","; appended to `out`.
bool jsval_to_comma_list(JSContext* cx, JS::HandleValue v, std::string* out);

// --- conversions: native to script -------------------------------------------
JS::Value int32_to_jsval(JSContext* cx, int32_t value);
// Null for a null pointer and for the empty text. `length` -1: up to the
// terminating zero byte.
JS::Value c_string_to_jsval(JSContext* cx, const char* text, int length = -1);
JS::Value std_string_to_jsval(JSContext* cx, const std::string& text);

// --- text encoding -------------------------------------------------------------
// A new array (delete[]) of UTF-16 units ending with a zero unit; `count`
// gets the units before it. Broken characters become U+FFFF.
char16_t* utf8_to_utf16(const char* text, size_t* count);
// A new zero-terminated buffer (js_free), or null when the units hold an
// unpaired surrogate. Stops at the first zero unit.
char* utf16_to_utf8(const char16_t* units, size_t count);

// A UTF-8 copy of one script string for the length of a native call.
class JSStringWrapper {
public:
    JSStringWrapper() = default;
    ~JSStringWrapper();
    JSStringWrapper(const JSStringWrapper&) = delete;
    JSStringWrapper& operator=(const JSStringWrapper&) = delete;

    void set(JSString* str, JSContext* cx);
    // Null when the string has no UTF-8 form.
    const char* get() const { return _buffer; }

private:
    JSString* _string = nullptr;
    char* _buffer = nullptr;
    JSContext* _cx = nullptr;
};

// A script function kept alive (with its this object) for a later call from
// native code. Once the runtime it was made in is gone, invoke does nothing.
class JSFunctionWrapper {
public:
    JSFunctionWrapper(JSContext* cx, JSObject* thisObj, JS::HandleValue fn);
    JSFunctionWrapper(const JSFunctionWrapper&) = delete;
    JSFunctionWrapper& operator=(const JSFunctionWrapper&) = delete;

    bool invoke(unsigned argc, JS::Value* argv, JS::MutableHandleValue rval);
    bool isLive() const { return _fn.isLive(); }
    JSContext* context() const { return _cx; }
    JSObject* thisObject() const { return _this.toObjectOrNull(); }

private:
    JSContext* _cx;
    calyx::ScriptValueRoot _this;
    calyx::ScriptValueRoot _fn;
};

// Reports a script error unless one is pending (when `evenIfPending` is
// false): the module's failure texts go through here.
bool report(JSContext* cx, bool evenIfPending, const char* format, ...);

// Hooks the module's teardown into the host (once per process); `step` runs
// before the module's own clearing.
void installRuntimeHooks();
using TeardownStep = void (*)();
void addTeardownStep(TeardownStep step);

} // namespace pluginx
