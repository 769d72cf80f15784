/*
 * Drives widgets through synthetic touch phases and checks what their listeners log. Each phase
 * goes through the fixture's touch helper, which turns a world point into a screen point by
 * flipping y against the viewport height and dispatches one EventTouch. listen turns every phase
 * and click into a "name PHASE" or "name click" entry. The cases cover the hit area and loss of
 * the highlight, enable and visibility rules along the ancestor chain, clipping containers, offers
 * to widget parents, swallowing, and a callback that removes its own widget.
 */
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::Widget;

using WidgetTouchTest = WidgetFixture;

// The expected logs show that a release only clicks while the widget is still highlighted. Leaving
// on a MOVED turns the final ENDED into CANCELED, and coming back restores the click. A release
// outside with no move in between still clicks.
TEST_F(WidgetTouchTest, PhaseSequencesFollowTheHighlight)
{
    // One phase at a world point, fed to touch() in order.
    struct Step {
        Code code;
        float x, y;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    };
    // The widget covers 28..68 x 22..42.
    const Case cases[] = {
        { "press, out, back in, release",
            { { Code::BEGAN, 48, 32 }, { Code::MOVED, 90, 60 }, { Code::MOVED, 50, 30 }, { Code::ENDED, 50, 30 } },
            { "w BEGAN", "w MOVED", "w MOVED", "w ENDED", "w click" } },
        { "press, out, release", { { Code::BEGAN, 48, 32 }, { Code::MOVED, 90, 60 }, { Code::ENDED, 90, 60 } },
            { "w BEGAN", "w MOVED", "w CANCELED" } },
        { "release outside without a move", { { Code::BEGAN, 48, 32 }, { Code::ENDED, 90, 60 } },
            { "w BEGAN", "w ENDED", "w click" } },
        { "right and top edges hit", { { Code::BEGAN, 68, 42 }, { Code::ENDED, 68, 42 } },
            { "w BEGAN", "w ENDED", "w click" } },
        { "a miss is not claimed", { { Code::BEGAN, 10, 10 }, { Code::ENDED, 48, 32 } }, {} },
        { "cancelled", { { Code::BEGAN, 48, 32 }, { Code::CANCELLED, 48, 32 } }, { "w BEGAN", "w CANCELED" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 40 x 20 widget at 48, 32 spans 48 ± 20 by 32 ± 10. The case at 68, 42 shows that the
        // right and top bounds count as inside.
        ProbeWidget* w = ProbeWidget::sized(40, 20, 48, 32);
        w->setTouchEnabled(true);
        listen(w, "w");
        scene->addChild(w);
        // Cleared after listen and addChild so that only this case's dispatched phases are
        // compared.
        log.clear();
        for (const Step& s : c.steps)
            touch(s.code, s.x, s.y);
        EXPECT_EQ(log, c.expected);
        // No sequence may leave the highlight on, not even a miss or a cancel.
        EXPECT_FALSE(w->isHighlighted());
        // Removing the widget keeps each case's widget alone under the point.
        w->removeFromParent();
    }
}

TEST_F(WidgetTouchTest, HiddenDisabledOrUnderADisabledWidgetTakesNoTouch)
{
    struct Case {
        const char* what;
        bool viaPlainNode;
        bool selfEnabled, ancestorEnabled, parentVisible;
        bool claimed;
    };
    const Case cases[] = {
        { "all enabled", false, true, true, true, true },
        { "self disabled", false, false, true, true, false },
        { "parent widget disabled", false, true, false, true, false },
        // Every widget ancestor counts, also one above a plain node.
        { "disabled widget above a plain node", true, true, false, true, false },
        { "hidden plain parent", true, true, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // top fills the viewport from the origin. It is never touch enabled and has no listener,
        // so any logged entry comes from w.
        ProbeWidget* top = ProbeWidget::sized(96, 64, 48, 32);
        top->setAnchorPoint(Vec2());
        top->setPosition(Vec2());
        top->setEnabled(c.ancestorEnabled);
        // holder is where w hangs: either top itself or a plain Node between top and w, so widget
        // ancestors are checked past non-widget nodes.
        Node* holder = top;
        if (c.viaPlainNode) {
            holder = Node::create();
            top->addChild(holder);
        }
        holder->setVisible(c.parentVisible);
        ProbeWidget* w = ProbeWidget::sized(40, 20, 48, 32);
        w->setEnabled(c.selfEnabled);
        w->setTouchEnabled(true);
        listen(w, "w");
        holder->addChild(w);
        scene->addChild(top);
        log.clear();
        touch(Code::BEGAN, 48, 32);
        touch(Code::ENDED, 48, 32);
        // A case counts as claimed when either phase logged anything.
        EXPECT_EQ(!log.empty(), c.claimed);
        // Removing top takes holder and w with it before the next case.
        top->removeFromParent();
    }

    // An invisible widget itself.
    ProbeWidget* hidden = ProbeWidget::sized(40, 20, 48, 32);
    // The widget itself is hidden, so not even its BEGAN is logged.
    hidden->setVisible(false);
    hidden->setTouchEnabled(true);
    listen(hidden, "hidden");
    scene->addChild(hidden);
    log.clear();
    touch(Code::BEGAN, 48, 32);
    EXPECT_TRUE(log.empty());
}

// The child is far larger than both containers, so only the overlap of their rectangles, x 20..60,
// can hit. x 40 lies in both, x 10 falls left of inner and x 80 falls right of outer.
TEST_F(WidgetTouchTest, ClippingParentsBoundTheHit)
{
    // outer clips 0..60 x 0..64; inner clips 20..96 x 0..64; the child spans everything.
    ProbeWidget* outer = ProbeWidget::sized(60, 64, 0, 0);
    outer->setAnchorPoint(Vec2());
    outer->clips = true;
    ProbeWidget* inner = ProbeWidget::sized(76, 64, 20, 0);
    inner->setAnchorPoint(Vec2());
    inner->clips = true;
    ProbeWidget* child = ProbeWidget::sized(200, 200, 0, 0);
    child->setTouchEnabled(true);
    listen(child, "c");
    outer->addChild(inner);
    inner->addChild(child);
    scene->addChild(outer);

    const struct {
        float x;
        bool claimed;
    } cases[] = { { 40, true }, { 10, false }, { 80, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        log.clear();
        touch(Code::BEGAN, c.x, 32);
        touch(Code::ENDED, c.x, 32);
        EXPECT_EQ(!log.empty(), c.claimed);
        // The flag is set after every case, including the touches that missed.
        EXPECT_TRUE(child->isAffectByClipping());
    }

    // Without a clipping container the flag clears.
    outer->clips = inner->clips = false;
    // The flag is read only after one more touch pair, so the check shows it clearing once a hit
    // test runs with no clipping ancestor.
    touch(Code::BEGAN, 80, 32);
    touch(Code::ENDED, 80, 32);
    EXPECT_FALSE(child->isAffectByClipping());
}

TEST_F(WidgetTouchTest, PhasesAreOfferedUpTheWidgetParents)
{
    std::vector<std::string> offers;
    // grand and parent are full-viewport probes that log each interceptTouchEvent call. The phase
    // is written as a number, 0 BEGAN to 3 CANCELED, in the order phaseName uses.
    ProbeWidget* grand = ProbeWidget::sized(96, 64, 0, 0, &offers, "grand");
    grand->setAnchorPoint(Vec2());
    ProbeWidget* parent = ProbeWidget::sized(96, 64, 0, 0, &offers, "parent");
    parent->setAnchorPoint(Vec2());
    ProbeWidget* w = ProbeWidget::sized(40, 20, 48, 32, &offers, "w");
    w->setTouchEnabled(true);
    grand->addChild(parent);
    parent->addChild(w);
    scene->addChild(grand);

    // Press, move and release, then a second press that is cancelled.
    touch(Code::BEGAN, 48, 32);
    touch(Code::MOVED, 50, 32);
    touch(Code::ENDED, 50, 32);
    touch(Code::BEGAN, 48, 32);
    touch(Code::CANCELLED, 48, 32);
    // Each offered phase reaches the nearest widget parent first, then the next one up. The cancel
    // adds no entry, so the second sequence ends with two offers of phase 0.
    const std::vector<std::string> expected = {
        "parent: intercept 0 from w",
        "grand: intercept 0 from w",
        "parent: intercept 1 from w",
        "grand: intercept 1 from w",
        "parent: intercept 2 from w",
        "grand: intercept 2 from w",
        "parent: intercept 0 from w",
        "grand: intercept 0 from w",
    };
    EXPECT_EQ(offers, expected);

    offers.clear();
    // Turning propagation off on w stops every offer to its parents.
    w->setPropagateTouchEvents(false);
    touch(Code::BEGAN, 48, 32);
    touch(Code::ENDED, 48, 32);
    EXPECT_TRUE(offers.empty());
}

TEST_F(WidgetTouchTest, SwallowingDecidesWhetherWidgetsBelowHearTheTouch)
{
    // Both widgets cover the same area. above is added second, so it is reached first.
    ProbeWidget* below = ProbeWidget::sized(40, 20, 48, 32);
    below->setTouchEnabled(true);
    listen(below, "below");
    ProbeWidget* above = ProbeWidget::sized(40, 20, 48, 32);
    above->setSwallowTouches(false); // no listener yet: no effect
    above->setTouchEnabled(true);
    EXPECT_TRUE(above->isSwallowTouches());
    listen(above, "above");
    scene->addChild(below);
    scene->addChild(above);

    // Swallowing is still on, so below never hears the press.
    touch(Code::BEGAN, 48, 32);
    EXPECT_EQ(log, (std::vector<std::string> { "above BEGAN" }));
    touch(Code::ENDED, 48, 32);

    log.clear();
    // Set again now that touch is enabled, so both widgets hear the press, above first.
    above->setSwallowTouches(false);
    touch(Code::BEGAN, 48, 32);
    EXPECT_EQ(log, (std::vector<std::string> { "above BEGAN", "below BEGAN" }));
    touch(Code::ENDED, 48, 32);

    // Touch turned off: the widget below gets it.
    log.clear();
    above->setTouchEnabled(false);
    touch(Code::BEGAN, 48, 32);
    EXPECT_EQ(log, (std::vector<std::string> { "below BEGAN" }));
    touch(Code::ENDED, 48, 32);
}

TEST_F(WidgetTouchTest, ACallbackRemovingTheWidgetStillSeesTheClick)
{
    ProbeWidget* w = ProbeWidget::sized(40, 20, 48, 32);
    w->setTouchEnabled(true);
    scene->addChild(w);
    const ssize_t children = scene->getChildrenCount();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); // the scene owns it alone
    // The listener removes its sender on ENDED before logging. The expected log shows that the
    // click listener still runs afterwards with a sender that answers getDescription.
    w->addTouchEventListener([this](Ref* sender, Widget::TouchEventType type) {
        if (type == Widget::TouchEventType::ENDED)
            static_cast<Node*>(sender)->removeFromParent();
        log.push_back(phaseName(type));
    });
    w->addClickEventListener(
        [this](Ref* sender) { log.push_back("click " + static_cast<Widget*>(sender)->getDescription()); });
    touch(Code::BEGAN, 48, 32);
    touch(Code::ENDED, 48, 32);
    EXPECT_EQ(log, (std::vector<std::string> { "BEGAN", "ENDED", "click Widget" }));
    // The removal took effect: one child fewer than after addChild.
    EXPECT_EQ(scene->getChildrenCount(), children - 1);
}

} // namespace
} // namespace calyx::test
