/*
 * Turns C++ parameter and result types into script values and back, choosing each conversion at
 * compile time. Call::convertArg reads one argument and tries the conversions in a fixed order: a
 * Convert<V>::from specialisation first, then built-in rules for bool, enums, integers by width,
 * floating point, strings, engine value types and containers, and last, pointers to linked
 * natives. toValue runs the same order in the other direction, and Call::result stores what it
 * returns as the call's return value. Any type that reaches the final branch stops the build with
 * a static_assert.
 */
#pragma once

// The conversions of Binding.h chosen by engine type. Included by Binding.h
// only.

#include "script/host/Binding.h"

#include <cmath>
#include <utility>

namespace jsb {

// Conversions of types this file does not know (engine structures of one
// class, such as texture parameters or touch lists) live beside the tables
// that need them: a header the table includes specialises
//
//   template <> struct Convert<calyx::Thing> {
//       static bool from(JSContext* cx, JS::HandleValue v, calyx::Thing* out);
//       static JS::Value to(JSContext* cx, const calyx::Thing& value);
//   };
//
// (either member may be left out when only one direction is used). A
// specialisation takes precedence over the built-in conversions below.
template <class T> struct Convert;

namespace detail {
// False by default; the partial specialisation below wins only when Convert<T>::from(cx, value,
// T*) is a well-formed call expression, so a specialisation that declares only to() is not picked
// for arguments.
template <class T, class = void> struct HasConvertFrom : std::false_type {
};
template <class T>
struct HasConvertFrom<T,
    std::void_t<decltype(Convert<T>::from(nullptr, std::declval<JS::HandleValue>(), static_cast<T*>(nullptr)))>>
    : std::true_type {
};
// Same detection for a to(cx, const T&) member, used only by toValue.
template <class T, class = void> struct HasConvertTo : std::false_type {
};
template <class T>
struct HasConvertTo<T, std::void_t<decltype(Convert<T>::to(nullptr, std::declval<const T&>()))>> : std::true_type {
};
} // namespace detail

// Returns false without writing *out when canConvert() refuses or the chosen conversion fails. On
// success, *out holds the converted argument i.
template <class V> bool Call::convertArg(unsigned i, V* out, SourceLocation where)
{
    if (!canConvert())
        return false;
    // Rooted, so the value stays alive while converters that allocate run.
    JS::RootedValue v(_cx, _args.get(i));
    // Checked before every built-in branch, so a Convert<bool> or Convert<SomeEnum> specialisation
    // replaces the built-in rule for that type.
    if constexpr (detail::HasConvertFrom<V>::value) {
        return Convert<V>::from(_cx, v, out);
    } else if constexpr (std::is_same_v<V, bool>) {
        *out = JS::ToBoolean(v);
        return true;
    } else if constexpr (std::is_enum_v<V>) {
        // Enums are read as int32 and cast with no check against the enumerators, so 7 becomes
        // static_cast<V>(7) even when no enumerator has that value.
        int32_t number = 0;
        if (!jsval_to_int32(_cx, v, &number))
            return false;
        *out = static_cast<V>(number);
        return true;
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        // Signed types wider than 32 bits go through ssize_t; 32 bits and narrower share the int32
        // path below.
        if constexpr (sizeof(V) > 4) {
            ssize_t number = 0;
            if (!jsval_to_ssize(_cx, v, &number))
                return false;
            *out = static_cast<V>(number);
        } else {
            int32_t number = 0;
            if (!jsval_to_int32(_cx, v, &number))
                return false;
            // Narrower parameters keep the low bits, sign-extended.
            *out = static_cast<V>(number);
        }
        return true;
    } else if constexpr (std::is_integral_v<V>) {
        // One-byte unsigned values are read as uint16 and masked, so 300 becomes 300 & 0xff = 44.
        if constexpr (sizeof(V) == 1) {
            uint16_t number = 0;
            if (!jsval_to_uint16(_cx, v, &number))
                return false;
            *out = static_cast<V>(number & 0xff);
        } else if constexpr (sizeof(V) == 2) {
            unsigned short number = 0;
            if (!jsval_to_ushort(_cx, v, &number))
                return false;
            *out = static_cast<V>(number);
        } else {
            // Every unsigned type wider than two bytes, 64-bit ones included, is read through
            // uint32.
            uint32_t number = 0;
            if (!jsval_to_uint32(_cx, v, &number))
                return false;
            *out = static_cast<V>(number);
        }
        return true;
    } else if constexpr (std::is_floating_point_v<V>) {
        double number = 0;
        // Reads argument i through toNumber rather than the rooted copy v.
        if (!toNumber(i, &number))
            return false;
        *out = static_cast<V>(number);
        return true;
    } else if constexpr (std::is_same_v<V, std::string>) {
        return jsval_to_std_string(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Vec2>) {
        return jsval_to_vec2(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Vec3>) {
        return jsval_to_vec3(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Size>) {
        return jsval_to_size(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Rect>) {
        return jsval_to_rect(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Color3B>) {
        return jsval_to_color3b(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Color4B>) {
        return jsval_to_color4b(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Color4F>) {
        return jsval_to_color4f(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::BlendFunc>) {
        return jsval_to_blendfunc(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Mat4>) {
        return jsval_to_mat4(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::AffineTransform>) {
        return jsval_to_affinetransform(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::FontDefinition>) {
        return jsval_to_FontDefinition(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::Value>) {
        return jsval_to_ccvalue(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::ValueMap>) {
        return jsval_to_ccvaluemap(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::ValueMapIntKey>) {
        return jsval_to_ccvaluemapintkey(_cx, v, out);
    } else if constexpr (std::is_same_v<V, calyx::ValueVector>) {
        return jsval_to_ccvaluevector(_cx, v, out);
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        return jsval_to_std_vector_string(_cx, v, out);
    } else if constexpr (detail::IsCalyxVector<V>::value) {
        return jsval_to_ccvector(_cx, v, out);
    } else if constexpr (std::is_pointer_v<V>) {
        using T = std::remove_cv_t<std::remove_pointer_t<V>>;
        // Null, undefined and primitives return false at once, without the invalid-object report.
        if (!v.isObject())
            return false;
        // An object that is not linked to a native T is reported through stopWithInvalidObject,
        // with where's line attached.
        T* native = linkedAs<T>(&v.toObject());
        if (!native)
            return stopWithInvalidObject(where.line());
        *out = native;
        return true;
    } else {
        // kAlwaysFalse depends on V, so the assertion fires only when this branch is instantiated;
        // the return keeps the function well-formed.
        static_assert(detail::kAlwaysFalse<V>, "no script conversion for this parameter type");
        return false;
    }
}

// Produces the script value for a C++ result, and it never signals failure. Each branch hands the
// value to the matching helper or builds a primitive value directly.
template <class V> JS::Value toValue(JSContext* cx, const V& value)
{
    // A Convert<V>::to specialisation overrides every built-in rule below, as in convertArg.
    if constexpr (detail::HasConvertTo<V>::value) {
        return Convert<V>::to(cx, value);
    } else if constexpr (std::is_same_v<V, bool>) {
        return JS::BooleanValue(value);
    } else if constexpr (std::is_enum_v<V>) {
        // Enums become their underlying integer, cast to int32.
        return int32_to_jsval(cx, static_cast<int32_t>(value));
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        // Wide results (sizes, counts) keep 32-bit script integers where they
        // fit and become numbers beyond, instead of wrapping.
        if constexpr (sizeof(V) > 4)
            return value >= INT32_MIN && value <= INT32_MAX ? ssize_to_jsval(cx, static_cast<ssize_t>(value))
                                                            : JS::NumberValue(static_cast<double>(value));
        else
            return int32_to_jsval(cx, static_cast<int32_t>(value));
    } else if constexpr (std::is_integral_v<V>) {
        // One-byte unsigned values fall into the sizeof <= 4 case and become uint32 values.
        // Eight-byte values become doubles, which are exact only up to 2^53.
        if constexpr (sizeof(V) == 2)
            return ushort_to_jsval(cx, static_cast<unsigned short>(value));
        else if constexpr (sizeof(V) <= 4)
            return uint32_to_jsval(cx, static_cast<uint32_t>(value));
        else
            return JS::NumberValue(static_cast<double>(value));
    } else if constexpr (std::is_floating_point_v<V>) {
        return JS::NumberValue(static_cast<double>(value));
    } else if constexpr (std::is_same_v<V, std::string>) {
        return std_string_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
        return c_string_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Vec2>) {
        return vec2_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Vec3>) {
        return vec3_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Size>) {
        return size_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Rect>) {
        return rect_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Color3B>) {
        return color3b_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Color4B>) {
        return color4b_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Color4F>) {
        return color4f_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::BlendFunc>) {
        return blendfunc_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Mat4>) {
        return mat4_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::AffineTransform>) {
        return affinetransform_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::FontDefinition>) {
        return FontDefinition_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::Value>) {
        return ccvalue_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::ValueMap>) {
        return ccvaluemap_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::ValueMapIntKey>) {
        return ccvaluemapintkey_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, calyx::ValueVector>) {
        return ccvaluevector_to_jsval(cx, value);
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        return std_vector_string_to_jsval(cx, value);
    } else if constexpr (detail::IsCalyxVector<V>::value) {
        return ccvector_to_jsval(cx, value);
    } else if constexpr (detail::IsStdFunction<V>::value) {
        // std::function results reach scripts as null, not as callables.
        return JS::NullValue();
    } else if constexpr (std::is_pointer_v<V>) {
        using T = std::remove_cv_t<std::remove_pointer_t<V>>;
        // Accelerations are converted by value through their pointer, and a null pointer becomes
        // script null.
        if constexpr (std::is_same_v<T, calyx::Acceleration>) {
            return value ? acceleration_to_jsval(cx, *value) : JS::NullValue();
        } else {
            // Any other pointer result must derive from calyx::Ref. The const_cast lets const
            // results be passed to getJSObject, which takes a non-const pointer.
            static_assert(std::is_base_of_v<calyx::Ref, T>, "results that are pointers must be engine objects");
            return getJSObject<T>(cx, const_cast<T*>(value));
        }
    } else {
        static_assert(detail::kAlwaysFalse<V>, "no script conversion for this result type");
        return JS::UndefinedValue();
    }
}

// Always returns true, so a binding can return this call directly to report success.
template <class V> bool Call::result(const V& value)
{
    // Whatever toValue returns, even undefined, becomes the call's return value.
    _args.rval().set(toValue(_cx, value));
    return true;
}

} // namespace jsb
