/*
 * Keeps the process-wide link table between native objects and script objects, a registry of
 * script types with their prototypes, and converters between script values and native numbers,
 * strings, string maps and comma lists, with UTF-8/UTF-16 helpers under them. installRuntimeHooks
 * ties the state to the host: a tracer marks every registered prototype, and a shutdown step runs
 * the teardown steps, empties the link table and deletes the registry's entries. The three tables
 * are made on first use with new and never deleted, so any call still finds them whatever the
 * order of static destruction.
 */
#include "script/plugin/Pluginx.h"

#include "engine/base/TextEncoding.h"
#include "script/host/Binding.h"
#include "script/host/ScriptLinkTables.h"
#include "script/host/ScriptingCore.h"

#include <js/JSON.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace pluginx {

calyx::script::LinkTable& linkTable()
{
    static auto* table = new calyx::script::LinkTable(false);
    return *table;
}

namespace {

// Steps run in the order they were added, first thing in clearAll.
std::vector<TeardownStep>& teardownSteps()
{
    static auto* steps = new std::vector<TeardownStep>();
    return *steps;
}

// The links are traced by the host with every link table.
void tracePrototypes(JSTracer* trc)
{
    // Tracing each entry's two prototypes keeps them alive for as long as the registry holds them,
    // and lets the collector update the pointers if it moves the objects.
    for (auto& [name, entry] : js_type_registry()) {
        JS::TraceEdge(trc, &entry->proto, "pluginx prototype");
        JS::TraceEdge(trc, &entry->parentProto, "pluginx parent prototype");
    }
}

// Teardown steps run while links and type entries still exist; only then are the links cleared and
// the entries, owned by the registry, deleted.
void clearAll()
{
    for (TeardownStep step : teardownSteps())
        step();
    linkTable().clear();
    for (auto& [name, entry] : js_type_registry())
        delete entry;
    js_type_registry().clear();
}

} // namespace

js_proxy* js_proxy_link(void* native, JSObject* obj, bool rooted, void (*release)(void*))
{
    return linkTable().link(native, obj, nullptr, rooted, release);
}

js_proxy* js_proxy_find_by_native(void* native)
{
    return linkTable().findByNative(native);
}

js_proxy* js_proxy_find_by_jsobject(JSObject* obj)
{
    return linkTable().findByObject(obj);
}

// One record stands for a link from both sides, so either record names the same link; the native
// side's is used when both are given.
void js_proxy_unlink(js_proxy* nativeRecord, js_proxy* objectRecord)
{
    linkTable().unlink(nativeRecord ? nativeRecord : objectRecord);
}

void js_proxy_unlink_native(void* native)
{
    linkTable().unlink(linkTable().findByNative(native));
}

size_t js_proxy_native_count()
{
    return linkTable().size();
}

size_t js_proxy_jsobject_count()
{
    // One record per link, found from both sides.
    return linkTable().size();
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

// A name already registered returns its first entry unchanged: a later class or prototype for that
// name is ignored. The new entry belongs to the registry until clearAll.
js_type_class* js_type_register(
    const std::string& typeName, const JSClass* jsclass, JSObject* proto, JSObject* parentProto)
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

bool raise(JSContext* cx, jsb::Text text)
{
    // The text goes through "%s" so that a '%' in it is never read as a format directive.
    return raiseOwn(cx, jsb::textOf(text));
}

bool raiseOwn(JSContext* cx, const char* text)
{
    return jsb_raise(cx, "%s", text);
}

// --- script to native ---------------------------------------------------------

namespace {

// Numbers are taken as they are; anything else goes through JS::ToNumber, which may run script
// (valueOf) and may throw.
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
    // The bounds are checked before the cast because casting an out-of-range double to int32_t is
    // undefined. Examples: 3.9 gives 3, -3.9 gives -3 (truncation toward zero), 1e10 gives
    // INT32_MAX, -Infinity gives INT32_MIN.
    double number = 0;
    if (!toNumber(cx, v, &number))
        return false;
    if (std::isnan(number))
        return raise(cx, jsb::Text::ErrorProcessingArguments);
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
    // The wrapper's buffer is null when the string could not be copied or converted; the copy uses
    // its length, so embedded NULs are kept.
    JSStringWrapper wrapper;
    wrapper.set(str, cx);
    if (!wrapper.get())
        return false;
    out->assign(wrapper.get(), wrapper.length());
    return true;
}

// What a number looks like on a default-formatted output stream.
std::string numberText(double number)
{
    // Six significant digits by default: 1.5 gives "1.5", 1234567 gives "1.23457e+06", 0.1234567
    // gives "0.123457".
    std::ostringstream stream;
    stream << number;
    return stream.str();
}

// Strings takes null or undefined as an empty map; Info and Text fail on them. Text also turns
// numbers and booleans into text; every other kind skips values that are not strings.
enum class MapKind { Strings, Info, Text };

// Entries are added to *out, overwriting equal keys and keeping the rest. A false return may come
// with no pending exception, as for a non-object value.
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
        // Ids that are not strings are skipped.
        if (!id.isString())
            continue;
        if (!JS_GetPropertyById(cx, obj, id, &value))
            return false;
        std::string key;
        if (!stringText(cx, id.toString(), &key))
            return false;
        std::string text;
        if (value.isString()) {
            if (!stringText(cx, value.toString(), &text))
                return false;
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

// Saturates to the 32-bit range even where long is wider.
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
    // JS::ToString may run script and returns null on failure, with an exception pending.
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

// Elements are appended to *out with "," between them and no escaping, so ["a", 2, true] adds
// "a,2,true" and an element holding a comma cannot be told apart afterwards; an empty array adds
// nothing.
bool jsval_to_comma_list(JSContext* cx, JS::HandleValue v, std::string* out)
{
    if (!v.isObject())
        return raiseOwn(cx, "Error converting value to object");
    JS::RootedObject obj(cx, &v.toObject());
    bool isArray = false;
    if (!JS::IsArrayObject(cx, obj, &isArray) || !isArray)
        return raiseOwn(cx, "Object must be an array");
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, obj, &length))
        return raiseOwn(cx, "Object must be an array");
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        std::string text;
        if (!JS_GetElement(cx, obj, i, &element) || !pluginx::jsval_to_std_string(cx, element, &text))
            return raise(cx, jsb::Text::ErrorProcessingArguments);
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

// A null text and a text that decodes to no units both give null rather than a string.
JS::Value c_string_to_jsval(JSContext* cx, const char* text, int length)
{
    if (!text)
        return JS::NullValue();
    // Only whole texts are converted (every caller passes -1); a length cuts
    // the copy first.
    std::string copy = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    size_t count = 0;
    // utf8_to_utf16 reads only up to the first NUL, so a length that keeps a NUL still stops
    // there.
    std::unique_ptr<char16_t[]> units(utf8_to_utf16(copy.c_str(), &count));
    if (count == 0)
        return JS::NullValue();
    JSString* str = JS_NewUCStringCopyN(cx, units.get(), count);
    return str ? JS::StringValue(str) : JS::NullValue();
}

JS::Value std_string_to_jsval(JSContext* cx, const std::string& text)
{
    // Only a text holding NULs takes the slower path below.
    if (text.find('\0') == std::string::npos)
        return pluginx::c_string_to_jsval(cx, text.c_str(), -1);
    std::u16string all;
    // Each NUL-separated piece is decoded on its own and the pieces are joined with U+0000, so
    // "a\0b" becomes "a", U+0000, "b" instead of stopping at the first NUL.
    for (size_t start = 0;;) {
        const size_t end = text.find('\0', start);
        all += calyx::decodeUTF8MarkingBroken(text.c_str() + start);
        if (end == std::string::npos)
            break;
        all += u'\0';
        start = end + 1;
    }
    JSString* str = JS_NewUCStringCopyN(cx, all.data(), all.size());
    return str ? JS::StringValue(str) : JS::NullValue();
}

// --- text encoding -------------------------------------------------------------

char16_t* utf8_to_utf16(const char* text, size_t* count)
{
    // Reads up to the first NUL; invalid sequences become U+FFFD. The result is a new[] array with
    // a terminating 0 not counted in *count, to be freed with delete[].
    const std::u16string units = calyx::decodeUTF8MarkingBroken(text);
    *count = units.size();
    auto* result = new char16_t[units.size() + 1];
    std::copy(units.begin(), units.end(), result);
    result[units.size()] = 0;
    return result;
}

char* utf16_to_utf8(const char16_t* units, size_t count, size_t* length)
{
    // The units alone, strictly: no byte-order mark is read into them.
    std::string bytes(count * 3 + 1, '\0');
    const calyx::UTF16* source = units;
    auto* target = reinterpret_cast<calyx::UTF8*>(bytes.data());
    auto* const start = target;
    // Strict mode makes an unpaired surrogate fail, giving nullptr.
    if (calyx::convertUTF16toUTF8(source, units + count, target, start + bytes.size(), calyx::ConversionMode::Strict)
        != calyx::ConversionResult::Ok)
        return nullptr;
    const size_t written = static_cast<size_t>(target - start);
    // The buffer comes from js_malloc and must go back through js_free, as JSStringWrapper does;
    // *length leaves out the terminator.
    auto* buffer = static_cast<char*>(js_malloc(written + 1));
    if (!buffer)
        return nullptr;
    std::copy(start, target, reinterpret_cast<calyx::UTF8*>(buffer));
    buffer[written] = 0;
    if (length)
        *length = written;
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
    // A buffer from an earlier set is freed first, so one wrapper can be reused.
    if (_buffer) {
        js_free(_buffer);
        _buffer = nullptr;
    }
    _length = 0;
    if (!str)
        return;
    const size_t length = JS_GetStringLength(str);
    std::vector<char16_t> units(length + 1, 0);
    // On a failed copy the exception is cleared and the buffer stays null, which callers read as a
    // string without text.
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str)) {
        JS_ClearPendingException(cx);
        return;
    }
    _buffer = utf16_to_utf8(units.data(), length, &_length);
}

JSFunctionWrapper::JSFunctionWrapper(JSContext* cx, JSObject* thisObj, JS::HandleValue fn)
    : _cx(cx)
    , _this(thisObj ? JS::ObjectValue(*thisObj) : JS::NullValue())
    , _fn(fn.get())
{
}

bool JSFunctionWrapper::invoke(unsigned argc, JS::Value* argv, JS::MutableHandleValue rval)
{
    // Returns false with no exception raised when the function or its this object is no longer
    // live.
    if (!_fn.isLive() || !_this.isLive())
        return false;
    JS::RootedObject thisObj(_cx, _this.toObjectOrNull());
    JS::RootedValueVector args(_cx);
    for (unsigned i = 0; i < argc; ++i) {
        if (!args.append(argv[i]))
            return false;
    }
    // A call from the engine into the scripts: the host's guard keeps a
    // restart waiting and runs the promise jobs it queued once it is over.
    std::optional<ScriptingCore::ScriptCallScope> running;
    // The scope is opened only when the host runs on this wrapper's context.
    if (ScriptingCore* host = ScriptingCore::peekInstance(); host && host->getContext() == _cx)
        running.emplace(host);
    return JS_CallFunctionValue(_cx, thisObj, _fn.handle(), args, rval);
}

void addTeardownStep(TeardownStep step)
{
    // A step already known is not added twice, so it runs once at teardown.
    for (TeardownStep known : teardownSteps()) {
        if (known == step)
            return;
    }
    teardownSteps().push_back(step);
}

void installRuntimeHooks()
{
    ScriptingCore::addTracer(tracePrototypes);
    ScriptingCore::addShutdownStep(clearAll);
}

} // namespace pluginx
