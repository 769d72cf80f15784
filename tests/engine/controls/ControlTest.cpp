/*
 * Tests the base control and its utilities: target and action registration, the order of a send,
 * removal with null wildcards, edits to the lists and releases of the control during a send, state
 * derived from enabled and selected, hit testing in world space, HSV conversion checked against
 * independent formulas, rectangle union and a failed sprite load.
 */
#include "ControlTestSupport.h"

#include "engine/controls/ControlUtils.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/scene/Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calyx::test {
namespace {

using extension::ControlUtils;
using extension::HSV;
using extension::RGBA;
using State = Control::State;

using ControlTest = ControlFixture;

TEST_F(ControlTest, SendRunsEachEventBitInOrderAndRemovalMatchesWildcards)
{
    Control* control = Control::create();
    ASSERT_NE(control, nullptr);
    Recorder a(&log, "a");
    Recorder b(&log, "b");
    // Both recorders share one handler; their names tell their log entries apart.
    const auto h = Recorder::handler();
    control->addTargetWithActionForControlEvents(&a, h, EventType::TOUCH_UP_INSIDE);
    control->addTargetWithActionForControlEvents(&b, h, EventType::TOUCH_UP_INSIDE | EventType::TOUCH_DOWN);
    control->addTargetWithActionForControlEvents(&a, h, EventType::TOUCH_DOWN);
    control->addTargetWithActionForControlEvents(&a, h, EventType::TOUCH_DOWN); // twice: runs twice

    // 33 combines two event bits; the expected log shows every down target runs first, then every
    // up-inside target, each list in the order it was added.
    control->sendActionsForControlEvents(static_cast<EventType>(33));
    // b comes first among the down targets because its TOUCH_DOWN registration was made before
    // either of a's.
    EXPECT_EQ(log, (std::vector<std::string> { "b down", "a down", "a down", "a up-inside", "b up-inside" }));
    EXPECT_EQ(a.lastSender, control);

    // One removal takes both copies of the pair.
    log.clear();
    control->removeTargetWithActionForControlEvents(&a, h, EventType::TOUCH_DOWN);
    control->sendActionsForControlEvents(EventType::TOUCH_DOWN);
    EXPECT_EQ(log, (std::vector<std::string> { "b down" }));

    // A null target removes the action for every target; a null action
    // every action of the target; both null empty the list.
    struct Case {
        const char* what;
        bool target, action;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        { "null target", false, true, {} },
        { "null action", true, false, { "b up-inside" } },
        { "both null", false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying the up-inside list first makes every case start from the same two
        // registrations, a then b.
        control->removeTargetWithActionForControlEvents(nullptr, nullptr, EventType::TOUCH_UP_INSIDE);
        control->addTargetWithActionForControlEvents(&a, h, EventType::TOUCH_UP_INSIDE);
        control->addTargetWithActionForControlEvents(&b, h, EventType::TOUCH_UP_INSIDE);
        control->removeTargetWithActionForControlEvents(
            c.target ? &a : nullptr, c.action ? h : nullptr, EventType::TOUCH_UP_INSIDE);
        log.clear();
        control->sendActionsForControlEvents(EventType::TOUCH_UP_INSIDE);
        EXPECT_EQ(log, c.left);
    }
    // Removing what was never registered changes nothing.
    control->removeTargetWithActionForControlEvents(&a, h, EventType::VALUE_CHANGED);
}

TEST_F(ControlTest, HandlersMayEditTheListsOrDropTheControlDuringASend)
{
    Control* control = Control::create();
    // The extra reference keeps the control past the pool clear below, so the handler's release
    // later drops the last reference.
    control->retain();
    Recorder first(&log, "first");
    Recorder second(&log, "second");
    const auto h = Recorder::handler();
    control->addTargetWithActionForControlEvents(&first, h, EventType::VALUE_CHANGED);
    control->addTargetWithActionForControlEvents(&second, h, EventType::VALUE_CHANGED);
    // During the send this handler empties the list and re-adds only itself.
    first.then = [&](EventType) {
        control->removeTargetWithActionForControlEvents(nullptr, nullptr, EventType::VALUE_CHANGED);
        control->addTargetWithActionForControlEvents(&first, h, EventType::VALUE_CHANGED);
    };
    control->sendActionsForControlEvents(EventType::VALUE_CHANGED);
    // The running send walks the list it started with.
    EXPECT_EQ(log, (std::vector<std::string> { "first value", "second value" }));
    log.clear();
    first.then = nullptr;
    // The next send sees the edited list, so only first runs.
    control->sendActionsForControlEvents(EventType::VALUE_CHANGED);
    EXPECT_EQ(log, (std::vector<std::string> { "first value" }));

    // The handler drops the last reference; the control lives until the send returns.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    first.then = [&](EventType) { control->release(); };
    // Second is added again so the send has a target left to reach after the control's last
    // reference is released.
    control->addTargetWithActionForControlEvents(&second, h, EventType::VALUE_CHANGED);
    log.clear();
    control->sendActionsForControlEvents(EventType::VALUE_CHANGED);
    EXPECT_EQ(log, (std::vector<std::string> { "first value", "second value" }));
}

TEST_F(ControlTest, StateFollowsEnabledAndSelected)
{
    Control* control = Control::create();
    EXPECT_EQ(control->getState(), State::NORMAL);
    EXPECT_TRUE(control->isEnabled());
    control->setEnabled(false);
    EXPECT_EQ(control->getState(), State::DISABLED);
    control->setSelected(false); // back to NORMAL whatever it was
    EXPECT_EQ(control->getState(), State::NORMAL);
    EXPECT_FALSE(control->isEnabled());
    control->setSelected(true);
    EXPECT_EQ(control->getState(), State::SELECTED);
    control->setHighlighted(true); // the bare control keeps its state
    EXPECT_EQ(control->getState(), State::SELECTED);
    EXPECT_TRUE(control->isHighlighted());
    // Enabling resets the state to NORMAL even though selected stays true.
    control->setEnabled(true);
    EXPECT_EQ(control->getState(), State::NORMAL);
    EXPECT_TRUE(control->isSelected());
}

TEST_F(ControlTest, TouchInsideCountsEdgesAndABareControlClaimsNothing)
{
    Control* control = Control::create();
    control->setContentSize(Size(40, 20));
    control->setPosition(Vec2(30, 10)); // a layer ignores its anchor
    Node* holder = Node::create();
    holder->setPosition(Vec2(0, 20));
    holder->addChild(control);
    scene->addChild(holder);
    struct Case {
        float x, y;
        bool inside;
    };
    // In the world the control covers 30..70 x 30..50.
    const Case cases[] = { { 50, 50, true }, { 70, 50, true }, { 30, 30, true }, { 70.5f, 40, false },
        { 29.5f, 35, false }, { 50, 50.5f, false } };
    for (const Case& c : cases) {
        Touch t;
        // Touch info takes y from the top of the window, hence kHeight minus the world y.
        t.setTouchInfo(1, c.x, kHeight - c.y);
        // The edges count as inside: (70, 50) and (30, 30) hit, while half a point past any edge
        // misses.
        EXPECT_EQ(control->isTouchInside(&t), c.inside) << c.x << ", " << c.y;
    }
    Touch t;
    t.setTouchInfo(1, 50, kHeight - 50);
    // World (50, 50) minus the control's world origin (30, 30) gives the local point (20, 20).
    EXPECT_TRUE(control->getTouchLocation(&t).equals(Vec2(20, 20)));

    // A listener under the control still hears the touch: the control did not swallow it.
    auto* below = EventListenerTouchOneByOne::create();
    int heard = 0;
    // Always returns true, so this listener claims every touch it hears.
    below->onTouchBegan = [&](Touch*, Event*) { return ++heard > 0; };
    dispatcher->addEventListenerWithFixedPriority(below, 1);
    down(60, 40);
    up(60, 40);
    // One touch heard means the control passed the touch on.
    EXPECT_EQ(heard, 1);
    dispatcher->removeEventListener(below);
    EXPECT_TRUE(control->hasVisibleParents());
    // Hiding the parent is enough to make the control report no visible parents.
    holder->setVisible(false);
    EXPECT_FALSE(control->hasVisibleParents());
}

// The hue of an RGB colour by the hexcone picture: the angle of the colour's
// projection onto the chromaticity plane, from the red axis towards green.
double referenceHue(double r, double g, double b)
{
    // alpha and beta are the colour's coordinates in the plane perpendicular to the grey axis,
    // with alpha along red.
    const double alpha = r - 0.5 * (g + b);
    const double beta = std::sqrt(3.0) / 2.0 * (g - b);
    double hue = std::atan2(beta, alpha) * 180.0 / M_PI;
    // atan2 returns -180..180; a negative angle is moved into 0..360. Blue (0, 0, 1) gives alpha
    // -0.5, beta -0.866, -120, then 240.
    return hue < 0 ? hue + 360.0 : hue;
}

TEST_F(ControlTest, HsvConversionsAgreeWithIndependentReferences)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        RGBA rgb;
        double h, s, v;
    };
    const Case cases[] = {
        { { 1, 0, 0, 1 }, 0, 1, 1 },
        { { 0, 0, 1, 1 }, 240, 1, 1 },
        { { 0, 0, 0, 1 }, -1, 0, 0 },
        { { 0.5, 0.5, 0.5, 1 }, nan, 0, 0.5 },
        { { 1, 0, 1, 0 }, 300, 1, 1 },
        { { 0.2, 0.4, 0.2, 1 }, 120, 0.5, 0.4 },
    };
    for (const Case& c : cases) {
        const HSV hsv = ControlUtils::hsvFromRgb(c.rgb);
        if (std::isnan(c.h))
            EXPECT_TRUE(std::isnan(hsv.h));
        else
            EXPECT_NEAR(hsv.h, c.h, 1e-9) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
        EXPECT_NEAR(hsv.s, c.s, 1e-9);
        EXPECT_NEAR(hsv.v, c.v, 1e-9);
    }

    // Hues at the sector corners agree with the hexcone angle exactly; the
    // round trip restores every colour of a coarse cube.
    for (int r = 0; r <= 4; ++r)
        for (int g = 0; g <= 4; ++g)
            for (int b = 0; b <= 4; ++b) {
                // The input alpha is 0.5, yet every output alpha is expected to be 1.
                const RGBA in { r / 4.0, g / 4.0, b / 4.0, 0.5 };
                const HSV hsv = ControlUtils::hsvFromRgb(in);
                const RGBA out = ControlUtils::rgbFromHsv(hsv);
                SCOPED_TRACE(std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
                EXPECT_NEAR(out.r, in.r, 1e-9);
                EXPECT_NEAR(out.g, in.g, 1e-9);
                EXPECT_NEAR(out.b, in.b, 1e-9);
                EXPECT_EQ(out.a, 1.0);
                const int nonZero = (r > 0) + (g > 0) + (b > 0);
                // Colours with two equal channels have hues at multiples of 60, where hexcone hue
                // and true angle coincide; yellow (1, 1, 0) gives alpha 0.5, beta 0.866 and 60.
                const bool twoEqualOrOneChannel = (r == g || g == b || r == b) && hsv.s > 0;
                if (twoEqualOrOneChannel && nonZero > 0) {
                    EXPECT_NEAR(hsv.h, referenceHue(in.r, in.g, in.b), 1e-6);
                }
            }

    // Zero saturation with a NaN hue gives a grey of value 0.5 and alpha 1.
    const RGBA grey = ControlUtils::rgbFromHsv(HSV { nan, 0, 0.5 });
    EXPECT_EQ(grey.r, 0.5);
    EXPECT_EQ(grey.b, 0.5);
    EXPECT_EQ(grey.a, 1.0);
    const RGBA black = ControlUtils::rgbFromHsv(HSV { 120, 0, 0.5 });
    EXPECT_EQ(black.g, 0.0);
    // A hue of 360 maps to pure red, the same as 0.
    const RGBA full = ControlUtils::rgbFromHsv(HSV { 360, 1, 1 });
    EXPECT_EQ(full.r, 1.0);
    EXPECT_EQ(full.g, 0.0);
}

TEST_F(ControlTest, RectUnionAndSpritesFromFrames)
{
    EXPECT_TRUE(ControlUtils::rectUnion(Rect(0, 0, 10, 10), Rect(5, 5, 10, 10)).equals(Rect(0, 0, 15, 15)));
    // An empty Rect() still contributes its origin, so the union spans 0..15 rather than 5..15.
    EXPECT_TRUE(ControlUtils::rectUnion(Rect(), Rect(5, 5, 10, 10)).equals(Rect(0, 0, 15, 15)));
    // x runs from -4 to 2 and y from -3 to 4, giving width 6 and height 7.
    EXPECT_TRUE(ControlUtils::rectUnion(Rect(-4, 2, 2, 2), Rect(1, -3, 1, 1)).equals(Rect(-4, -3, 6, 7)));

    Node* target = Node::create();
    LogCapture logs;
    // A missing file returns null, logs the file name and adds no child to the target.
    EXPECT_EQ(ControlUtils::addSpriteToTarget("nowhere.png", target, Vec2(), Vec2()), nullptr);
    EXPECT_TRUE(logs.contains("nowhere.png"));
    EXPECT_EQ(target->getChildrenCount(), 0);
}

} // namespace
} // namespace calyx::test
