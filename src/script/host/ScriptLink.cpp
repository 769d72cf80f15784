/*
 * Keeps the two-way links between engine objects and their script objects, the registry of script
 * classes by engine type name, and the helpers that make twins and raise script errors. Each
 * LinkTable owns heap-allocated js_proxy records, indexed by native in `_byNative` and by script
 * object in `_byScript`, with `_byAddress` as a lookup cache filled on demand. Every table
 * registers itself so that traceAll and sweepAllUntraced reach all of them. The free js_proxy_*
 * functions all go through the one engine table, which keeps link records in reserved slots for
 * classes that have them.
 */
#include "script/host/ScriptLink.h"

#include "engine/base/Log.h"
#include "script/host/ScriptLinkTables.h"
#include "script/host/ScriptingCore.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

std::unordered_map<std::string, js_type_class*> js_type_registry;

// No hooks: the link slot is plain data the host maintains.
const JSClassOps jsb_linked_class_ops = {};

namespace calyx::script {

namespace {

// Allocated and never freed, so the list still exists for any table or tracing call that runs
// during static initialisation or shutdown.
std::vector<LinkTable*>& allTables()
{
    static auto* tables = new std::vector<LinkTable*>();
    return *tables;
}

} // namespace

LinkTable::LinkTable(bool useLinkSlots)
    : _useLinkSlots(useLinkSlots)
{
    // The list holds the pointer without owning it.
    allTables().push_back(this);
}

LinkTable& engineLinks()
{
    // Never freed, like the list; it is the table behind every js_proxy_* function and the only
    // one here that uses link slots.
    static auto* table = new LinkTable(true);
    return *table;
}

// Clears only what this record still owns: a newer link may have replaced the script map entry for
// the same object, so that entry is removed only while it points at this proxy.
void LinkTable::removeFromScriptSide(js_proxy* proxy)
{
    _byAddress.erase(proxy);
    JSObject* obj = proxy->obj.unbarrieredGet();
    if (!obj)
        return;
    if (auto found = _byScript.lookup(obj); found && found->value() == proxy)
        _byScript.remove(found);
    if (_useLinkSlots && jsb_has_link_slots(JS::GetClass(obj))) {
        JS::SetReservedSlot(obj, kJsbLinkSlot, JS::UndefinedValue());
        JS::SetReservedSlot(obj, kJsbRefSlot, JS::UndefinedValue());
    }
}

// The table owns the record it returns, and unlink or sweepUntraced deletes it. Linking native A
// to object O when A was linked to P and O to native B removes both old links first, leaving
// exactly one record for A and O.
js_proxy* LinkTable::link(void* native, JSObject* obj, calyx::Ref* ref, bool traced, void (*release)(void*))
{
    if (!native || !obj)
        return nullptr;
    // One native and one script object have one link each: an old link of
    // either side would leave a record the other side no longer matches.
    if (js_proxy* old = findByNative(native))
        unlink(old);
    const bool slots = _useLinkSlots && jsb_has_link_slots(JS::GetClass(obj));
    // For slotted classes the reserved slot is read, and the table is consulted otherwise, which
    // is the same choice js_proxy_find_by_jsobject makes.
    if (js_proxy* old = slots ? js_proxy_find_by_jsobject(obj) : findByObject(obj))
        unlink(old);

    auto proxy = std::make_unique<js_proxy>();
    proxy->ptr = native;
    proxy->ref = ref;
    proxy->obj = obj;
    proxy->traced = traced;
    proxy->release = release;
    // A failed insert would leave a record that cannot be found from the script side, so the run
    // is stopped instead.
    if (!_byScript.put(obj, proxy.get())) {
        calyx::logMessage("jsb: out of memory linking a script object");
        std::abort();
    }
    if (slots) {
        JS::SetReservedSlot(obj, kJsbLinkSlot, JS::PrivateValue(proxy.get()));
        JS::SetReservedSlot(obj, kJsbRefSlot, ref ? JS::PrivateValue(ref) : JS::UndefinedValue());
    }
    _byNative[native] = proxy.get();
    if (!traced)
        ++_untraced;
    // Ownership passes from the unique_ptr to the table.
    return proxy.release();
}

js_proxy* LinkTable::findByNative(void* native) const
{
    auto found = _byNative.find(native);
    return found == _byNative.end() ? nullptr : found->second;
}

// A miss in the address cache falls back to the script map, and a hit there is cached under this
// address for the next lookup.
js_proxy* LinkTable::findByObject(JSObject* obj)
{
    if (!obj)
        return nullptr;
    if (js_proxy* proxy = _byAddress.find(obj))
        return proxy;
    auto found = _byScript.lookup(obj);
    if (!found)
        return nullptr;
    _byAddress.insert(obj, found->value());
    return found->value();
}

// The script side is removed first because it still needs `proxy->obj`. The native entry is erased
// only while it maps to this record. `release` is not called here, so the native survives an
// unlink.
void LinkTable::unlink(js_proxy* proxy)
{
    if (!proxy)
        return;
    removeFromScriptSide(proxy);
    if (auto found = _byNative.find(proxy->ptr); found != _byNative.end() && found->second == proxy)
        _byNative.erase(found);
    if (!proxy->traced)
        --_untraced;
    proxy->obj = nullptr;
    delete proxy;
}

// The records are copied out first because unlink erases from `_byNative` while the loop would
// still be walking it. Each owned native is released before its record goes.
void LinkTable::clear()
{
    std::vector<js_proxy*> proxies;
    proxies.reserve(_byNative.size());
    for (auto& entry : _byNative)
        proxies.push_back(entry.second);
    for (js_proxy* proxy : proxies) {
        if (proxy->release)
            proxy->release(proxy->ptr);
        unlink(proxy);
    }
    _byNative.clear();
    _byScript.clear();
    _untraced = 0;
}

void LinkTable::giveBackScriptRetains()
{
    // Counted first and released after: a release can destroy its object,
    // whose destructor unlinks it (and, for a node, may release others).
    // Each object collected here stays alive until its own turn, since the
    // references being given back are among its holders.
    std::vector<std::pair<calyx::Ref*, unsigned>> held;
    // Zeroing each count before any release means an unlink triggered by a release never sees a
    // count that is still pending. A Ref with scriptRetains 3 is released three times.
    for (auto& entry : _byNative) {
        js_proxy* proxy = entry.second;
        if (proxy->ref && proxy->scriptRetains > 0) {
            held.emplace_back(proxy->ref, proxy->scriptRetains);
            proxy->scriptRetains = 0;
        }
    }
    for (auto& [object, count] : held) {
        for (unsigned i = 0; i < count; ++i)
            object->release();
    }
}

// Both the key and the record's pointer are traced so that a moving collection updates both.
// Untraced links are weak and are handled by sweepUntraced instead.
void LinkTable::trace(JSTracer* trc)
{
    for (auto e = _byScript.all(); !e.empty(); e.popFront()) {
        if (!e.front().value()->traced)
            continue;
        JS::TraceEdge(trc, &e.front().mutableKey(), "linked object");
        JS::TraceEdge(trc, &e.front().value()->obj, "linked object");
    }
}

void LinkTable::sweepUntraced(JSTracer* trc)
{
    // When no untraced link exists there is nothing to sweep.
    if (_untraced == 0)
        return;
    std::vector<js_proxy*> dead;
    for (auto e = _byScript.modIter(); !e.done(); e.next()) {
        js_proxy* proxy = e.get().value();
        if (proxy->traced)
            continue;
        // The key is hashed by the cell's id, which moves with the cell: an
        // updated key stays where it is.
        const bool keyLives = JS_UpdateWeakPointerAfterGC(trc, &e.get().mutableKey());
        const bool objectLives = JS_UpdateWeakPointerAfterGC(trc, &proxy->obj);
        if (keyLives && objectLives)
            continue;
        // A link dies if either its key or its object died. Such records are removed through the
        // iterator and then finished after the loop, so releases and deletes never run during
        // iteration.
        e.remove();
        dead.push_back(proxy);
    }
    for (js_proxy* proxy : dead) {
        _byAddress.erase(proxy);
        if (auto found = _byNative.find(proxy->ptr); found != _byNative.end() && found->second == proxy)
            _byNative.erase(found);
        if (proxy->release)
            proxy->release(proxy->ptr);
        --_untraced;
        delete proxy;
    }
}

void LinkTable::traceAll(JSTracer* trc)
{
    for (LinkTable* table : allTables())
        table->trace(trc);
}

void LinkTable::sweepAllUntraced(JSTracer* trc)
{
    for (LinkTable* table : allTables())
        table->sweepUntraced(trc);
}

namespace detail {

// Only the engine table is visited.
void forEachLink(void (*visit)(js_proxy*, void*), void* data)
{
    engineLinks().forEach([&](js_proxy* proxy) { visit(proxy, data); });
}

// The out-of-line table lookup that the header's inline readers use for classes without link
// slots.
js_proxy* findLinkInTable(JSObject* obj)
{
    return engineLinks().findByObject(obj);
}

} // namespace detail

} // namespace calyx::script

using calyx::script::engineLinks;

js_proxy* js_proxy_link(void* native, JSObject* obj, calyx::Ref* ref)
{
    return engineLinks().link(native, obj, ref);
}

// Every count is read before js_proxy_link runs, because that call deletes `old` and `own`. For
// example, if O was linked to A with 2 retains and B's own link had 1, B is retained twice and
// ends with 3, then A is released twice. Relinking to the same native carries nothing.
js_proxy* js_proxy_relink(void* native, JSObject* obj, calyx::Ref* ref)
{
    js_proxy* old = js_proxy_find_by_jsobject(obj);
    calyx::Ref* previous = old && old->ptr != native ? old->ref : nullptr;
    const unsigned carried = previous ? old->scriptRetains : 0;
    js_proxy* own = js_proxy_find_by_native(native);
    const unsigned kept = own ? own->scriptRetains : 0;
    js_proxy* link = js_proxy_link(native, obj, ref);
    if (!link)
        return nullptr;
    // Taken on before the old object lets go: the old one may hold the new.
    if (ref) {
        for (unsigned i = 0; i < carried; ++i)
            ref->retain();
        link->scriptRetains = kept + carried;
    } else {
        link->scriptRetains = kept;
    }
    for (unsigned i = 0; i < carried; ++i)
        previous->release();
    return link;
}

js_proxy* js_proxy_find_by_native(void* native)
{
    return engineLinks().findByNative(native);
}

void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* scriptRecord)
{
    // A link is one record found from both sides.
    engineLinks().unlink(nativeRecord ? nativeRecord : scriptRecord);
}

void js_proxy_remove_by_native(JSContext*, void* native)
{
    if (js_proxy* proxy = js_proxy_find_by_native(native))
        js_proxy_unlink(proxy, nullptr);
}

size_t js_proxy_count()
{
    return engineLinks().size();
}

namespace {

// The registered classes by their class record: a prototype made by a
// registration has its class's record, so a walk up a prototype chain finds
// the engine class it derives from in one lookup a step.
std::unordered_map<const JSClass*, js_type_class*>& classesByRecord()
{
    // Never freed, like the table list.
    static auto* classes = new std::unordered_map<const JSClass*, js_type_class*>();
    return *classes;
}

} // namespace

js_type_class* jsb_register_class(const char* typeName, const JSClass* jsclass, JSObject* proto, JSObject* parentProto)
{
    auto [entry, inserted] = js_type_registry.try_emplace(typeName, nullptr);
    if (inserted) {
        auto* record = new js_type_class();
        record->jsclass = jsclass;
        record->proto = proto;
        record->parentProto = parentProto;
        entry->second = record;
        // Only the first record for a JSClass is indexed. A prototype from a later registration
        // that shares that JSClass is therefore not found by jsb_find_class_by_prototype.
        classesByRecord().try_emplace(jsclass, record);
    }
    return entry->second;
}

js_type_class* jsb_find_class(const char* typeName)
{
    auto found = js_type_registry.find(typeName);
    return found == js_type_registry.end() ? nullptr : found->second;
}

js_type_class* jsb_find_class_by_prototype(JSObject* proto)
{
    if (!proto)
        return nullptr;
    auto found = classesByRecord().find(JS::GetClass(proto));
    // Many objects share a JSClass, so the match also requires the object to be that record's own
    // prototype.
    if (found == classesByRecord().end() || found->second->proto.unbarrieredGet() != proto)
        return nullptr;
    return found->second;
}

// Every record is freed and both indexes are emptied, because the by-class index holds the same
// pointers.
void jsb_clear_class_registry()
{
    for (auto& entry : js_type_registry) {
        entry.second->proto = nullptr;
        entry.second->parentProto = nullptr;
        entry.second->maker = nullptr;
        delete entry.second;
    }
    js_type_registry.clear();
    classesByRecord().clear();
}

namespace calyx::script {

// The dynamic name is tried before the static one. The object is made in the realm of the host's
// global and gets no twin when there is no host or global.
js_proxy* createTwin(JSContext* cx, void* native, calyx::Ref* ref, const char* dynamicName, const char* staticName)
{
    js_type_class* type = jsb_find_class(dynamicName);
    if (!type)
        type = jsb_find_class(staticName);
    if (!type)
        return nullptr;
    ScriptingCore* host = ScriptingCore::peekInstance();
    if (!host || !host->getGlobal())
        return nullptr;
    JS::RootedObject global(cx, host->getGlobal());
    JSAutoRealm realm(cx, global);
    JS::RootedObject proto(cx, type->proto);
    JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, type->jsclass, proto));
    if (!obj) {
        // No link: the next request tries again.
        if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
        return nullptr;
    }
    return js_proxy_link(native, obj, ref);
}

// The walk follows the Itanium ABI type_info: for a single base it goes to that base, and for
// several bases to the first only. It stops after 64 steps. For C : B : A where only A is
// registered, the answer is A's name.
const char* scriptedTypeName(const std::type_info& type)
{
    const std::type_info* current = &type;
    for (int depth = 0; current && depth < 64; ++depth) {
        if (jsb_find_class(current->name()))
            return current->name();
        if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(current))
            current = single->__base_type;
        else if (auto* several = dynamic_cast<const abi::__vmi_class_type_info*>(current))
            current = several->__base_count > 0 ? several->__base_info[0].__base_type : nullptr;
        else
            current = nullptr;
    }
    return type.name();
}

} // namespace calyx::script

// Two log lines are written. An exception that is already pending is kept instead of being
// replaced, and the answer is always false so natives can return the result directly.
bool jsb_report_failure(JSContext* cx, const char* file, int line, const char* function, const char* message)
{
    calyx::logMessage("jsb: ERROR: File %s: Line: %d, Function: %s", file, line, function);
    calyx::logMessage("%s", message);
    if (!JS_IsExceptionPending(cx))
        JS_ReportErrorUTF8(cx, "%s", message);
    return false;
}

bool jsb_raise(JSContext* cx, const char* format, ...)
{
    if (JS_IsExceptionPending(cx))
        return false;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to fit the 1024-byte buffer, terminator included.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    JS_ReportErrorUTF8(cx, "%s", buffer);
    return false;
}
