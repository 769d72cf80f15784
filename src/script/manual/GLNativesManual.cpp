/*
 * Defines the natives whose arguments or results need more than one scalar conversion, then the
 * function table and its registration. Each helper in the anonymous namespace keeps the same
 * order: wrap the call in GLCall, check the count, convert every argument, stop if any conversion
 * failed, and only then call GL and convert its answer. The JSB_GL_NATIVE lines bind those helpers
 * to concrete GL entry points. Reading a uniform first finds its type by scanning the active
 * uniforms, then sizes a typed array from that type. Registration builds "gl", makes sure "cc"
 * exists for GLNode, then defines the table rows on "gl" when that object exists.
 */
#include "script/manual/GLNatives.h"

#include "script/manual/GLCall.h"
#include "script/manual/GLNode.h"

#include <js/experimental/TypedData.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using calyx::script::gl::GLCall;
using jsb::Report;
using jsb::Text;

namespace {

// --- names ---------------------------------------------------------------------------

// Generate one name with a glGen* function.
bool generateName(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, void (*generate)(GLsizei, GLuint*))
{
    GLCall call(cx, argc, vp, native);
    // Any argument at all is refused: "_createBuffer" declares length 2, but a script that calls
    // it with two values fails here.
    if (!call.checkCount(0))
        return false;
    GLuint name = 0;
    // Exactly one name is generated per call; name starts at 0, so the returned number is defined
    // even if GL writes nothing.
    generate(1, &name);
    return call.result(name);
}

// Delete one name with a glDelete* function.
bool deleteName(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, void (*remove)(GLsizei, const GLuint*))
{
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(1))
        return false;
    const GLuint name = call.toUint(0);
    // Nothing is deleted when the argument did not convert, so a bad value never reaches the
    // glDelete* function.
    if (!call.converted())
        return false;
    remove(1, &name);
    return call.done();
}

// (object, parameter name) answering one integer.
bool queryInteger(
    JSContext* cx, unsigned argc, JS::Value* vp, const char* native, void (*query)(GLuint, GLenum, GLint*))
{
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(2))
        return false;
    const GLuint object = call.toUint(0);
    const GLenum parameter = call.toUint(1);
    if (!call.converted())
        return false;
    // GL leaves the out-parameter alone for an invalid object or parameter.
    GLint value = 0;
    query(object, parameter, &value);
    return call.result(value);
}

// A text whose length (terminator included) one query answers and another
// fills in.
bool queryText(JSContext* cx, unsigned argc, JS::Value* vp, const char* native,
    void (*lengthQuery)(GLuint, GLenum, GLint*), GLenum lengthName,
    void (*textQuery)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(1))
        return false;
    const GLuint object = call.toUint(0);
    if (!call.converted())
        return false;
    GLint length = 0;
    // The reported length counts the terminator: a log "ok" gives 3, hence a 4-byte buffer; the
    // text query with size 3 writes "ok" and its terminator, and the extra byte stays 0.
    lengthQuery(object, lengthName, &length);
    // No text (length 0) answers "": the buffer always holds a terminator.
    std::vector<GLchar> text(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    if (length > 0)
        textQuery(object, length, nullptr, text.data());
    return call.result<const char*>(text.data());
}

// {size, type, name} of an active attribute or uniform.
bool queryActive(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, GLenum maxLengthName,
    void (*query)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*))
{
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(2))
        return false;
    const GLuint program = call.toUint(0);
    const GLuint index = call.toUint(1);
    if (!call.converted())
        return false;
    GLint maxLength = 0;
    glGetProgramiv(program, maxLengthName, &maxLength);
    // A maximum of 0 still passes a size of 1, so GL is never handed a zero-sized buffer; the
    // vector is one byte larger than the size GL is told.
    const GLsizei bufferSize = maxLength > 0 ? maxLength : 1;
    std::vector<GLchar> name(static_cast<size_t>(bufferSize) + 1, 0);
    // These are sentinels for an index GL rejects: size stays -1, and the type (GLenum)-1 reaches
    // the script as -1 after the int32 cast at the "type" property.
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    query(program, index, bufferSize, nullptr, &size, &type, name.data());

    // From here on, failures return false straight from the JS API calls, with none of GLCall's
    // messages.
    JS::RootedObject result(cx, JS_NewPlainObject(cx));
    if (!result)
        return false;
    JS::RootedValue value(cx, JS::Int32Value(size));
    // The properties are enumerable and permanent but, unlike the functions on "gl", not
    // read-only.
    constexpr unsigned attributes = JSPROP_ENUMERATE | JSPROP_PERMANENT;
    if (!JS_DefineProperty(cx, result, "size", value, attributes))
        return false;
    value.setInt32(static_cast<int32_t>(type));
    if (!JS_DefineProperty(cx, result, "type", value, attributes))
        return false;
    // The name is read up to its terminator, which the zero-filled extra byte guarantees even if
    // GL fills the whole size it was given.
    value = c_string_to_jsval(cx, name.data());
    if (!JS_DefineProperty(cx, result, "name", value, attributes))
        return false;
    call.args().rval().setObject(*result);
    return true;
}

} // namespace

// Each line defines the native JSB_gl<Name> through the helper named second; any further
// arguments, such as &glGetProgramiv and GL_INFO_LOG_LENGTH, fill that helper's trailing
// parameters.
JSB_GL_NATIVE(GenTextures, generateName)
JSB_GL_NATIVE(GenBuffers, generateName)
JSB_GL_NATIVE(GenRenderbuffers, generateName)
JSB_GL_NATIVE(GenFramebuffers, generateName)
JSB_GL_NATIVE(DeleteTextures, deleteName)
JSB_GL_NATIVE(DeleteBuffers, deleteName)
JSB_GL_NATIVE(DeleteRenderbuffers, deleteName)
JSB_GL_NATIVE(DeleteFramebuffers, deleteName)

bool JSB_glShaderSource(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glShaderSource");
    if (!call.checkCount(2))
        return false;
    const GLuint shader = call.toUint(0);
    // The source is passed with a null lengths array, so GL reads it up to its terminator, as one
    // string (count 1).
    const GLchar* source = call.toString(1);
    if (!call.converted())
        return false;
    glShaderSource(shader, 1, &source, nullptr);
    return call.done();
}

JSB_GL_NATIVE(GetShaderiv, queryInteger)
JSB_GL_NATIVE(GetProgramiv, queryInteger)
JSB_GL_NATIVE(GetProgramInfoLog, queryText, &glGetProgramiv, GL_INFO_LOG_LENGTH)
JSB_GL_NATIVE(GetShaderInfoLog, queryText, &glGetShaderiv, GL_INFO_LOG_LENGTH)
JSB_GL_NATIVE(GetShaderSource, queryText, &glGetShaderiv, GL_SHADER_SOURCE_LENGTH)
JSB_GL_NATIVE(GetActiveAttrib, queryActive, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH)
JSB_GL_NATIVE(GetActiveUniform, queryActive, GL_ACTIVE_UNIFORM_MAX_LENGTH)

bool JSB_glGetAttachedShaders(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glGetAttachedShaders");
    if (!call.checkCount(1))
        return false;
    const GLuint program = call.toUint(0);
    if (!call.converted())
        return false;
    GLint count = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    // Clamped so neither the vector nor the array can be given a negative size; with 0 attached
    // shaders GL is not asked at all and an empty array is returned.
    if (count < 0)
        count = 0;
    std::vector<GLuint> shaders(static_cast<size_t>(count), 0);
    if (count > 0)
        glGetAttachedShaders(program, count, nullptr, shaders.data());
    // The array is created at its final length, so an element whose set fails, and whose exception
    // is then cleared, stays a hole instead of shortening the array.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, static_cast<size_t>(count)));
    if (!array)
        return call.fail("Error creating JS Object", Report::Logged);
    JS::RootedValue value(cx);
    for (GLint i = 0; i < count; ++i) {
        value = uint32_to_jsval(cx, shaders[static_cast<size_t>(i)]);
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), value))
            JS_ClearPendingException(cx);
    }
    call.args().rval().setObject(*array);
    return true;
}

bool JSB_glGetSupportedExtensions(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glGetSupportedExtensions");
    if (!call.checkCount(0))
        return false;
    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return call.fail("Error creating JS Object", Report::Logged);
    // Without a context GL answers no string at all: no extensions.
    if (extensions) {
        // Copied once, so the loop can index the characters and size() gives the length.
        std::string copy(reinterpret_cast<const char*>(extensions));
        const size_t length = copy.size();
        JS::RootedValue name(cx);
        uint32_t element = 0;
        size_t start = 0;
        // A separator ends a name; the character right after it always starts
        // the next one (so ", " leaves a leading space), and a final separator
        // adds no empty name.
        for (size_t i = 0; i <= length;) {
            // The end of the string closes the last name; an empty extension string still yields
            // one empty name, because i == length holds at once with start 0.
            if (i == length || copy[i] == ' ' || copy[i] == ',') {
                name = utf8_to_jsval(cx, copy.data() + start, static_cast<int>(i - start));
                if (!JS_SetElement(cx, array, element++, name))
                    JS_ClearPendingException(cx);
                start = i + 1;
                // Skipping two positions steps over the separator and the character after it. For
                // "A B C", index 1 gives "A" and start 2; index 3 gives "B" and start 4; index 5
                // equals the length and gives "C".
                i += 2;
            } else {
                ++i;
            }
        }
    }
    call.args().rval().setObject(*array);
    return true;
}

bool JSB_glGetTexParameterfv(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glGetTexParameterfv");
    // Unlike the helpers above, it tests argc itself and reports through failNamed; the declared
    // length is 3, but only a two-argument call passes.
    if (argc != 2)
        return call.failNamed(Text::InvalidNumberOfArguments);
    const GLenum target = call.toUint(0);
    const GLenum parameter = call.toUint(1);
    if (call.failed())
        return call.failNamed(Text::ErrorProcessingArguments);
    GLfloat value = 0;
    // value starts at 0, so a target or parameter that GL rejects answers 0.
    glGetTexParameterfv(target, parameter, &value);
    call.args().rval().set(calyx::script::conversions::numberValue(value));
    return true;
}

namespace {

// The type of the active uniform at a location (locations are not indexes of
// active uniforms, and the elements of a uniform array have their own
// locations); GL_NONE when none is there.
GLenum uniformTypeAt(GLuint program, GLint location)
{
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // A location of -1, which is what GL answers for an unknown name, returns GL_NONE without
    // scanning.
    if (count <= 0 || maxLength <= 0 || location < 0)
        return GL_NONE;
    std::vector<GLchar> name(static_cast<size_t>(maxLength) + 1, 0);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = GL_NONE;
        // Cleared before each query, so a query that writes nothing leaves "" instead of the
        // previous uniform's name.
        std::fill(name.begin(), name.end(), 0);
        glGetActiveUniform(program, static_cast<GLuint>(i), maxLength, nullptr, &size, &type, name.data());
        // The listed name is tried first; for an array listed with a "[0]" suffix, the loop below
        // tries its other elements.
        if (glGetUniformLocation(program, name.data()) == location)
            return type;
        std::string base(name.data());
        // Example: "light[0]" with size 3 gives the base "light", and the loop tries "light[1]"
        // and "light[2]"; an array listed without "[0]" is matched only at its first element.
        if (size <= 1 || base.size() < 3 || base.compare(base.size() - 3, 3, "[0]") != 0)
            continue;
        base.resize(base.size() - 3);
        for (GLint element = 1; element < size; ++element) {
            const std::string elementName = base + "[" + std::to_string(element) + "]";
            if (glGetUniformLocation(program, elementName.c_str()) == location)
                return type;
        }
    }
    return GL_NONE;
}

} // namespace

bool JSB_glGetUniformfv(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glGetUniformfv");
    if (argc != 2)
        return call.failNamed(Text::InvalidNumberOfArguments);
    const GLuint program = call.toUint(0);
    const GLint location = call.toInt(1);
    if (call.failed())
        return call.failNamed(Text::ErrorProcessingArguments);

    // The lookup costs one glGetActiveUniform per active uniform, plus location queries, on every
    // call.
    const GLenum type = uniformTypeAt(program, location);
    size_t integers = 0;
    size_t floats = 0;
    switch (type) {
    case GL_INT:
        integers = 1;
        break;
    case GL_INT_VEC2:
        integers = 2;
        break;
    case GL_INT_VEC3:
        integers = 3;
        break;
    case GL_INT_VEC4:
        integers = 4;
        break;
    case GL_FLOAT:
        floats = 1;
        break;
    case GL_FLOAT_VEC2:
        floats = 2;
        break;
    case GL_FLOAT_VEC3:
        floats = 3;
        break;
    case GL_FLOAT_VEC4:
    // A 2x2 matrix has as many floats as a vec4, so both take four.
    case GL_FLOAT_MAT2:
        floats = 4;
        break;
    case GL_FLOAT_MAT3:
        floats = 9;
        break;
    case GL_FLOAT_MAT4:
        floats = 16;
        break;
    // GL_NONE from an unmatched location lands here too, as do booleans and samplers.
    default:
        return call.failNamed("Uniform Type not supported");
    }

    JS::RootedObject result(cx);
    if (integers > 0) {
        // Four ints cover the largest integer case, ivec4; only the first "integers" of them are
        // copied.
        GLint values[4] = { 0, 0, 0, 0 };
        glGetUniformiv(program, location, values);
        result = JS_NewInt32Array(cx, integers);
        if (!result)
            return call.fail("Error creating JS Object", Report::Logged);
        // Keeps the garbage collector from moving the array's storage while the raw data pointer
        // is in use.
        JS::AutoCheckCannotGC nogc;
        bool shared = false;
        std::memcpy(JS_GetInt32ArrayData(result, &shared, nogc), values, integers * sizeof(GLint));
    } else {
        // Sixteen floats cover the largest case, mat4; GL_FLOAT_MAT3, for example, copies 9 of
        // them into a Float32Array of length 9.
        GLfloat values[16] = {};
        glGetUniformfv(program, location, values);
        result = JS_NewFloat32Array(cx, floats);
        if (!result)
            return call.fail("Error creating JS Object", Report::Logged);
        JS::AutoCheckCannotGC nogc;
        bool shared = false;
        std::memcpy(JS_GetFloat32ArrayData(result, &shared, nogc), values, floats * sizeof(GLfloat));
    }
    call.args().rval().setObject(*result);
    return true;
}

// --- registration ------------------------------------------------------------------

namespace {

// Rows are defined on "gl" in this order; declaredLength and requiredCount differ for rows such as
// "bufferData" (4 against 3) and "_getActiveAttrib" (7 against 2), where requiredCount is the
// smaller.
const JSBGLFunction kFunctions[] = {
    { "getSupportedExtensions", JSB_glGetSupportedExtensions, 0, 0 },
    { "activeTexture", JSB_glActiveTexture, 1, 1 },
    { "_attachShader", JSB_glAttachShader, 2, 2 },
    { "_bindAttribLocation", JSB_glBindAttribLocation, 3, 3 },
    { "_bindBuffer", JSB_glBindBuffer, 2, 2 },
    { "_bindFramebuffer", JSB_glBindFramebuffer, 2, 2 },
    { "_bindRenderbuffer", JSB_glBindRenderbuffer, 2, 2 },
    { "_bindTexture", JSB_glBindTexture, 2, 2 },
    { "blendColor", JSB_glBlendColor, 4, 4 },
    { "blendEquation", JSB_glBlendEquation, 1, 1 },
    { "blendEquationSeparate", JSB_glBlendEquationSeparate, 2, 2 },
    { "blendFunc", JSB_glBlendFunc, 2, 2 },
    { "blendFuncSeparate", JSB_glBlendFuncSeparate, 4, 4 },
    { "bufferData", JSB_glBufferData, 4, 3 },
    { "bufferSubData", JSB_glBufferSubData, 4, 3 },
    { "checkFramebufferStatus", JSB_glCheckFramebufferStatus, 1, 1 },
    { "clear", JSB_glClear, 1, 1 },
    { "clearColor", JSB_glClearColor, 4, 4 },
    { "clearDepthf", JSB_glClearDepthf, 1, 1 },
    { "clearStencil", JSB_glClearStencil, 1, 1 },
    { "colorMask", JSB_glColorMask, 4, 4 },
    { "_compileShader", JSB_glCompileShader, 1, 1 },
    { "compressedTexImage2D", JSB_glCompressedTexImage2D, 8, 8 },
    { "compressedTexSubImage2D", JSB_glCompressedTexSubImage2D, 9, 9 },
    { "copyTexImage2D", JSB_glCopyTexImage2D, 8, 8 },
    { "copyTexSubImage2D", JSB_glCopyTexSubImage2D, 8, 8 },
    { "_createProgram", JSB_glCreateProgram, 0, 0 },
    { "_createShader", JSB_glCreateShader, 1, 1 },
    { "cullFace", JSB_glCullFace, 1, 1 },
    { "_deleteBuffer", JSB_glDeleteBuffers, 2, 1 },
    { "_deleteFramebuffer", JSB_glDeleteFramebuffers, 2, 1 },
    { "_deleteProgram", JSB_glDeleteProgram, 1, 1 },
    { "_deleteRenderbuffer", JSB_glDeleteRenderbuffers, 2, 1 },
    { "_deleteShader", JSB_glDeleteShader, 1, 1 },
    { "_deleteTexture", JSB_glDeleteTextures, 2, 1 },
    { "depthFunc", JSB_glDepthFunc, 1, 1 },
    { "depthMask", JSB_glDepthMask, 1, 1 },
    { "depthRangef", JSB_glDepthRangef, 2, 2 },
    { "detachShader", JSB_glDetachShader, 2, 2 },
    { "disable", JSB_glDisable, 1, 1 },
    { "disableVertexAttribArray", JSB_glDisableVertexAttribArray, 1, 1 },
    { "drawArrays", JSB_glDrawArrays, 3, 3 },
    { "drawElements", JSB_glDrawElements, 4, 4 },
    { "enable", JSB_glEnable, 1, 1 },
    { "enableVertexAttribArray", JSB_glEnableVertexAttribArray, 1, 1 },
    { "finish", JSB_glFinish, 0, 0 },
    { "flush", JSB_glFlush, 0, 0 },
    { "framebufferRenderbuffer", JSB_glFramebufferRenderbuffer, 4, 4 },
    { "framebufferTexture2D", JSB_glFramebufferTexture2D, 5, 5 },
    { "frontFace", JSB_glFrontFace, 1, 1 },
    { "_createBuffer", JSB_glGenBuffers, 2, 0 },
    { "_createFramebuffer", JSB_glGenFramebuffers, 2, 0 },
    { "_createRenderbuffer", JSB_glGenRenderbuffers, 2, 0 },
    { "_createTexture", JSB_glGenTextures, 2, 0 },
    { "generateMipmap", JSB_glGenerateMipmap, 1, 1 },
    { "_getActiveAttrib", JSB_glGetActiveAttrib, 7, 2 },
    { "_getActiveUniform", JSB_glGetActiveUniform, 7, 2 },
    { "_getAttachedShaders", JSB_glGetAttachedShaders, 4, 1 },
    { "_getAttribLocation", JSB_glGetAttribLocation, 2, 2 },
    { "getError", JSB_glGetError, 0, 0 },
    { "_getProgramInfoLog", JSB_glGetProgramInfoLog, 4, 1 },
    { "_getProgramParameter", JSB_glGetProgramiv, 3, 2 },
    { "_getShaderInfoLog", JSB_glGetShaderInfoLog, 4, 1 },
    { "_getShaderSource", JSB_glGetShaderSource, 4, 1 },
    { "_getShaderParameter", JSB_glGetShaderiv, 3, 2 },
    { "getTexParameter", JSB_glGetTexParameterfv, 3, 2 },
    { "_getUniformLocation", JSB_glGetUniformLocation, 2, 2 },
    { "_getUniform", JSB_glGetUniformfv, 3, 2 },
    { "hint", JSB_glHint, 2, 2 },
    { "isBuffer", JSB_glIsBuffer, 1, 1 },
    { "isEnabled", JSB_glIsEnabled, 1, 1 },
    { "isFramebuffer", JSB_glIsFramebuffer, 1, 1 },
    { "isProgram", JSB_glIsProgram, 1, 1 },
    { "isRenderbuffer", JSB_glIsRenderbuffer, 1, 1 },
    { "isShader", JSB_glIsShader, 1, 1 },
    { "isTexture", JSB_glIsTexture, 1, 1 },
    { "lineWidth", JSB_glLineWidth, 1, 1 },
    { "_linkProgram", JSB_glLinkProgram, 1, 1 },
    { "pixelStorei", JSB_glPixelStorei, 2, 2 },
    { "polygonOffset", JSB_glPolygonOffset, 2, 2 },
    { "readPixels", JSB_glReadPixels, 7, 7 },
    { "releaseShaderCompiler", JSB_glReleaseShaderCompiler, 0, 0 },
    { "renderbufferStorage", JSB_glRenderbufferStorage, 4, 4 },
    { "sampleCoverage", JSB_glSampleCoverage, 2, 2 },
    { "scissor", JSB_glScissor, 4, 4 },
    { "_shaderSource", JSB_glShaderSource, 4, 2 },
    { "stencilFunc", JSB_glStencilFunc, 3, 3 },
    { "stencilFuncSeparate", JSB_glStencilFuncSeparate, 4, 4 },
    { "stencilMask", JSB_glStencilMask, 1, 1 },
    { "stencilMaskSeparate", JSB_glStencilMaskSeparate, 2, 2 },
    { "stencilOp", JSB_glStencilOp, 3, 3 },
    { "stencilOpSeparate", JSB_glStencilOpSeparate, 4, 4 },
    { "_texImage2D", JSB_glTexImage2D, 9, 9 },
    { "texParameterf", JSB_glTexParameterf, 3, 3 },
    { "texParameteri", JSB_glTexParameteri, 3, 3 },
    { "_texSubImage2D", JSB_glTexSubImage2D, 9, 9 },
    { "uniform1f", JSB_glUniform1f, 2, 2 },
    { "uniform1fv", JSB_glUniform1fv, 3, 3 },
    { "uniform1i", JSB_glUniform1i, 2, 2 },
    { "uniform1iv", JSB_glUniform1iv, 3, 3 },
    { "uniform2f", JSB_glUniform2f, 3, 3 },
    { "uniform2fv", JSB_glUniform2fv, 3, 3 },
    { "uniform2i", JSB_glUniform2i, 3, 3 },
    { "uniform2iv", JSB_glUniform2iv, 3, 3 },
    { "uniform3f", JSB_glUniform3f, 4, 4 },
    { "uniform3fv", JSB_glUniform3fv, 3, 3 },
    { "uniform3i", JSB_glUniform3i, 4, 4 },
    { "uniform3iv", JSB_glUniform3iv, 3, 3 },
    { "uniform4f", JSB_glUniform4f, 5, 5 },
    { "uniform4fv", JSB_glUniform4fv, 3, 3 },
    { "uniform4i", JSB_glUniform4i, 5, 5 },
    { "uniform4iv", JSB_glUniform4iv, 3, 3 },
    { "uniformMatrix2fv", JSB_glUniformMatrix2fv, 4, 3 },
    { "uniformMatrix3fv", JSB_glUniformMatrix3fv, 4, 3 },
    { "uniformMatrix4fv", JSB_glUniformMatrix4fv, 4, 3 },
    { "_useProgram", JSB_glUseProgram, 1, 1 },
    { "_validateProgram", JSB_glValidateProgram, 1, 1 },
    { "vertexAttrib1f", JSB_glVertexAttrib1f, 2, 2 },
    { "vertexAttrib1fv", JSB_glVertexAttrib1fv, 2, 2 },
    { "vertexAttrib2f", JSB_glVertexAttrib2f, 3, 3 },
    { "vertexAttrib2fv", JSB_glVertexAttrib2fv, 2, 2 },
    { "vertexAttrib3f", JSB_glVertexAttrib3f, 4, 4 },
    { "vertexAttrib3fv", JSB_glVertexAttrib3fv, 2, 2 },
    { "vertexAttrib4f", JSB_glVertexAttrib4f, 5, 5 },
    { "vertexAttrib4fv", JSB_glVertexAttrib4fv, 2, 2 },
    { "vertexAttribPointer", JSB_glVertexAttribPointer, 6, 6 },
    { "viewport", JSB_glViewport, 4, 4 },
};

} // namespace

const JSBGLFunction* jsb_opengl_functions(unsigned* count)
{
    *count = static_cast<unsigned>(std::size(kFunctions));
    // The pointer refers to a static table, so it stays valid for the program's lifetime; *count
    // receives the number of rows.
    return kFunctions;
}

void jsb_opengl_register_all(JSContext* cx, JS::HandleObject global)
{
    // If the object cannot be created, "gl" is set to null and no functions are defined further
    // down.
    JS::RootedObject gl(cx, JS_NewPlainObject(cx));
    JS::RootedValue value(cx, gl ? JS::ObjectValue(*gl) : JS::NullValue());
    // A failed set is logged and its exception cleared, so the "cc" step still runs.
    if (!JS_SetProperty(cx, global, "gl", value)) {
        calyx::logMessage("jsb_opengl_register_all: cannot set \"gl\"");
        JS_ClearPendingException(cx);
    }

    JS::RootedObject ns(cx);
    JS::RootedValue nsValue(cx);
    // If reading "cc" fails, ns stays null and GLNode is not registered; the pending exception is
    // cleared below.
    if (JS_GetProperty(cx, global, "cc", &nsValue)) {
        // An undefined "cc" gets a fresh plain object; the result of setting it is not checked
        // here, and any exception is cleared below.
        if (nsValue.isUndefined()) {
            ns = JS_NewPlainObject(cx);
            nsValue = ns ? JS::ObjectValue(*ns) : JS::NullValue();
            JS_SetProperty(cx, global, "cc", nsValue);
        } else if (!JS_ValueToObject(cx, nsValue, &ns)) {
            ns = nullptr;
        }
    }
    // Cleared so that the function definitions below start with no exception pending.
    if (JS_IsExceptionPending(cx))
        JS_ClearPendingException(cx);
    if (ns)
        js_calyx_GLNode_register(cx, ns);

    if (!gl)
        return;
    constexpr unsigned attributes = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
    // Each row is defined with its declaredLength and the shared attributes; requiredCount goes
    // unused, and the result of each definition is not checked.
    for (const JSBGLFunction& function : kFunctions)
        JS_DefineFunction(cx, gl, function.scriptName, function.native, function.declaredLength, attributes);
}
