#pragma once

// The link between engine objects and their script objects, and the registry
// of script classes by engine type.
//
// Every engine object that scripts can see has at most one script object (its
// twin) and every script object at most one engine object. A link keeps its
// script object alive, and current across moving collections, until the link
// is removed: when the engine object is destroyed (Ref::~Ref reaches
// ScriptingCore::removeScriptObject), when an event handler drops the
// temporary twin of a touch or an event, or when the host tears its context
// down. A link never retains the engine object.
//
// Everything here runs on the main thread.

#include "engine/base/Ref.h"
#include "script/host/ScriptEngineHeaders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

// One link. Both tables answer the same record for a link.
struct js_proxy {
    void* ptr = nullptr; // the engine object
    // The script object. The host traces it while the link lives, so the
    // pointer stays valid across collections that move objects.
    JS::Heap<JSObject*> obj;
    // The engine object as a Ref when it is one (null otherwise): lets natives
    // check its class before using it.
    calyx::Ref* ref = nullptr;
    // References that scripts hold through this link: the script "retain"
    // adds one, "release" takes one back and is refused at zero, so a script
    // can never give up a reference the engine holds (an autorelease pool's).
    unsigned scriptRetains = 0;
    // The address under which its table's address index holds this link, or
    // null (objects of linked classes are never indexed).
    JSObject* indexedAt = nullptr;
    // Whether the link keeps its script object alive (every engine link
    // does); an untraced link goes when its object dies.
    bool traced = true;
    // Deletes the native an untraced link owns when the object dies or the
    // table is cleared first; null for natives owned elsewhere.
    void (*release)(void* native) = nullptr;
};

// Script classes whose objects keep their link in reserved slots (a fast
// path for the per-call `this` lookup) use these class operations and reserve
// at least kJsbReservedSlots slots; slots 0 and 1 stay free for natives (menu
// item callbacks), slot kJsbLinkSlot holds the link record and slot
// kJsbRefSlot the linked engine object when it is a Ref (a native reaches
// its object without reading the record).
extern const JSClassOps jsb_linked_class_ops;
constexpr uint32_t kJsbLinkSlot = 2;
constexpr uint32_t kJsbRefSlot = 3;
constexpr uint32_t kJsbReservedSlots = 4;

// Links `native` and `obj` and keeps `obj` alive while linked. Neither may be
// null; callers look for an existing link first (an object already linked is
// relinked: its old link is removed). `ref` is the engine object as a Ref
// when it is one (null otherwise). Answers the link record.
js_proxy* js_proxy_link(void* native, JSObject* obj, calyx::Ref* ref = nullptr);
// The same for a Ref-derived engine object.
template <class T>
requires std::is_base_of_v<calyx::Ref, T> js_proxy* js_proxy_link(T* native, JSObject* obj)
{
    return js_proxy_link(static_cast<void*>(native), obj, native);
}

// Makes `obj`, which may stand for an engine object already, stand for
// `native` instead (a second "ctor", a wrapper taking over its inner
// object's script object). The references scripts hold through `obj` go
// with it: `native` takes them on and the engine object `obj` stood for
// gives them back, so the script's later "release" balances its "retain"
// and the old object is not kept by references no script can return. A link
// `native` had keeps its own count. Answers the link record.
js_proxy* js_proxy_relink(void* native, JSObject* obj, calyx::Ref* ref);
template <class T>
requires std::is_base_of_v<calyx::Ref, T> js_proxy* js_proxy_relink(T* native, JSObject* obj)
{
    return js_proxy_relink(static_cast<void*>(native), obj, native);
}

// The link of an engine object, or null.
js_proxy* js_proxy_find_by_native(void* native);

namespace calyx::script::detail {
js_proxy* findLinkInTable(JSObject* obj);
} // namespace calyx::script::detail

// Whether objects of the class keep their link in reserved slots.
inline bool jsb_has_link_slots(const JSClass* clasp)
{
    return clasp->cOps == &jsb_linked_class_ops && JSCLASS_RESERVED_SLOTS(clasp) > kJsbRefSlot;
}

// The link of a script object, or null (also for a null object). A
// reserved-slot read for objects of linked classes, else one hash lookup.
inline js_proxy* js_proxy_find_by_jsobject(JSObject* obj)
{
    if (!obj)
        return nullptr;
    if (jsb_has_link_slots(JS::GetClass(obj))) {
        const JS::Value& slot = JS::GetReservedSlot(obj, kJsbLinkSlot);
        return slot.isUndefined() ? nullptr : static_cast<js_proxy*>(slot.toPrivate());
    }
    return calyx::script::detail::findLinkInTable(obj);
}

// The Ref linked to a script object, or null (no link, or a linked engine
// object that is not a Ref). A reserved-slot read for objects of linked
// classes, else the link record's.
inline calyx::Ref* js_linked_ref(JSObject* obj)
{
    if (!obj)
        return nullptr;
    if (jsb_has_link_slots(JS::GetClass(obj))) {
        const JS::Value& slot = JS::GetReservedSlot(obj, kJsbRefSlot);
        return slot.isUndefined() ? nullptr : static_cast<calyx::Ref*>(slot.toPrivate());
    }
    js_proxy* proxy = calyx::script::detail::findLinkInTable(obj);
    return proxy && proxy->ptr ? proxy->ref : nullptr;
}

// Removes the link that the records belong to; either may be null (both null:
// nothing happens). The script object is left as an ordinary object.
void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* scriptRecord);

// Removes the link of an engine object; nothing when it has none.
void js_proxy_remove_by_native(JSContext* cx, void* native);

// Number of live links (tests and diagnostics).
size_t js_proxy_count();

// Calls `visit` for every live link (tests and diagnostics); the visitor must
// not add or remove links.
template <class F> void js_proxy_for_each(F&& visit);

namespace jsb {
struct Making;
}

// One registered script class.
struct js_type_class {
    const JSClass* jsclass = nullptr; // static storage; not owned
    JS::Heap<JSObject*> proto; // the class's prototype, traced by the host
    JS::Heap<JSObject*> parentProto; // the parent class's prototype; null for a root class
    // How script `new` and "ctor" make the class's engine objects (static
    // storage); null for classes registered by hand.
    const jsb::Making* making = nullptr;
    // The namespace object's name ("cc", "ccui"), for messages; null when
    // unknown.
    const char* scriptNamespace = nullptr;
    // The class's own native maker ("create", else "_create"), as the
    // registrations left it on the constructor before any script ran; null
    // when it has none. Traced by the host.
    JS::Heap<JSObject*> maker;
    // The argument counts the maker takes: bit n for n arguments, every bit
    // for a hand-written maker (it checks its arguments itself).
    uint32_t makerCounts = 0;
};

// Registered script classes by the engine type's run-time type name (the
// mangled form, "N5calyx4NodeE" for calyx::Node). Entries are owned by the
// registry and freed when the host tears its context down; the registrations
// run again with the next context.
extern std::unordered_map<std::string, js_type_class*> js_type_registry;

// Registers the script class of the engine type named `typeName` unless that
// name is registered already (the first registration wins). Answers the
// registered entry.
js_type_class* jsb_register_class(const char* typeName, const JSClass* jsclass, JSObject* proto, JSObject* parentProto);

template <class T> js_type_class* jsb_register_class(const JSClass* jsclass, JSObject* proto, JSObject* parentProto)
{
    return jsb_register_class(typeid(T).name(), jsclass, proto, parentProto);
}

// The entry registered for a type name, or null.
js_type_class* jsb_find_class(const char* typeName);

// The entry whose prototype is `proto`, or null.
js_type_class* jsb_find_class_by_prototype(JSObject* proto);

// Frees every registry entry (the host's cleanup).
void jsb_clear_class_registry();

namespace calyx::script {
// Makes, links and keeps alive the twin of `native` with the class of the
// first registered type name of `dynamicName` and `staticName`; null when
// neither is registered or the object cannot be made (no link is made then,
// so a later request tries again).
js_proxy* createTwin(JSContext* cx, void* native, calyx::Ref* ref, const char* dynamicName, const char* staticName);

// The type name of `type` when it has a script class, else of its nearest
// base (first bases first) that has one, else `type`'s own: an engine object
// made as a private subclass of its class (or a game's subclass) reaches
// scripts as that class, not as the static type it is returned as.
const char* scriptedTypeName(const std::type_info& type);
} // namespace calyx::script

// The link of `native`, making its twin on first request with the script class
// registered for the object's own dynamic type, else for T. Null when neither
// is registered. `native` must not be null.
template <class T> js_proxy* js_get_or_create_proxy(JSContext* cx, T* native)
{
    if (js_proxy* existing = js_proxy_find_by_native(static_cast<void*>(native)))
        return existing;
    const char* dynamicName;
    if constexpr (std::is_polymorphic_v<T>)
        dynamicName = calyx::script::scriptedTypeName(typeid(*native));
    else
        dynamicName = typeid(T).name();
    calyx::Ref* ref = nullptr;
    if constexpr (std::is_base_of_v<calyx::Ref, T>)
        ref = native;
    return calyx::script::createTwin(cx, static_cast<void*>(native), ref, dynamicName, typeid(T).name());
}

// The twin of `native` as a value: null for a null object or when no twin can
// be made.
template <class T> JS::Value getJSObject(JSContext* cx, T* native)
{
    if (!native)
        return JS::NullValue();
    js_proxy* proxy = js_get_or_create_proxy<T>(cx, native);
    if (!proxy || !proxy->obj)
        return JS::NullValue();
    return JS::ObjectValue(*proxy->obj.get());
}

namespace jsb {

namespace detail {

// The last few dynamic types seen for one target class, with the offset that
// turns the Ref into the target (or a mismatch): after the first call of a
// type the class check is one pointer comparison, whatever the depth of the
// class tree.
struct CastCache {
    static constexpr int kWays = 4;
    const std::type_info* type[kWays] = {};
    std::ptrdiff_t offset[kWays] = {};
    bool matches[kWays] = {};
    int next = 0;
};

// The cache of one target class.
template <class T> CastCache& castCache()
{
    static CastCache cache;
    return cache;
}

// A dynamic type the cache of T has not seen: found, and remembered in
// place of the oldest.
template <class T> [[gnu::noinline]] T* refAsFirstSeen(calyx::Ref* ref, const std::type_info* type)
{
    CastCache& cache = castCache<T>();
    T* cast = dynamic_cast<T*>(ref);
    const int slot = cache.next;
    cache.next = (cache.next + 1) % CastCache::kWays;
    cache.type[slot] = type;
    cache.matches[slot] = cast != nullptr;
    cache.offset[slot] = cast ? reinterpret_cast<char*>(cast) - reinterpret_cast<char*>(ref) : 0;
    return cast;
}

} // namespace detail

// The engine object `ref` as a T, or null when it is not one. Constant time
// once a dynamic type has been seen.
template <class T> inline T* refAs(calyx::Ref* ref)
{
    static_assert(std::is_base_of_v<calyx::Ref, T>, "script classes are engine objects (calyx::Ref)");
    if (!ref)
        return nullptr;
    const detail::CastCache& cache = detail::castCache<T>();
    const std::type_info* type = &typeid(*ref);
    for (int i = 0; i < detail::CastCache::kWays; ++i) {
        if (cache.type[i] == type)
            return cache.matches[i] ? reinterpret_cast<T*>(reinterpret_cast<char*>(ref) + cache.offset[i]) : nullptr;
    }
    return detail::refAsFirstSeen<T>(ref, type);
}

// The engine object linked to a script object when it is a T; null for no
// link, a link without an engine object, or an engine object of another
// class (never reinterpreted).
template <class T> T* linkedAs(JSObject* obj)
{
    if constexpr (std::is_base_of_v<calyx::Ref, T>) {
        return refAs<T>(js_linked_ref(obj));
    } else {
        js_proxy* proxy = js_proxy_find_by_jsobject(obj);
        if (!proxy || !proxy->ptr)
            return nullptr;
        if (proxy->ref) {
            // An interface that engine objects implement beside their class
            // (the ease operation of some transitions): the object's dynamic
            // type decides.
            if constexpr (std::is_polymorphic_v<T>)
                return dynamic_cast<T*>(proxy->ref);
            else
                return nullptr;
        }
        // Engine services that are not Refs (file access) have no dynamic
        // type to test: the script object's own class, registered for T,
        // stands for the engine object's class.
        const js_type_class* entry = jsb_find_class(typeid(T).name());
        return entry && JS::GetClass(obj) == entry->jsclass ? static_cast<T*>(proxy->ptr) : nullptr;
    }
}

} // namespace jsb

// The engine object linked to a script object as T, or null: the one class
// check of every native (see jsb::linkedAs).
template <class T> T* jsb_native(JSObject* obj)
{
    return jsb::linkedAs<T>(obj);
}

// Failure reporting of the host: natives go through jsb::Call (Binding.h),
// which spells their texts; conversions report their own.
//
// Writes "jsb: ERROR: File %s: Line: %d, Function: %s" and then `message` to
// the engine log, raises `message` as a script error unless an exception is
// pending, and answers false.
bool jsb_report_failure(JSContext* cx, const char* file, int line, const char* function, const char* message);
// Raises a formatted script error (no log line) unless an exception is
// pending; answers false.
bool jsb_raise(JSContext* cx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------

namespace calyx::script::detail {
void forEachLink(void (*visit)(js_proxy*, void*), void* data);
} // namespace calyx::script::detail

template <class F> void js_proxy_for_each(F&& visit)
{
    calyx::script::detail::forEachLink(
        [](js_proxy* proxy, void* data) { (*static_cast<std::remove_reference_t<F>*>(data))(proxy); }, &visit);
}
