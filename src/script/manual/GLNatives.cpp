/*
 * Script natives for the GL functions. Most are generated by JSB_GL_PLAIN, which converts each
 * argument by its GL parameter type and calls the function directly. The rest take a script array
 * and end through uploadArray or uploadPixels. Those helpers run only after every argument has
 * converted, compare how many bytes or values GL would touch with what the array holds, and pass
 * the array's memory to a lambda that makes the GL call while garbage collection is barred. The
 * drawing and attribute pointer natives also check the current buffer bindings before calling GL.
 */
#include "script/manual/GLNatives.h"

#include "engine/rendering/GLStateCache.h"
#include "script/manual/GLCall.h"
#include "script/manual/GLPixelSizes.h"

#include <GLES2/gl2ext.h>

#include <cstdio>

using calyx::script::gl::GLCall;

namespace {

// Vertex attribute arrays go through the engine's state cache: an array a
// script leaves on is switched off before the renderer's next draw, which
// would otherwise read it from wherever its pointer was left.
void enableVertexAttribArray(GLuint index)
{
    calyx::ccGLSetVertexAttribArrayEnabled(index, true);
}

void disableVertexAttribArray(GLuint index)
{
    calyx::ccGLSetVertexAttribArrayEnabled(index, false);
}

} // namespace

// Takes exactly one argument, converted as GLuint, with the same count and conversion checks as
// the plain natives.
bool JSB_glEnableVertexAttribArray(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return calyx::script::gl::callGL(cx, argc, vp, "JSB_glEnableVertexAttribArray", __FILE__, &enableVertexAttribArray);
}

bool JSB_glDisableVertexAttribArray(JSContext* cx, unsigned argc, JS::Value* vp)
{
    return calyx::script::gl::callGL(
        cx, argc, vp, "JSB_glDisableVertexAttribArray", __FILE__, &disableVertexAttribArray);
}

// The natives whose script arguments are exactly their GL function's
// parameters.
#define JSB_GL_PLAIN(Name) JSB_GL_NATIVE(Name, calyx::script::gl::callGL, __FILE__)

// For example, ClearColor needs exactly four numbers, each converted as GLfloat, so a NaN among
// them fails the call and GL is not called.
JSB_GL_PLAIN(ActiveTexture)
JSB_GL_PLAIN(AttachShader)
JSB_GL_PLAIN(BindAttribLocation)
JSB_GL_PLAIN(BindBuffer)
JSB_GL_PLAIN(BindFramebuffer)
JSB_GL_PLAIN(BindRenderbuffer)
JSB_GL_PLAIN(BindTexture)
JSB_GL_PLAIN(BlendColor)
JSB_GL_PLAIN(BlendEquation)
JSB_GL_PLAIN(BlendEquationSeparate)
JSB_GL_PLAIN(BlendFunc)
JSB_GL_PLAIN(BlendFuncSeparate)
JSB_GL_PLAIN(CheckFramebufferStatus)
JSB_GL_PLAIN(Clear)
JSB_GL_PLAIN(ClearColor)
JSB_GL_PLAIN(ClearDepthf)
JSB_GL_PLAIN(ClearStencil)
JSB_GL_PLAIN(ColorMask)
JSB_GL_PLAIN(CompileShader)
JSB_GL_PLAIN(CopyTexImage2D)
JSB_GL_PLAIN(CopyTexSubImage2D)
JSB_GL_PLAIN(CreateProgram)
JSB_GL_PLAIN(CreateShader)
JSB_GL_PLAIN(CullFace)
JSB_GL_PLAIN(DeleteProgram)
JSB_GL_PLAIN(DeleteShader)
JSB_GL_PLAIN(DepthFunc)
JSB_GL_PLAIN(DepthMask)
JSB_GL_PLAIN(DepthRangef)
JSB_GL_PLAIN(DetachShader)
JSB_GL_PLAIN(Disable)
JSB_GL_PLAIN(DrawArrays)
JSB_GL_PLAIN(Enable)
JSB_GL_PLAIN(Finish)
JSB_GL_PLAIN(Flush)
JSB_GL_PLAIN(FramebufferRenderbuffer)
JSB_GL_PLAIN(FramebufferTexture2D)
JSB_GL_PLAIN(FrontFace)
JSB_GL_PLAIN(GenerateMipmap)
JSB_GL_PLAIN(GetAttribLocation)
JSB_GL_PLAIN(GetError)
JSB_GL_PLAIN(Hint)
JSB_GL_PLAIN(IsBuffer)
JSB_GL_PLAIN(IsEnabled)
JSB_GL_PLAIN(IsFramebuffer)
JSB_GL_PLAIN(IsProgram)
JSB_GL_PLAIN(IsRenderbuffer)
JSB_GL_PLAIN(IsShader)
JSB_GL_PLAIN(IsTexture)
JSB_GL_PLAIN(LineWidth)
JSB_GL_PLAIN(LinkProgram)
JSB_GL_PLAIN(PixelStorei)
JSB_GL_PLAIN(PolygonOffset)
JSB_GL_PLAIN(ReleaseShaderCompiler)
JSB_GL_PLAIN(RenderbufferStorage)
JSB_GL_PLAIN(SampleCoverage)
JSB_GL_PLAIN(Scissor)
JSB_GL_PLAIN(StencilFunc)
JSB_GL_PLAIN(StencilFuncSeparate)
JSB_GL_PLAIN(StencilMask)
JSB_GL_PLAIN(StencilMaskSeparate)
JSB_GL_PLAIN(StencilOp)
JSB_GL_PLAIN(StencilOpSeparate)
JSB_GL_PLAIN(TexParameterf)
JSB_GL_PLAIN(TexParameteri)
JSB_GL_PLAIN(Uniform1f)
JSB_GL_PLAIN(Uniform1i)
JSB_GL_PLAIN(Uniform2f)
JSB_GL_PLAIN(Uniform2i)
JSB_GL_PLAIN(Uniform3f)
JSB_GL_PLAIN(Uniform3i)
JSB_GL_PLAIN(Uniform4f)
JSB_GL_PLAIN(Uniform4i)
JSB_GL_PLAIN(UseProgram)
JSB_GL_PLAIN(ValidateProgram)
JSB_GL_PLAIN(VertexAttrib1f)
JSB_GL_PLAIN(VertexAttrib2f)
JSB_GL_PLAIN(VertexAttrib3f)
JSB_GL_PLAIN(VertexAttrib4f)
JSB_GL_PLAIN(Viewport)

#undef JSB_GL_PLAIN

namespace {

// Ends a native that hands a script array to GL, once every conversion has
// succeeded: GL would read `needed` of the `held` units (bytes or values) of
// `array`, and more than it holds is refused with `reason`. Otherwise
// `upload` gets the array's memory and the native answers undefined.
template <class Upload>
bool uploadArray(
    GLCall& call, const JSBArrayData& array, uint64_t needed, uint64_t held, const char* reason, Upload&& upload)
{
    // This check is made here rather than by each caller, so every argument has been converted
    // before the size test, and the array's memory is read only after all conversions succeeded.
    if (!call.converted())
        return false;
    // Callers that pass 0 for both are never refused. For example, Uniform2fv with count 3 needs 6
    // values, so a Float32Array of 5 is refused and GL is not called.
    if (needed > held)
        return call.refuse(reason);
    // The memory pointer stays valid only while no garbage collection runs, so an upload lambda
    // must do nothing that could start one, such as running script.
    JS::AutoCheckCannotGC nogc;
    upload(array.data(nogc));
    return call.done();
}

// uploadArray for a width x height rectangle of pixels laid out as the
// alignment read from `alignmentName` says.
template <class Upload>
bool uploadPixels(GLCall& call, const JSBArrayData& pixels, GLsizei width, GLsizei height, GLenum format, GLenum type,
    GLenum alignmentName, Upload&& upload)
{
    if (!call.converted())
        return false;
    // The value stays 4 if the query leaves it unwritten. Uploads read the unpack alignment and
    // glReadPixels reads the pack alignment.
    GLint alignment = 4;
    glGetIntegerv(alignmentName, &alignment);
    size_t required = 0;
    // A format and type pair the size table does not know is refused before GL sees it, rather
    // than being given a guessed size.
    if (!calyx::script::gl::pixelRectangleBytes(width, height, format, type, alignment, &required))
        return call.refuse("unknown pixel format and type");
    return uploadArray(
        call, pixels, required, pixels.byteLength(), "the pixel rectangle is larger than the data", upload);
}

// The bytes a compressed image names: none when it names a size below one.
uint64_t imageBytes(GLsizei imageSize)
{
    // A zero or negative size would otherwise be cast to a huge unsigned count and be refused. As
    // 0 it passes the size check and is given to GL unchanged.
    return imageSize > 0 ? static_cast<uint64_t>(imageSize) : 0;
}

} // namespace

// --- buffers ------------------------------------------------------------------

bool JSB_glBufferData(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glBufferData");
    if (!call.checkCount(3))
        return false;
    const GLenum target = call.toUint(0);
    JSBArrayData data(cx);
    call.toView(1, data);
    const GLenum usage = call.toUint(2);
    // No size check applies here: the whole view's byte length is the size given to GL, so needed
    // and held are both 0.
    return uploadArray(call, data, 0, 0, nullptr,
        [&](const void* bytes) { glBufferData(target, static_cast<GLsizeiptr>(data.byteLength()), bytes, usage); });
}

bool JSB_glBufferSubData(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glBufferSubData");
    if (!call.checkCount(3))
        return false;
    const GLenum target = call.toUint(0);
    // The offset is checked only by GL; the data's full byte length is the size written.
    const GLintptr offset = call.toInt(1);
    JSBArrayData data(cx);
    call.toView(2, data);
    return uploadArray(call, data, 0, 0, nullptr,
        [&](const void* bytes) { glBufferSubData(target, offset, static_cast<GLsizeiptr>(data.byteLength()), bytes); });
}

// --- textures and pixels --------------------------------------------------------

bool JSB_glCompressedTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glCompressedTexImage2D");
    if (!call.checkCount(8))
        return false;
    const GLenum target = call.toUint(0);
    const GLint level = call.toInt(1);
    const GLenum internalFormat = call.toUint(2);
    const GLsizei width = call.toInt(3);
    const GLsizei height = call.toInt(4);
    const GLint border = call.toInt(5);
    const GLsizei imageSize = call.toInt(6);
    JSBArrayData data(cx);
    call.toView(7, data);
    // GL reads the named image size, not the view's length, so a size above the view's byte length
    // is refused.
    return uploadArray(call, data, imageBytes(imageSize), data.byteLength(), "the image size is larger than the data",
        [&](const void* bytes) {
            glCompressedTexImage2D(target, level, internalFormat, width, height, border, imageSize, bytes);
        });
}

bool JSB_glCompressedTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glCompressedTexSubImage2D");
    if (!call.checkCount(9))
        return false;
    const GLenum target = call.toUint(0);
    const GLint level = call.toInt(1);
    const GLint xOffset = call.toInt(2);
    const GLint yOffset = call.toInt(3);
    const GLsizei width = call.toInt(4);
    const GLsizei height = call.toInt(5);
    const GLenum format = call.toUint(6);
    const GLsizei imageSize = call.toInt(7);
    JSBArrayData data(cx);
    call.toView(8, data);
    return uploadArray(call, data, imageBytes(imageSize), data.byteLength(), "the image size is larger than the data",
        [&](const void* bytes) {
            glCompressedTexSubImage2D(target, level, xOffset, yOffset, width, height, format, imageSize, bytes);
        });
}

bool JSB_glTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glTexImage2D");
    if (!call.checkCount(9))
        return false;
    const GLenum target = call.toUint(0);
    const GLint level = call.toInt(1);
    const GLint internalFormat = call.toInt(2);
    const GLsizei width = call.toInt(3);
    const GLsizei height = call.toInt(4);
    const GLint border = call.toInt(5);
    const GLenum format = call.toUint(6);
    const GLenum type = call.toUint(7);
    JSBArrayData pixels(cx);
    call.toView(8, pixels);
    // The bytes required come from the width, height, format and type together with the current
    // unpack alignment.
    return uploadPixels(call, pixels, width, height, format, type, GL_UNPACK_ALIGNMENT, [&](const void* bytes) {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, bytes);
    });
}

bool JSB_glTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glTexSubImage2D");
    if (!call.checkCount(9))
        return false;
    const GLenum target = call.toUint(0);
    const GLint level = call.toInt(1);
    const GLint xOffset = call.toInt(2);
    const GLint yOffset = call.toInt(3);
    const GLsizei width = call.toInt(4);
    const GLsizei height = call.toInt(5);
    const GLenum format = call.toUint(6);
    const GLenum type = call.toUint(7);
    JSBArrayData pixels(cx);
    call.toView(8, pixels);
    return uploadPixels(call, pixels, width, height, format, type, GL_UNPACK_ALIGNMENT, [&](const void* bytes) {
        glTexSubImage2D(target, level, xOffset, yOffset, width, height, format, type, bytes);
    });
}

bool JSB_glReadPixels(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glReadPixels");
    if (!call.checkCount(7))
        return false;
    const GLint x = call.toInt(0);
    const GLint y = call.toInt(1);
    const GLsizei width = call.toInt(2);
    const GLsizei height = call.toInt(3);
    const GLenum format = call.toUint(4);
    const GLenum type = call.toUint(5);
    JSBArrayData pixels(cx);
    call.toView(6, pixels);
    // Here GL writes into the array, so the same size test keeps it from writing past the view's
    // end.
    return uploadPixels(call, pixels, width, height, format, type, GL_PACK_ALIGNMENT,
        [&](void* bytes) { glReadPixels(x, y, width, height, format, type, bytes); });
}

// --- drawing ----------------------------------------------------------------------

bool JSB_glDrawElements(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glDrawElements");
    if (!call.checkCount(4))
        return false;
    const GLenum mode = call.toUint(0);
    const GLsizei count = call.toInt(1);
    const GLenum type = call.toUint(2);
    JSBArrayData indices(cx);
    call.toView(3, indices);
    // An unknown index type is refused by GL before it reads anything; it is
    // measured at the widest size here all the same.
    const uint64_t indexSize = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
    // A non-positive count needs no bytes. For example, 10 GL_UNSIGNED_SHORT indices need 20
    // bytes, so a 16-byte view is refused.
    const uint64_t needed = count > 0 ? static_cast<uint64_t>(count) * indexSize : 0;
    return uploadArray(
        call, indices, needed, indices.byteLength(), "the index count is larger than the data", [&](const void* bytes) {
            // The indices are client memory: with an element buffer bound GL
            // would take the pointer for an offset into that buffer.
            GLint elementBuffer = 0;
            // The old binding is saved and rebound after the draw, so later code sees the element
            // buffer it had bound.
            glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
            if (elementBuffer != 0)
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            glDrawElements(mode, count, type, bytes);
            if (elementBuffer != 0)
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementBuffer));
        });
}

bool JSB_glVertexAttribPointer(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glVertexAttribPointer");
    if (!call.checkCount(6))
        return false;
    const GLuint index = call.toUint(0);
    const GLint size = call.toInt(1);
    const GLenum type = call.toUint(2);
    const GLboolean normalized = call.toBoolean(3);
    const GLsizei stride = call.toInt(4);
    const GLint offset = call.toInt(5);
    // The conversions are checked before GL is queried, so a call that fails here makes no GL call
    // at all.
    if (!call.converted())
        return false;
    // Without a bound array buffer GL would take the offset for an address in
    // client memory and read from it at the next draw.
    GLint arrayBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    if (arrayBuffer == 0)
        return call.refuse("no array buffer is bound");
    // The offset is passed as a pointer-sized value, which GL reads as a byte offset into the
    // bound array buffer.
    glVertexAttribPointer(
        index, size, type, normalized, stride, reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset)));
    return call.done();
}

bool JSB_glGetUniformLocation(JSContext* cx, unsigned argc, JS::Value* vp)
{
    GLCall call(cx, argc, vp, "JSB_glGetUniformLocation");
    if (!call.checkCount(2))
        return false;
    const GLuint program = call.toUint(0);
    const GLchar* name = call.toString(1);
    if (!call.converted())
        return false;
    std::printf("%s ", name);
    // The location is answered as a plain number, and that includes GL's -1 for a name it does not
    // find.
    return call.result(glGetUniformLocation(program, name));
}

// --- uniform and attribute vectors ---------------------------------------------------

namespace {

// (location, count, values): `components` values per counted element.
template <class Element>
bool uniformVector(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, int components,
    void (*upload)(GLint, GLsizei, const Element*))
{
    // This is shared by the eight UniformNfv and UniformNiv natives, which differ only by element
    // type and by the number of components per element.
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(3))
        return false;
    const GLint location = call.toInt(0);
    const GLsizei count = call.toInt(1);
    JSBArrayData values(cx);
    // The expected element kind follows Element: Float32 for GLfloat uniforms and Int32 for GLint
    // ones.
    call.toTypedArray(2, values, std::is_same_v<Element, GLfloat> ? JS::Scalar::Float32 : JS::Scalar::Int32);
    // For example, Uniform4iv with count 2 needs 8 Int32 values; the count itself is passed to GL
    // as given.
    const uint64_t needed = count > 0 ? static_cast<uint64_t>(count) * static_cast<uint64_t>(components) : 0;
    return uploadArray(call, values, needed, values.count(), "the array holds fewer values than the count asks for",
        [&](const void* data) { upload(location, count, static_cast<const Element*>(data)); });
}

// (location, transpose, values): one size x size matrix.
bool uniformMatrix(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, int size,
    void (*upload)(GLint, GLsizei, GLboolean, const GLfloat*))
{
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(3))
        return false;
    const GLint location = call.toInt(0);
    const GLboolean transpose = call.toBoolean(1);
    JSBArrayData values(cx);
    call.toTypedArray(2, values, JS::Scalar::Float32);
    // For example, UniformMatrix3fv needs 9 floats. A longer array is accepted, but only the first
    // matrix is uploaded, because the count given to GL is 1.
    return uploadArray(call, values, static_cast<uint64_t>(size * size), values.count(),
        "the array holds fewer values than the matrix",
        [&](const void* data) { upload(location, 1, transpose, static_cast<const GLfloat*>(data)); });
}

// (index, values): `components` floats.
bool vertexAttribVector(JSContext* cx, unsigned argc, JS::Value* vp, const char* native, int components,
    void (*upload)(GLuint, const GLfloat*))
{
    GLCall call(cx, argc, vp, native);
    if (!call.checkCount(2))
        return false;
    const GLuint index = call.toUint(0);
    JSBArrayData values(cx);
    call.toTypedArray(1, values, JS::Scalar::Float32);
    // For example, VertexAttrib3fv reads exactly 3 floats; any further values in the array are
    // ignored.
    return uploadArray(call, values, static_cast<uint64_t>(components), values.count(),
        "the array holds fewer values than the attribute",
        [&](const void* data) { upload(index, static_cast<const GLfloat*>(data)); });
}

} // namespace

// Each passes its native's name, the extra number (components or matrix size) and gl<Name> to the
// helper.
JSB_GL_NATIVE(Uniform1fv, uniformVector<GLfloat>, 1)
JSB_GL_NATIVE(Uniform2fv, uniformVector<GLfloat>, 2)
JSB_GL_NATIVE(Uniform3fv, uniformVector<GLfloat>, 3)
JSB_GL_NATIVE(Uniform4fv, uniformVector<GLfloat>, 4)
JSB_GL_NATIVE(Uniform1iv, uniformVector<GLint>, 1)
JSB_GL_NATIVE(Uniform2iv, uniformVector<GLint>, 2)
JSB_GL_NATIVE(Uniform3iv, uniformVector<GLint>, 3)
JSB_GL_NATIVE(Uniform4iv, uniformVector<GLint>, 4)
JSB_GL_NATIVE(UniformMatrix2fv, uniformMatrix, 2)
JSB_GL_NATIVE(UniformMatrix3fv, uniformMatrix, 3)
JSB_GL_NATIVE(UniformMatrix4fv, uniformMatrix, 4)
JSB_GL_NATIVE(VertexAttrib1fv, vertexAttribVector, 1)
JSB_GL_NATIVE(VertexAttrib2fv, vertexAttribVector, 2)
JSB_GL_NATIVE(VertexAttrib3fv, vertexAttribVector, 3)
JSB_GL_NATIVE(VertexAttrib4fv, vertexAttribVector, 4)
