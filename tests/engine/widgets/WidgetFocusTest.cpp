#include "WidgetTestSupport.h"

#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerFocus.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using ui::Widget;

class WidgetFocusTest : public WidgetFixture {
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        focusListener = EventListenerFocus::create();
        focusListener->onFocusChanged = [this](Widget* lost, Widget* got) { events.push_back({ lost, got }); };
        dispatcher->addEventListenerWithFixedPriority(focusListener, 1);
    }
    void TearDown() override
    {
        dispatcher->removeEventListener(focusListener);
        Widget::enableDpadNavigation(false);
        if (Widget* focused = Widget::getCurrentFocusedWidget())
            focused->setFocused(false);
        WidgetFixture::TearDown();
    }

    // A widget whose focus callback records (name, lost, got) before doing
    // the usual change.
    Widget* focusable(const std::string& name)
    {
        Widget* w = Widget::create();
        w->onFocusChanged = [this, w, name](Widget* lost, Widget* got) {
            calls.push_back(name);
            w->onFocusChange(lost, got);
        };
        return w;
    }

    void press(EventKeyboard::KeyCode code)
    {
        EventKeyboard event(code, true);
        dispatcher->dispatchEvent(&event);
    }

    EventListenerFocus* focusListener = nullptr;
    std::vector<std::pair<Widget*, Widget*>> events;
    std::vector<std::string> calls;
};

TEST_F(WidgetFocusTest, RequestFocusMovesTheFocusOnce)
{
    Widget* a = focusable("a");
    Widget* b = focusable("b");
    a->requestFocus();
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
    EXPECT_TRUE(a->isFocused());
    calls.clear();
    events.clear();

    b->requestFocus();
    EXPECT_EQ(calls, (std::vector<std::string> { "b", "a" })); // the gaining widget first
    EXPECT_FALSE(a->isFocused());
    EXPECT_TRUE(b->isFocused());
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), b);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, a);
    EXPECT_EQ(events[0].second, b);

    // Asking again changes nothing.
    b->requestFocus();
    EXPECT_EQ(events.size(), 1u);

    // A losing widget that is not focused stands for the focused one.
    Widget* c = focusable("c");
    calls.clear();
    c->dispatchFocusEvent(a, c);
    EXPECT_EQ(calls, (std::vector<std::string> { "c", "b" }));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, b);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), c);
}

TEST_F(WidgetFocusTest, DpadKeysAskTheFocusedWidgetForTheNext)
{
    Widget* a = focusable("a");
    Widget* below = focusable("below");
    a->onNextFocusedWidget
        = [below](Widget::FocusDirection d) { return d == Widget::FocusDirection::DOWN ? below : nullptr; };
    a->requestFocus();
    Widget::enableDpadNavigation(true);
    Widget::enableDpadNavigation(true); // still one keyboard listener
    events.clear();

    press(EventKeyboard::KeyCode::KEY_DPAD_UP); // a has nothing up and is focused: stays
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
    press(static_cast<EventKeyboard::KeyCode>(42)); // not a d-pad key
    EXPECT_TRUE(events.empty());

    press(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), below);
    EXPECT_EQ(events.size(), 1u); // one listener, one move
    EXPECT_EQ(Widget::getFocusNavigationController()->getFirstFocusedWidget(), below);

    // Off: keys do nothing; off again without a controller is harmless.
    Widget::enableDpadNavigation(false);
    Widget::enableDpadNavigation(false);
    EXPECT_EQ(Widget::getFocusNavigationController(), nullptr);
    below->onNextFocusedWidget = [a](Widget::FocusDirection) { return a; };
    press(EventKeyboard::KeyCode::KEY_DPAD_DOWN);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), below);
}

TEST_F(WidgetFocusTest, DestroyedWidgetsLeaveNoFocusBehind)
{
    // A widget that takes the navigation without taking the focus (its own
    // and the sender's callbacks do nothing) and is then destroyed.
    Widget* a = focusable("a");
    scene->addChild(a);
    a->requestFocus();
    Widget::enableDpadNavigation(true);
    Widget* stray = Widget::create();
    stray->retain();
    stray->onFocusChanged = nullptr;
    a->onFocusChanged = nullptr;
    a->onNextFocusedWidget = [stray](Widget::FocusDirection) { return stray; };
    press(EventKeyboard::KeyCode::KEY_DPAD_RIGHT);
    EXPECT_EQ(Widget::getFocusNavigationController()->getFirstFocusedWidget(), stray);
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), a);
    stray->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    ASSERT_NE(Widget::getFocusNavigationController(), nullptr);
    EXPECT_EQ(Widget::getFocusNavigationController()->getFirstFocusedWidget(), nullptr);
    press(EventKeyboard::KeyCode::KEY_DPAD_RIGHT); // idle, no use of the destroyed widget

    // Destroying the focused widget clears it and ends the navigation.
    Widget* focused = Widget::create();
    focused->retain();
    focused->requestFocus();
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), focused);
    focused->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
    EXPECT_EQ(Widget::getFocusNavigationController(), nullptr);
}

} // namespace
} // namespace calyx::test
