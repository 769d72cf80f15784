#include "ControlTestSupport.h"

#include "engine/controls/ControlSlider.h"
#include "engine/core/Touch.h"
#include "engine/scene/Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calyx::test {
namespace {

using extension::ControlSlider;

class ControlSliderTest : public ControlFixture {
protected:
    std::string solidFile(const std::string& name, int w, int h, Color4B colour)
    {
        return writePng(name, w, h, [colour](int, int) { return colour; });
    }

    // A 100 x 10 blue track with a green progress bar and a 10 x 20 white
    // thumb, centred at (96, 64): the track spans x 46..146, the slider
    // 46..146 x 54..74, and touches count from x 41 to 151.
    ControlSlider* standard()
    {
        ControlSlider* slider = ControlSlider::create(solidFile("track.png", 100, 10, { 0, 0, 200, 255 }).c_str(),
            solidFile("progress.png", 100, 10, { 0, 200, 0, 255 }).c_str(),
            solidFile("thumb.png", 10, 20, { 255, 255, 255, 255 }).c_str());
        EXPECT_NE(slider, nullptr);
        slider->setPosition(Vec2(96, 64));
        scene->addChild(slider);
        return slider;
    }
};

TEST_F(ControlSliderTest, TouchPositionGivesTheValueHeldToTheRange)
{
    struct Case {
        const char* what;
        float x;
        bool claimed;
        float value;
    };
    const Case cases[] = {
        { "middle", 96, true, 0.5f },
        { "quarter", 71, true, 0.25f },
        { "left of the track, within half a thumb", 42, true, 0 },
        { "right of the track, within half a thumb", 150, true, 1 },
        { "widened left edge", 41, true, 0 },
        { "beyond the widened edge", 40, false, 0.75f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlSlider* slider = standard();
        slider->setValue(0.75f);
        record(slider);
        log.clear();
        down(c.x, 64);
        EXPECT_FLOAT_EQ(slider->getValue(), c.value);
        EXPECT_EQ(slider->isSelected(), c.claimed);
        if (c.claimed) {
            EXPECT_FALSE(slider->getThumbSprite()->isVisible());
            EXPECT_TRUE(slider->getSelectedThumbSprite()->isVisible());
        }
        up(c.x, 64);
        EXPECT_FALSE(slider->isSelected());
        EXPECT_TRUE(slider->getThumbSprite()->isVisible());
        EXPECT_EQ(log.size(), c.claimed ? 2u : 0u); // the press and the release
        slider->removeFromParent();
    }
}

TEST_F(ControlSliderTest, RangeSettersKeepMinimumBelowMaximum)
{
    ControlSlider* slider = standard();
    slider->setMaximumValue(5);
    down(146, 64);
    EXPECT_FLOAT_EQ(slider->getValue(), 5);
    up(146, 64);

    slider->setMinimumValue(10); // above the maximum
    EXPECT_FLOAT_EQ(slider->getMaximumValue(), 11);
    EXPECT_FLOAT_EQ(slider->getValue(), 10);
    slider->setMaximumValue(-3); // below the minimum
    EXPECT_FLOAT_EQ(slider->getMinimumValue(), -4);
    EXPECT_FLOAT_EQ(slider->getValue(), -3);

    // Not-a-number is refused everywhere and changes nothing.
    LogCapture logs;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    record(slider);
    log.clear();
    slider->setValue(nan);
    slider->setMinimumValue(nan);
    slider->setMaximumValue(nan);
    EXPECT_FLOAT_EQ(slider->getValue(), -3);
    EXPECT_FLOAT_EQ(slider->getMinimumValue(), -4);
    EXPECT_FLOAT_EQ(slider->getMaximumValue(), -3);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(logs.contains("not a number"));

    // The same value still reports a change.
    slider->setValue(-3);
    EXPECT_EQ(log, (std::vector<std::string> { "c value" }));
}

TEST_F(ControlSliderTest, AllowedRangeStopsADragAndTheBarFollowsTheThumb)
{
    ControlSlider* slider = standard();
    slider->setMaximumValue(10);
    slider->setMaximumAllowedValue(7);
    record(slider);
    down(96, 64);
    move(146, 64);
    EXPECT_FLOAT_EQ(slider->getValue(), 7);
    EXPECT_FLOAT_EQ(slider->getThumbSprite()->getPositionX(), 70);
    EXPECT_FLOAT_EQ(slider->getProgressSprite()->getTextureRect().size.width, 70);
    up(146, 64);
    EXPECT_EQ(log, (std::vector<std::string> { "c value", "c value", "c value" }));

    renderFrame();
    saveFrame("control-slider");
    EXPECT_TRUE(pixelNear(60, 64, 0, 200, 0)); // progress left of the thumb
    EXPECT_TRUE(pixelNear(130, 64, 0, 0, 200)); // bare track right of it
    EXPECT_TRUE(pixelNear(116, 71, 255, 255, 255)); // the thumb, taller than the track
}

TEST_F(ControlSliderTest, DisabledCancelledSecondFingersAndMissingParts)
{
    ControlSlider* slider = standard();
    slider->setEnabled(false);
    EXPECT_EQ(slider->getThumbSprite()->getOpacity(), 128);
    down(96, 64);
    EXPECT_FLOAT_EQ(slider->getValue(), 0);
    up(96, 64);
    slider->setEnabled(true);
    EXPECT_EQ(slider->getThumbSprite()->getOpacity(), 255);

    // A cancelled drag ends the drag's look and keeps the value it reached.
    down(96, 64);
    cancel(96, 64);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    EXPECT_FALSE(slider->isSelected());
    EXPECT_TRUE(slider->getThumbSprite()->isVisible());
    EXPECT_FALSE(slider->getSelectedThumbSprite()->isVisible());

    // A second finger neither moves the value nor ends the first one's drag.
    down(71, 64, 1);
    down(140, 64, 2);
    move(146, 64, 2);
    up(146, 64, 2);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
    EXPECT_TRUE(slider->isSelected());
    move(96, 64, 1);
    up(96, 64, 1);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.5f);
    EXPECT_FALSE(slider->isSelected());
    // Taken out of the scene in the middle of a drag, it takes touches again once back.
    down(71, 64);
    slider->retain();
    slider->removeFromParent();
    scene->addChild(slider);
    slider->release();
    down(146, 64, 2);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    up(146, 64, 2);

    LogCapture logs;
    EXPECT_EQ(ControlSlider::create("no-track.png", "no-progress.png", "no-thumb.png"), nullptr);
    EXPECT_EQ(ControlSlider::create(Sprite::create(), nullptr, Sprite::create()), nullptr);
    EXPECT_TRUE(logs.contains("no-track.png"));

    // Made without its parts (a script's bare `new`): every touch reads at
    // the start of an empty track.
    auto* bare = new ControlSlider();
    Touch touch;
    touch.setTouchInfo(0, 30, 40);
    EXPECT_FLOAT_EQ(bare->locationFromTouch(&touch).x, 0.0f);
    EXPECT_FLOAT_EQ(bare->valueForLocation(Vec2(10, 0)), bare->getMinimumValue());
    bare->release();
}

} // namespace
} // namespace calyx::test
