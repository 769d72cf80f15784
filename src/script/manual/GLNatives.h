/*
 * Declares the bridge between the engine and the script object "gl". It has one registration entry
 * point, a row type that pairs each script name with its native, an accessor for the table of rows
 * and one JSNative per exposed GL entry. Registration walks the same table the accessor returns,
 * so a native appears on "gl" only once it is declared here, defined and given a row. Each native
 * takes the context, the argument count and the value vector holding callee, this and arguments,
 * and returns false to tell the engine the call failed.
 */
#pragma once

// The WebGL-style functions of the script object "gl": OpenGL ES 2.0 for
// scripts that draw for themselves (the "draw" method of a GLNode). GL object
// names travel as plain numbers. Every native runs on the main thread with the
// engine's GL context current, checks its argument count
// (jsb::Text::InvalidNumberOfArguments, logged), converts all its arguments
// (jsb::Text::ErrorProcessingArguments, logged, after any conversion's own
// message; no conversion runs once an exception is pending) and only then
// calls GL; GL's own errors are left for the script's "getError". Data handed
// over in typed arrays and array-buffer views is checked against the size GL
// will read or write.

#include <jsapi.h>

// Creates the global object "gl" (a plain object, replaced at every runtime
// creation), makes sure "cc" exists, registers the script class "GLNode" on it
// and defines the 127 functions on "gl" (enumerable, read-only, permanent).
void jsb_opengl_register_all(JSContext* cx, JS::HandleObject global);

// One row of the "gl" function table, in definition order.
struct JSBGLFunction {
    // Property name defined on "gl"; many rows start with an underscore, such as "_bindBuffer" or
    // "_createBuffer", while others keep the plain name, such as "blendColor".
    const char* scriptName;
    // Native called through the property; its C name may differ from the script name, as
    // "_createBuffer" runs JSB_glGenBuffers and "_getProgramParameter" runs JSB_glGetProgramiv.
    JSNative native;
    // Passed as the arity to JS_DefineFunction, so a script reads it as the function's length; it
    // may be larger than requiredCount, as for "_createBuffer", with 2 against 0.
    unsigned declaredLength; // the function's length
    // The registration loop never reads it, because each native enforces its own count; it mirrors
    // that check, for example 0 for "_createBuffer", whose native calls checkCount(0), so changing
    // it alone changes nothing at registration.
    unsigned requiredCount; // the argument count the native accepts
};
// The 127 rows.
const JSBGLFunction* jsb_opengl_functions(unsigned* count);

// Answers an array of extension names cut out of the GL_EXTENSIONS string at spaces and commas, or
// an empty array when GL answers no string.
bool JSB_glGetSupportedExtensions(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glActiveTexture(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glAttachShader(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBindAttribLocation(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBindBuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBindFramebuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBindRenderbuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBindTexture(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBlendColor(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBlendEquation(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBlendEquationSeparate(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBlendFunc(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBlendFuncSeparate(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBufferData(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glBufferSubData(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCheckFramebufferStatus(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glClear(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glClearColor(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glClearDepthf(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glClearStencil(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glColorMask(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCompileShader(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCompressedTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCompressedTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCopyTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCopyTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCreateProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCreateShader(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glCullFace(JSContext* cx, unsigned argc, JS::Value* vp);
// Registered as "_deleteBuffer": despite the plural GL name, it deletes exactly one name per call,
// taken from its single argument.
bool JSB_glDeleteBuffers(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDeleteFramebuffers(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDeleteProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDeleteRenderbuffers(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDeleteShader(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDeleteTextures(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDepthFunc(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDepthMask(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDepthRangef(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDetachShader(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDisable(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDisableVertexAttribArray(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDrawArrays(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glDrawElements(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glEnable(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glEnableVertexAttribArray(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glFinish(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glFlush(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glFramebufferRenderbuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glFramebufferTexture2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glFrontFace(JSContext* cx, unsigned argc, JS::Value* vp);
// Registered as "_createBuffer": it takes no arguments and returns one newly generated name as a
// number, the same shape as the other three Gen natives.
bool JSB_glGenBuffers(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGenFramebuffers(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGenRenderbuffers(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGenTextures(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGenerateMipmap(JSContext* cx, unsigned argc, JS::Value* vp);
// Returns a plain object holding size, type and name for one active attribute, chosen by program
// and index; the uniform variant below builds the same shape.
bool JSB_glGetActiveAttrib(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetActiveUniform(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetAttachedShaders(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetAttribLocation(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetError(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetProgramInfoLog(JSContext* cx, unsigned argc, JS::Value* vp);
// Registered as "_getProgramParameter" and built from the same helper as GetShaderiv
// ("_getShaderParameter"); both answer one integer for an (object, parameter) pair.
bool JSB_glGetProgramiv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetShaderInfoLog(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetShaderSource(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetShaderiv(JSContext* cx, unsigned argc, JS::Value* vp);
// Registered as "getTexParameter" with length 3, yet it refuses any call without exactly two
// arguments and answers a single float as a number.
bool JSB_glGetTexParameterfv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glGetUniformLocation(JSContext* cx, unsigned argc, JS::Value* vp);
// Registered as "_getUniform"; it answers an Int32Array or Float32Array whose length follows the
// type of the uniform at that location, and fails for types it does not map, such as samplers.
bool JSB_glGetUniformfv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glHint(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsBuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsEnabled(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsFramebuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsRenderbuffer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsShader(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glIsTexture(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glLineWidth(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glLinkProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glPixelStorei(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glPolygonOffset(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glReadPixels(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glReleaseShaderCompiler(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glRenderbufferStorage(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glSampleCoverage(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glScissor(JSContext* cx, unsigned argc, JS::Value* vp);
// Registered as "_shaderSource" with length 4 but accepts exactly two arguments: the shader and
// one source string.
bool JSB_glShaderSource(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glStencilFunc(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glStencilFuncSeparate(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glStencilMask(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glStencilMaskSeparate(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glStencilOp(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glStencilOpSeparate(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glTexParameterf(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glTexParameteri(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform1f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform1fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform1i(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform1iv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform2f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform2fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform2i(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform2iv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform3f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform3fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform3i(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform3iv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform4f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform4fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform4i(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniform4iv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniformMatrix2fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniformMatrix3fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUniformMatrix4fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glUseProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glValidateProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib1f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib1fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib2f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib2fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib3f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib3fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib4f(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttrib4fv(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glVertexAttribPointer(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_glViewport(JSContext* cx, unsigned argc, JS::Value* vp);
