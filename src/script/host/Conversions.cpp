/*
 * Implements the number and string conversions between script values and engine values, plus
 * helpers the other conversion code shares. Numbers are read through toNumber, which skips
 * ToNumber for int32 and double values, and are narrowed by saturating truncation. Strings go to
 * UTF-8 through stringToBytes and back through newStringFromBytes; both size their output in a
 * counting pass before writing and take a shortcut for pure ASCII. propertyKey caches pinned
 * property keys per host context generation, while GlobalRealm, hostContext and hostGlobal reach
 * the script host's current context and global. JSStringWrapper and JSFunctionWrapper hold a
 * string copy or a rooted callable for native callers.
 */
#include "script/host/Conversions.h"

#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/base/TextEncoding.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace calyx::script::conversions {

bool toNumber(JSContext* cx, JS::HandleValue v, double* out)
{
    // Int32 and double values are read directly, so ToNumber, which can run a script's valueOf, is
    // reached only for other kinds.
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
    // NaN gives 0; values at or beyond the int32 range saturate, so 3e9 gives 2147483647, and the
    // rest truncate toward zero, so -1.7 gives -1.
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
    // NaN and anything up to zero give 0 (-5 gives 0); 4.9 gives 4, and values from 4294967295 up
    // give 4294967295.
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
    // Keeps the text table and the Name enum the same length, so every Name indexes a text.
    static_assert(sizeof texts / sizeof texts[0] == static_cast<size_t>(Name::Count));
    // Pinned atoms live as long as their context's runtime, so plain keys
    // stay valid until the host makes a new context.
    static jsid keys[static_cast<size_t>(Name::Count)];
    static unsigned generation = 0;
    const unsigned current = ScriptingCore::contextGeneration();
    // A new host context brings a new generation: every cached key is voided and made again on
    // first use, since the old atoms belonged to the old runtime.
    if (generation != current) {
        for (jsid& key : keys)
            key = JS::PropertyKey::Void();
        generation = current;
    }
    jsid& key = keys[static_cast<size_t>(name)];
    if (key.isVoid()) {
        // Atomized lazily and pinned, so the cached key stays valid without being traced as a
        // root.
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
    // Over the limit, the length is set to 0 before the error is logged and raised, so a caller
    // that loops over it reads nothing.
    if (*length <= kMaxArrayElements)
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s: an array of %u elements is more than the %u the engine takes; refused",
        function, *length, kMaxArrayElements);
    *length = 0;
    calyx::logMessage("%s", text);
    return jsb_raise(cx, "%s", text);
}

JSContext* hostContext(JSContext* cx)
{
    // A null cx falls back to the host's context; with no host the answer is null.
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
    // Without a host global no realm is entered and the caller stays in whatever realm it was in.
    if (JSObject* global = hostGlobal())
        _realm.emplace(cx, global);
}

namespace {

size_t asciiPrefix(const unsigned char* text, size_t bytes)
{
    size_t i = 0;
    // Counts leading bytes below 0x80; these are the same characters in Latin-1, UTF-8 and UTF-16,
    // so they can be copied across unchanged.
    while (i < bytes && text[i] < 0x80)
        ++i;
    return i;
}

} // namespace

bool stringToBytes(JSContext* cx, JS::HandleString str, std::string* out, calyx::LoneSurrogates surrogates)
{
    JSLinearString* linear = JS_EnsureLinearString(cx, str);
    if (!linear)
        return false;
    const size_t length = JS::GetLinearStringLength(linear);
    // From here the raw character pointers point into the string, so no collection may happen
    // while they are in use.
    JS::AutoCheckCannotGC nogc;
    if (JS::LinearStringHasLatin1Chars(linear)) {
        const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
        const size_t ascii = asciiPrefix(chars, length);
        if (ascii == length) {
            out->assign(reinterpret_cast<const char*>(chars), length);
            return true;
        }
        // Latin-1 holds no surrogates, so no mode is passed. The first call counts and the second
        // writes: "café" has a 3-byte ASCII prefix and é needs 2 UTF-8 bytes, so the result is 5
        // bytes.
        out->resize(ascii + calyx::encodeUTF8(chars + ascii, length - ascii, nullptr));
        auto* target = reinterpret_cast<calyx::UTF8*>(out->data());
        std::memcpy(target, chars, ascii);
        calyx::encodeUTF8(chars + ascii, length - ascii, target + ascii);
        return true;
    }
    const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
    // Two-byte strings take the same count-then-write passes, with lone surrogates handled as
    // `surrogates` says.
    out->resize(calyx::encodeUTF8(chars, length, nullptr, surrogates));
    calyx::encodeUTF8(chars, length, reinterpret_cast<calyx::UTF8*>(out->data()), surrogates);
    return true;
}

JSString* newStringFromBytes(JSContext* cx, const char* text, size_t length, calyx::LoneSurrogates surrogates)
{
    // An empty text returns the engine's empty string without allocating.
    if (length == 0)
        return JS_GetEmptyString(cx);
    const auto* bytes = reinterpret_cast<const calyx::UTF8*>(text);
    // Plain ASCII is already Latin-1, which the engine stores as it is: no
    // wide copy, which for a long text (a key of megabytes) costs a frame.
    const size_t ascii = asciiPrefix(bytes, length);
    if (ascii == length)
        return JS_NewStringCopyN(cx, text, length);
    // Counted first, so the characters are written once, into the string's
    // own buffer.
    const size_t units = ascii + calyx::decodeUTF8Replacing(bytes + ascii, length - ascii, nullptr, surrogates);
    // A short text (a name, a label's line) is decoded on the stack and
    // copied once into the string.
    constexpr size_t kShort = 128;
    // Up to 128 units are built on the stack and copied once by the engine.
    if (units <= kShort) {
        char16_t shortChars[kShort];
        std::copy(bytes, bytes + ascii, shortChars);
        calyx::decodeUTF8Replacing(bytes + ascii, length - ascii, shortChars + ascii, surrogates);
        return JS_NewUCStringCopyN(cx, shortChars, units);
    }
    // One unit more for the terminator written below; the buffer comes from the engine's string
    // arena so JS_NewUCString can take it over without copying.
    JS::UniqueTwoByteChars chars(js_pod_arena_malloc<char16_t>(js::StringBufferArena, units + 1));
    if (!chars) {
        // Reporting leaves an out-of-memory exception pending, so callers see the failure like any
        // other engine allocation failure.
        JS_ReportOutOfMemory(cx);
        return nullptr;
    }
    std::copy(bytes, bytes + ascii, chars.get());
    calyx::decodeUTF8Replacing(bytes + ascii, length - ascii, chars.get() + ascii, surrogates);
    chars[units] = u'\0';
    return JS_NewUCString(cx, std::move(chars), units);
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

JSStringWrapper::~JSStringWrapper() = default;

void JSStringWrapper::set(JSString* str, JSContext* cx)
{
    // Cleared first so that every early return or failure leaves the wrapper holding "".
    _text.clear();
    cx = hostContext(cx);
    if (!str || !cx)
        return;
    JS::RootedString rooted(cx, str);
    if (!stringToBytes(cx, rooted, &_text, calyx::LoneSurrogates::Replace)) {
        // The exception from a failed read is cleared, so the failure is silent and the context
        // stays usable.
        JS_ClearPendingException(cx);
        _text.clear();
    }
}

void JSStringWrapper::set(JS::Value v, JSContext* cx)
{
    // Only strings are read; any other value just drops the held text.
    if (v.isString()) {
        set(v.toString(), cx);
        return;
    }
    _text.clear();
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
    // fromMarkedLocation takes argv as already rooted: the caller must keep those values rooted
    // during the call.
    const bool ok = JS::Call(cx, thisValue, function, JS::HandleValueArray::fromMarkedLocation(argc, argv), &result);
    // rval is written even when the call fails.
    if (rval)
        *rval = result;
    return ok;
}

// --- numbers ------------------------------------------------------------------

bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* out)
{
    double number = 0;
    // NaN is rejected here, so through this path truncateToInt32 never sees it and *out is left
    // alone.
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
    // Narrowed to int32 by the cast, not saturated.
    return JS::Int32Value(static_cast<int32_t>(number));
}

JS::Value long_to_jsval(JSContext*, long number)
{
    return JS::Int32Value(static_cast<int32_t>(number));
}

JS::Value uint32_to_jsval(JSContext*, uint32_t number)
{
    // Values up to 2147483647 fit an int32; larger ones, such as 3000000000, become a double so no
    // bit is lost.
    if (number <= 0x7FFFFFFFu)
        return JS::Int32Value(static_cast<int32_t>(number));
    return JS::DoubleValue(static_cast<double>(number));
}

// --- strings ------------------------------------------------------------------

bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out)
{
    return jsval_to_std_string(cx, v, out, calyx::LoneSurrogates::Replace);
}

bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out, calyx::LoneSurrogates surrogates)
{
    // A non-string goes through ToString, which may run script; a null result after a throw
    // answers false.
    JS::RootedString str(cx, v.isString() ? v.toString() : JS::ToString(cx, v));
    return str && stringToBytes(cx, str, out, surrogates);
}

bool jsval_to_charptr(JSContext* cx, JS::HandleValue v, const char** out)
{
    std::string text;
    if (!jsval_to_std_string(cx, v, &text))
        return jsb_report_failure(cx, __FILE__, __LINE__, "jsval_to_charptr", "invalid string");
    // The copy lives in an autoreleased __String; *out points into it, not into `text`, which dies
    // at return.
    calyx::__String* copy = calyx::__String::create(text);
    if (!copy)
        return jsb_report_failure(cx, __FILE__, __LINE__, "jsval_to_charptr", "Error creating string from UTF8");
    *out = copy->getCString();
    return true;
}

namespace {

JS::Value bytesToJsval(JSContext* cx, const char* text, size_t length, calyx::LoneSurrogates surrogates)
{
    // The string is made inside the host's global realm, and any failure is cleared and turned
    // into the null value.
    GlobalRealm realm(cx);
    JSString* str = newStringFromBytes(cx, text, length, surrogates);
    if (!str) {
        JS_ClearPendingException(cx);
        return JS::NullValue();
    }
    return JS::StringValue(str);
}

} // namespace

JS::Value utf8_to_jsval(JSContext* cx, const char* text, int length)
{
    if (!text)
        return JS::NullValue();
    // A negative length means a C string measured up to its terminator.
    const size_t bytes = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    return bytesToJsval(cx, text, bytes, calyx::LoneSurrogates::Replace);
}

JS::Value c_string_to_jsval(JSContext* cx, const char* text)
{
    return utf8_to_jsval(cx, text, -1);
}

JS::Value std_string_to_jsval(JSContext* cx, const std::string& text)
{
    return bytesToJsval(cx, text.data(), text.size(), calyx::LoneSurrogates::Replace);
}

JS::Value std_string_to_jsval(JSContext* cx, const std::string& text, calyx::LoneSurrogates surrogates)
{
    return bytesToJsval(cx, text.data(), text.size(), surrogates);
}
