/*
 * Thin wrappers over GL ES 2 state calls on the current context, keeping no state of their own;
 * each takes effect in the order the caller issues them.
 */
#include "engine/platform/gl/GLFrame.h"

#include <GLES2/gl2.h>

namespace calyx::platform {

void clearColorAndDepth()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void setClearColor(float red, float green, float blue, float alpha)
{
    glClearColor(red, green, blue, alpha);
}

void setDepthTestEnabled(bool on)
{
    if (on) {
        // The clear depth is set only when the test is turned on, so a later clearColorAndDepth
        // fills depth with 1.0, the far end, which GL_LEQUAL still lets pass.
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

void setViewport(int x, int y, int width, int height)
{
    glViewport(x, y, width, height);
}

void setScissor(int x, int y, int width, int height)
{
    glScissor(x, y, width, height);
}

bool isScissorTestEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

void setScissorTestEnabled(bool on)
{
    if (on)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

void scissorBox(float box[4])
{
    // GL keeps the box as integers; asking for floats converts each of the four values.
    glGetFloatv(GL_SCISSOR_BOX, box);
}

} // namespace calyx::platform
