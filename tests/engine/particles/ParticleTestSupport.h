#pragma once

// A fixture for the particle tests: a fresh director over a headless GL
// context of 160 x 120 pixels (window size in points the same) and a running
// scene; helpers that render a frame, save it as PNG, and write particle
// plists with embedded images.

#include "engine/base/Random.h"
#include "engine/core/Director.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Scene.h"
#include "fixtures/ImageFixtures.h"
#include "support/DirectorFixture.h"
#include "support/FrameShots.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace calyx::test {

class ParticleFixture : public DirectorFixture<160, 120, FixtureScene::Running> {
protected:
    // An 8 x 8 opaque white texture cached under the key.
    Texture2D* whiteTexture(const std::string& key)
    {
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        auto* image = new Image();
        image->initWithRawData(white.data(), static_cast<ssize_t>(white.size()), 8, 8, 8);
        Texture2D* texture = director->getTextureCache()->addImage(image, key);
        image->release();
        return texture;
    }

    // Pixels brighter than black in the frame.
    int litPixels() const
    {
        int lit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto p = pixel(x, y);
                lit += (p[0] | p[1] | p[2]) > 8 ? 1 : 0;
            }
        return lit;
    }

    // Saves the frame as PNG into $CALYX_TEST_FRAMES (nothing when unset),
    // top row first as images store it.
    void saveFrame(const std::string& name) const { saveFrameIfAsked(*context, kWidth, kHeight, name); }
};

// One draw in [-1, 1] as the emitter makes it, from a generator in step
// with the engine's.
inline float drawLike(std::mt19937& engine)
{
    const float unit = static_cast<float>(engine()) * (1.0f / 4294967296.0f);
    return 2.0f * unit - 1.0f;
}

// A w x h RGBA PNG of one colour.
inline fixtures::Bytes solidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    fixtures::PngSpec png;
    png.width = w;
    png.height = h;
    for (int i = 0; i < w * h; ++i)
        png.pixels.insert(png.pixels.end(), { r, g, b, a });
    return fixtures::encodePng(png);
}

// A plist dictionary text: values that parse as numbers become <real>, the
// rest <string>.
inline std::string plistText(const std::map<std::string, std::string>& entries)
{
    std::string body;
    for (const auto& [key, value] : entries) {
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        const bool number = !value.empty() && end && *end == '\0';
        body += "<key>" + key + "</key>" + (number ? "<real>" + value + "</real>" : "<string>" + value + "</string>")
            + "\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n" + body + "</dict></plist>\n";
}

} // namespace calyx::test
