/*
 * Keeps one process-wide table of OpenGL ES extension entry points. loadGLExtensionFunctions
 * clears the table, then for each extension name found in the GL_EXTENSIONS text asks EGL for that
 * extension's functions. glExtensions hands out read-only access to the table.
 */
#include "engine/rendering/GLExtensions.h"

#include <EGL/egl.h>
#include <cstring>

namespace calyx {

namespace {

GLExtensionFunctions functions;

bool named(const char* extensions, const char* name)
{
    // A null text counts as no extension, so every pointer stays null.
    return extensions && std::strstr(extensions, name) != nullptr;
}

template <class Function> Function resolve(const char* symbol)
{
    return reinterpret_cast<Function>(eglGetProcAddress(symbol));
}

} // namespace

const GLExtensionFunctions& glExtensions()
{
    return functions;
}

void loadGLExtensionFunctions(const char* extensions)
{
    // Clearing first means a reload with a different driver keeps no pointer from an extension it
    // lacks.
    functions = GLExtensionFunctions();
    if (named(extensions, "GL_OES_vertex_array_object")) {
        functions.genVertexArrays = resolve<PFNGLGENVERTEXARRAYSOESPROC>("glGenVertexArraysOES");
        functions.bindVertexArray = resolve<PFNGLBINDVERTEXARRAYOESPROC>("glBindVertexArrayOES");
        functions.deleteVertexArrays = resolve<PFNGLDELETEVERTEXARRAYSOESPROC>("glDeleteVertexArraysOES");
    }
    if (named(extensions, "GL_OES_mapbuffer")) {
        functions.mapBuffer = resolve<PFNGLMAPBUFFEROESPROC>("glMapBufferOES");
        functions.unmapBuffer = resolve<PFNGLUNMAPBUFFEROESPROC>("glUnmapBufferOES");
    }
    if (named(extensions, "GL_EXT_discard_framebuffer"))
        functions.discardFramebuffer = resolve<PFNGLDISCARDFRAMEBUFFEREXTPROC>("glDiscardFramebufferEXT");
}

} // namespace calyx
