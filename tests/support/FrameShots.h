#pragma once

// Saves what a test drew as a PNG into $CALYX_TEST_FRAMES, so that a person
// can look at it (see KeptFrames.h).

#include "support/GLTestContext.h"
#include "support/KeptFrames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace calyx::test {

// The bottom-left width x height pixels of the context; nothing when the
// variable is unset.
inline void saveFrameIfAsked(const GLTestContext& context, int width, int height, const std::string& name)
{
    if (!std::getenv("CALYX_TEST_FRAMES"))
        return;
    std::vector<uint8_t> rgba(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto p = context.pixel(x, y);
            std::copy(p.begin(), p.end(), rgba.begin() + (y * width + x) * 4);
        }
    keepFrame(rgba.data(), width, height, name);
}

} // namespace calyx::test
