// The real director runs a sprite scene headless with the statistics overlay
// on, and a screenshot of the frame is saved and checked.

#include "SpriteTestSupport.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/rendering/CaptureScreen.h"
#include "engine/scene/LabelAtlas.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"

#include <gtest/gtest.h>

#include <vector>

namespace calyx {
namespace {

class SpriteSceneTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        // Each case runs a director of its own from the first frame.
        test::endTestDirector();
        if (context->ok())
            test::giveDirectorHeadlessView(kWidth, kHeight);
        SpriteFixture::SetUp();
        director->setWallClock(&clock);
    }
    void TearDown() override
    {
        director->setDisplayStats(false);
        SpriteFixture::TearDown();
        // The running scene and the clock go with this director.
        test::endTestDirector();
    }

    void frame(double seconds)
    {
        clock.advance(seconds);
        director->mainLoop();
    }

    // The RGBA bytes of the w x h block at the bottom-left corner.
    std::vector<uint8_t> corner(int w, int h) const
    {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto p = context->pixel(x, y);
                bytes.insert(bytes.end(), p.begin(), p.end());
            }
        }
        return bytes;
    }

    // The scene: a batch of two sprites and a self-rendering sprite, away
    // from the bottom-left corner where the statistics are drawn.
    Scene* spriteScene()
    {
        Scene* s = Scene::create();
        Texture2D* red = makeTexture("scene-red", 16, 16, [](int, int) { return Color4B(255, 0, 0, 255); });
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(red, 0);
        for (float x : { 120.0f, 140.0f }) {
            Sprite* sprite = Sprite::createWithTexture(red);
            sprite->setPosition(x, 105);
            batch->addChild(sprite);
        }
        s->addChild(batch);
        Sprite* white = Sprite::create();
        white->setTextureRect(Rect(0, 0, 2, 2));
        white->setScale(8.0f);
        white->setPosition(170, 105);
        s->addChild(white);
        return s;
    }

    platform::VirtualWallClock clock;
};

TEST_F(SpriteSceneTest, OverlayShowsTheFrameRateAndTheSceneCountsInTheScreenshot)
{
    director->setDisplayStats(true);
    director->runWithScene(spriteScene());
    frame(0.25);

    bool captured = false;
    std::string savedPath;
    const std::string shot = temp.path() + "frame.png";
    utils::captureScreen(
        [&](bool ok, const std::string& path) {
            captured = ok;
            savedPath = path;
        },
        shot);
    // A frame alone in its 0.25 s interval shows 4 frames a second.
    frame(0.25);
    EXPECT_NEAR(director->getFrameRate(), 4.0f, 1e-4);
    ASSERT_TRUE(captured);
    EXPECT_EQ(savedPath, shot);

    // Two draw calls (the batch and the white sprite) of 12 + 6 indices.
    constexpr int kW = 180, kH = 76;
    const std::vector<uint8_t> overlay = corner(kW, kH);

    // The same texts drawn by hand with the overlay's texture must match.
    director->setDisplayStats(false);
    Scene* reference = Scene::create();
    Texture2D* glyphs = cache->getTextureForKey("/cc_fps_images");
    ASSERT_NE(glyphs, nullptr);
    const std::pair<const char*, float> lines[]
        = { { "4.0 / 0.000", 0 }, { "GL calls:     2", 22 }, { "GL verts:    18", 44 } };
    for (const auto& [text, y] : lines) {
        LabelAtlas* label = LabelAtlas::create();
        label->setUsePixelSize(true);
        ASSERT_TRUE(label->initWithString(text, glyphs, 12, 32, '.'));
        label->setPosition(0, y);
        reference->addChild(label);
    }
    director->replaceScene(reference);
    frame(1.0 / 60);
    EXPECT_TRUE(overlay == corner(kW, kH)) << "the overlay differs from the expected texts";
    // The overlay is not empty: some glyph pixels are lit.
    size_t lit = 0;
    for (size_t i = 0; i < overlay.size(); i += 4)
        lit += overlay[i] > 128;
    EXPECT_GT(lit, 100u);

    // The screenshot (taken when the scene's commands have run) holds the
    // sprites, top row first.
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(shot));
    ASSERT_EQ(image->getWidth(), kWidth);
    ASSERT_EQ(image->getHeight(), kHeight);
    const size_t channels = static_cast<size_t>(image->getDataLen()) / (kWidth * kHeight);
    ASSERT_GE(channels, 3u);
    auto texel = [&](int x, int glY) {
        const unsigned char* p = image->getData() + (static_cast<size_t>(kHeight - 1 - glY) * kWidth + x) * channels;
        return std::vector<int> { p[0], p[1], p[2] };
    };
    EXPECT_EQ(texel(120, 105), (std::vector<int> { 255, 0, 0 }));
    EXPECT_EQ(texel(140, 105), (std::vector<int> { 255, 0, 0 }));
    EXPECT_EQ(texel(170, 105), (std::vector<int> { 255, 255, 255 }));
    EXPECT_EQ(texel(130, 105), (std::vector<int> { 0, 0, 0 }));
    image->release();
}

TEST_F(SpriteSceneTest, OverlayFollowsTheContentScale)
{
    director->setDisplayStats(true);
    director->runWithScene(Scene::create());
    director->setContentScaleFactor(3.0f);
    // Rebuilt at scale 1/3, spaced (int)(22 / 3) = 7 points apart: the
    // vertex label's cells then start 14 points up.
    frame(0.25);
    frame(0.25);
    std::vector<int> rowsLit;
    for (int y = 0; y < 40; ++y) {
        int lit = 0;
        for (int x = 0; x < 60; ++x)
            lit += context->pixel(x, y)[0] > 128;
        if (lit)
            rowsLit.push_back(y);
    }
    ASSERT_FALSE(rowsLit.empty());
    // Three labels of 32 / 3 points each within 14 + 11 points.
    EXPECT_LT(rowsLit.back(), 26);
}

} // namespace
} // namespace calyx
