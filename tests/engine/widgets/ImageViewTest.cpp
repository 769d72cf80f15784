/*
 * Tests the image view by writing PNGs through the image widget fixture, rendering the scene and
 * sampling pixels of the frame. With no custom size the view takes the image's size; a custom size
 * scales the renderer, and nine-slice stretches the image between its cap insets instead. Further
 * tests cover a texture rect, failed loads that are logged, sprite frames loaded by name, and
 * clones. Each view is centred at (48, 32) through show, so the pixel samples are offsets from
 * that point.
 */
#include "ImageWidgetTestSupport.h"

#include "engine/scene/SpriteFrame.h"
#include "engine/widgets/ImageView.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::ImageView;

class ImageViewTest : public ImageWidgetFixture {
protected:
    // 32 x 32 in quadrants: red top left, green top right, blue bottom left,
    // white bottom right.
    std::string quadrants()
    {
        return writeImage("quad.png", 32, 32, [](int x, int y) {
            if (y < 16)
                return x < 16 ? Color4B(255, 0, 0, 255) : Color4B(0, 255, 0, 255);
            // Rows are counted from the top, so the red quadrant shows above and left of the
            // view's centre, where screen y is larger.
            return x < 16 ? Color4B(0, 0, 255, 255) : Color4B(255, 255, 255, 255);
        });
    }
    ImageView* show(ImageView* view)
    {
        view->setPosition(Vec2(48, 32));
        scene->addChild(view);
        return view;
    }
};

TEST_F(ImageViewTest, SizeFollowsTheImageOrScalesToTheCustomSize)
{
    ImageView* view = show(ImageView::create(quadrants()));
    EXPECT_FALSE(view->isTouchEnabled());
    EXPECT_EQ(text(view->getContentSize()), text(Size(32, 32)));
    renderFrame();
    EXPECT_FLOAT_EQ(view->getImageRenderer()->getScaleX(), 1.0f);
    EXPECT_TRUE(shows(40, 40, Color3B::Red));
    EXPECT_TRUE(shows(56, 24, Color3B::White));

    view->ignoreContentAdaptWithSize(false);
    // Scale (64 / 32, 16 / 32); the renderer sits at the centre of the new content, (32, 8).
    view->setContentSize(Size(64, 16)); // scale (2, 0.5), centred
    renderFrame();
    saveFrame("imageview-scaled");
    EXPECT_FLOAT_EQ(view->getImageRenderer()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(view->getImageRenderer()->getScaleY(), 0.5f);
    EXPECT_EQ(text(view->getImageRenderer()->getPosition()), text(Vec2(32, 8)));
    // The view now spans x 16 to 80 and y 24 to 40, so (48, 44) falls outside it on the black
    // background.
    EXPECT_TRUE(shows(20, 36, Color3B::Red));
    EXPECT_TRUE(shows(76, 28, Color3B::White));
    EXPECT_TRUE(shows(48, 44, Color3B::Black));
}

TEST_F(ImageViewTest, NineSliceStretchesAndRefusesIgnoringTheSize)
{
    ImageView* view = show(ImageView::create(quadrants()));
    view->setScale9Enabled(true);
    view->setCapInsets(Rect(8, 8, 16, 16));
    view->ignoreContentAdaptWithSize(true);
    // While nine-slice is on, the request to follow the image's size is refused.
    EXPECT_FALSE(view->isIgnoreContentAdaptWithSize());
    view->setContentSize(Size(80, 40));
    renderFrame();
    saveFrame("imageview-sliced");
    EXPECT_EQ(text(view->getImageRenderer()->getPreferredSize()), text(Size(80, 40)));
    // An 80 x 40 view spans x 8 to 88 and y 12 to 52; (10, 50) lies in the top left cap and (86,
    // 14) in the bottom right one.
    EXPECT_TRUE(shows(10, 50, Color3B::Red)); // corners keep their colour
    EXPECT_TRUE(shows(86, 14, Color3B::White));
    view->setTextureRect(Rect(0, 0, 16, 16)); // no effect with nine-slice on
    renderFrame();
    EXPECT_TRUE(shows(86, 14, Color3B::White));

    view->setScale9Enabled(false);
    // Turning nine-slice off brings back the image's own size, 32 x 32.
    EXPECT_TRUE(view->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(text(view->getContentSize()), text(Size(32, 32)));
}

TEST_F(ImageViewTest, TextureRectShowsPartOfTheImage)
{
    ImageView* view = show(ImageView::create(quadrants()));
    view->setTextureRect(Rect(0, 0, 16, 16));
    EXPECT_EQ(text(view->getContentSize()), text(Size(32, 32)));
    renderFrame();
    EXPECT_TRUE(shows(48, 32, Color3B::Red));
    EXPECT_TRUE(shows(42, 26, Color3B::Red));
    // Only the 16 x 16 red part is drawn, spanning x 40 to 56 around the centre, so (58, 32) is
    // black even though the content size stays 32 x 32.
    EXPECT_TRUE(shows(58, 32, Color3B::Black));
}

TEST_F(ImageViewTest, MissingImagesAndFramesAreLoggedAndClonesCopy)
{
    LogCapture logs;
    ImageView* view = ImageView::create(quadrants());
    view->loadTexture(temp.path() + "gone.png");
    view->loadTexture("no-frame", ImageView::TextureSource::SPRITE_FRAME);
    EXPECT_TRUE(logs.contains("gone.png"));
    EXPECT_TRUE(logs.contains("no-frame"));
    // Both failed loads leave the first image in place.
    EXPECT_EQ(text(view->getContentSize()), text(Size(32, 32)));

    // A sprite frame by name.
    SpriteFrameCache::getInstance()->addSpriteFrame(
        SpriteFrame::createWithTexture(director->getTextureCache()->addImage(quadrants()), Rect(16, 0, 16, 16)),
        "green");
    view->loadTexture("green", ImageView::TextureSource::SPRITE_FRAME);
    // The frame is the 16 x 16 green quadrant at the top right of the image.
    EXPECT_EQ(text(view->getContentSize()), text(Size(16, 16)));
    view->setScale9Enabled(true);
    view->setCapInsets(Rect(4, 4, 8, 8));
    view->setContentSize(Size(40, 20));

    auto* copy = dynamic_cast<ImageView*>(view->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "ImageView");
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(text(copy->getCapInsets()), text(Rect(4, 4, 8, 8)));
    EXPECT_EQ(text(copy->getContentSize()), text(Size(40, 20)));
    show(copy);
    renderFrame();
    // The clone keeps the 40 x 20 size, spanning x 28 to 68 and y 22 to 42, so both samples lie
    // inside the stretched green.
    EXPECT_TRUE(shows(30, 24, Color3B::Green));
    EXPECT_TRUE(shows(66, 40, Color3B::Green));
}

} // namespace
} // namespace calyx::test
