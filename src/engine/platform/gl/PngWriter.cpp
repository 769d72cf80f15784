#include "engine/platform/gl/PngWriter.h"

#include "engine/platform/files/AtomicFile.h"

#include "engine/base/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace calyx::platform {

namespace {

// libpng refuses larger images anyway; checking first gives a clear message
// and keeps the row stride far from int overflow.
constexpr int kMaxSide = 1 << 16;

} // namespace

bool writePng(const std::string& path, const PngImage& image)
{
    if (path.empty()) {
        logMessage("PNG not written: no file name");
        return false;
    }
    if (!image.pixels) {
        logMessage("PNG not written to %s: no pixels", path.c_str());
        return false;
    }
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide) {
        logMessage("PNG not written to %s: image of %d x %d pixels is empty or too large", path.c_str(), image.width,
            image.height);
        return false;
    }
    if (image.channels != 3 && image.channels != 4) {
        logMessage("PNG not written to %s: %d channels (3 or 4 expected)", path.c_str(), image.channels);
        return false;
    }

    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A negative stride tells libpng that the rows in memory run bottom to top.
    const int stride = image.width * image.channels;
    const png_int_32 rowStride = image.bottomUp ? -stride : stride;

    // Encode to memory first (one call to size it, one to fill it), then
    // replace the file whole.
    png_alloc_size_t size = 0;
    bool encoded = png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels, rowStride, nullptr) != 0;
    std::string bytes;
    if (encoded) {
        bytes.resize(size);
        encoded = png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels, rowStride, nullptr) != 0;
        bytes.resize(size);
    }
    if (!encoded) {
        logMessage("PNG not written to %s: %s", path.c_str(), png.message);
        png_image_free(&png);
        return false;
    }
    png_image_free(&png);
    return writeFileAtomically(path, bytes);
}

} // namespace calyx::platform
