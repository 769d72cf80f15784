#include "script/host/Conversions.h"

#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/base/TextEncoding.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptingCore.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace calyx::script::conversions {

bool toNumber(JSContext* cx, JS::HandleValue v, double* out)
{
    if (v.isInt32()) {
        *out = v.toInt32();
        return true;
    }
    if (v.isDouble()) {
        *out = v.toDouble();
        return true;
    }
    return JS::ToNumber(cx, v, out);
}

int32_t truncateToInt32(double number)
{
    if (std::isnan(number))
        return 0;
    if (number >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (number <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(number);
}

uint32_t truncateToUint32(double number)
{
    if (std::isnan(number) || number <= 0.0)
        return 0;
    if (number >= 4294967295.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(number);
}

bool propertyKey(JSContext* cx, Name name, JS::MutableHandleId out)
{
    static const char* const texts[]
        = { "x", "y", "z", "width", "height", "r", "g", "b", "a", "src", "dst", "timestamp" };
    static_assert(sizeof texts / sizeof texts[0] == static_cast<size_t>(Name::Count));
    // Pinned atoms live as long as their context's runtime, so plain keys
    // stay valid until the host makes a new context.
    static jsid keys[static_cast<size_t>(Name::Count)];
    static unsigned generation = 0;
    const unsigned current = ScriptingCore::contextGeneration();
    if (generation != current) {
        for (jsid& key : keys)
            key = JS::PropertyKey::Void();
        generation = current;
    }
    jsid& key = keys[static_cast<size_t>(name)];
    if (key.isVoid()) {
        JSString* atom = JS_AtomizeAndPinString(cx, texts[static_cast<size_t>(name)]);
        if (!atom)
            return false;
        key = JS::PropertyKey::fromPinnedString(atom);
    }
    out.set(key);
    return true;
}

bool arrayLength(JSContext* cx, JS::HandleObject array, uint32_t* length, const char* function)
{
    if (!JS::GetArrayLength(cx, array, length))
        return false;
    if (*length <= kMaxArrayElements)
        return true;
    calyx::logMessage("%s: an array of %u elements is more than the %u the engine takes; refused", function, *length,
        kMaxArrayElements);
    *length = 0;
    return false;
}

JSContext* hostContext(JSContext* cx)
{
    if (cx)
        return cx;
    ScriptingCore* host = ScriptingCore::peekInstance();
    return host ? host->getContext() : nullptr;
}

JSObject* hostGlobal()
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    return host ? host->getGlobal() : nullptr;
}

GlobalRealm::GlobalRealm(JSContext* cx)
{
    if (JSObject* global = hostGlobal())
        _realm.emplace(cx, global);
}

namespace {

// Reused by every string conversion so that steady-state conversions do not
// allocate. Main thread only, and no conversion here re-enters another while
// it holds the buffer.
std::u16string& unitScratch()
{
    static std::u16string units;
    return units;
}

bool isAscii(const char* text, size_t bytes)
{
    unsigned char high = 0;
    for (size_t i = 0; i < bytes; ++i)
        high |= static_cast<unsigned char>(text[i]);
    return high < 0x80;
}

} // namespace

// UTF-8 of UTF-16 units, strictly: a lone surrogate fails. A leading U+FEFF or
// U+FFFE is text like any other (no byte-order interpretation). Null on failure.
char* utf16UnitsToUtf8(const char16_t* units, size_t count)
{
    // Three bytes per unit cover every case: a surrogate pair (two units)
    // takes four bytes.
    char* buffer = new char[count * 3 + 1];
    const UTF16* source = units;
    UTF8* target = reinterpret_cast<UTF8*>(buffer);
    const ConversionResult result = convertUTF16toUTF8(
        source, units + count, target, reinterpret_cast<UTF8*>(buffer) + count * 3, ConversionMode::Strict);
    if (result != ConversionResult::Ok) {
        delete[] buffer;
        return nullptr;
    }
    *target = 0;
    return buffer;
}

} // namespace calyx::script::conversions

using namespace calyx::script::conversions;

// --- JSStringWrapper ---------------------------------------------------------

JSStringWrapper::JSStringWrapper(JSString* str, JSContext* cx)
{
    set(str, cx);
}

JSStringWrapper::JSStringWrapper(JS::Value v, JSContext* cx)
{
    set(v, cx);
}

JSStringWrapper::~JSStringWrapper()
{
    delete[] _buffer;
}

void JSStringWrapper::set(JSString* str, JSContext* cx)
{
    delete[] _buffer;
    _buffer = nullptr;
    cx = hostContext(cx);
    if (!str || !cx)
        return;
    const size_t length = JS_GetStringLength(str);
    std::u16string& units = unitScratch();
    units.resize(length);
    if (!JS_CopyStringChars(cx, mozilla::Range<char16_t>(units.data(), length), str)) {
        JS_ClearPendingException(cx);
        return;
    }
    // The text ends at its first NUL, as every C-string consumer would read it.
    const size_t end = std::char_traits<char16_t>::length(units.c_str());
    _buffer = utf16UnitsToUtf8(units.data(), std::min(end, length));
}

void JSStringWrapper::set(JS::Value v, JSContext* cx)
{
    if (v.isString()) {
        set(v.toString(), cx);
        return;
    }
    delete[] _buffer;
    _buffer = nullptr;
}

// --- JSFunctionWrapper ---------------------------------------------------------

JSFunctionWrapper::JSFunctionWrapper(JSContext* cx, JSObject* thisObj, JS::Value fval)
    : _context(cx)
{
    _function.set(fval);
    _thisObject.set(thisObj ? JS::ObjectValue(*thisObj) : JS::NullValue());
}

JSFunctionWrapper::~JSFunctionWrapper() = default;

bool JSFunctionWrapper::invoke(unsigned argc, JS::Value* argv, JS::Value* rval)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    // A wrapper from a context that has been torn down holds nothing to call.
    if (!host || !isLive() || !_context || host->getContext() != _context || !host->getGlobal())
        return false;
    JSContext* cx = _context;
    JSAutoRealm realm(cx, host->getGlobal());
    ScriptingCore::ScriptCallScope running(host);
    JS::RootedValue thisValue(cx, _thisObject.get());
    JS::RootedValue function(cx, _function.get());
    JS::RootedValue result(cx);
    const bool ok = JS::Call(cx, thisValue, function, JS::HandleValueArray::fromMarkedLocation(argc, argv), &result);
    if (rval)
        *rval = result;
    return ok;
}

// --- numbers ------------------------------------------------------------------

bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* out)
{
    double number = 0;
    if (!toNumber(cx, v, &number) || std::isnan(number))
        return false;
    *out = truncateToInt32(number);
    return true;
}

bool jsval_to_int(JSContext* cx, JS::HandleValue v, int* out)
{
    int32_t number = 0;
    if (!jsval_to_int32(cx, v, &number))
        return false;
    *out = number;
    return true;
}

bool jsval_to_uint(JSContext* cx, JS::HandleValue v, unsigned int* out)
{
    int32_t number = 0;
    if (!jsval_to_int32(cx, v, &number))
        return false;
    *out = static_cast<unsigned int>(number);
    return true;
}

bool jsval_to_uint32(JSContext* cx, JS::HandleValue v, uint32_t* out)
{
    double number = 0;
    if (!toNumber(cx, v, &number) || std::isnan(number))
        return false;
    *out = truncateToUint32(number);
    return true;
}

bool jsval_to_ushort(JSContext* cx, JS::HandleValue v, unsigned short* out)
{
    int32_t number = 0;
    if (!jsval_to_int32(cx, v, &number))
        return false;
    *out = static_cast<unsigned short>(static_cast<uint32_t>(number) & 0xFFFFu);
    return true;
}

bool jsval_to_uint16(JSContext* cx, JS::HandleValue v, uint16_t* out)
{
    unsigned short number = 0;
    if (!jsval_to_ushort(cx, v, &number))
        return false;
    *out = number;
    return true;
}

bool jsval_to_ssize(JSContext* cx, JS::HandleValue v, ssize_t* out)
{
    int32_t number = 0;
    const bool ok = jsval_to_int32(cx, v, &number);
    *out = ok ? number : 0;
    return ok;
}

bool jsval_to_long(JSContext* cx, JS::HandleValue v, long* out)
{
    if (!out)
        return false;
    int32_t number = 0;
    if (!jsval_to_int32(cx, v, &number))
        return false;
    *out = number;
    return true;
}

JS::Value int32_to_jsval(JSContext*, int32_t number)
{
    return JS::Int32Value(number);
}

JS::Value ushort_to_jsval(JSContext*, unsigned short number)
{
    return JS::Int32Value(number);
}

JS::Value ssize_to_jsval(JSContext*, ssize_t number)
{
    return JS::Int32Value(static_cast<int32_t>(number));
}

JS::Value long_to_jsval(JSContext*, long number)
{
    return JS::Int32Value(static_cast<int32_t>(number));
}

JS::Value uint32_to_jsval(JSContext*, uint32_t number)
{
    if (number <= 0x7FFFFFFFu)
        return JS::Int32Value(static_cast<int32_t>(number));
    return JS::DoubleValue(static_cast<double>(number));
}

// --- strings ------------------------------------------------------------------

bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out)
{
    JS::RootedString str(cx, v.isString() ? v.toString() : JS::ToString(cx, v));
    if (!str)
        return false;
    JSStringWrapper text(str);
    *out = text.get();
    return true;
}

bool jsval_to_charptr(JSContext* cx, JS::HandleValue v, const char** out)
{
    JS::RootedString str(cx, v.isString() ? v.toString() : JS::ToString(cx, v));
    if (!str)
        return jsb_report_failure(cx, __FILE__, __LINE__, "jsval_to_charptr", "invalid string");
    JSStringWrapper text(str);
    calyx::__String* copy = calyx::__String::create(std::string(text.get()));
    if (!copy)
        return jsb_report_failure(cx, __FILE__, __LINE__, "jsval_to_charptr", "Error creating string from UTF8");
    *out = copy->getCString();
    return true;
}

JS::Value utf8_to_jsval(JSContext* cx, const char* text, int length)
{
    if (!text)
        return JS::NullValue();
    const size_t limit = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    GlobalRealm realm(cx);
    if (limit == 0)
        return JS_GetEmptyStringValue(cx);
    // Never past the given length, so callers may pass buffers without a
    // terminator.
    const size_t bytes = ::strnlen(text, limit);
    if (bytes == 0)
        return JS::NullValue();
    // Plain ASCII is already Latin-1, which the engine stores as it is: no
    // wide copy, which for a long text (a key of megabytes) costs a frame.
    JSString* str = nullptr;
    if (isAscii(text, bytes)) {
        str = JS_NewStringCopyN(cx, text, bytes);
    } else {
        std::u16string& units = unitScratch();
        units.resize(bytes + 1);
        const calyx::UTF8* source = reinterpret_cast<const calyx::UTF8*>(text);
        calyx::UTF16* target = units.data();
        if (calyx::convertUTF8toUTF16(
                source, source + bytes, target, units.data() + units.size(), calyx::ConversionMode::Strict)
            != calyx::ConversionResult::Ok)
            return JS::NullValue();
        str = JS_NewUCStringCopyN(cx, units.data(), static_cast<size_t>(target - units.data()));
    }
    if (!str) {
        JS_ClearPendingException(cx);
        return JS::NullValue();
    }
    return JS::StringValue(str);
}

JS::Value c_string_to_jsval(JSContext* cx, const char* text)
{
    return utf8_to_jsval(cx, text, -1);
}

JS::Value std_string_to_jsval(JSContext* cx, const std::string& text)
{
    // An empty string keeps its length 0: the answer is "" rather than the
    // length of whatever the pointer shows.
    return utf8_to_jsval(cx, text.c_str(), static_cast<int>(std::min<size_t>(text.size(), 0x7FFFFFFF)));
}
