#include "support/GLTestContext.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace calyx::test {

namespace {

// Closing the last context unloads Mesa's driver, and the leak checker then
// reports the driver's own caches as leaks of an unnamed module. Keeping the
// driver loaded for the whole process avoids that.
void pinGLDriver()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace

GLTestContext::GLTestContext(int width, int height)
{
    platform::SurfaceOptions options;
    options.width = width;
    options.height = height;
    options.offscreen = true;
    options.vsync = false;
    options.title = "Calyx test";
    if (_host.open(options))
        pinGLDriver();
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
