/*
 * Uses the drawable surface of a GLContextHost as the renderer's framebuffer. Creation makes the
 * context current and records the framebuffer bound at that moment as the default one.
 * resizeFromLayer copies the surface size and checks that framebuffer for completeness, and
 * present may discard its depth contents before asking the surface to swap. Multisampling and
 * share groups are never enabled, and the colour and MSAA buffer names stay zero. checkGLError
 * prints a pending GL error together with a location.
 */
#include "engine/platform/gl/CCES2Renderer.h"

#include "engine/base/Log.h"
#include "engine/platform/gl/GLContextHost.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace calyx {

namespace {

// The lambda runs only once. It yields null when the extension string lacks the discard extension,
// and present then skips the discard.
PFNGLDISCARDFRAMEBUFFEREXTPROC discardEntry()
{
    // Looked up once per process: the entry point does not change with the context.
    static PFNGLDISCARDFRAMEBUFFEREXTPROC entry = [] {
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (!extensions || !std::strstr(extensions, "GL_EXT_discard_framebuffer"))
            return static_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(nullptr);
        return reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
    }();
    return entry;
}

} // namespace

void checkGLError(const char* where, int line)
{
    // Each call reads and clears a single error flag; any others stay pending for later calls.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::printf("OpenGL error 0x%04X in %s %d\n", error, where, line);
}

std::unique_ptr<CCES2Renderer> CCES2Renderer::initWithDepthFormat(platform::GLContextHost* surface,
    unsigned int depthFormat, unsigned int pixelFormat, void* sharegroup, bool multiSampling,
    unsigned int numberOfSamples)
{
    // The context must be current before glGetIntegerv, so that the binding read below belongs to
    // this surface.
    if (!surface || !surface->isOpen() || !surface->makeCurrent())
        return nullptr;
    std::unique_ptr<CCES2Renderer> renderer(new CCES2Renderer());
    renderer->_surface = surface;
    renderer->_depthFormat = depthFormat;
    renderer->_pixelFormat = pixelFormat;
    if (sharegroup)
        logMessage("the drawing surface has no share groups; the view draws in its own context");
    if (multiSampling) {
        // The surface is single-sampled and offers no multisample resolve.
        logMessage("multisampling (%u samples) is not available; the view draws without it", numberOfSamples);
    }
    // Set off whatever was requested, since the surface cannot resolve samples.
    renderer->_multiSampling = false;
    renderer->_samplesToUse = 0;
    // The surface's own framebuffer and back buffer are the default ones.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // For the surface's own framebuffer this reads 0, which present uses to choose the attachment
    // name.
    renderer->_defaultFramebuffer = static_cast<unsigned int>(bound);
    checkGLError("-[CCES2Renderer initWithDepthFormat:withPixelFormat:withSharegroup:withMultiSampling:"
                 "withNumberOfSamples:]",
        __LINE__);
    return renderer;
}

CCES2Renderer::~CCES2Renderer() = default;

bool CCES2Renderer::makeCurrent()
{
    return _surface && _surface->makeCurrent();
}

bool CCES2Renderer::resizeFromLayer()
{
    if (!_surface || !_surface->isOpen())
        return false;
    _backingWidth = _surface->drawableWidth();
    _backingHeight = _surface->drawableHeight();
    checkGLError("-[CCES2Renderer resizeFromLayer:]", __LINE__);
    // The default framebuffer is bound first, so the status check applies to it and not to
    // whatever was last bound.
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    checkGLError("-[CCES2Renderer resizeFromLayer:]", __LINE__);
    return complete;
}

void CCES2Renderer::present(bool discardSupported)
{
    if (!_surface || !_surface->isOpen())
        return;
    // A depthFormat of 0 means there is no depth buffer, so there is nothing to discard.
    if (discardSupported && _depthFormat != 0) {
        if (PFNGLDISCARDFRAMEBUFFEREXTPROC discard = discardEntry()) {
            // Only depth: the stencil attachment is never discarded. The
            // surface's own framebuffer names its buffers, not attachments.
            const GLenum attachment = _defaultFramebuffer == 0 ? GL_DEPTH_EXT : GL_DEPTH_ATTACHMENT;
            // The discard applies to the bound framebuffer, so the default one is bound again
            // right before it.
            glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
            discard(GL_FRAMEBUFFER, 1, &attachment);
        }
    }
    // Presented whether or not the discard ran.
    _surface->present();
}

std::string CCES2Renderer::description() const
{
    char text[96];
    // The address is cast to unsigned int to fit the eight hex digits of %08X.
    std::snprintf(text, sizeof text, "<CCES2Renderer = %08X | size = %ix%i>",
        static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(this)), _backingWidth, _backingHeight);
    return text;
}

} // namespace calyx
