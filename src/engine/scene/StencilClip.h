#pragma once

#include <GLES2/gl2.h>

namespace calyx {

// An off-screen frame buffer that gets its stencil buffer only when stencil
// clipping first draws into it (a render texture made without one).
class StencilTarget {
public:
    // Called with the target's frame buffer bound, before a clip level marks
    // its bit. A target that cannot get a stencil buffer logs it; the level
    // then clips nothing (its shape draws no colour either).
    virtual void provideStencil() = 0;

protected:
    ~StencilTarget() = default;
};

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
    // enclosing level are set are drawn; colour writes are back.
    void afterShape();
    // Restores the saved state and lowers the counter.
    void end();

    // This level's bit and every bit below it.
    GLint layerMask() const { return _layerMask; }
    // Levels being drawn, minus one.
    static int currentLayer() { return s_layer; }

    // What drawing into an off-screen target sets aside.
    struct TargetContext {
        StencilTarget* target = nullptr;
        int layer = -1;
        GLboolean stencilTest = GL_FALSE;
        GLint writeMask = -1;
        GLboolean colorWriteMask[4] = { GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE };
    };
    // Starts drawing into an off-screen target (null: one that needs nothing
    // on demand) whose frame buffer is now bound. Its stencil is its own:
    // the levels drawn into it count from the first bit again, and what
    // levels drawn around it set is set aside (stencil test off, every
    // stencil bit and colour writable), so they neither clip nor limit what
    // is drawn or cleared in it, also when it is drawn as a stencil shape.
    // Answers what leaveTarget puts back.
    static TargetContext enterTarget(StencilTarget* target);
    // Back to the enclosing target, with its frame buffer bound again.
    static void leaveTarget(const TargetContext& saved);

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
    GLboolean _colorWriteMask[4] = { GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE };
    GLint _layerMask = 0;

    static int s_layer;
    static StencilTarget* s_target;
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
