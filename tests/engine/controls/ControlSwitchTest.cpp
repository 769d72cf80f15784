/*
 * Tests the switch control built from a mask, an on part, an off part and a thumb. A tap toggles
 * it and animates the slider, a drag moves the slider within a fixed range and decides on or off
 * at release, and setOn, disabling and creating without a mask each behave as checked. Every test
 * builds the same switch through standard(), which registers the fixture's recorder so each event
 * lands in the shared log as "c <event>", and reads the slider offset through slider().
 */
#include "ControlTestSupport.h"

#include "engine/controls/ControlSwitch.h"
#include "engine/scene/Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using extension::ControlSwitch;

class ControlSwitchTest : public ControlFixture {
protected:
    // Writes a PNG of one colour at the given size and wraps it in a sprite.
    Sprite* solid(const std::string& name, int w, int h, Color4B colour)
    {
        return Sprite::create(writePng(name, w, h, [colour](int, int) { return colour; }));
    }

    // A 64 x 32 mask whose left 8 columns are transparent; 64-wide on (green)
    // and off (red) parts and a 32-wide blue thumb. Centred at (96, 64), the
    // switch covers 64..128 x 48..80.
    ControlSwitch* standard()
    {
        // Mask columns 0..7 cover world x 64..72, so the pixel at x 67 must come out black.
        Sprite* mask = Sprite::create(writePng(
            "mask.png", 64, 32, [](int x, int) { return x < 8 ? Color4B(0, 0, 0, 0) : Color4B(255, 255, 255, 255); }));
        ControlSwitch* control = ControlSwitch::create(mask, solid("on.png", 64, 32, { 0, 200, 0, 255 }),
            solid("off.png", 64, 32, { 200, 0, 0, 255 }), solid("thumb.png", 32, 32, { 0, 0, 200, 255 }));
        EXPECT_NE(control, nullptr);
        control->setPosition(Vec2(96, 64));
        scene->addChild(control);
        record(control);
        return control;
    }

    // The slider's x offset; the tests expect 0 when on and -48 when fully off.
    float slider(ControlSwitch* control) { return control->getSwitchSprite()->getSliderXPosition(); }
};

TEST_F(ControlSwitchTest, TapTogglesWithATweenAndTheMaskClipsTheParts)
{
    ControlSwitch* control = standard();
    // A new switch starts on with the slider at rest.
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(slider(control), 0);
    renderFrame();
    saveFrame("control-switch-on");
    EXPECT_TRUE(pixelNear(67, 64, 0, 0, 0)); // transparent in the mask
    EXPECT_TRUE(pixelNear(90, 64, 0, 200, 0)); // the on part
    EXPECT_TRUE(pixelNear(120, 64, 0, 0, 200)); // the thumb, cut at the mask's edge
    EXPECT_TRUE(pixelNear(132, 64, 0, 0, 0));

    log.clear();
    // Pressing tints the thumb; releasing restores white and toggles the switch.
    down(100, 64);
    EXPECT_EQ(control->getSwitchSprite()->getThumbSprite()->getColor(), Color3B(166, 166, 166));
    up(100, 64);
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(log, (std::vector<std::string> { "c value" }));
    EXPECT_EQ(control->getSwitchSprite()->getThumbSprite()->getColor(), Color3B::White);
    // After 0.1 s the tween is near its middle, -24; the tolerance of 3 allows for the 10 ms
    // steps.
    advance(0.1f);
    EXPECT_NEAR(slider(control), -24, 3.0f); // halfway, within a frame
    advance(0.12f);
    EXPECT_EQ(slider(control), -48); // thumb width / 2 - on width
    renderFrame();
    saveFrame("control-switch-off");
    EXPECT_TRUE(pixelNear(67, 64, 0, 0, 0));
    // Once off, the thumb sits at world x 84 and the red off part shows further right.
    EXPECT_TRUE(pixelNear(84, 64, 0, 0, 200));
    EXPECT_TRUE(pixelNear(110, 64, 200, 0, 0));
}

TEST_F(ControlSwitchTest, DragsSnapByTheFingerAndStopAtTheEnds)
{
    struct Case {
        const char* what;
        bool startOn;
        std::vector<float> moves;
        bool cancelled;
        bool endsOn;
        float lowest; // the slider's lowest point while dragging
    };
    // In the first case the finger goes from x 100 to 70, so the slider follows the 30-point drag
    // to -30.
    const Case cases[] = {
        { "on, dragged left of the middle", true, { 90, 70 }, false, false, -30 },
        { "off, released left of the middle", false, { 80, 90 }, false, false, -48 },
        { "off, released at the middle", false, { 96 }, false, true, -48 },
        { "on, dragged far both ways", true, { 300, -200, 200 }, false, true, -48 },
        { "cancelled like a release", true, { 70 }, true, false, -30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlSwitch* control = standard();
        control->setOn(c.startOn);
        log.clear();
        down(100, 64);
        float lowest = slider(control);
        for (float x : c.moves) {
            move(x, 64);
            // However far the finger goes, as in the case that drags to 300 and -200, the slider
            // stays within 0..-48.
            EXPECT_LE(slider(control), 0);
            EXPECT_GE(slider(control), -48);
            lowest = std::min(lowest, slider(control));
        }
        EXPECT_TRUE(control->hasMoved());
        // A drag only moves the slider; the single value event comes with the release or cancel.
        EXPECT_TRUE(log.empty()); // nothing is sent while dragging
        if (c.cancelled)
            cancel(c.moves.back(), 64);
        else
            up(c.moves.back(), 64);
        EXPECT_EQ(control->isOn(), c.endsOn);
        EXPECT_EQ(lowest, c.lowest);
        // 0.25 s is past the 0.22 s the tap test needed for the tween to finish.
        advance(0.25f);
        EXPECT_EQ(slider(control), c.endsOn ? 0 : -48);
        EXPECT_EQ(log, (std::vector<std::string> { "c value" }));
        // Removes the case's switch so the next case's new one is the only control under the
        // touch.
        control->removeFromParent();
    }
}

TEST_F(ControlSwitchTest, SetOnDisablingAndMissingParts)
{
    ControlSwitch* control = standard();
    log.clear();
    // setOn reports a value event even when the state does not change.
    control->setOn(true); // unchanged, still reported
    control->setOn(false); // no animation: at once
    EXPECT_EQ(slider(control), -48);
    EXPECT_EQ(log, (std::vector<std::string> { "c value", "c value" }));

    control->setEnabled(false);
    // The disabled switch keeps reporting NORMAL, unlike the bare control.
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    EXPECT_EQ(control->getSwitchSprite()->getOpacity(), 128);
    // A tap on the disabled switch leaves it off.
    down(100, 64);
    up(100, 64);
    EXPECT_FALSE(control->isOn());
    renderFrame();
    saveFrame("control-switch-disabled");
    // Every part is dimmed, not only the mask picture.
    const auto thumb = context->pixel(84, 64);
    // The blue thumb at x 84 is 200 when lit, so a value well below that shows it is dimmed as
    // well.
    EXPECT_GT(thumb[2], 90);
    EXPECT_LT(thumb[2], 190);
    control->setEnabled(true);
    EXPECT_EQ(control->getSwitchSprite()->getOpacity(), 255);

    LogCapture logs;
    // Creating without a mask returns null and logs why.
    EXPECT_EQ(ControlSwitch::create(nullptr, Sprite::create(), Sprite::create(), Sprite::create()), nullptr);
    EXPECT_TRUE(logs.contains("needs a mask"));
}

} // namespace
} // namespace calyx::test
