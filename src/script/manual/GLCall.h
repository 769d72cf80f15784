#pragma once

// The argument handling shared by the "gl" natives.

#include "engine/base/Log.h"
#include "script/host/Conversions.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace calyx::script::gl {

// One call of a "gl" native: its arguments, its name for the log, and whether
// a conversion has failed. Every conversion runs even after an earlier one
// failed, so that each logs its own message; converted() then reports the
// call's failure once.
class GLCall {
public:
    GLCall(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, const char* file)
        : cx(cx)
        , args(JS::CallArgsFromVp(argc, vp))
        , _native(native)
        , _file(file)
    {
    }

    // The standard failure with the native's name; always false.
    bool fail(const char* message, int line) { return jsb_report_failure(cx, _file, line, _native, message); }

    // False, with "Invalid number of arguments", unless exactly `required`
    // arguments were passed.
    bool checkCount(unsigned required, int line)
    {
        if (args.length() == required)
            return true;
        return fail("Invalid number of arguments", line);
    }

    // GLenum, GLbitfield, GLuint.
    GLuint toUint(unsigned i)
    {
        uint32_t value = 0;
        record(jsval_to_uint32(cx, args[i], &value));
        return value;
    }
    // GLint, GLsizei, GLintptr.
    GLint toInt(unsigned i)
    {
        int32_t value = 0;
        record(jsval_to_int32(cx, args[i], &value));
        return value;
    }
    // GLboolean: the low 8 bits of the 16-bit conversion (256 gives 0).
    GLboolean toBoolean(unsigned i)
    {
        uint16_t value = 0;
        record(jsval_to_uint16(cx, args[i], &value));
        return static_cast<GLboolean>(value & 0xFFu);
    }
    // GLfloat, GLclampf: any number but NaN.
    GLfloat toFloat(unsigned i)
    {
        double value = 0;
        const bool ok = calyx::script::conversions::toNumber(cx, args[i], &value) && !std::isnan(value);
        record(ok);
        return ok ? static_cast<GLfloat>(value) : 0.0f;
    }
    // const GLchar*: UTF-8, alive until the autorelease pool is cleared.
    const GLchar* toString(unsigned i)
    {
        const char* value = "";
        record(jsval_to_charptr(cx, args[i], &value));
        return value;
    }
    void toView(unsigned i, JSBArrayData& out) { record(out.setView(cx, args[i])); }
    void toTypedArray(unsigned i, JSBArrayData& out, JS::Scalar::Type expected)
    {
        record(out.setTypedArray(cx, args[i], expected));
    }

    // False, with "Error processing arguments", when any conversion failed.
    bool converted(int line)
    {
        if (_ok)
            return true;
        return fail("Error processing arguments", line);
    }

    // Whether a conversion has failed so far.
    bool failed() const { return !_ok; }

    // Data that would make GL read or write past the script's array: logged
    // with the reason, then the call fails like a failed conversion.
    bool refuse(const char* reason, int line)
    {
        calyx::logMessage("%s: %s", _native, reason);
        _ok = false;
        return converted(line);
    }

    template <class T> T arg(unsigned i)
    {
        if constexpr (std::is_same_v<T, GLfloat>)
            return toFloat(i);
        else if constexpr (std::is_same_v<T, GLboolean>)
            return toBoolean(i);
        else if constexpr (std::is_same_v<T, const GLchar*>)
            return toString(i);
        else if constexpr (std::is_same_v<T, GLuint>)
            return toUint(i);
        else {
            static_assert(std::is_same_v<T, GLint>, "no conversion for this GL parameter type");
            return toInt(i);
        }
    }

    template <class R> void setResult(R result)
    {
        if constexpr (std::is_same_v<R, GLuint>)
            args.rval().set(uint32_to_jsval(cx, result));
        else if constexpr (std::is_same_v<R, GLboolean>)
            args.rval().setInt32(result);
        else {
            static_assert(std::is_same_v<R, GLint>, "no conversion for this GL result type");
            args.rval().setInt32(result);
        }
    }

    JSContext* cx;
    JS::CallArgs args;

private:
    void record(bool ok) { _ok = ok && _ok; }

    const char* _native;
    const char* _file;
    bool _ok = true;
};

template <class R, class... P, size_t... I>
bool callConverted(GLCall& call, R (*function)(P...), std::index_sequence<I...>)
{
    // Braced initialisation converts the arguments strictly left to right.
    std::tuple<std::decay_t<P>...> values { call.arg<std::decay_t<P>>(I)... };
    if (!call.converted(__LINE__))
        return false;
    if constexpr (std::is_void_v<R>) {
        std::apply(function, values);
        call.args.rval().setUndefined();
    } else {
        call.setResult(std::apply(function, values));
    }
    return true;
}

// A native whose script arguments are exactly the GL function's parameters,
// each converted by its GL type, and whose result is the GL result.
template <class R, class... P>
bool callGL(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, const char* file, R (*function)(P...))
{
    GLCall call(cx, argc, vp, native, file);
    if (!call.checkCount(sizeof...(P), __LINE__))
        return false;
    return callConverted(call, function, std::index_sequence_for<P...> {});
}

} // namespace calyx::script::gl

// Defines the native JSB_gl<Name> as `helper` called with the native's
// arguments, its name, the given extra arguments and gl<Name>, in that order.
#define JSB_GL_NATIVE(Name, helper, ...)                                                                               \
    bool JSB_gl##Name(JSContext* cx, unsigned argc, JS::Value* vp)                                                     \
    {                                                                                                                  \
        return helper(cx, argc, vp, "JSB_gl" #Name, __VA_ARGS__ __VA_OPT__(, ) & gl##Name);                           \
    }
