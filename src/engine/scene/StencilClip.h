#pragma once

#include <GLES2/gl2.h>

namespace calyx {

// One level of stencil clipping, run from a clipping node's custom commands.
// Each level being drawn owns one bit of the stencil buffer, numbered by one
// process-wide layer counter shared by every kind of clipping node, so a
// level inside another one, of whatever kind, clips against every enclosing
// bit. The stencil and depth state found by begin() is put back by
// end(). Main thread, with the GL context current.
class StencilClipLevel {
public:
    // Raises the counter, saves the state, clears this level's bit over the
    // viewport (sets it when inverted) and prepares the stencil shape to write
    // the bit (clear it when inverted) without drawing colour.
    void begin(bool inverted);
    // From here on only pixels whose bits of this level and of every
    // enclosing level are set are drawn.
    void afterShape();
    // Restores the saved state and lowers the counter.
    void end();

    // This level's bit and every bit below it.
    GLint layerMask() const { return _layerMask; }
    // Levels being drawn, minus one.
    static int currentLayer() { return s_layer; }

private:
    // Writes the layer bit over the whole viewport with the current stencil
    // function and operations.
    static void drawFullScreenQuad();

    GLboolean _stencilEnabled = GL_FALSE;
    GLuint _writeMask = ~0u;
    GLenum _func = GL_ALWAYS;
    GLint _ref = 0;
    GLuint _valueMask = ~0u;
    GLenum _fail = GL_KEEP;
    GLenum _passDepthFail = GL_KEEP;
    GLenum _passDepthPass = GL_KEEP;
    GLboolean _depthWriteMask = GL_TRUE;
    GLint _layerMask = 0;

    static int s_layer;
};

// The scissor test and box around a nested scissor clip: save() remembers
// them and turns the test on, restore() puts both back, so the enclosing
// clip's rectangle holds again for what is drawn after.
class ScissorClipState {
public:
    void save();
    void restore();

private:
    GLboolean _enabled = GL_FALSE;
    GLint _box[4] = {};
};

} // namespace calyx
