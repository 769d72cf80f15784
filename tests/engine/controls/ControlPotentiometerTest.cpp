#include "ControlTestSupport.h"

#include "engine/controls/ControlPotentiometer.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calyx::test {
namespace {

using extension::ControlPotentiometer;

class ControlPotentiometerTest : public ControlFixture {
protected:
    std::string solidFile(const std::string& name, int w, int h, Color4B colour)
    {
        return writePng(name, w, h, [colour](int, int) { return colour; });
    }

    // A 64 x 64 knob whose parts sit at its origin, placed at (96, 64): the
    // turning centre is the world point (96, 64) and touches count within 32.
    ControlPotentiometer* standard()
    {
        ControlPotentiometer* knob
            = ControlPotentiometer::create(solidFile("track.png", 64, 64, { 60, 60, 60, 255 }).c_str(),
                solidFile("arc.png", 64, 64, { 230, 200, 0, 255 }).c_str(),
                solidFile("thumb.png", 6, 24, { 255, 255, 255, 255 }).c_str());
        EXPECT_NE(knob, nullptr);
        knob->setPosition(Vec2(96, 64));
        scene->addChild(knob);
        record(knob);
        log.clear();
        return knob;
    }

    // The world point at `degrees` clockwise from straight up, 20 from the centre.
    static Vec2 around(float degrees)
    {
        const float r = static_cast<float>(degrees * M_PI / 180.0);
        return Vec2(96 + 20 * std::sin(r), 64 + 20 * std::cos(r));
    }
};

TEST_F(ControlPotentiometerTest, TurningClockwiseRaisesTheValue)
{
    ControlPotentiometer* knob = standard();
    EXPECT_EQ(knob->getValue(), 0);
    down(around(0).x, around(0).y);
    EXPECT_TRUE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B(166, 166, 166));
    for (float degrees = 15; degrees <= 90; degrees += 15)
        move(around(degrees).x, around(degrees).y);
    EXPECT_NEAR(knob->getValue(), 0.25f, 1e-4f);
    EXPECT_NEAR(knob->getProgressTimer()->getPercentage(), 25.0f, 1e-2f);
    EXPECT_NEAR(knob->getThumbSprite()->getRotation(), 90.0f, 1e-2f);
    EXPECT_EQ(log.size(), 6u);
    up(around(90).x, around(90).y);
    EXPECT_FALSE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::White);

    renderFrame();
    saveFrame("control-potentiometer");
    EXPECT_TRUE(pixelNear(110, 78, 230, 200, 0)); // the arc covers the first quarter
    EXPECT_TRUE(pixelNear(82, 78, 60, 60, 60));
    EXPECT_TRUE(pixelNear(82, 50, 60, 60, 60));
    EXPECT_TRUE(pixelNear(105, 64, 255, 255, 255)); // the thumb turned a quarter

    // Crossing the line straight below the centre moves by the small angle.
    knob->setValue(0.5f);
    down(around(170).x, around(170).y);
    move(around(190).x, around(190).y);
    EXPECT_NEAR(knob->getValue(), 0.5f + 20.0f / 360.0f, 1e-4f);
    // Turning on past the maximum stays there; turning back lowers at once.
    for (float degrees = 210; degrees <= 540; degrees += 30)
        move(around(degrees).x, around(degrees).y);
    EXPECT_EQ(knob->getValue(), 1.0f);
    move(around(510).x, around(510).y);
    EXPECT_NEAR(knob->getValue(), 1.0f - 30.0f / 360.0f, 1e-4f);
    cancel(around(510).x, around(510).y);
    EXPECT_FALSE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::White);
}

TEST_F(ControlPotentiometerTest, RangeSettersTouchAreaAndDisabling)
{
    ControlPotentiometer* knob = standard();
    knob->setMinimumValue(0.5f);
    EXPECT_EQ(knob->getValue(), 1.0f);
    knob->setMaximumValue(0.2f);
    EXPECT_FLOAT_EQ(knob->getMinimumValue(), -0.8f);
    EXPECT_FLOAT_EQ(knob->getValue(), -0.8f);

    LogCapture logs;
    log.clear();
    knob->setValue(std::numeric_limits<float>::quiet_NaN());
    knob->setMinimumValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(knob->getValue(), -0.8f);
    EXPECT_FLOAT_EQ(knob->getMinimumValue(), -0.8f);
    EXPECT_TRUE(log.empty());

    // Exactly half the smaller side from the centre is outside.
    down(96, 96);
    EXPECT_FALSE(knob->isSelected());
    up(96, 96);
    down(96, 95);
    EXPECT_TRUE(knob->isSelected());
    up(96, 95);

    knob->setEnabled(false);
    EXPECT_EQ(knob->getThumbSprite()->getOpacity(), 128);
    down(96, 80);
    EXPECT_FALSE(knob->isSelected());
    up(96, 80);

    EXPECT_EQ(ControlPotentiometer::create("no-track.png", "no-arc.png", "no-thumb.png"), nullptr);
    EXPECT_TRUE(logs.contains("no-track.png"));
}

} // namespace
} // namespace calyx::test
