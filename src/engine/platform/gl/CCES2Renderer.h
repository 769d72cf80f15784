#pragma once

#include "engine/math/Geometry.h"

#include <memory>
#include <string>

namespace calyx {

namespace platform {
class GLContextHost;
}

// GL format numbers the platform view and its renderer use.
constexpr unsigned int kGL_RGB565 = 0x8D62;
constexpr unsigned int kGL_RGBA8_OES = 0x8058;
constexpr unsigned int kGL_DEPTH_COMPONENT16 = 0x81A5;
constexpr unsigned int kGL_DEPTH24_STENCIL8_OES = 0x88F0;

// Owns the drawing context of a platform view and its framebuffer set-up.
// On this platform the drawable is the host's surface (a window or an
// offscreen surface): its own framebuffer (name 0) and back buffer stand in
// for the default framebuffer and colour renderbuffer; presenting swaps it.
// Main thread only.
class CCES2Renderer {
public:
    // Answers null when there is no surface or its context cannot be made
    // current. Multisampling and share groups are not offered by the surface:
    // a request for them is logged and drawn without.
    static std::unique_ptr<CCES2Renderer> initWithDepthFormat(platform::GLContextHost* surface,
        unsigned int depthFormat, unsigned int pixelFormat, void* sharegroup, bool multiSampling,
        unsigned int numberOfSamples);
    ~CCES2Renderer();

    // Reads the surface size into the backing size; answers whether the bound
    // framebuffer is complete.
    bool resizeFromLayer();
    bool makeCurrent();
    // Discards what need not be kept and presents the frame.
    void present(bool discardSupported);

    platform::GLContextHost* context() const { return _surface; }
    Size backingSize() const { return Size(static_cast<float>(_backingWidth), static_cast<float>(_backingHeight)); }
    unsigned int colorRenderBuffer() const { return _colorRenderbuffer; }
    unsigned int defaultFrameBuffer() const { return _defaultFramebuffer; }
    unsigned int msaaFrameBuffer() const { return _msaaFramebuffer; }
    unsigned int msaaColorBuffer() const { return _msaaColorbuffer; }
    unsigned int depthFormat() const { return _depthFormat; }
    unsigned int pixelFormat() const { return _pixelFormat; }
    // "<CCES2Renderer = XXXXXXXX | size = WxH>".
    std::string description() const;

private:
    CCES2Renderer() = default;

    int _backingWidth = 0;
    int _backingHeight = 0;
    unsigned int _samplesToUse = 0;
    bool _multiSampling = false;
    unsigned int _depthFormat = 0;
    unsigned int _pixelFormat = 0;
    unsigned int _defaultFramebuffer = 0;
    unsigned int _colorRenderbuffer = 0;
    unsigned int _depthBuffer = 0;
    unsigned int _msaaFramebuffer = 0;
    unsigned int _msaaColorbuffer = 0;
    platform::GLContextHost* _surface = nullptr;
};

// Logs "OpenGL error 0x%04X in %s %d\n" when GL has an error pending.
void checkGLError(const char* where, int line);

} // namespace calyx
