#include "script/host/ScriptLink.h"

#include "engine/base/Log.h"
#include "script/host/ScriptLinkTables.h"
#include "script/host/ScriptingCore.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

std::unordered_map<std::string, js_type_class*> js_type_registry;

// No hooks: the link slot is plain data the host maintains.
const JSClassOps jsb_linked_class_ops = {};

namespace calyx::script::detail {

LinkTables* linkTables()
{
    static LinkTables* tables = new LinkTables();
    return tables;
}

void forEachLink(void (*visit)(js_proxy*, void*), void* data)
{
    for (auto& entry : linkTables()->byNative)
        visit(entry.second, data);
}

} // namespace calyx::script::detail

using calyx::script::detail::linkTables;

namespace {

bool hasLinkSlot(JSObject* obj)
{
    return jsb_has_link_slots(JS::GetClass(obj));
}

void removeFromScriptTable(js_proxy* proxy)
{
    linkTables()->byAddress.erase(proxy);
    JSObject* obj = proxy->obj.get();
    if (!obj)
        return;
    auto& byScript = linkTables()->byScript;
    if (auto found = byScript.lookup(obj); found && found->value() == proxy)
        byScript.remove(found);
    if (hasLinkSlot(obj)) {
        JS::SetReservedSlot(obj, kJsbLinkSlot, JS::UndefinedValue());
        JS::SetReservedSlot(obj, kJsbRefSlot, JS::UndefinedValue());
    }
}

} // namespace

js_proxy* js_proxy_link(void* native, JSObject* obj, calyx::Ref* ref)
{
    if (!native || !obj)
        return nullptr;
    // One engine object and one script object have one link each: an old
    // link of either side would leave a record the other side no longer
    // matches.
    if (js_proxy* old = js_proxy_find_by_native(native))
        js_proxy_unlink(old, nullptr);
    if (js_proxy* old = js_proxy_find_by_jsobject(obj))
        js_proxy_unlink(nullptr, old);

    auto proxy = std::make_unique<js_proxy>();
    proxy->ptr = native;
    proxy->ref = ref;
    proxy->obj = obj;
    auto& tables = *linkTables();
    if (!tables.byScript.put(obj, proxy.get())) {
        calyx::logMessage("jsb: out of memory linking a script object");
        std::abort();
    }
    if (hasLinkSlot(obj)) {
        JS::SetReservedSlot(obj, kJsbLinkSlot, JS::PrivateValue(proxy.get()));
        JS::SetReservedSlot(obj, kJsbRefSlot, ref ? JS::PrivateValue(ref) : JS::UndefinedValue());
    }
    tables.byNative[native] = proxy.get();
    return proxy.release();
}

js_proxy* js_proxy_find_by_native(void* native)
{
    auto& byNative = linkTables()->byNative;
    auto found = byNative.find(native);
    return found == byNative.end() ? nullptr : found->second;
}

namespace calyx::script::detail {

js_proxy* findLinkInTable(JSObject* obj)
{
    LinkTables& tables = *linkTables();
    if (js_proxy* proxy = tables.byAddress.find(obj))
        return proxy;
    auto found = tables.byScript.lookup(obj);
    if (!found)
        return nullptr;
    tables.byAddress.insert(obj, found->value());
    return found->value();
}

} // namespace calyx::script::detail

void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* scriptRecord)
{
    // A link is one record found from both sides.
    js_proxy* proxy = nativeRecord ? nativeRecord : scriptRecord;
    if (!proxy)
        return;
    removeFromScriptTable(proxy);
    auto& byNative = linkTables()->byNative;
    if (auto found = byNative.find(proxy->ptr); found != byNative.end() && found->second == proxy)
        byNative.erase(found);
    proxy->obj = nullptr;
    delete proxy;
}

void js_proxy_remove_by_native(JSContext*, void* native)
{
    if (js_proxy* proxy = js_proxy_find_by_native(native))
        js_proxy_unlink(proxy, nullptr);
}

size_t js_proxy_count()
{
    return linkTables()->byNative.size();
}

js_type_class* jsb_register_class(const char* typeName, const JSClass* jsclass, JSObject* proto, JSObject* parentProto)
{
    auto [entry, inserted] = js_type_registry.try_emplace(typeName, nullptr);
    if (inserted) {
        auto* record = new js_type_class();
        record->jsclass = jsclass;
        record->proto = proto;
        record->parentProto = parentProto;
        entry->second = record;
    }
    return entry->second;
}

js_type_class* jsb_find_class(const char* typeName)
{
    auto found = js_type_registry.find(typeName);
    return found == js_type_registry.end() ? nullptr : found->second;
}

void jsb_clear_class_registry()
{
    for (auto& entry : js_type_registry) {
        entry.second->proto = nullptr;
        entry.second->parentProto = nullptr;
        delete entry.second;
    }
    js_type_registry.clear();
}

namespace calyx::script {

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
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    JS_ReportErrorUTF8(cx, "%s", buffer);
    return false;
}
