/*
 * Wraps the engine's GL context host for tests. The constructor opens an offscreen surface with
 * vsync off. pixel and keepFrame read back what was drawn, calling glFinish before glReadPixels,
 * and clear passes straight to the host. Both reads check ok() first, so a context that failed to
 * open answers zeros or false without touching GL.
 */
#include "support/GLTestContext.h"

#include "support/KeptFrames.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace calyx::test {

GLTestContext::GLTestContext(int width, int height)
{
    platform::SurfaceOptions options;
    options.width = width;
    options.height = height;
    options.offscreen = true;
    options.vsync = false;
    options.title = "Calyx test";
    _host.open(options);
}

GLTestContext::Pixel GLTestContext::pixel(int x, int y) const
{
    Pixel out { 0, 0, 0, 0 };
    if (!ok() || x < 0 || y < 0 || x >= width() || y >= height())
        return out;
    // Commands queued by the renderer must land before the read.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

bool GLTestContext::keepFrame(const std::string& name) const
{
    // The variable is checked before reading back, so a run without it pays no full-frame
    // readback.
    if (std::getenv("CALYX_TEST_FRAMES") == nullptr || !ok())
        return false;
    std::vector<std::uint8_t> frame(static_cast<size_t>(width()) * height() * 4);
    glFinish();
    // Alignment 1 packs rows with no padding, so the width*height*4 buffer matches what
    // glReadPixels writes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    return test::keepFrame(frame.data(), width(), height(), name);
}

void GLTestContext::clear(float red, float green, float blue, float alpha)
{
    _host.clear(red, green, blue, alpha);
}

} // namespace calyx::test
