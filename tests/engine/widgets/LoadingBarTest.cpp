/*
 * Checks the loading bar by rendering it and sampling pixels of the frame. A striped test image
 * makes the visible part of the bar readable by its colors, so each test can tell how much of the
 * image is shown and from which end. The fixture writes that image and places each bar at a fixed
 * corner of the scene. The tests then cover the percent range, both directions, nine-slice sizing,
 * a missing image and cloning.
 */
#include "ImageWidgetTestSupport.h"

#include "engine/widgets/LoadingBar.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::LoadingBar;

// The middle stripe's color, checked with shows() alongside the named colors.
const Color3B kYellow(255, 255, 0);

class LoadingBarTest : public ImageWidgetFixture {
protected:
    // 80 x 10: red for x < 10, yellow up to 40, green after.
    std::string stripes()
    {
        // The color depends on x alone and the row is ignored, so any sample height inside the bar
        // gives the same result: local x 25 is yellow.
        return writeImage("stripes.png", 80, 10, [](int x, int) {
            if (x < 10)
                return Color4B(255, 0, 0, 255);
            return x < 40 ? Color4B(255, 255, 0, 255) : Color4B(0, 255, 0, 255);
        });
    }
    // Bottom-left corner at (8, 30).
    LoadingBar* place(LoadingBar* bar)
    {
        // With a zero anchor the position is the bar's bottom-left corner. A local point (x, y)
        // therefore shows at (8 + x, 30 + y), so y 35 is the middle of a 10-high bar.
        bar->setAnchorPoint(Vec2());
        bar->setPosition(Vec2(8, 30));
        scene->addChild(bar);
        return bar;
    }
};

TEST_F(LoadingBarTest, PercentOutsideTheRangeIsIgnored)
{
    LoadingBar* bar = LoadingBar::create();
    EXPECT_FLOAT_EQ(bar->getPercent(), 100.0f);
    EXPECT_EQ(bar->getDirection(), LoadingBar::Direction::LEFT);
    EXPECT_FALSE(bar->isTouchEnabled());
    // 100.5 is only just over the top, yet it is still refused, and the value stays at 100.
    for (float bad : { 120.0f, -1.0f, 100.5f }) {
        bar->setPercent(bad);
        EXPECT_FLOAT_EQ(bar->getPercent(), 100.0f) << bad;
    }
    bar->setPercent(0.0f);
    EXPECT_FLOAT_EQ(bar->getPercent(), 0.0f);
}

TEST_F(LoadingBarTest, QuarterFromEitherSide)
{
    LoadingBar* bar = place(LoadingBar::create(stripes(), 25.0f));
    EXPECT_EQ(text(bar->getContentSize()), text(Size(80, 10)));
    renderFrame();
    saveFrame("loadingbar-left-25");
    // 25% of 80 leaves 20 points shown. Local x 5 is in the red stripe, 15 is in the yellow
    // stripe, and 25 is past the cut, so the background shows there.
    EXPECT_TRUE(shows(8 + 5, 35, Color3B::Red));
    EXPECT_TRUE(shows(8 + 15, 35, kYellow));
    EXPECT_TRUE(shows(8 + 25, 35, Color3B::Black));

    // From the right: the same left quarter, mirrored against the right end.
    bar->setDirection(LoadingBar::Direction::RIGHT);
    renderFrame();
    saveFrame("loadingbar-right-25");
    // Anchored at its right-middle point, which is (80, 5) in the 80 x 10 bar, the shown 20 points
    // span local x 60..80. Red therefore lands at the right end.
    EXPECT_EQ(text(bar->getBarRenderer()->getAnchorPoint()), text(Vec2(1, 0.5f)));
    EXPECT_EQ(text(bar->getBarRenderer()->getPosition()), text(Vec2(80, 5)));
    EXPECT_TRUE(shows(8 + 55, 35, Color3B::Black));
    EXPECT_TRUE(shows(8 + 65, 35, kYellow));
    EXPECT_TRUE(shows(8 + 75, 35, Color3B::Red));

    // Back to the left at half.
    bar->setDirection(LoadingBar::Direction::LEFT);
    bar->setPercent(50.0f);
    renderFrame();
    EXPECT_TRUE(shows(8 + 35, 35, kYellow));
    EXPECT_TRUE(shows(8 + 45, 35, Color3B::Black));
}

TEST_F(LoadingBarTest, NineSliceShrinksThePreferredWidth)
{
    LoadingBar* bar = place(LoadingBar::create(stripes(), 100.0f));
    bar->setScale9Enabled(true);
    bar->setCapInsets(Rect(10, 2, 60, 6));
    bar->setContentSize(Size(60, 20));
    bar->setPercent(50.0f);
    renderFrame();
    saveFrame("loadingbar-sliced-50");
    // A width of 60 at 50% gives 30, and the height comes from the 20-high content size. The
    // insets leave a 10-point cap at each end, so the right cap (green) fills local x 20..30.
    // Samples at y 40 are in the middle of the 30..50 span.
    EXPECT_EQ(text(bar->getBarRenderer()->getPreferredSize()), text(Size(30, 20)));
    // Both caps keep their 10 points; the middle shrinks between them.
    EXPECT_TRUE(shows(8 + 5, 40, Color3B::Red));
    EXPECT_TRUE(shows(8 + 25, 40, Color3B::Green));
    EXPECT_TRUE(shows(8 + 35, 40, Color3B::Black));

    // Before the first fit only the value is stored; the fit applies it.
    LoadingBar* early = LoadingBar::create();
    early->setScale9Enabled(true);
    early->loadTexture(stripes());
    early->setContentSize(Size(40, 10));
    early->setPercent(25.0f);
    place(early);
    renderFrame();
    EXPECT_EQ(text(early->getBarRenderer()->getPreferredSize()), text(Size(10, 10)));
}

TEST_F(LoadingBarTest, MissingImageIsLoggedAndCloneCopies)
{
    LogCapture logs;
    // The widget is still made and keeps its percent, and the failure only shows in the log.
    LoadingBar* broken = LoadingBar::create(temp.path() + "absent.png", 30.0f);
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(logs.contains("absent.png"));
    EXPECT_FLOAT_EQ(broken->getPercent(), 30.0f);
    place(broken);
    renderFrame(); // nothing to cut, nothing drawn

    LoadingBar* model = LoadingBar::create(stripes(), 25.0f);
    model->setDirection(LoadingBar::Direction::RIGHT);
    model->setCapInsets(Rect(1, 1, 2, 2));
    // The copy keeps RIGHT at 25%, so its render shows red at the right end (local x 75) and
    // background at local x 5.
    auto* copy = dynamic_cast<LoadingBar*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "LoadingBar");
    EXPECT_FLOAT_EQ(copy->getPercent(), 25.0f);
    EXPECT_EQ(copy->getDirection(), LoadingBar::Direction::RIGHT);
    EXPECT_EQ(text(copy->getCapInsets()), text(Rect(1, 1, 2, 2)));
    broken->removeFromParent();
    place(copy);
    renderFrame();
    EXPECT_TRUE(shows(8 + 75, 35, Color3B::Red));
    EXPECT_TRUE(shows(8 + 5, 35, Color3B::Black));
}

} // namespace
} // namespace calyx::test
