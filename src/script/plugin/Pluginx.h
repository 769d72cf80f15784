#pragma once

// The plug-in script module's own infrastructure: its link table between
// plug-in natives and their script objects (an instance of the host's
// calyx::script::LinkTable beside the engine bindings' one), its type
// registry, its value conversions (UTF-8 read by the engine's lenient
// variant), a string wrapper and a function wrapper. Nothing here reads the
// engine bindings' table, and the engine bindings never read this one.
//
// The links of plug-in fronts keep their objects alive (they are traced),
// those of parameters do not (a parameter goes with its script object).
// Everything the module holds of a script runtime (links, registry, listener
// context) goes when the host tears its runtime down; registration builds it
// again.
//
// Main thread only.

#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptRoots.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace jsb {
enum class Text : uint8_t;
}

namespace calyx::script {
class LinkTable;
}

namespace pluginx {

// One link: the record both sides of the module's table find.
using js_proxy = ::js_proxy;

// The module's link table (the functions below answer from it).
calyx::script::LinkTable& linkTable();

// A traced link keeps `obj` alive; `release` deletes a native an untraced
// link owns when its object dies or the runtime goes first.
js_proxy* js_proxy_link(void* native, JSObject* obj, bool rooted = false, void (*release)(void*) = nullptr);
js_proxy* js_proxy_find_by_native(void* native);
js_proxy* js_proxy_find_by_jsobject(JSObject* obj);
// Removes the link the records belong to (either may be null).
void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* objectRecord);
// The link of `native`, if any.
void js_proxy_unlink_native(void* native);
// Links seen from each side (tests and teardown).
size_t js_proxy_native_count();
size_t js_proxy_jsobject_count();

struct js_type_class {
    const JSClass* jsclass = nullptr;
    JS::Heap<JSObject*> proto;
    JS::Heap<JSObject*> parentProto;
};

// Keyed by the mangled type name of the native class.
std::unordered_map<std::string, js_type_class*>& js_type_registry();
js_type_class* js_type_find(const std::string& typeName);
// Inserts only when the name is absent; answers the entry under the name.
js_type_class* js_type_register(
    const std::string& typeName, const JSClass* jsclass, JSObject* proto, JSObject* parentProto);

// --- conversions: script to native (true on success) -----------------------
bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* out);
bool jsval_to_long(JSContext* cx, JS::HandleValue v, long* out);
// Every character, NULs included; a string holding an unpaired surrogate
// (no UTF-8 form) fails rather than passing a made-up text on.
bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out);
using StringMap = std::map<std::string, std::string>;
// The maps fail, like jsval_to_std_string, for a key or text with an unpaired
// surrogate. Strings only; undefined or null give an empty map.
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
// Every byte, NULs included (each stretch between them read as
// c_string_to_jsval reads a text); null for the empty text.
JS::Value std_string_to_jsval(JSContext* cx, const std::string& text);

// --- text encoding -------------------------------------------------------------
// A new array (delete[]) of UTF-16 units ending with a zero unit; `count`
// gets the units before it. Broken characters become U+FFFF
// (calyx::decodeUTF8MarkingBroken).
char16_t* utf8_to_utf16(const char* text, size_t* count);
// A new zero-terminated buffer (js_free) of all `count` units, NULs
// included (`length`, when given, gets the bytes before the terminator), or
// null when the units hold an unpaired surrogate.
char* utf16_to_utf8(const char16_t* units, size_t count, size_t* length = nullptr);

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
    // The bytes of get(), NULs included.
    size_t length() const { return _length; }

private:
    JSString* _string = nullptr;
    char* _buffer = nullptr;
    size_t _length = 0;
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

// The conversions' failures are raised, never logged, and only when no
// exception is pending (one a script threw during a conversion reaches the
// script instead): a shared text of the natives (jsb::textOf), or a text of
// the module's own. Answer false.
bool raise(JSContext* cx, jsb::Text text);
bool raiseOwn(JSContext* cx, const char* text);

// Hooks the module's teardown into the host (once per process); `step` runs
// before the module's own clearing.
void installRuntimeHooks();
using TeardownStep = void (*)();
void addTeardownStep(TeardownStep step);

} // namespace pluginx
