#include "script/plugin/Pluginx.h"

#include "script/host/ScriptingCore.h"

#include <js/JSON.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace pluginx {

namespace {

std::unordered_map<void*, js_proxy*>& nativeTable()
{
    static auto* table = new std::unordered_map<void*, js_proxy*>();
    return *table;
}

// Keyed by the object's current address; the classes' moved-object hook
// re-keys a record when its object moves.
std::unordered_map<JSObject*, js_proxy*>& objectTable()
{
    static auto* table = new std::unordered_map<JSObject*, js_proxy*>();
    return *table;
}

std::vector<TeardownStep>& teardownSteps()
{
    static auto* steps = new std::vector<TeardownStep>();
    return *steps;
}

void traceLinks(JSTracer* trc)
{
    for (auto& [native, record] : nativeTable()) {
        if (record->rooted)
            JS::TraceEdge(trc, &record->obj, "pluginx link");
    }
    for (auto& [obj, record] : objectTable()) {
        if (record->rooted)
            JS::TraceEdge(trc, &record->obj, "pluginx link");
    }
    for (auto& [name, entry] : js_type_registry()) {
        JS::TraceEdge(trc, &entry->proto, "pluginx prototype");
        JS::TraceEdge(trc, &entry->parentProto, "pluginx parent prototype");
    }
}

void clearAll()
{
    for (TeardownStep step : teardownSteps())
        step();
    for (auto& [native, record] : nativeTable()) {
        if (record->release)
            record->release(native);
        delete record;
    }
    nativeTable().clear();
    for (auto& [obj, record] : objectTable())
        delete record;
    objectTable().clear();
    for (auto& [name, entry] : js_type_registry())
        delete entry;
    js_type_registry().clear();
}

} // namespace

js_proxy* js_proxy_link(void* native, JSObject* obj, bool rooted, void (*release)(void*))
{
    auto* first = new js_proxy;
    first->ptr = native;
    first->obj = obj;
    first->rooted = rooted;
    first->release = release;
    nativeTable()[native] = first;
    auto* second = new js_proxy;
    second->ptr = native;
    second->obj = obj;
    second->rooted = rooted;
    objectTable()[obj] = second;
    return second;
}

js_proxy* js_proxy_find_by_native(void* native)
{
    auto it = nativeTable().find(native);
    return it == nativeTable().end() ? nullptr : it->second;
}

js_proxy* js_proxy_find_by_jsobject(JSObject* obj)
{
    if (!obj)
        return nullptr;
    auto it = objectTable().find(obj);
    return it == objectTable().end() ? nullptr : it->second;
}

void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* objectRecord)
{
    if (nativeRecord) {
        auto it = nativeTable().find(nativeRecord->ptr);
        if (it != nativeTable().end() && it->second == nativeRecord)
            nativeTable().erase(it);
        delete nativeRecord;
    }
    if (objectRecord) {
        auto it = objectTable().find(objectRecord->obj.unbarrieredGet());
        if (it != objectTable().end() && it->second == objectRecord)
            objectTable().erase(it);
        delete objectRecord;
    }
}

void js_proxy_unlink_native(void* native)
{
    js_proxy* nativeRecord = js_proxy_find_by_native(native);
    if (!nativeRecord)
        return;
    js_proxy_unlink(nativeRecord, pluginx::js_proxy_find_by_jsobject(nativeRecord->obj.unbarrieredGet()));
}

size_t js_proxy_native_count()
{
    return nativeTable().size();
}

size_t js_proxy_jsobject_count()
{
    return objectTable().size();
}

size_t js_proxy_object_moved(JSObject* obj, JSObject* old)
{
    auto it = objectTable().find(old);
    if (it == objectTable().end())
        return 0;
    js_proxy* record = it->second;
    objectTable().erase(it);
    record->obj.unbarrieredSet(obj);
    objectTable()[obj] = record;
    if (js_proxy* nativeRecord = js_proxy_find_by_native(record->ptr))
        nativeRecord->obj.unbarrieredSet(obj);
    return 0;
}

std::unordered_map<std::string, js_type_class*>& js_type_registry()
{
    static auto* registry = [] {
        auto* map = new std::unordered_map<std::string, js_type_class*>();
        map->max_load_factor(1.0f);
        return map;
    }();
    return *registry;
}

js_type_class* js_type_find(const std::string& typeName)
{
    auto it = js_type_registry().find(typeName);
    return it == js_type_registry().end() ? nullptr : it->second;
}

js_type_class* js_type_register(const std::string& typeName, const JSClass* jsclass, JSObject* proto,
                                JSObject* parentProto)
{
    if (js_type_class* existing = js_type_find(typeName))
        return existing;
    auto* entry = new js_type_class;
    entry->jsclass = jsclass;
    entry->proto = proto;
    entry->parentProto = parentProto;
    js_type_registry()[typeName] = entry;
    return entry;
}

bool report(JSContext* cx, bool evenIfPending, const char* format, ...)
{
    if (!evenIfPending && JS_IsExceptionPending(cx))
        return false;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    JS_ReportErrorUTF8(cx, "%s", text);
    return false;
}

// --- script to native ---------------------------------------------------------

namespace {

bool toNumber(JSContext* cx, JS::HandleValue v, double* out)
{
    if (v.isNumber()) {
        *out = v.toNumber();
        return true;
    }
    return JS::ToNumber(cx, v, out);
}

// NaN reports; beyond the 32-bit range saturates.
bool toSaturatedInt(JSContext* cx, JS::HandleValue v, int32_t* out)
{
    double number = 0;
    if (!toNumber(cx, v, &number))
        return false;
    if (std::isnan(number))
        return report(cx, false, "Error processing arguments");
    if (number >= 2147483647.0)
        *out = std::numeric_limits<int32_t>::max();
    else if (number <= -2147483648.0)
        *out = std::numeric_limits<int32_t>::min();
    else
        *out = static_cast<int32_t>(number);
    return true;
}

// The text of a script string; false when it has no UTF-8 form.
bool stringText(JSContext* cx, JSString* str, std::string* out)
{
    JSStringWrapper wrapper;
    wrapper.set(str, cx);
    if (!wrapper.get())
        return false;
    *out = wrapper.get();
    return true;
}

// What a number looks like on a default-formatted output stream.
std::string numberText(double number)
{
    std::ostringstream stream;
    stream << number;
    return stream.str();
}

enum class MapKind { Strings, Info, Text };

bool toMap(JSContext* cx, JS::HandleValue v, StringMap* out, MapKind kind)
{
    if (v.isNullOrUndefined())
        return kind == MapKind::Strings;
    if (!v.isObject())
        return false;
    JS::RootedObject obj(cx, &v.toObject());
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, obj, &ids))
        return false;
    JS::RootedValue value(cx);
    for (size_t i = 0; i < ids.length(); ++i) {
        JS::RootedId id(cx, ids[i]);
        if (!id.isString())
            continue;
        if (!JS_GetPropertyById(cx, obj, id, &value))
            return false;
        std::string key;
        if (!stringText(cx, id.toString(), &key))
            continue;
        std::string text;
        if (value.isString()) {
            if (!stringText(cx, value.toString(), &text))
                continue;
        } else if (kind == MapKind::Text && value.isNumber()) {
            text = numberText(value.toNumber());
        } else if (kind == MapKind::Text && value.isBoolean()) {
            text = value.toBoolean() ? "true" : "false";
        } else {
            continue;
        }
        (*out)[key] = text;
    }
    return true;
}

} // namespace

bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* out)
{
    return toSaturatedInt(cx, v, out);
}

bool jsval_to_long(JSContext* cx, JS::HandleValue v, long* out)
{
    int32_t value = 0;
    if (!toSaturatedInt(cx, v, &value))
        return false;
    *out = value;
    return true;
}

bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out)
{
    JS::RootedString str(cx, v.isString() ? v.toString() : JS::ToString(cx, v));
    if (!str)
        return false;
    // A string without a UTF-8 form (an unpaired surrogate) converts to
    // nothing: it fails rather than passing a made-up text on.
    return stringText(cx, str, out);
}

bool jsval_to_string_map(JSContext* cx, JS::HandleValue v, StringMap* out)
{
    return toMap(cx, v, out, MapKind::Strings);
}

bool jsval_to_info_map(JSContext* cx, JS::HandleValue v, StringMap* out)
{
    return toMap(cx, v, out, MapKind::Info);
}

bool jsval_to_text_map(JSContext* cx, JS::HandleValue v, StringMap* out)
{
    return toMap(cx, v, out, MapKind::Text);
}

bool jsval_to_comma_list(JSContext* cx, JS::HandleValue v, std::string* out)
{
    if (!v.isObject())
        return report(cx, false, "Error converting value to object");
    JS::RootedObject obj(cx, &v.toObject());
    bool isArray = false;
    if (!JS::IsArrayObject(cx, obj, &isArray) || !isArray)
        return report(cx, false, "Object must be an array");
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, obj, &length))
        return report(cx, false, "Object must be an array");
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        std::string text;
        if (!JS_GetElement(cx, obj, i, &element) || !jsval_to_std_string(cx, element, &text))
            return report(cx, false, "Error processing arguments");
        out->append(text);
        if (i + 1 < length)
            out->push_back(',');
    }
    return true;
}

// --- native to script ---------------------------------------------------------

JS::Value int32_to_jsval(JSContext*, int32_t value)
{
    return JS::Int32Value(value);
}

JS::Value c_string_to_jsval(JSContext* cx, const char* text, int length)
{
    if (!text)
        return JS::NullValue();
    // Only whole texts are converted (every caller passes -1); a length cuts
    // the copy first.
    std::string copy = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    size_t count = 0;
    std::unique_ptr<char16_t[]> units(utf8_to_utf16(copy.c_str(), &count));
    if (count == 0)
        return JS::NullValue();
    JSString* str = JS_NewUCStringCopyN(cx, units.get(), count);
    return str ? JS::StringValue(str) : JS::NullValue();
}

JS::Value std_string_to_jsval(JSContext* cx, const std::string& text)
{
    return c_string_to_jsval(cx, text.c_str(), -1);
}

// --- text encoding -------------------------------------------------------------

char16_t* utf8_to_utf16(const char* text, size_t* count)
{
    std::vector<char16_t> units;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const unsigned char first = *p;
        size_t length = 1;
        uint32_t code = 0xFFFF;
        if (first < 0x80) {
            code = first;
        } else if (first >= 0xC0 && first <= 0xFD) {
            length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF8 ? 4 : first < 0xFC ? 5 : 6;
            code = first & (0x7F >> length);
            bool broken = false;
            for (size_t i = 1; i < length; ++i) {
                const unsigned char next = p[i];
                if (next == 0) {
                    // The text ends inside the character: it is broken, and
                    // the walk stops at the terminating byte.
                    length = i;
                    code = 0xFFFF;
                    break;
                }
                if (next < 0x80 || next > 0xBF)
                    broken = true;
                else
                    code = (code << 6) | (next & 0x3F);
            }
            // Broken, or above the Unicode range: no character.
            if (broken || code > 0x10FFFF)
                code = 0xFFFF;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        p += length;
    }
    *count = units.size();
    auto* result = new char16_t[units.size() + 1];
    std::copy(units.begin(), units.end(), result);
    result[units.size()] = 0;
    return result;
}

char* utf16_to_utf8(const char16_t* units, size_t count)
{
    std::string bytes;
    uint32_t high = 0;
    for (size_t i = 0; i < count && units[i] != 0; ++i) {
        const uint32_t unit = units[i];
        if (high) {
            if (unit < 0xDC00 || unit > 0xDFFF)
                return nullptr;
            const uint32_t code = 0x10000 + (high - 0xD800) * 0x400 + (unit - 0xDC00);
            bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            high = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return nullptr;
        } else if (unit < 0x80) {
            bytes.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    if (high)
        return nullptr;
    auto* buffer = static_cast<char*>(js_malloc(bytes.size() + 1));
    if (!buffer)
        return nullptr;
    std::copy(bytes.begin(), bytes.end(), buffer);
    buffer[bytes.size()] = 0;
    return buffer;
}

// --- wrappers --------------------------------------------------------------------

JSStringWrapper::~JSStringWrapper()
{
    if (_buffer)
        js_free(_buffer);
}

void JSStringWrapper::set(JSString* str, JSContext* cx)
{
    _string = str;
    _cx = cx;
    if (_buffer) {
        js_free(_buffer);
        _buffer = nullptr;
    }
    if (!str)
        return;
    const size_t length = JS_GetStringLength(str);
    std::vector<char16_t> units(length + 1, 0);
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str)) {
        JS_ClearPendingException(cx);
        return;
    }
    _buffer = utf16_to_utf8(units.data(), length);
}

JSFunctionWrapper::JSFunctionWrapper(JSContext* cx, JSObject* thisObj, JS::HandleValue fn)
    : _cx(cx)
    , _this(thisObj ? JS::ObjectValue(*thisObj) : JS::NullValue())
    , _fn(fn.get())
{
}

bool JSFunctionWrapper::invoke(unsigned argc, JS::Value* argv, JS::MutableHandleValue rval)
{
    if (!_fn.isLive() || !_this.isLive())
        return false;
    JS::RootedObject thisObj(_cx, _this.toObjectOrNull());
    JS::RootedValueVector args(_cx);
    for (unsigned i = 0; i < argc; ++i) {
        if (!args.append(argv[i]))
            return false;
    }
    return JS_CallFunctionValue(_cx, thisObj, _fn.handle(), args, rval);
}

void addTeardownStep(TeardownStep step)
{
    for (TeardownStep known : teardownSteps()) {
        if (known == step)
            return;
    }
    teardownSteps().push_back(step);
}

void installRuntimeHooks()
{
    ScriptingCore::addTracer(traceLinks);
    ScriptingCore::addShutdownStep(clearAll);
}

} // namespace pluginx
