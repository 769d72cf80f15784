#include "support/GLTestContext.h"

#include <GLES2/gl2.h>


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
    Pixel out{0, 0, 0, 0};
    if (!ok() || x < 0 || y < 0 || x >= width() || y >= height())
        return out;
    // Commands queued by the renderer must land before the read.
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void GLTestContext::clear(float red, float green, float blue, float alpha)
{
    _host.clear(red, green, blue, alpha);
}

} // namespace calyx::test
