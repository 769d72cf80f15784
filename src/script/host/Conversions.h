#pragma once

// Conversions between script values and engine values.
//
// Script to engine: jsval_to_<type>(cx, v, out) answers true with *out holding
// the result, or false when the value cannot be converted (*out may then be
// partly written; callers discard it). Engine to script: <type>_to_jsval(cx, v)
// answers the script value, or the null value when its object cannot be made.
//
// Each conversion fails in one of three ways, stated at its declaration:
//  - silent: false, nothing logged or raised (an exception thrown by script
//    code the conversion ran, such as a valueOf, stays pending);
//  - raised: the message becomes a script error on cx, nothing is logged;
//  - standard: the log line "jsb: ERROR: File %s: Line: %d, Function: %s", the
//    message as a second log line, and the message raised on cx unless an
//    exception is already pending.
//
// Everything here runs on the main thread, inside a native call or with the
// script host's global realm entered.

#include "engine/base/TextEncoding.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/core/Acceleration.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/platform/text/FontDefinition.h"

#include "script/host/ScriptEngineHeaders.h"
#include "script/host/ScriptRoots.h"

#include <js/ScalarType.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// ---------------------------------------------------------------------------
// Strings and functions.

// An owning UTF-8 copy of a script string, for the length of one native call.
// Not copyable. Every character is kept, NULs included; a lone surrogate
// becomes U+FFFD.
class JSStringWrapper {
public:
    JSStringWrapper() = default;
    // A null cx means the script host's global context.
    explicit JSStringWrapper(JSString* str, JSContext* cx = nullptr);
    explicit JSStringWrapper(JS::Value v, JSContext* cx = nullptr);
    ~JSStringWrapper();

    JSStringWrapper(const JSStringWrapper&) = delete;
    JSStringWrapper& operator=(const JSStringWrapper&) = delete;

    // Drops the held text, then holds a new UTF-8 copy of str (nothing when
    // the string cannot be read: out of memory).
    void set(JSString* str, JSContext* cx = nullptr);
    // A string value as above; any other kind only drops the held text:
    // numbers and objects are not converted.
    void set(JS::Value v, JSContext* cx = nullptr);

    // The held text ("" when the wrapper holds nothing), never null. As a C
    // string it ends at the text's first NUL: take text() for the whole.
    // Valid until the wrapper is set again or destroyed.
    const char* get() const { return _text.c_str(); }
    const std::string& text() const { return _text; }

private:
    std::string _text;
};

// A script function bound to the object it is called on, kept alive (both
// rooted) for as long as an engine callback may call it. Create it with new and
// hold it by shared pointer in the callbacks; it never moves.
//
// The roots die with the host's context: after a restart or at exit invoke
// answers false without touching the script engine, and destroying the wrapper
// is safe.
class JSFunctionWrapper {
public:
    JSFunctionWrapper(JSContext* cx, JSObject* thisObj, JS::Value fval);
    ~JSFunctionWrapper();

    JSFunctionWrapper(const JSFunctionWrapper&) = delete;
    JSFunctionWrapper& operator=(const JSFunctionWrapper&) = delete;

    // Calls the function on the this object with the arguments, inside the
    // script host's global realm. rval receives the result (may be null).
    // Answers whether the call succeeded; an exception the function threw stays
    // pending on the context. False, without calling, once detached.
    bool invoke(unsigned argc, JS::Value* argv, JS::Value* rval);

    // False once the context the wrapper was made in has been torn down.
    bool isLive() const { return _function.isLive(); }

private:
    JSContext* _context;
    calyx::ScriptValueRoot _thisObject; // an object value, or null
    calyx::ScriptValueRoot _function;
};

// Numbers, script to engine. Int32 and double values are used directly; other
// kinds go through ToNumber (which may run script). NaN and a throwing
// ToNumber answer false (silent) and leave *out untouched. The number is
// truncated toward zero and saturated to the target's range.
bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* out);
bool jsval_to_int(JSContext* cx, JS::HandleValue v, int* out);
// The bits of the int32 result: -1 gives 4294967295, 2^31 gives 2147483647.
bool jsval_to_uint(JSContext* cx, JS::HandleValue v, unsigned int* out);
// Saturated to 0..4294967295.
bool jsval_to_uint32(JSContext* cx, JS::HandleValue v, uint32_t* out);
// The low 16 bits of the int32 result.
bool jsval_to_ushort(JSContext* cx, JS::HandleValue v, unsigned short* out);
bool jsval_to_uint16(JSContext* cx, JS::HandleValue v, uint16_t* out);
// The int32 result; stores 0 when the conversion fails.
bool jsval_to_ssize(JSContext* cx, JS::HandleValue v, ssize_t* out);
// The int32 result; false also for a null out.
bool jsval_to_long(JSContext* cx, JS::HandleValue v, long* out);

// Numbers, engine to script. The signed forms keep 32-bit semantics: the value
// is narrowed to int32.
JS::Value int32_to_jsval(JSContext* cx, int32_t number);
JS::Value ushort_to_jsval(JSContext* cx, unsigned short number);
JS::Value ssize_to_jsval(JSContext* cx, ssize_t number);
JS::Value long_to_jsval(JSContext* cx, long number);
// An int32 up to 2147483647, a double above.
JS::Value uint32_to_jsval(JSContext* cx, uint32_t number);

// Strings cross whole: every character of a script string reaches the
// engine and every byte of an engine text reaches the script, NULs included
// (lengths are used, never a terminator). Script strings are UTF-16 and may
// hold lone surrogates (one half of a pair), which UTF-8 cannot; engine texts
// are bytes that may not be UTF-8. What becomes of those is set by
// calyx::LoneSurrogates: Replace (U+FFFD, as a browser's text encoder does)
// unless a form that round-trips is asked for (Keep: the store of
// sys.localStorage). Bytes that are not UTF-8 read as U+FFFD for each
// maximal part of a broken sequence, as a browser's text decoder reads them.

// Any value by ToString (undefined gives "undefined", 12.5 gives "12.5"), as
// UTF-8 with lone surrogates as U+FFFD. A throwing ToString answers false
// (silent), and so does a string that cannot be read (out of memory, pending).
bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out);
// As above, lone surrogates written as `surrogates` says.
bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* out, calyx::LoneSurrogates surrogates);
// As jsval_to_std_string, the text placed in a new autoreleased __String whose
// characters *out points to (valid until the current autorelease pool is
// cleared; a C string, so a consumer reads it up to its first NUL). Standard
// failures: "invalid string", "Error creating string from UTF8".
bool jsval_to_charptr(JSContext* cx, JS::HandleValue v, const char** out);

// A new script string from UTF-8 text: exactly `length` bytes, NULs included
// (-1: a C string, up to its terminator). Null for a null text or a string
// that cannot be made; never leaves an exception pending.
JS::Value utf8_to_jsval(JSContext* cx, const char* text, int length = -1);
JS::Value c_string_to_jsval(JSContext* cx, const char* text);
// Every byte of the text.
JS::Value std_string_to_jsval(JSContext* cx, const std::string& text);
// As above, encoded lone surrogates read back as `surrogates` says.
JS::Value std_string_to_jsval(JSContext* cx, const std::string& text, calyx::LoneSurrogates surrogates);

// Typed-array data, handed over by pointer into the script array's own storage:
// valid only while nothing can collect garbage (no script runs), in practice for
// the native call that asked.
//
// A typed array of exactly the expected element type gives its element count
// and its element pointer (Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32;
// Float64 and Uint8Clamped are "Unsupported typedarray type"). A plain array of
// numbers, with Int32, Uint32 or Float32 expected, is converted into storage
// the host keeps until a later call reuses it (eight calls later at the
// earliest). Standard failures: "Error converting value to object", "TypedArray
// type different than expected type", "Unsupported typedarray type", "Object
// shall be a TypedArray or Sequence".
bool JSB_jsval_typedarray_to_dataptr(
    JSContext* cx, JS::HandleValue v, GLsizei* count, void** data, JS::Scalar::Type expected);
// Any array-buffer view (typed arrays and DataView): its length in bytes and
// its first byte. Standard failures: "Error converting value to object", "Not
// an ArrayBufferView object".
bool JSB_get_arraybufferview_dataptr(JSContext* cx, JS::HandleValue v, GLsizei* count, GLvoid** data);

// The two-step form of the typed-array conversions, for natives that convert
// further arguments after this one (a later valueOf may run script and move
// the array): check now, with the same failures as the functions above, and
// take the data later inside a scope where nothing can collect garbage. Lives
// on the stack of one native call; a plain array is converted into the
// holder's own storage.
class JSBArrayData {
public:
    explicit JSBArrayData(JSContext* cx);
    JSBArrayData(const JSBArrayData&) = delete;
    JSBArrayData& operator=(const JSBArrayData&) = delete;

    // As JSB_jsval_typedarray_to_dataptr (its failures and log name).
    bool setTypedArray(JSContext* cx, JS::HandleValue v, JS::Scalar::Type expected);
    // As JSB_get_arraybufferview_dataptr (its failures and log name).
    bool setView(JSContext* cx, JS::HandleValue v);

    // Elements (typed form) and bytes, read now: 0 before a successful set and
    // for a detached buffer.
    size_t count() const;
    size_t byteLength() const;
    // Whether the value was a plain array (converted into own storage).
    bool isSequence() const { return _isSequence; }
    // The first element; null when there is none. Valid while `nogc` lives.
    void* data(const JS::AutoRequireNoGC& nogc) const;

private:
    JS::Rooted<JSObject*> _object;
    std::vector<uint32_t> _sequence; // 4-byte elements of a converted plain array
    size_t _sequenceCount = 0;
    bool _isSequence = false;
};

// ---------------------------------------------------------------------------
// Geometry, colours and text styles. Script shapes are plain objects:
// point {x, y}, size {width, height}, rect {x, y, width, height}, vec3 {x, y, z},
// acceleration {x, y, z, timestamp}, colours {r, g, b[, a]} in 0..255 (the
// float colour too), blend function {src, dst}, affine transform
// {a, b, c, d, tx, ty}. Matrices come from scripts as arrays of 16 numbers
// (column-major) and go to scripts as their affine part.
//
// Script to engine: the value must be an object (else false); each property is
// read and turned into a number (a throwing getter or ToNumber answers false);
// a missing property gives NaN. All silent; *out is written only on success.

bool jsval_to_ccpoint(JSContext* cx, JS::HandleValue v, calyx::Vec2* out);
bool jsval_to_vec2(JSContext* cx, JS::HandleValue v, calyx::Vec2* out);
bool jsval_to_size(JSContext* cx, JS::HandleValue v, calyx::Size* out);
bool jsval_to_rect(JSContext* cx, JS::HandleValue v, calyx::Rect* out);
bool jsval_to_vec3(JSContext* cx, JS::HandleValue v, calyx::Vec3* out);
// Writes x, y, z and timestamp of an existing sample.
bool jsval_to_acceleration(JSContext* cx, JS::HandleValue v, calyx::Acceleration* out);
// Byte components: truncated to int32 (NaN gives 0), low 8 bits kept (300 gives 44).
bool jsval_to_color3b(JSContext* cx, JS::HandleValue v, calyx::Color3B* out);
bool jsval_to_color4b(JSContext* cx, JS::HandleValue v, calyx::Color4B* out);
// Each component divided by 255, not clamped.
bool jsval_to_color4f(JSContext* cx, JS::HandleValue v, calyx::Color4F* out);
// Factors truncated and saturated to 0..4294967295.
bool jsval_to_blendfunc(JSContext* cx, JS::HandleValue v, calyx::BlendFunc* out);
// Null and undefined answer false; other primitives are boxed (all six NaN).
bool jsval_to_affinetransform(JSContext* cx, JS::HandleValue v, calyx::AffineTransform* out);
// An array of 16 numbers, column-major, into an existing matrix. A length other
// than 16 is logged ("array length error: %d, was expecting 16") and the
// elements present (at most 16) are stored. A non-number element raises "not
// supported type in matrix" and answers false (the elements before it stored).
bool jsval_to_mat4(JSContext* cx, JS::HandleValue v, calyx::Mat4* out);
// Into an existing record (normally freshly constructed). Null or undefined is
// the standard failure "Not a valid JS object". A "fillStyle" or "strokeStyle"
// that is null or undefined keeps the default colour.
bool jsval_to_FontDefinition(JSContext* cx, JS::HandleValue v, calyx::FontDefinition* out);
// r, g, b of any object; missing or unreadable components give 0. Never fails.
calyx::Color3B jsobject_to_color3b(JSContext* cx, JS::HandleObject obj);

// Engine to script: a new plain object with enumerable, writable, permanent
// properties; the null value when it cannot be made.
JS::Value ccpoint_to_jsval(JSContext* cx, const calyx::Vec2& v);
JS::Value vec2_to_jsval(JSContext* cx, const calyx::Vec2& v);
JS::Value size_to_jsval(JSContext* cx, const calyx::Size& v);
JS::Value rect_to_jsval(JSContext* cx, const calyx::Rect& v);
JS::Value vec3_to_jsval(JSContext* cx, const calyx::Vec3& v);
JS::Value acceleration_to_jsval(JSContext* cx, const calyx::Acceleration& v);
JS::Value color3b_to_jsval(JSContext* cx, const calyx::Color3B& v);
JS::Value color4b_to_jsval(JSContext* cx, const calyx::Color4B& v);
// Each component times 255, truncated (0.5 gives 127).
JS::Value color4f_to_jsval(JSContext* cx, const calyx::Color4F& v);
JS::Value blendfunc_to_jsval(JSContext* cx, const calyx::BlendFunc& v);
JS::Value affinetransform_to_jsval(JSContext* cx, const calyx::AffineTransform& v);
// The affine part {a, b, c, d, tx, ty} of the matrix.
JS::Value mat4_to_jsval(JSContext* cx, const calyx::Mat4& v);
// All fifteen text-style keys, whether shadow and stroke are on or not.
JS::Value FontDefinition_to_jsval(JSContext* cx, const calyx::FontDefinition& v);

// ---------------------------------------------------------------------------
// Value trees and lists.
//
// Script value to calyx::Value: string -> string; array -> vector; other
// object -> map; number -> double; boolean -> bool; null and undefined -> no
// entry. A nested container that fails to convert is left out. Object graphs
// that loop back on themselves, or nest deeper than kMaxValueTreeDepth, make the
// whole conversion answer false.
constexpr int kMaxValueTreeDepth = 256;

// Always true except for a looping or too deep tree; *out unchanged when the
// value gives no entry.
bool jsval_to_ccvalue(JSContext* cx, JS::HandleValue v, calyx::Value* out);
// Null and undefined: true, unchanged. Own enumerable string-named properties;
// integer-named ones are skipped. Existing keys are not replaced.
bool jsval_to_ccvaluemap(JSContext* cx, JS::HandleValue v, calyx::ValueMap* out);
// Only integer-named properties (0..2147483647), under that integer.
bool jsval_to_ccvaluemapintkey(JSContext* cx, JS::HandleValue v, calyx::ValueMapIntKey* out);
// A plain array; elements appended.
bool jsval_to_ccvaluevector(JSContext* cx, JS::HandleValue v, calyx::ValueVector* out);
// One element per argument; true unless a tree loops or nests too deep.
bool jsvals_variadic_to_ccvaluevector(JSContext* cx, JS::Value* argv, int argc, calyx::ValueVector* out);
// A plain array of strings; another element raises "not supported type in
// array" and answers false (the strings before it appended).
bool jsval_to_std_vector_string(JSContext* cx, JS::HandleValue v, std::vector<std::string>* out);
// The string elements of a script array, in order; other elements are skipped
// silently (the search path lists). A value that is not an array logs and
// raises "Object must be an array" (a value that cannot become an object:
// "Error converting value to object") and answers false with `out` untouched.
bool jsval_to_string_vector(JSContext* cx, JS::HandleValue v, std::vector<std::string>* out);
// A plain array of points into a new array (delete[] by the caller); nothing
// handed out on failure.
bool jsval_to_ccpoint_array(JSContext* cx, JS::HandleValue v, calyx::Vec2** points, int* count);

// None and byte give null.
JS::Value ccvalue_to_jsval(JSContext* cx, const calyx::Value& v);
JS::Value ccvaluevector_to_jsval(JSContext* cx, const calyx::ValueVector& v);
JS::Value ccvaluemap_to_jsval(JSContext* cx, const calyx::ValueMap& v);
// Keys written as their decimal text.
JS::Value ccvaluemapintkey_to_jsval(JSContext* cx, const calyx::ValueMapIntKey& v);
// A new array of the strings, in order; null (nothing pending) when the array
// cannot be made.
JS::Value std_vector_string_to_jsval(JSContext* cx, const std::vector<std::string>& v);
