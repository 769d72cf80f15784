#pragma once

// A framebuffer the size of a window, standing in for the screen of a
// benchmark that draws whole frames: the tiny offscreen surface of the bench
// director would leave the rasterising out of the figures.

#include "engine/rendering/GLStateCache.h"

#include <GLES2/gl2.h>

namespace calyx::bench {

// Bound from construction to destruction; with a depth buffer when asked.
class WindowTarget {
public:
    WindowTarget(int width, int height, bool withDepth = false)
    {
        glGenTextures(1, &_texture);
        ccGLBindTexture2D(_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture, 0);
        if (withDepth) {
            glGenRenderbuffers(1, &_depth);
            glBindRenderbuffer(GL_RENDERBUFFER, _depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depth);
        }
    }
    ~WindowTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        if (_depth != 0)
            glDeleteRenderbuffers(1, &_depth);
        ccGLDeleteTexture(_texture);
    }
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;

private:
    GLuint _texture = 0;
    GLuint _depth = 0;
    GLuint _framebuffer = 0;
};

} // namespace calyx::bench
