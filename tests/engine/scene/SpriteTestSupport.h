#pragma once

// A fixture for the sprite, sprite-sheet, animation and atlas tests: a fresh
// director over a headless GL context of 192 x 128 pixels (window size in
// points the same, 2D projection), a running scene, a temporary folder, and
// helpers that make textures, PNG files and property lists there.

#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Scene.h"
#include "support/DirectorFixture.h"
#include "support/GLTestContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace calyx::test {

// The colour of texel (x, y), y counted from the top row as images store them.
using TexelFunction = std::function<Color4B(int x, int y)>;

class SpriteFixture : public DirectorFixture<192, 128, FixtureScene::Running> {
protected:
    void SetUp() override
    {
        DirectorFixture::SetUp();
        if (HasFatalFailure())
            return;
        cache = director->getTextureCache();
        ASSERT_NE(cache, nullptr);
    }
    void TearDown() override
    {
        DirectorFixture::TearDown();
        director->setContentScaleFactor(1.0f);
    }

    // RGBA pixels of a w x h picture, top row first.
    static std::vector<std::uint8_t> pixels(int w, int h, const TexelFunction& texel)
    {
        std::vector<std::uint8_t> data(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Color4B c = texel(x, y);
                std::uint8_t* p = &data[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = c.a;
            }
        }
        return data;
    }

    // A texture made in memory and cached under `key`.
    Texture2D* makeTexture(const std::string& key, int w, int h, const TexelFunction& texel, bool premultiplied = true)
    {
        const std::vector<std::uint8_t> data = pixels(w, h, texel);
        auto* image = new Image();
        Texture2D* texture = nullptr;
        if (image->initWithRawData(data.data(), static_cast<ssize_t>(data.size()), w, h, 8, premultiplied))
            texture = cache->addImage(image, key);
        image->release();
        return texture;
    }

    // A PNG file under the temporary folder; answers its full path.
    std::string writePng(const std::string& relative, int w, int h, const TexelFunction& texel)
    {
        const std::string path = temp.write(relative, "");
        const std::vector<std::uint8_t> data = pixels(w, h, texel);
        platform::PngImage image;
        image.pixels = data.data();
        image.width = w;
        image.height = h;
        EXPECT_TRUE(platform::writePng(path, image)) << path;
        return path;
    }

    // A property list under the temporary folder; answers its full path.
    std::string writePlist(const std::string& relative, ValueMap dictionary)
    {
        const std::string path = temp.write(relative, "");
        EXPECT_TRUE(FileUtils::getInstance()->writeToFile(dictionary, path)) << path;
        return path;
    }

    TextureCache* cache = nullptr;
    TempDir temp;
};

// Four opaque quadrants: red top left, green top right, blue bottom left,
// yellow bottom right (as the image is stored, top row first).
inline Color4B quadrantTexel(int x, int y, int w, int h)
{
    const bool right = x >= w / 2;
    const bool bottom = y >= h / 2;
    if (!bottom)
        return right ? Color4B(0, 255, 0, 255) : Color4B(255, 0, 0, 255);
    return right ? Color4B(255, 255, 0, 255) : Color4B(0, 0, 255, 255);
}

} // namespace calyx::test
