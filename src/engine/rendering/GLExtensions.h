#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace calyx {

// Entry points of the OpenGL ES 2.0 extensions the engine uses, resolved from
// the current context. A member is null when the driver does not provide it;
// callers test the configuration (or the member) before calling.
struct GLExtensionFunctions {
    PFNGLGENVERTEXARRAYSOESPROC genVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC bindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArrays = nullptr;
    PFNGLMAPBUFFEROESPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFEROESPROC unmapBuffer = nullptr;
    PFNGLDISCARDFRAMEBUFFEREXTPROC discardFramebuffer = nullptr;

    bool hasVertexArrays() const { return genVertexArrays && bindVertexArray && deleteVertexArrays; }
    bool hasMapBuffer() const { return mapBuffer && unmapBuffer; }
};

// The resolved entry points (all null before loadGLExtensionFunctions).
const GLExtensionFunctions& glExtensions();

// Resolves every entry point whose extension name appears in `extensions`
// (the GL_EXTENSIONS text) and nulls the others. Needs a current context.
void loadGLExtensionFunctions(const char* extensions);

} // namespace calyx
