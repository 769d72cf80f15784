/*
 * Exercises the Button widget through the image-widget fixture. Each test builds buttons from
 * generated solid-colour images, places them in the scene and drives touches. It then renders
 * frames and checks renderer scales, visibility, content sizes and sampled pixel colours. The
 * place helper positions and attaches a button and starts logging it, so its touch events and
 * clicks reach the shared log as entries such as "b BEGAN". Coverage runs from press feedback,
 * sizing and cap-inset clamping through title fonts and missing images to cloning.
 */
#include "ImageWidgetTestSupport.h"

#include "engine/text/Label.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::Button;

const Color4B kRed(255, 0, 0, 255);
const Color4B kGreen(0, 255, 0, 255);
const Color4B kBlue(0, 0, 255, 255);

class ButtonTest : public ImageWidgetFixture {
protected:
    // A 20 x 20 button centred at (48, 32).
    Button* place(Button* button)
    {
        // With the button centred here, a 20 x 20 image spans x 38 to 58 and y 22 to 42, which is
        // why (39, 23) is inside and (58, 23) is not.
        button->setPosition(Vec2(48, 32));
        scene->addChild(button);
        listen(button, "b");
        return button;
    }
};

TEST_F(ButtonTest, PressingWithoutAPressedImageZoomsOrTints)
{
    // Plain: the normal image and the title grow by the zoom scale at once.
    Button* plain = place(Button::create(solidImage("red.png", 20, 20, kRed)));
    plain->setTitleText("Go");
    EXPECT_EQ(text(plain->getContentSize()), text(Size(20, 20)));
    renderFrame();
    saveFrame("button-normal");
    // The title sits in the middle; the corners show the image.
    EXPECT_TRUE(shows(39, 23, Color3B::Red));
    EXPECT_TRUE(shows(58, 23, Color3B::Black)); // just outside the 20 x 20 image

    touch(Code::BEGAN, 48, 32);
    renderFrame();
    saveFrame("button-pressed");
    // Without a pressed image the normal image and the title jump to the 1.1 zoom at BEGAN, with
    // no delay, and return to 1.0 on ENDED.
    EXPECT_FLOAT_EQ(plain->getNormalRenderer()->getScaleX(), 1.1f);
    EXPECT_FLOAT_EQ(plain->getTitleRenderer()->getScaleY(), 1.1f);
    // At 1.1 the image is 22 wide, spanning 37 to 59 around x = 48, so x = 58 now falls inside it.
    EXPECT_TRUE(shows(58, 23, Color3B::Red)); // 22 wide now
    touch(Code::ENDED, 48, 32);
    EXPECT_FLOAT_EQ(plain->getNormalRenderer()->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(plain->getTitleRenderer()->getScaleX(), 1.0f);
    // The click is logged after the ENDED touch event, and only because the release happened
    // inside the button.
    EXPECT_EQ(log, (std::vector<std::string> { "b BEGAN", "b ENDED", "b click" }));
    plain->removeFromParent();

    // Nine-slice: the normal image is tinted gray while pressed.
    Button* sliced = place(Button::create(solidImage("red.png", 20, 20, kRed)));
    sliced->setScale9Enabled(true);
    sliced->setContentSize(Size(30, 20));
    touch(Code::BEGAN, 48, 32);
    renderFrame();
    // 166 is the red channel of the tinted pixel; the tint replaces the zoom for nine-slice
    // buttons.
    EXPECT_TRUE(shows(48, 32, Color3B(166, 0, 0)));
    // At 30 wide the image spans 33 to 63, so x = 61 is red only if the nine-slice image was
    // stretched and not scaled by the zoom.
    EXPECT_TRUE(shows(61, 32, Color3B(166, 0, 0))); // stretched to 30 wide
    // Dragging outside the button drops the pressed look while the touch continues, so the plain
    // red returns.
    touch(Code::MOVED, 90, 60); // out: back to normal
    renderFrame();
    EXPECT_TRUE(shows(48, 32, Color3B::Red));
    touch(Code::ENDED, 90, 60);
}

TEST_F(ButtonTest, PressedImageWithTheActionZoomsOverTime)
{
    Button* button = place(Button::create(solidImage("red.png", 20, 20, kRed), solidImage("green.png", 20, 20, kGreen),
        solidImage("blue.png", 20, 20, kBlue)));
    button->setPressedActionEnabled(true);
    renderFrame();

    touch(Code::BEGAN, 48, 32);
    // With a pressed image the normal renderer is hidden during the press but still takes the 1.1
    // scale at once.
    EXPECT_FALSE(button->getNormalRenderer()->isVisible());
    EXPECT_TRUE(button->getPressedRenderer()->isVisible());
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleX(), 1.1f);
    EXPECT_FLOAT_EQ(button->getPressedRenderer()->getScaleX(), 1.0f); // not yet
    // The pressed renderer zooms over time: part way after 0.025 s and at the full 1.1 by 0.075 s.
    advance(0.025f);
    EXPECT_GT(button->getPressedRenderer()->getScaleX(), 1.0f);
    advance(0.05f);
    EXPECT_FLOAT_EQ(button->getPressedRenderer()->getScaleX(), 1.1f);
    renderFrame();
    EXPECT_TRUE(shows(48, 32, Color3B::Green));

    touch(Code::ENDED, 48, 32);
    EXPECT_TRUE(button->getNormalRenderer()->isVisible());
    // After release the normal image is shown again and eases back to 1.0 within 0.1 s.
    advance(0.1f);
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleX(), 1.0f);

    // Disabled: only the disabled image shows and touches are not taken.
    button->setBright(false);
    button->setEnabled(false);
    renderFrame();
    EXPECT_TRUE(shows(48, 32, Color3B::Blue));
    log.clear();
    touch(Code::BEGAN, 48, 32);
    EXPECT_TRUE(log.empty());
}

TEST_F(ButtonTest, SizeFollowsTheNormalImageOrTheTitle)
{
    // With no images the content size is the title label's size.
    Button* titled = Button::create();
    titled->setTitleText("Hello");
    const Size titleSize = titled->getTitleRenderer()->getContentSize();
    EXPECT_GT(titleSize.width, 0.0f);
    EXPECT_EQ(text(titled->getContentSize()), text(titleSize));

    // Only the normal image decides the size; a custom size scales it.
    Button* button = Button::create();
    // A pressed image alone leaves the size at zero; only the normal image sets it.
    button->loadTexturePressed(solidImage("big.png", 50, 40, kGreen));
    EXPECT_EQ(text(button->getContentSize()), text(Size()));
    button->loadTextureNormal(solidImage("red.png", 20, 10, kRed));
    EXPECT_EQ(text(button->getContentSize()), text(Size(20, 10)));
    // Once the button stops adapting to its image, a custom size scales the normal renderer: 40 /
    // 20 = 2 across and 30 / 10 = 3 up, and it sits at the centre (20, 15).
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(40, 30));
    scene->addChild(button);
    renderFrame();
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleY(), 3.0f);
    EXPECT_EQ(text(button->getNormalRenderer()->getPosition()), text(Vec2(20, 15)));

    // Nine-slice on and off again restores the ignore-size flag.
    Button* toggled = Button::create(solidImage("red.png", 20, 10, kRed));
    // Enabling nine-slice turns off the ignore-size flag and refuses to turn it back on; disabling
    // nine-slice restores the flag and the image size of 20 x 10.
    toggled->setScale9Enabled(true);
    EXPECT_FALSE(toggled->isIgnoreContentAdaptWithSize());
    toggled->ignoreContentAdaptWithSize(true); // refused while nine-slice
    EXPECT_FALSE(toggled->isIgnoreContentAdaptWithSize());
    toggled->setScale9Enabled(false);
    EXPECT_TRUE(toggled->isIgnoreContentAdaptWithSize());
    EXPECT_EQ(text(toggled->getContentSize()), text(Size(20, 10)));
}

TEST_F(ButtonTest, CapInsetsCollapseWhereTheyExceedTheImage)
{
    Button* button = Button::create(solidImage("red.png", 40, 40, kRed));
    struct Case {
        Rect given, stored;
    };
    // Against the 40 x 40 image: an inset width of 100 exceeds 40, so x and width become 0 and y
    // and height stay. A height of 100 clears y and height the same way. A 40 x 40 inset equals
    // the image and is kept, even though 5 + 40 passes its edge.
    const Case cases[] = {
        { Rect(5, 5, 100, 10), Rect(0, 5, 0, 10) },
        { Rect(5, 5, 10, 100), Rect(5, 0, 10, 0) },
        { Rect(5, 5, 40, 40), Rect(5, 5, 40, 40) },
    };
    for (const Case& c : cases) {
        button->setCapInsetsNormalRenderer(c.given);
        EXPECT_EQ(text(button->getCapInsetsNormalRenderer()), text(c.stored));
    }
    // Nothing loaded as the pressed image: everything but zero collapses.
    button->setCapInsetsPressedRenderer(Rect(1, 2, 3, 4));
    EXPECT_EQ(text(button->getCapInsetsPressedRenderer()), text(Rect(0, 0, 0, 0)));
}

TEST_F(ButtonTest, TitleFontFileOrSystemName)
{
    Button* button = Button::create();
    // These are the defaults before any font is set.
    EXPECT_EQ(button->getTitleFontName(), "Thonburi");
    EXPECT_FLOAT_EQ(button->getTitleFontSize(), 10.0f);
    button->setTitleText("Ab");
    // The fractional size is stored truncated, 18.7 becoming 18.
    button->setTitleFontSize(18.7f);
    EXPECT_FLOAT_EQ(button->getTitleFontSize(), 18.0f);
    // A font file path switches the title to a TTF configuration that keeps the current size of
    // 18; a bare name then switches it back to a system font.
    button->setTitleFontName(kFontFile);
    EXPECT_EQ(button->getTitleRenderer()->getTTFConfig().fontFilePath, kFontFile);
    EXPECT_EQ(button->getTitleRenderer()->getTTFConfig().fontSize, 18);
    button->setTitleFontName("Helvetica");
    EXPECT_EQ(button->getTitleRenderer()->getSystemFontName(), "Helvetica");
    EXPECT_EQ(button->getTitleFontName(), "Helvetica");
}

TEST_F(ButtonTest, MissingImagesAreLoggedAndChangeNothing)
{
    Button* button = Button::create(solidImage("red.png", 20, 20, kRed));
    LogCapture logs;
    // A missing file is named in the log, and the button keeps its old image and size.
    button->loadTextureNormal(temp.path() + "missing.png");
    EXPECT_TRUE(logs.contains("missing.png"));
    // A missing sprite-frame name is logged in the same way.
    button->loadTexturePressed("no-such-frame", Button::TextureSource::SPRITE_FRAME);
    EXPECT_TRUE(logs.contains("no-such-frame"));
    EXPECT_EQ(text(button->getContentSize()), text(Size(20, 20)));
    scene->addChild(button);
    button->setPosition(Vec2(48, 32));
    renderFrame();
    EXPECT_TRUE(shows(48, 32, Color3B::Red));

    logs.clear();
    // An empty name is ignored without any log line and leaves the size unchanged.
    button->loadTextureNormal("");
    EXPECT_EQ(logs.count(), 0u);
    EXPECT_EQ(text(button->getContentSize()), text(Size(20, 20)));
}

TEST_F(ButtonTest, CloneCopiesImagesTitleAndSettings)
{
    Button* model = Button::create(solidImage("red.png", 40, 40, kRed), solidImage("green.png", 40, 40, kGreen));
    model->setScale9Enabled(true);
    // The single cap-inset setter applies to the normal and pressed images alike, as the clone's
    // two getters show.
    model->setCapInsets(Rect(5, 5, 30, 30));
    model->setTitleText("OK");
    model->setTitleFontName(kFontFile);
    model->setTitleFontSize(14);
    model->setTitleColor(Color3B::Yellow);
    model->setPressedActionEnabled(true);
    model->setZoomScale(0.3f);
    model->setContentSize(Size(60, 30));

    auto* copy = dynamic_cast<Button*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "Button");
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(text(copy->getCapInsetsNormalRenderer()), text(Rect(5, 5, 30, 30)));
    EXPECT_EQ(text(copy->getCapInsetsPressedRenderer()), text(Rect(5, 5, 30, 30)));
    EXPECT_EQ(copy->getTitleText(), "OK");
    EXPECT_EQ(copy->getTitleFontName(), kFontFile);
    EXPECT_FLOAT_EQ(copy->getTitleFontSize(), 14.0f);
    EXPECT_EQ(copy->getTitleColor(), Color3B::Yellow);
    EXPECT_TRUE(copy->isPressedActionEnabled());
    EXPECT_FLOAT_EQ(copy->getZoomScale(), 0.3f);
    EXPECT_EQ(text(copy->getContentSize()), text(Size(60, 30)));

    copy->setPosition(Vec2(48, 32));
    scene->addChild(copy);
    renderFrame();
    // The clone is 60 wide centred at 48, spanning 18 to 78, so x = 20 is red only if the
    // stretched size came across.
    EXPECT_TRUE(shows(20, 32, Color3B::Red)); // stretched to 60 wide

    // The factory builds a Button from its registered name, and the result accepts touches.
    auto* made = dynamic_cast<Button*>(ObjectFactory::getInstance()->createObject("Button"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isTouchEnabled());
}

} // namespace
} // namespace calyx::test
