#pragma once

#include <cstdint>
#include <string>

namespace calyx::platform {

// Pixels to be written as an 8-bit PNG: `channels` bytes a pixel (3 for
// R,G,B or 4 for R,G,B,A), rows packed without padding.
struct PngImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int channels = 4;
    // True when the first row in memory is the bottom of the picture (as GL
    // reads a framebuffer back); the file always starts with the top row.
    bool bottomUp = false;
};

// Writes `image` to `path`. The file appears complete or not at all: it is
// written beside the target as path + ".tmp" and renamed over it, so a
// failure leaves an earlier file at `path` untouched. Answers false and logs
// the reason for empty or oversized images, a channel count other than 3 or
// 4, a null pixel pointer, or any file or encoder error.
bool writePng(const std::string& path, const PngImage& image);

} // namespace calyx::platform
