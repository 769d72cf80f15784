#pragma once

// The call object of the "gl" natives: jsb::Call with the conversions of the
// GL parameter types. Failures are logged with the native's name and raise
// the bare text (jsb::Text::InvalidNumberOfArguments for a count,
// jsb::Text::ErrorProcessingArguments for the arguments).

#include "engine/base/Log.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/SourceLocation.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace calyx::script::gl {

// One call of a "gl" native. Every conversion runs even after an earlier one
// failed, so that each logs its own message, until one leaves an exception
// pending (script code threw, or a conversion raised its own message): later
// ones would run script code with it pending, so they fail at once.
// converted() then reports the call's failure once.
class GLCall : public jsb::Call {
public:
    // The failure log lines name the file the call is made in, or `logSource`.
    GLCall(JSContext* cx, unsigned argc, JS::Value* vp, const char* native,
        jsb::SourceLocation where = jsb::SourceLocation::current())
        : jsb::Call(cx, argc, vp, native, where.file_name())
    {
    }
    GLCall(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, const char* logSource)
        : jsb::Call(cx, argc, vp, native, logSource)
    {
    }

    // False, with jsb::Text::InvalidNumberOfArguments, unless exactly `required`
    // arguments were passed.
    bool checkCount(unsigned required, jsb::SourceLocation where = jsb::SourceLocation::current())
    {
        return argc() == required || fail(jsb::Text::InvalidNumberOfArguments, jsb::Report::Logged, where);
    }

    // GLenum, GLbitfield, GLuint.
    GLuint toUint(unsigned i) { return integer<GLuint>(i); }
    // GLint, GLsizei, GLintptr.
    GLint toInt(unsigned i) { return integer<GLint>(i); }
    // GLboolean: the low 8 bits of the 16-bit conversion (256 gives 0).
    GLboolean toBoolean(unsigned i) { return integer<GLboolean>(i); }
    // GLfloat, GLclampf: any number but NaN.
    GLfloat toFloat(unsigned i)
    {
        double value = 0;
        const bool ok
            = mayRunScript() && calyx::script::conversions::toNumber(cx(), arg(i), &value) && !std::isnan(value);
        record(ok);
        return ok ? static_cast<GLfloat>(value) : 0.0f;
    }
    // const GLchar*: UTF-8, alive until the autorelease pool is cleared.
    const GLchar* toString(unsigned i)
    {
        const char* value = "";
        record(mayRunScript() && jsval_to_charptr(cx(), arg(i), &value));
        return value;
    }
    void toView(unsigned i, JSBArrayData& out) { record(mayRunScript() && out.setView(cx(), arg(i))); }
    void toTypedArray(unsigned i, JSBArrayData& out, JS::Scalar::Type expected)
    {
        record(mayRunScript() && out.setTypedArray(cx(), arg(i), expected));
    }

    // False, with jsb::Text::ErrorProcessingArguments, when any conversion failed.
    bool converted(jsb::SourceLocation where = jsb::SourceLocation::current())
    {
        return _ok || argumentsError(jsb::Report::Logged, where);
    }

    // Whether a conversion has failed so far.
    bool failed() const { return !_ok; }

    // Data that would make GL read or write past the script's array: logged
    // with the reason, then the call fails like a failed conversion.
    bool refuse(const char* reason, jsb::SourceLocation where = jsb::SourceLocation::current())
    {
        _ok = false;
        return jsb::Call::refuse(reason, jsb::Report::Logged, where);
    }

    // The shared text after "<native>: ", logged: the form of the parameter
    // and uniform queries.
    bool failNamed(jsb::Text text, jsb::SourceLocation where = jsb::SourceLocation::current())
    {
        return fail(std::string(name()) + ": ", text, "", jsb::Report::Logged, where);
    }
    // A text of the native's own after "<native>: ", logged.
    bool failNamed(const char* text, jsb::SourceLocation where = jsb::SourceLocation::current())
    {
        return fail((std::string(name()) + ": " + text).c_str(), jsb::Report::Logged, where);
    }

    // Argument i converted by its GL parameter type.
    template <class T> T param(unsigned i)
    {
        if constexpr (std::is_same_v<T, GLfloat>)
            return toFloat(i);
        else if constexpr (std::is_same_v<T, const GLchar*>)
            return toString(i);
        else {
            static_assert(std::is_same_v<T, GLboolean> || std::is_same_v<T, GLuint> || std::is_same_v<T, GLint>,
                "no conversion for this GL parameter type");
            return integer<T>(i);
        }
    }

    template <class R> bool setResult(R result)
    {
        static_assert(std::is_same_v<R, GLuint> || std::is_same_v<R, GLboolean> || std::is_same_v<R, GLint>,
            "no conversion for this GL result type");
        // GLboolean answers a number, as GL's own 0 and 1.
        if constexpr (std::is_same_v<R, GLboolean>)
            return this->result(static_cast<GLint>(result));
        else
            return this->result(result);
    }

private:
    // Integers by the host's conversion of the parameter's width.
    template <class T> T integer(unsigned i)
    {
        T value = 0;
        record(arg(i, &value));
        return value;
    }
    // See the class comment; the host's conversions (arg) stop the same way.
    bool mayRunScript() const { return !JS_IsExceptionPending(cx()); }
    void record(bool ok) { _ok = ok && _ok; }

    bool _ok = true;
};

template <class R, class... P, size_t... I>
bool callConverted(GLCall& call, R (*function)(P...), std::index_sequence<I...>)
{
    // Braced initialisation converts the arguments strictly left to right.
    std::tuple<std::decay_t<P>...> values { call.param<std::decay_t<P>>(I)... };
    if (!call.converted())
        return false;
    if constexpr (std::is_void_v<R>) {
        std::apply(function, values);
        return call.done();
    } else {
        return call.setResult(std::apply(function, values));
    }
}

// A native whose script arguments are exactly the GL function's parameters,
// each converted by its GL type, and whose result is the GL result.
template <class R, class... P>
bool callGL(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, const char* file, R (*function)(P...))
{
    GLCall call(cx, argc, vp, native, file);
    if (!call.checkCount(sizeof...(P)))
        return false;
    return callConverted(call, function, std::index_sequence_for<P...> {});
}

} // namespace calyx::script::gl

// Defines the native JSB_gl<Name> as `helper` called with the native's
// arguments, its name, the given extra arguments and gl<Name>, in that order.
#define JSB_GL_NATIVE(Name, helper, ...)                                                                               \
    bool JSB_gl##Name(JSContext* cx, unsigned argc, JS::Value* vp)                                                     \
    {                                                                                                                  \
        return helper(cx, argc, vp, "JSB_gl" #Name, __VA_ARGS__ __VA_OPT__(, ) & gl##Name);                            \
    }
