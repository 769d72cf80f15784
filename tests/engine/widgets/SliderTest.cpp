#include "ImageWidgetTestSupport.h"

#include "engine/scene/Sprite.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/Slider.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::Slider;

const Color3B kBar(90, 90, 90);
const Color3B kProgress(0, 200, 0);

class SliderTest : public ImageWidgetFixture {
protected:
    // An 80 x 10 gray bar with a green progress image and a 6 x 6 red ball,
    // its bottom-left corner at (8, 30).
    Slider* makeSlider()
    {
        Slider* slider = Slider::create();
        slider->loadBarTexture(solidImage("bar.png", 80, 10, Color4B(kBar.r, kBar.g, kBar.b, 255)));
        slider->loadProgressBarTexture(
            solidImage("progress.png", 80, 10, Color4B(kProgress.r, kProgress.g, kProgress.b, 255)));
        slider->loadSlidBallTextures(solidImage("ball.png", 6, 6, Color4B(255, 0, 0, 255)),
            solidImage("ballp.png", 6, 6, Color4B(255, 255, 0, 255)), "");
        slider->setAnchorPoint(Vec2());
        slider->setPosition(Vec2(8, 30));
        scene->addChild(slider);
        return slider;
    }
    std::vector<int> percents;
};

TEST_F(SliderTest, SetPercentClampsWithoutNotifying)
{
    Slider* slider = makeSlider();
    slider->addEventListener([&](Ref*, Slider::EventType) { percents.push_back(slider->getPercent()); });
    const std::pair<int, int> cases[] = { { 150, 100 }, { -5, 0 }, { 30, 30 }, { 100, 100 }, { 0, 0 } };
    for (auto [given, stored] : cases) {
        slider->setPercent(given);
        EXPECT_EQ(slider->getPercent(), stored) << given;
    }
    EXPECT_TRUE(percents.empty());
}

TEST_F(SliderTest, OnlyTheBallTakesATouchThenEveryMoveReports)
{
    Slider* slider = makeSlider();
    renderFrame(); // fits the bar: 80 long
    slider->addEventListener([&](Ref*, Slider::EventType type) {
        EXPECT_EQ(type, Slider::EventType::PERCENT_CHANGED);
        percents.push_back(slider->getPercent());
    });

    // On the bar, away from the ball: nothing.
    touch(Code::BEGAN, 8 + 60, 35);
    touch(Code::ENDED, 8 + 60, 35);
    EXPECT_TRUE(percents.empty());

    // The ball sits at percent 0: node x 0 (the ball is -3..3).
    touch(Code::BEGAN, 8 + 2, 35);
    EXPECT_TRUE(slider->getSlidBallPressedRenderer()->isVisible());
    touch(Code::MOVED, 8 + 40, 35);
    touch(Code::MOVED, 8 + 100, 35);
    touch(Code::MOVED, 8 + 100, 35);
    touch(Code::MOVED, 8 - 10, 35);
    touch(Code::ENDED, 8 - 10, 35);
    EXPECT_EQ(percents, (std::vector<int> { 2, 50, 100, 100, 0 }));
    EXPECT_TRUE(slider->getSlidBallNormalRenderer()->isVisible());
}

TEST_F(SliderTest, ProgressIsCutAtThePercentAndFollowsSizeChanges)
{
    Slider* slider = makeSlider();
    slider->setPercent(30);
    renderFrame();
    saveFrame("slider-30");
    // Progress up to node x 24, the bar after it; row 1 is below the ball.
    EXPECT_TRUE(shows(8 + 20, 31, kProgress));
    EXPECT_TRUE(shows(8 + 28, 31, kBar));
    EXPECT_TRUE(shows(8 + 24, 35, Color3B::Red)); // the ball
    EXPECT_EQ(text(slider->getSlidBallRenderer()->getPosition()), text(Vec2(24, 5)));

    // A wider custom size: the ball moves to the same percent of it.
    slider->ignoreContentAdaptWithSize(false);
    slider->setContentSize(Size(60, 10));
    renderFrame();
    EXPECT_EQ(text(slider->getSlidBallRenderer()->getPosition()), text(Vec2(18, 5)));

    // Nine-slice: the progress image gets a preferred size instead.
    slider->setScale9Enabled(true);
    slider->setContentSize(Size(80, 10));
    slider->setPercent(40);
    renderFrame();
    EXPECT_EQ(text(slider->getProgressBarRenderer()->getPreferredSize()), text(Size(32, 10)));
    EXPECT_TRUE(shows(8 + 20, 31, kProgress));
    EXPECT_TRUE(shows(8 + 40, 31, kBar));
}

TEST_F(SliderTest, ABarOfNoLengthGivesZero)
{
    // No bar image: the slider is 0 wide; touching the ball must not divide by zero.
    Slider* slider = Slider::create();
    slider->loadSlidBallTextureNormal(solidImage("ball.png", 6, 6, Color4B(255, 0, 0, 255)));
    slider->setPosition(Vec2(40, 30));
    scene->addChild(slider);
    renderFrame();
    slider->addEventListener([&](Ref*, Slider::EventType) { percents.push_back(slider->getPercent()); });
    touch(Code::BEGAN, 41, 30);
    touch(Code::MOVED, 45, 30);
    touch(Code::ENDED, 45, 30);
    EXPECT_EQ(percents, (std::vector<int> { 0, 0 }));
}

TEST_F(SliderTest, CloneKeepsImagesPercentAndListenersButNoInsets)
{
    Slider* model = makeSlider();
    model->setCapInsets(Rect(2, 2, 4, 4));
    model->setPercent(70);
    model->addEventListener([&](Ref*, Slider::EventType) { percents.push_back(-1); });
    auto* copy = dynamic_cast<Slider*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "Slider");
    EXPECT_EQ(copy->getPercent(), 70);
    EXPECT_EQ(text(copy->getContentSize()), text(Size(80, 10)));
    EXPECT_EQ(text(copy->getSlidBallNormalRenderer()->getContentSize()), text(Size(6, 6)));
    EXPECT_EQ(text(copy->getCapInsetsBarRenderer()), text(Rect()));
    model->removeFromParent();
    scene->addChild(copy);
    renderFrame();
    touch(Code::BEGAN, 8 + 56, 35);
    touch(Code::ENDED, 8 + 56, 35);
    EXPECT_EQ(percents, (std::vector<int> { -1 }));
}

} // namespace
} // namespace calyx::test
