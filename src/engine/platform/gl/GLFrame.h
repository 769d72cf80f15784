#pragma once

namespace calyx::platform {

// The few whole-frame GL settings the director makes, kept beside the GL view
// so that engine code above the platform and renderer issues no GL calls.
// Each needs a current GL context. Main thread only.

// Clears the colour and depth buffers of the bound framebuffer.
void clearColorAndDepth();
void setClearColor(float red, float green, float blue, float alpha);
// On: clear depth 1.0, depth test enabled with GL_LEQUAL. Off: depth test disabled.
void setDepthTestEnabled(bool on);
// The viewport and the scissor box, in pixels of the bound framebuffer.
void setViewport(int x, int y, int width, int height);
void setScissor(int x, int y, int width, int height);
bool isScissorTestEnabled();
void setScissorTestEnabled(bool on);
// The current scissor box as x, y, width, height.
void scissorBox(float box[4]);

} // namespace calyx::platform
