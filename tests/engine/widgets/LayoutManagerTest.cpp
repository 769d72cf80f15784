/*
 * Checks how layouts place their widget children: linear boxes by gravity and margin, relative
 * layouts against the container or a named sibling, and how layout parameters and box types are
 * stored, switched and cloned. A fixture builds a 300 x 200 layout in the scene and adds probe
 * widgets to it. Each test sets parameters through the linear or relative accessors, calls
 * forceDoLayout and compares positions. Probes start at (-999, -999), so a widget the pass never
 * moved stands out.
 */
#include "WidgetTestSupport.h"

#include "engine/scene/Sprite.h"
#include "engine/widgets/Boxes.h"
#include "engine/widgets/LayoutParameter.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::Layout;
using ui::LinearLayoutParameter;
using ui::Margin;
using ui::RelativeLayoutParameter;
using Gravity = LinearLayoutParameter::LinearGravity;
using Align = RelativeLayoutParameter::RelativeAlign;

class LayoutManagerTest : public WidgetFixture {
protected:
    // A 300 x 200 layout of the type, in the scene.
    Layout* container(Layout::Type type)
    {
        Layout* layout = Layout::create();
        layout->setContentSize(Size(300, 200));
        layout->setLayoutType(type);
        scene->addChild(layout);
        return layout;
    }
    // A 100 x 50 widget with anchor (0.5, 0.5), added to the layout.
    ProbeWidget* child(Layout* layout, float w = 100, float h = 50)
    {
        // The starting position (-999, -999) is what a widget keeps when no pass places it, and
        // the unplaceable-target test checks for exactly that value.
        ProbeWidget* widget = ProbeWidget::sized(w, h, -999, -999);
        layout->addChild(widget);
        return widget;
    }
    static LinearLayoutParameter* linear(ui::Widget* w)
    {
        // Yields nullptr when the widget's current parameter is of another kind, for instance
        // while its layout is relative.
        return dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
    }
    static RelativeLayoutParameter* relative(ui::Widget* w)
    {
        return dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter());
    }
    // Relies on the widget's current parameter being relative, since the cast result is used
    // unchecked. Every field is overwritten, so a case never inherits the previous case's align,
    // names or margin.
    static RelativeLayoutParameter* place(ui::Widget* w, Align align, const std::string& name = "",
        const std::string& target = "", Margin margin = Margin())
    {
        RelativeLayoutParameter* p = relative(w);
        p->setAlign(align);
        p->setRelativeName(name);
        p->setRelativeToWidgetName(target);
        p->setMargin(margin);
        return p;
    }
};

// Margins are given as left, top, right, bottom. Worked case: horizontal, bottom gravity,
// Margin(5, 10, 20, 30). The first child sits at x 5 + 50 = 55 and y 25 - 10 = 15. The second
// starts at 5 + 100 + 20 = 125 and is centred at 175.
TEST_F(LayoutManagerTest, LinearBoxesPlaceByGravityAndMargin)
{
    struct Case {
        Layout::Type type;
        Gravity gravity;
        Margin firstMargin;
        Vec2 first;
        Vec2 second;
    };
    const Case cases[] = {
        { Layout::Type::HORIZONTAL, Gravity::NONE, Margin(), Vec2(50, 175), Vec2(150, 175) },
        { Layout::Type::HORIZONTAL, Gravity::CENTER_VERTICAL, Margin(), Vec2(50, 100), Vec2(150, 100) },
        { Layout::Type::HORIZONTAL, Gravity::BOTTOM, Margin(), Vec2(50, 25), Vec2(150, 25) },
        // Right margin pushes the next child; top margin moves down even at the bottom.
        { Layout::Type::HORIZONTAL, Gravity::BOTTOM, Margin(5, 10, 20, 30), Vec2(55, 15), Vec2(175, 25) },
        // A gravity of the other direction is the default placement.
        { Layout::Type::HORIZONTAL, Gravity::RIGHT, Margin(), Vec2(50, 175), Vec2(150, 175) },
        { Layout::Type::VERTICAL, Gravity::NONE, Margin(), Vec2(50, 175), Vec2(50, 125) },
        { Layout::Type::VERTICAL, Gravity::NONE, Margin(0, 10, 0, 0), Vec2(50, 165), Vec2(50, 115) },
        { Layout::Type::VERTICAL, Gravity::RIGHT, Margin(), Vec2(250, 175), Vec2(250, 125) },
        { Layout::Type::VERTICAL, Gravity::CENTER_HORIZONTAL, Margin(), Vec2(150, 175), Vec2(150, 125) },
        // Bottom margin pushes the next child down; left margin moves right.
        { Layout::Type::VERTICAL, Gravity::BOTTOM, Margin(7, 0, 40, 5), Vec2(57, 175), Vec2(50, 120) },
    };
    for (const Case& c : cases) {
        // Tags any failure with the numeric type and gravity, since the cases are otherwise
        // indistinguishable in the output.
        SCOPED_TRACE(
            std::to_string(static_cast<int>(c.type)) + " gravity " + std::to_string(static_cast<int>(c.gravity)));
        Layout* layout = container(c.type);
        ProbeWidget* a = child(layout);
        // A plain node in between is skipped and keeps its place.
        Sprite* sprite = Sprite::create();
        sprite->setPosition(Vec2(1, 2));
        layout->addChild(sprite);
        ProbeWidget* b = child(layout);
        // Only the first child gets the margin, so the second child's position shows how far that
        // margin pushes its neighbour.
        linear(a)->setGravity(c.gravity);
        linear(a)->setMargin(c.firstMargin);
        linear(b)->setGravity(c.gravity);
        // Runs the pass immediately, so no frame has to be rendered before reading positions.
        layout->forceDoLayout();
        EXPECT_TRUE(a->getPosition().equals(c.first)) << a->getPosition().x << ", " << a->getPosition().y;
        EXPECT_TRUE(b->getPosition().equals(c.second)) << b->getPosition().x << ", " << b->getPosition().y;
        EXPECT_TRUE(sprite->getPosition().equals(Vec2(1, 2)));
        // Each case builds a fresh container; removing the old one keeps earlier children out of
        // later cases.
        layout->removeFromParent();
    }
}

// With anchor (0, 1) the position is the widget's top-left corner. Top right: x = 300 - 3 - 40 =
// 257, y = 200 - 2 = 198. Bottom rows: y = 4 + 20 = 24. The centre columns ignore the side
// margins: x = 150 - 20 = 130.
TEST_F(LayoutManagerTest, RelativeAlignsAgainstTheContainer)
{
    // Anchor (0, 1) on a 40 x 20 widget in 300 x 200, margins 1, 2, 3, 4.
    struct Case {
        Align align;
        Vec2 expected;
    };
    const Case cases[] = {
        { Align::NONE, Vec2(1, 198) },
        { Align::IN_PARENT_TOP_LEFT, Vec2(1, 198) },
        { Align::IN_PARENT_TOP_CENTER, Vec2(130, 198) },
        { Align::IN_PARENT_TOP_RIGHT, Vec2(257, 198) },
        { Align::IN_PARENT_LEFT_MIDDLE, Vec2(1, 110) },
        { Align::IN_PARENT_CENTER, Vec2(130, 110) },
        { Align::IN_PARENT_RIGHT_MIDDLE, Vec2(257, 110) },
        { Align::IN_PARENT_BOTTOM_LEFT, Vec2(1, 24) },
        { Align::IN_PARENT_BOTTOM_CENTER, Vec2(130, 24) },
        { Align::IN_PARENT_BOTTOM_RIGHT, Vec2(257, 24) },
    };
    Layout* layout = container(Layout::Type::RELATIVE);
    ProbeWidget* w = child(layout, 40, 20);
    w->setAnchorPoint(Vec2(0, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        // The same widget is re-placed for every case, so each expected value must depend only on
        // the align and margins, not on the previous position.
        place(w, c.align, "", "", Margin(1, 2, 3, 4));
        layout->forceDoLayout();
        EXPECT_TRUE(w->getPosition().equals(c.expected)) << w->getPosition().x << ", " << w->getPosition().y;
    }
}

// Worked case: RIGHT_OF_TARGET_TOP_EDGE puts the widget's left edge on 200, giving x = 210, and
// its top on 125, giving y = 120. BELOW_TARGET_* puts its top on 75, giving y = 70.
TEST_F(LayoutManagerTest, RelativeAlignsNextToANamedSibling)
{
    // Target: 100 x 50 at the centre of 300 x 200 (L 100, R 200, B 75, T 125).
    // The placed widget: 20 x 10, anchor (0.5, 0.5), no margins.
    struct Case {
        Align align;
        Vec2 expected;
    };
    const Case cases[] = {
        { Align::ABOVE_TARGET_LEFT_EDGE, Vec2(110, 130) },
        { Align::ABOVE_TARGET_CENTER, Vec2(150, 130) },
        { Align::ABOVE_TARGET_RIGHT_EDGE, Vec2(190, 130) },
        { Align::LEFT_OF_TARGET_TOP_EDGE, Vec2(90, 120) },
        { Align::LEFT_OF_TARGET_MIDDLE, Vec2(90, 100) },
        { Align::LEFT_OF_TARGET_BOTTOM_EDGE, Vec2(90, 80) },
        { Align::RIGHT_OF_TARGET_TOP_EDGE, Vec2(210, 120) },
        { Align::RIGHT_OF_TARGET_MIDDLE, Vec2(210, 100) },
        { Align::RIGHT_OF_TARGET_BOTTOM_EDGE, Vec2(210, 80) },
        { Align::BELOW_TARGET_LEFT_EDGE, Vec2(110, 70) },
        { Align::BELOW_TARGET_CENTER, Vec2(150, 70) },
        { Align::BELOW_TARGET_RIGHT_EDGE, Vec2(190, 70) },
    };
    Layout* layout = container(Layout::Type::RELATIVE);
    // The dependent widget comes first, so it waits one pass for its target.
    ProbeWidget* w = child(layout, 20, 10);
    ProbeWidget* target = child(layout);
    // Only the target carries a name; the placed widget names no one and refers to the target as
    // "A".
    place(target, Align::IN_PARENT_CENTER, "A");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        place(w, c.align, "", "A");
        layout->forceDoLayout();
        EXPECT_TRUE(w->getPosition().equals(c.expected)) << w->getPosition().x << ", " << w->getPosition().y;
        // Shows that the waiting widget was eventually placed within the single forceDoLayout
        // call.
        EXPECT_TRUE(relative(w)->isPlaced());
    }
}

TEST_F(LayoutManagerTest, RelativeTargetsThatCannotBePlaced)
{
    Layout* layout = container(Layout::Type::RELATIVE);
    // An unknown target: only the margins place the widget.
    ProbeWidget* lost = child(layout);
    lost->setAnchorPoint(Vec2());
    // With anchor (0, 0), a left margin of 3 and a bottom margin of 7 give (3, 7). No target edge
    // is involved.
    place(lost, Align::ABOVE_TARGET_LEFT_EDGE, "", "nobody", Margin(3, 0, 0, 7));
    // Two widgets naming each other, and one naming itself, never move.
    ProbeWidget* x = child(layout);
    ProbeWidget* y = child(layout);
    ProbeWidget* self = child(layout);
    // Each of the pair waits for the other, so neither can ever be placed.
    place(x, Align::BELOW_TARGET_CENTER, "x", "y");
    place(y, Align::BELOW_TARGET_CENTER, "y", "x");
    place(self, Align::ABOVE_TARGET_CENTER, "me", "me");
    layout->forceDoLayout();
    EXPECT_TRUE(lost->getPosition().equals(Vec2(3, 7)));
    for (ProbeWidget* stuck : { x, y, self }) {
        EXPECT_TRUE(stuck->getPosition().equals(Vec2(-999, -999)));
        EXPECT_FALSE(relative(stuck)->isPlaced());
    }
}

// Margin(1, 2, 3, 4) and the names "a" and "b" are used to check that clone carries every relative
// field except the placed flag.
TEST_F(LayoutManagerTest, ParametersAreSuppliedStoredAndCloned)
{
    Layout* layout = container(Layout::Type::VERTICAL);
    ProbeWidget* w = child(layout);
    LinearLayoutParameter* first = linear(w);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getGravity(), Gravity::NONE);
    // Set so that the later check on the new linear parameter's gravity, NONE, shows it is a fresh
    // object rather than this stored one.
    first->setGravity(Gravity::RIGHT);

    // Switching to relative adds a relative parameter; the linear one stays stored.
    layout->setLayoutType(Layout::Type::RELATIVE);
    RelativeLayoutParameter* rel = relative(w);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->getLayoutType(), ui::LayoutParameter::Type::RELATIVE);
    // Back to linear: the relative parameter was current, so a fresh linear
    // one replaces the old; the relative one stays stored.
    layout->setLayoutType(Layout::Type::HORIZONTAL);
    ASSERT_NE(linear(w), nullptr);
    EXPECT_EQ(linear(w)->getGravity(), Gravity::NONE);

    w->setLayoutParameter(rel);
    place(w, Align::ABOVE_TARGET_LEFT_EDGE, "a", "b", Margin(1, 2, 3, 4));
    // Set true so that the clone's false value proves cloning resets the flag.
    rel->setPlaced(true);
    auto* copy = dynamic_cast<RelativeLayoutParameter*>(rel->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getAlign(), Align::ABOVE_TARGET_LEFT_EDGE);
    EXPECT_EQ(copy->getRelativeName(), "a");
    EXPECT_EQ(copy->getRelativeToWidgetName(), "b");
    EXPECT_TRUE(copy->getMargin().equals(Margin(1, 2, 3, 4)));
    EXPECT_FALSE(copy->isPlaced());

    // From a linear model a relative parameter takes the margin alone.
    RelativeLayoutParameter* other = RelativeLayoutParameter::create();
    first->setMargin(Margin(5, 6, 7, 8));
    // The source is linear, so only the margin carries over and the align stays NONE.
    other->copyProperties(first);
    EXPECT_TRUE(other->getMargin().equals(Margin(5, 6, 7, 8)));
    EXPECT_EQ(other->getAlign(), Align::NONE);

    // A cloned widget carries copies of both, the last set current.
    w->setLayoutParameter(rel);
    auto* twin = dynamic_cast<ui::Widget*>(w->clone());
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(relative(twin), nullptr);
    // The twin holds its own copy, not the original object.
    EXPECT_NE(relative(twin), rel);
    EXPECT_EQ(relative(twin)->getRelativeName(), "a");
    // A null parameter is not stored; the current relative parameter remains in place.
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), rel);
}

TEST_F(LayoutManagerTest, BoxesStartWithTheirTypeAndCloneAsLayouts)
{
    ui::HBox* h = ui::HBox::create();
    EXPECT_EQ(h->getLayoutType(), Layout::Type::HORIZONTAL);
    // Created without a size, a box is empty and anchored at (0, 0).
    EXPECT_TRUE(h->getContentSize().equals(Size()));
    EXPECT_TRUE(h->getAnchorPoint().equals(Vec2()));
    ui::VBox* v = ui::VBox::create(Size(100, 200));
    EXPECT_EQ(v->getLayoutType(), Layout::Type::VERTICAL);
    EXPECT_TRUE(v->getContentSize().equals(Size(100, 200)));
    ui::RelativeBox* r = ui::RelativeBox::create(Size(10, 20));
    EXPECT_EQ(r->getLayoutType(), Layout::Type::RELATIVE);

    v->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    v->setClippingEnabled(true);
    v->setClippingType(Layout::ClippingType::SCISSOR);
    ProbeWidget* inside = ProbeWidget::sized(10, 10, 0, 0);
    v->addChild(inside);
    auto* copy = dynamic_cast<ui::Widget*>(v->clone());
    // The clone is a plain Layout, not a VBox, yet it keeps the vertical type, background colour
    // type, clipping settings and the one child.
    EXPECT_EQ(dynamic_cast<ui::VBox*>(copy), nullptr);
    auto* layout = dynamic_cast<Layout*>(copy);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getLayoutType(), Layout::Type::VERTICAL);
    EXPECT_EQ(layout->getBackGroundColorType(), Layout::BackGroundColorType::SOLID);
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_EQ(layout->getClippingType(), Layout::ClippingType::SCISSOR);
    EXPECT_EQ(layout->getChildrenCount(), 1);

    // Another type later changes the placement.
    v->setLayoutType(Layout::Type::HORIZONTAL);
    v->addChild(ProbeWidget::sized(10, 10, 0, 0));
    v->forceDoLayout();
    // The box is 100 x 200 and each child is 10 x 10 with a centred anchor. The first child sits
    // at (5, 195), and the second follows at x = 10 + 5 = 15 on the same top row.
    EXPECT_TRUE(v->getChildren().at(1)->getPosition().equals(Vec2(15, 195)));
}

} // namespace
} // namespace calyx::test
