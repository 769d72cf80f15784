#pragma once

// Frames a test draws, kept to look at: set CALYX_TEST_FRAMES to a folder and
// each kept frame is written there as <name>.png. Without it nothing is
// written.

#include "engine/platform/gl/PngWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace calyx::test {

// `rgba`: width x height RGBA pixels, bottom row first as GL reads them.
// Answers whether a file was written.
inline bool keepFrame(const std::uint8_t* rgba, int width, int height, const std::string& name)
{
    const char* folder = std::getenv("CALYX_TEST_FRAMES");
    if (folder == nullptr)
        return false;
    platform::PngImage image;
    image.pixels = rgba;
    image.width = width;
    image.height = height;
    image.bottomUp = true;
    return platform::writePng(std::string(folder) + "/" + name + ".png", image);
}

} // namespace calyx::test
