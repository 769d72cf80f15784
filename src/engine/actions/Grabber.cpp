/*
 * Wraps one framebuffer object. The constructor asks GL for its name, and create refuses the
 * grabber when that name is 0. attachTexture hooks a texture on as the colour target, and
 * beginCapture and endCapture bracket the drawing into it. The calls must pair: endCapture
 * restores the binding and clear colour that the last beginCapture saved.
 */
#include "engine/actions/Grabber.h"

#include "engine/base/Log.h"
#include "engine/rendering/Texture2D.h"

#include <new>

namespace calyx {

Grabber* Grabber::create()
{
    auto* grabber = new (std::nothrow) Grabber();
    if (grabber == nullptr)
        return nullptr;
    if (grabber->_framebuffer == 0) {
        logMessage("Grabber: GL gave no framebuffer object");
        // The name is 0 here, so the destructor deletes no framebuffer.
        delete grabber;
        return nullptr;
    }
    grabber->autorelease();
    return grabber;
}

Grabber::Grabber()
{
    glGenFramebuffers(1, &_framebuffer);
}

Grabber::~Grabber()
{
    if (_framebuffer != 0)
        glDeleteFramebuffers(1, &_framebuffer);
}

void Grabber::attachTexture(Texture2D* texture)
{
    if (texture == nullptr) {
        logMessage("Grabber: no texture to attach");
        return;
    }
    // The binding is saved so that attaching leaves the caller's framebuffer bound.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_savedFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        logMessage("Grabber: the capture framebuffer is incomplete (status 0x%x)", status);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_savedFramebuffer));
}

void Grabber::beginCapture(Texture2D*)
{
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_savedFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    // The clear colour is read before it is set to transparent, so endCapture can restore it.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _savedClearColor);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Grabber::endCapture(Texture2D*)
{
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_savedFramebuffer));
    glClearColor(_savedClearColor[0], _savedClearColor[1], _savedClearColor[2], _savedClearColor[3]);
}

} // namespace calyx
