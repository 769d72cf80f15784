#pragma once

// A fixture for the image and text widgets: the widget fixture's running
// scene and touches, plus PNG files of solid colours written into a
// temporary folder, and a clock for actions.

#include "WidgetTestSupport.h"

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace calyx::test {

class ImageWidgetFixture : public WidgetFixture {
protected:
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        director->getTextureCache()->removeAllTextures();
        WidgetFixture::TearDown();
    }

    // A w x h PNG whose texel (x, y), y counted from the top row, has the
    // colour `texel` answers; answers the full path.
    std::string writeImage(
        const std::string& name, int w, int h, const std::function<Color4B(int x, int y)>& texel) const
    {
        std::vector<std::uint8_t> data(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color4B c = texel(x, y);
                std::uint8_t* p = &data[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                p[3] = c.a;
            }
        const std::string path = temp.write(name, "");
        platform::PngImage image;
        image.pixels = data.data();
        image.width = w;
        image.height = h;
        EXPECT_TRUE(platform::writePng(path, image)) << path;
        return path;
    }

    std::string solidImage(const std::string& name, int w, int h, Color4B colour) const
    {
        return writeImage(name, w, h, [colour](int, int) { return colour; });
    }

    // Left half one colour, right half another: shows which part is drawn
    // and whether it is mirrored.
    std::string halvesImage(const std::string& name, int w, int h, Color4B left, Color4B right) const
    {
        return writeImage(name, w, h, [=](int x, int) { return x < w / 2 ? left : right; });
    }

    // Runs the scheduler (and so the actions) for `seconds`; a new action
    // takes its first tick as time zero, as in a frame.
    void advance(float seconds)
    {
        director->getScheduler()->update(0.0f);
        director->getScheduler()->update(seconds);
    }

    // Whether the pixel at (x, y) is close to the colour.
    ::testing::AssertionResult shows(int x, int y, Color3B c, int tolerance = 3) const
    {
        return pixelNear(x, y, c.r, c.g, c.b, tolerance);
    }

    TempDir temp;
};

// Readable forms for comparing geometry in expectations.
inline std::string text(const Size& s)
{
    return std::to_string(s.width) + " x " + std::to_string(s.height);
}
inline std::string text(const Vec2& v)
{
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")";
}
inline std::string text(const Rect& r)
{
    return text(r.origin) + " " + text(r.size);
}

inline const std::string kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

} // namespace calyx::test
