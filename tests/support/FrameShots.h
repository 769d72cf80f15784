#pragma once

// Saves what a test drew as a PNG into $CALYX_TEST_FRAMES, so that a person
// can look at it. Header-only: the suites that use it link the engine.

#include "engine/rendering/Image.h"
#include "support/GLTestContext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace calyx::test {

// Nothing when the variable is unset. Top row first, as images store it.
inline void saveFrameIfAsked(const GLTestContext& context, int width, int height, const std::string& name)
{
    const char* folder = std::getenv("CALYX_TEST_FRAMES");
    if (!folder)
        return;
    std::vector<uint8_t> rgba(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = context.pixel(x, height - 1 - y);
            std::copy(p.begin(), p.end(), rgba.begin() + (y * width + x) * 4);
        }
    auto* image = new Image();
    if (image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), width, height, 8))
        image->saveToFile(std::string(folder) + "/" + name + ".png", true);
    image->release();
}

} // namespace calyx::test
