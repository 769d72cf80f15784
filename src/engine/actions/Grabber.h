#pragma once

#include "engine/base/Ref.h"

#include <GLES2/gl2.h>

namespace calyx {

class Texture2D;

// Redirects drawing into a texture through a framebuffer object of its own.
// A capture saves the framebuffer binding and the clear colour it finds and
// gives both back when it ends; the viewport is the caller's. Main thread
// only, with the engine's GL context current.
class Grabber : public Ref {
public:
    // An autoreleased grabber with its framebuffer, or null when the
    // allocation fails or GL hands out no framebuffer name.
    static Grabber* create();

    // Generates the framebuffer object (glGenFramebuffers).
    Grabber();
    // Deletes the framebuffer object.
    ~Grabber() override;

    // Makes the texture the framebuffer's colour attachment, leaving the
    // framebuffer binding as it was. An incomplete framebuffer is logged and
    // otherwise ignored; a null texture is refused with a log line.
    void attachTexture(Texture2D* texture);
    // Binds the framebuffer and clears it (colour to transparent black, and
    // depth). The texture is not read: it is the one attached.
    void beginCapture(Texture2D* texture);
    // Binds the framebuffer found by beginCapture and restores its clear colour.
    void endCapture(Texture2D* texture);

    GLuint getFramebuffer() const { return _framebuffer; }

private:
    GLuint _framebuffer = 0;
    GLint _savedFramebuffer = 0;
    GLfloat _savedClearColor[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
};

} // namespace calyx
