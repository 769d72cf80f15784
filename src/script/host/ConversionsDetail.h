#pragma once

// Helpers shared by the conversion files and the natives that convert
// arguments by hand.

#include "engine/base/TextEncoding.h"
#include "script/host/ScriptEngineHeaders.h"

// Stack roots register their own address with the context; GCC 12 takes that
// for a dangling pointer when the root is inlined into a caller. (clang has
// no such warning and would warn about the unknown name.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include <mozilla/Maybe.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace calyx::script::conversions {

// Int32 and double values directly, any other kind through ToNumber (which may
// run script). False only when ToNumber throws; NaN is a number here.
bool toNumber(JSContext* cx, JS::HandleValue v, double* out);
// Truncated toward zero and saturated; NaN gives 0.
int32_t truncateToInt32(double number);
uint32_t truncateToUint32(double number);

// A number value; every NaN becomes the canonical NaN (NaNs with other bit
// patterns are not valid script values).
inline JS::Value numberValue(double number)
{
    return JS::NumberValue(JS::CanonicalizeNaN(number));
}

// The most elements the engine reads from one script array: enough for any
// list a game hands over, and a bound on the work a hostile length
// (`a.length = 4294967295`) can cause.
constexpr uint32_t kMaxArrayElements = 1u << 20;

// The length of a script array (JS::GetArrayLength), refused when it is
// beyond kMaxArrayElements: a log line naming `function`, and the same text
// raised (unless an exception is pending already), so the refusal reaches
// the script as an error it can catch. False also when the length cannot be
// read (an exception may be pending then).
bool arrayLength(JSContext* cx, JS::HandleObject array, uint32_t* length, const char* function);

// The property names of the records that cross between engine and scripts
// (points, sizes, rects, colours, blend functions), as property keys made
// once per context: reading and writing them skips the atomizing of a C
// string on every conversion.
enum class Name : uint8_t { X, Y, Z, Width, Height, R, G, B, A, Src, Dst, Timestamp, Count };
// The key of `name`; false (an exception pending) when it cannot be made.
bool propertyKey(JSContext* cx, Name name, JS::MutableHandleId out);

// cx, or the script host's context when cx is null (null without a host).
JSContext* hostContext(JSContext* cx);
// The script host's global object, or null.
JSObject* hostGlobal();

// Enters the realm of the script host's global object for its lifetime; does
// nothing while the host has no global.
class GlobalRealm {
public:
    explicit GlobalRealm(JSContext* cx);
    GlobalRealm(const GlobalRealm&) = delete;
    GlobalRealm& operator=(const GlobalRealm&) = delete;

private:
    mozilla::Maybe<JSAutoRealm> _realm;
};

// The UTF-8 bytes of a script string, every unit kept, lone surrogates as
// `surrogates` says; Latin-1 strings of ASCII are copied as they are. False
// (an exception pending) only when the string cannot be flattened.
bool stringToBytes(JSContext* cx, JS::HandleString str, std::string* out, calyx::LoneSurrogates surrogates);
// A new script string of `length` bytes of UTF-8, NULs included: each maximal
// part of a broken sequence reads as U+FFFD, encoded lone surrogates as
// `surrogates` says. Null (an exception pending) when it cannot be made. Made
// in the current realm.
JSString* newStringFromBytes(JSContext* cx, const char* text, size_t length, calyx::LoneSurrogates surrogates);

} // namespace calyx::script::conversions
