#include "WidgetTestSupport.h"

#include "engine/core/EventKeyboard.h"
#include "engine/scene/Sprite.h"
#include "engine/widgets/Boxes.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::HBox;
using ui::VBox;
using ui::Widget;
using Key = EventKeyboard::KeyCode;

class LayoutFocusTest : public WidgetFixture {
protected:
    void TearDown() override
    {
        Widget::enableDpadNavigation(false);
        if (Widget* focused = Widget::getCurrentFocusedWidget())
            focused->setFocused(false);
        WidgetFixture::TearDown();
    }

    static Widget* item(ui::Layout* parent)
    {
        Widget* w = ProbeWidget::sized(10, 10, 0, 0);
        parent->addChild(w);
        return w;
    }

    // Focus on the widget, d-pad on, the layouts placed.
    void start(Widget* focused)
    {
        focused->setFocused(true);
        Widget::enableDpadNavigation(true);
        renderFrame();
    }

    void press(Key code)
    {
        EventKeyboard event(code, true);
        dispatcher->dispatchEvent(&event);
    }
};

TEST_F(LayoutFocusTest, StepsThroughAVerticalBoxSkippingDisabledWidgets)
{
    VBox* box = VBox::create(Size(40, 64));
    scene->addChild(box);
    Widget* a = item(box);
    Widget* b = item(box);
    Widget* c = item(box);
    b->setFocusEnabled(false);
    start(a);

    press(Key::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), c);
    EXPECT_TRUE(c->isFocused());
    EXPECT_FALSE(a->isFocused());
    // The end of the box: focus stays without loop focus, wraps with it.
    press(Key::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), c);
    box->setLoopFocus(true);
    press(Key::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
    press(Key::KEY_DPAD_UP);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), c);
    // Keys across the box do nothing without a neighbour.
    press(Key::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), c);
}

TEST_F(LayoutFocusTest, SidewaysInAVerticalBoxAsksTheParentLayout)
{
    HBox* row = HBox::create(Size(96, 64));
    scene->addChild(row);
    Widget* left = item(row);
    VBox* column = VBox::create(Size(20, 64));
    row->addChild(column);
    Widget* top = item(column);
    item(column);
    start(top);

    press(Key::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), left);
}

TEST_F(LayoutFocusTest, FocusPassedIntoABoxGoesToTheNearestChild)
{
    // [box of three] [p]: moving left from p enters the box at its right end.
    HBox* row = HBox::create(Size(96, 64));
    scene->addChild(row);
    HBox* inner = HBox::create(Size(60, 20));
    row->addChild(inner);
    item(inner);
    item(inner);
    Widget* last = item(inner);
    Widget* p = item(row);
    start(p);
    press(Key::KEY_DPAD_LEFT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), last);

    // [q] [box of three]: moving right from q enters at the left end.
    HBox* row2 = HBox::create(Size(96, 64));
    scene->addChild(row2);
    Widget* q = item(row2);
    HBox* inner2 = HBox::create(Size(60, 20));
    row2->addChild(inner2);
    Widget* first2 = item(inner2);
    item(inner2);
    item(inner2);
    renderFrame();
    q->requestFocus();
    Widget::enableDpadNavigation(false);
    Widget::enableDpadNavigation(true);
    press(Key::KEY_DPAD_RIGHT);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), first2);
}

TEST_F(LayoutFocusTest, EqualDistancesGoToTheEarlierChild)
{
    // Child centres (5, 15) and (15, 15); p's centre (10, 40) is as near to
    // (and as far from) both.
    HBox* box = HBox::create(Size(60, 20));
    scene->addChild(box);
    Widget* a = item(box);
    item(box);
    Widget* p = ProbeWidget::sized(10, 10, 10, 40);
    scene->addChild(p);
    renderFrame();
    for (Widget::FocusDirection direction : { Widget::FocusDirection::DOWN, Widget::FocusDirection::UP }) {
        SCOPED_TRACE(static_cast<int>(direction));
        // The box holds focus, as when a neighbour hands it on; p had it last.
        box->setFocused(true);
        p->setFocused(true);
        EXPECT_EQ(box->findNextFocusedWidget(direction, p), a);
        EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
        a->setFocused(false);
    }
}

TEST_F(LayoutFocusTest, OnlyDisabledWidgetsEndTheSearch)
{
    // The focused widget has lost focus-enabled, its sibling is disabled and
    // a plain node follows: stepping would go round between them for ever.
    VBox* box = VBox::create(Size(40, 64));
    scene->addChild(box);
    Widget* a = item(box);
    Widget* b = item(box);
    box->addChild(Sprite::create());
    start(a);
    a->setFocusEnabled(false);
    b->setFocusEnabled(false);
    box->setLoopFocus(true);
    press(Key::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
}

} // namespace
} // namespace calyx::test
