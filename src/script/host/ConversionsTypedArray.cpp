/*
 * Turns a script value into a raw data pointer and count for native calls that take buffers of
 * numbers. JSBArrayData holds one of two forms: a rooted typed array or view that is read in
 * place, or a plain script array converted element by element into 32-bit patterns. setTypedArray
 * or setView must run first and resets any earlier state; count, byteLength and data then read
 * whichever form was stored. The two exported functions fill a JSBArrayData on the stack and copy
 * its results out.
 */
#include "script/host/Conversions.h"

#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"

#include <js/experimental/TypedData.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace calyx::script::conversions;

namespace {

// Function names passed to the failure reports, so errors read as coming from the exported entry
// points.
constexpr const char* kTypedArrayFunction = "JSB_jsval_typedarray_to_dataptr";
constexpr const char* kViewFunction = "JSB_get_arraybufferview_dataptr";

bool fail(JSContext* cx, const char* function, int line, const char* message)
{
    // __FILE__ here names this file; the line comes from the caller so the report points at the
    // failing check.
    return jsb_report_failure(cx, __FILE__, line, function, message);
}

// The object behind v: false (standard failure) for null, undefined and a
// failed conversion; primitives are boxed.
bool valueToObject(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject out, const char* function)
{
    // The !out check covers a conversion that reports success without giving an object.
    if (v.isNullOrUndefined() || !JS_ValueToObject(cx, v, out) || !out)
        return fail(cx, function, __LINE__, "Error converting value to object");
    return true;
}

// Element types a typed array may have; others, such as Float64 or the clamped kind, are refused
// by setTypedArray.
bool isSupportedElementType(JS::Scalar::Type type)
{
    switch (type) {
    case JS::Scalar::Int8:
    case JS::Scalar::Uint8:
    case JS::Scalar::Int16:
    case JS::Scalar::Uint16:
    case JS::Scalar::Int32:
    case JS::Scalar::Uint32:
    case JS::Scalar::Float32:
        return true;
    default:
        return false;
    }
}

} // namespace

JSBArrayData::JSBArrayData(JSContext* cx)
    : _object(cx)
{
}

bool JSBArrayData::setTypedArray(JSContext* cx, JS::HandleValue v, JS::Scalar::Type expected)
{
    // Cleared first so that a failed call leaves count, byteLength and data reporting nothing
    // rather than an earlier value.
    _object = nullptr;
    _isSequence = false;
    _sequenceCount = 0;
    JS::RootedObject obj(cx);
    if (!valueToObject(cx, v, &obj, kTypedArrayFunction))
        return false;

    if (JS_IsTypedArrayObject(obj)) {
        // The element type must match exactly, so an Int16Array passed where Int32 is expected
        // fails rather than being widened.
        if (JS_GetArrayBufferViewType(obj) != expected)
            return fail(cx, kTypedArrayFunction, __LINE__, "TypedArray type different than expected type");
        if (!isSupportedElementType(expected))
            return fail(cx, kTypedArrayFunction, __LINE__, "Unsupported typedarray type");
        _object = obj;
        return true;
    }

    bool isArray = false;
    if (!JS::IsArrayObject(cx, obj, &isArray) || !isArray)
        return fail(cx, kTypedArrayFunction, __LINE__, "Object shall be a TypedArray or Sequence");

    uint32_t length = 0;
    if (!arrayLength(cx, obj, &length, kTypedArrayFunction))
        return false;
    _isSequence = true;
    // An empty plain array succeeds for any expected type, before the type check below.
    if (length == 0)
        return true;
    // Plain arrays only convert to 32-bit element types, since each element is stored as one
    // uint32_t.
    if (expected != JS::Scalar::Int32 && expected != JS::Scalar::Uint32 && expected != JS::Scalar::Float32)
        return fail(cx, kTypedArrayFunction, __LINE__, "Unsupported typedarray type");

    // Elements are read one by one, so a sparse array with a huge length fails
    // at its first hole instead of reserving memory for all of it.
    _sequence.clear();
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, obj, i, &element))
            return false;
        uint32_t bits = 0;
        bool converted = false;
        // Each element keeps its 32-bit pattern: a float's bits via memcpy (1.5 gives 0x3FC00000
        // with IEEE-754 floats), a signed int's two's-complement bits (-1 gives 0xFFFFFFFF), or
        // the unsigned value itself.
        if (expected == JS::Scalar::Float32) {
            double number = 0;
            converted = toNumber(cx, element, &number);
            const float single = static_cast<float>(number);
            std::memcpy(&bits, &single, sizeof bits);
        } else if (expected == JS::Scalar::Int32) {
            int32_t number = 0;
            converted = jsval_to_int32(cx, element, &number);
            bits = static_cast<uint32_t>(number);
        } else {
            converted = jsval_to_uint32(cx, element, &bits);
        }
        if (!converted)
            return fail(cx, kTypedArrayFunction, __LINE__, "Sequence element is not a number");
        _sequence.push_back(bits);
    }
    _sequenceCount = _sequence.size();
    return true;
}

bool JSBArrayData::setView(JSContext* cx, JS::HandleValue v)
{
    _object = nullptr;
    _isSequence = false;
    _sequenceCount = 0;
    JS::RootedObject obj(cx);
    if (!valueToObject(cx, v, &obj, kViewFunction))
        return false;
    if (!JS_IsArrayBufferViewObject(obj))
        return fail(cx, kViewFunction, __LINE__, "Not an ArrayBufferView object");
    _object = obj;
    return true;
}

// For a typed array, the element count; for any other view, such as a DataView, its length in
// bytes.
size_t JSBArrayData::count() const
{
    if (_isSequence)
        return _sequenceCount;
    if (!_object)
        return 0;
    if (JS_IsTypedArrayObject(_object))
        return JS_GetTypedArrayLength(_object);
    return JS_GetArrayBufferViewByteLength(_object);
}

size_t JSBArrayData::byteLength() const
{
    if (_isSequence)
        return _sequenceCount * sizeof(uint32_t);
    return _object ? JS_GetArrayBufferViewByteLength(_object) : 0;
}

// The engine's API only hands out view data inside a no-GC scope, which the token proves.
void* JSBArrayData::data(const JS::AutoRequireNoGC& nogc) const
{
    if (_isSequence)
        return _sequenceCount ? const_cast<uint32_t*>(_sequence.data()) : nullptr;
    if (!_object)
        return nullptr;
    bool shared = false;
    return JS_GetArrayBufferViewData(_object, &shared, nogc);
}

bool JSB_jsval_typedarray_to_dataptr(
    JSContext* cx, JS::HandleValue v, GLsizei* count, void** data, JS::Scalar::Type expected)
{
    JSBArrayData array(cx);
    if (!array.setTypedArray(cx, v, expected))
        return false;
    JS::AutoCheckCannotGC nogc;
    const size_t elements = array.count();
    // An empty plain array writes nothing.
    if (elements == 0 && array.isSequence())
        return true;
    // For a typed array this points into the array's own storage; for a plain array it points into
    // the local holder, which is destroyed on return, hence the copy below.
    void* pointer = array.data(nogc);
    if (elements != 0 && array.isSequence()) {
        // Converted plain arrays live in a small ring of buffers, so that the
        // pointer stays valid for the rest of the native call that asked (up
        // to eight such conversions per call).
        static std::array<std::vector<uint32_t>, 8> ring;
        static size_t next = 0;
        std::vector<uint32_t>& slot = ring[next];
        next = (next + 1) % ring.size();
        const uint32_t* source = static_cast<const uint32_t*>(pointer);
        slot.assign(source, source + elements);
        pointer = slot.data();
    }
    *count = static_cast<GLsizei>(std::min<size_t>(elements, 0x7FFFFFFF));
    *data = pointer;
    return true;
}

// count receives the view's length in bytes, not elements, clamped to 0x7FFFFFFF so it fits a
// GLsizei.
bool JSB_get_arraybufferview_dataptr(JSContext* cx, JS::HandleValue v, GLsizei* count, GLvoid** data)
{
    JSBArrayData view(cx);
    if (!view.setView(cx, v))
        return false;
    JS::AutoCheckCannotGC nogc;
    *count = static_cast<GLsizei>(std::min<size_t>(view.byteLength(), 0x7FFFFFFF));
    *data = view.data(nogc);
    return true;
}
