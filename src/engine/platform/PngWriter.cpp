/*
 * Checks a PngImage, encodes it with libpng's simplified write API into a temporary file next to
 * the target, and renames that file onto the target only when encoding, flushing and closing all
 * succeeded. Every refusal or failure is logged and answers false, and the temporary file is
 * removed after a failure, so the target is either left as it was or replaced whole by the rename.
 */
#include "engine/platform/PngWriter.h"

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
    // The simplified API expects a zeroed png_image with only the version and image fields filled
    // in.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A negative stride tells libpng that the rows in memory run bottom to top.
    const int stride = image.width * image.channels;
    // Example: 100 pixels wide with 4 channels gives 400 bytes per row, passed as -400 for a
    // bottom-up image.
    const png_int_32 rowStride = image.bottomUp ? -stride : stride;

    // Writing "shot.png" goes through "shot.png.tmp" in the same directory.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        logMessage("PNG not written: cannot open %s: %s", temporary.c_str(), std::strerror(errno));
        return false;
    }
    const bool encoded = png_image_write_to_stdio(&png, file, 0, image.pixels, rowStride, nullptr) != 0;
    // Captured before png_image_free so the log carries libpng's own reason.
    const std::string encoderMessage = encoded ? std::string() : std::string(png.message);
    png_image_free(&png);
    // Closing flushes the buffered tail, so its failure (a full disk) counts too.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    // Closed even after a failed encode so the handle is released on every path.
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !flushed || !closed) {
        logMessage("PNG not written to %s: %s", path.c_str(),
            encoded ? "the file could not be written completely" : encoderMessage.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        logMessage(
            "PNG not written: cannot rename %s to %s: %s", temporary.c_str(), path.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace calyx::platform
