/*
 * Unit tests for the engine's event values, touch and mouse position tracking, and event
 * listeners, run without a dispatcher. Listeners are built with their create functions, given
 * callbacks, then checked for their listener ID, type, whether they are available, and their state
 * before registration. Their generic event callbacks are called directly to show how each one
 * routes an event to a typed callback. Clones are checked to carry the same callbacks and touch
 * state as the listener they copy.
 */
#include "engine/base/AutoreleasePool.h"
#include "engine/core/EventAcceleration.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventFocus.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerAcceleration.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/core/EventListenerFocus.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerMouse.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventMouse.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace calyx;

namespace {

// Compares both coordinates with gtest's float tolerance, so values worked out by scaling still
// match.
void expectPoint(const Vec2& actual, float x, float y)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
}

} // namespace

TEST(Touch, KeepsStartPreviousAndCurrentPointsInView)
{
    Touch touch;
    // Touch ID 3 stays the same through all three updates, and getID returns it at the end.
    touch.setTouchInfo(3, 10, 20);
    // The first update sets all three points: the first delta is zero.
    expectPoint(touch.getStartLocationInView(), 10, 20);
    expectPoint(touch.getPreviousLocationInView(), 10, 20);
    expectPoint(touch.getLocationInView(), 10, 20);
    expectPoint(touch.getDelta(), 0, 0);

    // The second update moves the current point to 15,30. The previous point takes the old current
    // point, which is still the start point 10,20.
    touch.setTouchInfo(3, 15, 30);
    expectPoint(touch.getStartLocationInView(), 10, 20);
    expectPoint(touch.getPreviousLocationInView(), 10, 20);
    expectPoint(touch.getLocationInView(), 15, 30);

    // From the third update on, the previous point follows one step behind the current point
    // (15,30), while the start point stays at the first update's point.
    touch.setTouchInfo(3, 17, 31);
    expectPoint(touch.getStartLocationInView(), 10, 20); // fixed for good
    expectPoint(touch.getPreviousLocationInView(), 15, 30);
    EXPECT_EQ(touch.getID(), 3);
}

TEST(EventMouse, FirstCursorPositionCapturesStartButKeepsPrevious)
{
    // A fresh mouse event reports the MOUSE event type, button -1 and both scroll amounts at zero.
    EventMouse mouse(EventMouse::MouseEventType::MOUSE_MOVE);
    EXPECT_EQ(mouse.getType(), EventType::MOUSE);
    EXPECT_EQ(mouse.getMouseButton(), -1);
    EXPECT_EQ(mouse.getScrollX(), 0.0f);
    EXPECT_EQ(mouse.getScrollY(), 0.0f);

    // Unlike Touch, the first cursor position sets only the start and current points. The previous
    // point stays at 0,0 instead of copying the new point.
    mouse.setCursorPosition(4, 5);
    expectPoint(mouse.getStartLocationInView(), 4, 5);
    expectPoint(mouse.getLocationInView(), 4, 5);
    expectPoint(mouse.getPreviousLocationInView(), 0, 0);

    // From the second position on, the previous point takes the old current point (4,5).
    // getCursorX and getCursorY return the current point.
    mouse.setCursorPosition(7, 9);
    expectPoint(mouse.getStartLocationInView(), 4, 5);
    expectPoint(mouse.getPreviousLocationInView(), 4, 5);
    EXPECT_EQ(mouse.getCursorX(), 7.0f);
    EXPECT_EQ(mouse.getCursorY(), 9.0f);
}

TEST(Events, KindsCarryTheirTypeAndFields)
{
    EventTouch touch;
    EXPECT_EQ(touch.getType(), EventType::TOUCH);
    // A touch event starts with its touch list already reserved for at least 15 entries, and is
    // not stopped until stopPropagation is called.
    EXPECT_GE(touch.getTouches().capacity(), 15u);
    EXPECT_FALSE(touch.isStopped());
    touch.stopPropagation();
    EXPECT_TRUE(touch.isStopped());

    // These pointers are never dereferenced. They only stand for two distinct widgets whose
    // addresses the focus event must give back unchanged.
    auto* losing = reinterpret_cast<ui::Widget*>(0x10);
    auto* gaining = reinterpret_cast<ui::Widget*>(0x20);
    EventFocus focus(losing, gaining);
    EXPECT_EQ(focus.getType(), EventType::FOCUS);
    EXPECT_EQ(focus.getWidgetLoseFocus(), losing);
    EXPECT_EQ(focus.getWidgetGetFocus(), gaining);

    Acceleration sample;
    sample.x = 0.5;
    sample.timestamp = 2.0;
    EventAcceleration acc(sample);
    sample.x = 9; // the event holds a copy
    EXPECT_EQ(acc.getAcceleration().x, 0.5);
    EXPECT_EQ(acc.getAcceleration().timestamp, 2.0);

    // A custom event carries the name it was built with and has no user data until some is set.
    EventCustom custom("game_on_show");
    EXPECT_EQ(custom.getType(), EventType::CUSTOM);
    EXPECT_EQ(custom.getEventName(), "game_on_show");
    EXPECT_EQ(custom.getUserData(), nullptr);
}

TEST(EventListeners, IdsAvailabilityAndFreshState)
{
    // Gives the listeners created below a pool that lasts for the length of this test.
    AutoreleasePool pool("listeners test");
    auto noop2 = [](Touch*, Event*) {};
    auto noopKey = [](EventKeyboard::KeyCode, Event*) {};
    auto noopTouches = [](const std::vector<Touch*>&, Event*) {};

    // One row for each listener: the ID, type and availability it must report.
    struct Case {
        const char* name;
        EventListener* listener;
        const char* id;
        EventListener::Type type;
        bool available;
    };

    // This touch listener has every callback except onTouchBegan. The table expects it to be
    // unavailable, so a one-by-one listener needs onTouchBegan in particular.
    auto* oneByOneWithoutBegan = EventListenerTouchOneByOne::create();
    oneByOneWithoutBegan->onTouchMoved = noop2;
    oneByOneWithoutBegan->onTouchEnded = noop2;
    oneByOneWithoutBegan->onTouchCancelled = noop2;
    auto* oneByOne = EventListenerTouchOneByOne::create();
    oneByOne->onTouchBegan = [](Touch*, Event*) { return true; };
    auto* allAtOnceEndedOnly = EventListenerTouchAllAtOnce::create();
    allAtOnceEndedOnly->onTouchesEnded = noopTouches;
    auto* keyboardEmpty = EventListenerKeyboard::create();
    auto* keyboardReleased = EventListenerKeyboard::create();
    keyboardReleased->onKeyReleased = noopKey;
    auto* focusEmpty = EventListenerFocus::create();

    // What the table shows about availability: all-at-once touch, keyboard and custom listeners
    // need at least one callback. Mouse and acceleration listeners report available even with
    // none. An empty focus listener is unavailable.
    const Case cases[] = {
        { "one by one without began", oneByOneWithoutBegan, "__cc_touch_one_by_one",
            EventListener::Type::TOUCH_ONE_BY_ONE, false },
        { "one by one", oneByOne, "__cc_touch_one_by_one", EventListener::Type::TOUCH_ONE_BY_ONE, true },
        { "all at once, ended only", allAtOnceEndedOnly, "__cc_touch_all_at_once",
            EventListener::Type::TOUCH_ALL_AT_ONCE, true },
        { "all at once, none", EventListenerTouchAllAtOnce::create(), "__cc_touch_all_at_once",
            EventListener::Type::TOUCH_ALL_AT_ONCE, false },
        { "keyboard, none", keyboardEmpty, "__cc_keyboard", EventListener::Type::KEYBOARD, false },
        { "keyboard, released only", keyboardReleased, "__cc_keyboard", EventListener::Type::KEYBOARD, true },
        { "mouse, none", EventListenerMouse::create(), "__cc_mouse", EventListener::Type::MOUSE, true },
        { "acceleration, no callback", EventListenerAcceleration::create(nullptr), "__cc_acceleration",
            EventListener::Type::ACCELERATION, true },
        { "focus, none", focusEmpty, "__cc_focus_event", EventListener::Type::FOCUS, false },
        { "custom", EventListenerCustom::create("my_event", [](EventCustom*) {}), "my_event",
            EventListener::Type::CUSTOM, true },
        { "custom, no callback", EventListenerCustom::create("my_event", nullptr), "my_event",
            EventListener::Type::CUSTOM, false },
    };

    // SCOPED_TRACE adds the row's name to any failure, and ASSERT_NE stops only the current row
    // when create returned null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.listener, nullptr);
        EXPECT_EQ(c.listener->getListenerID(), c.id);
        EXPECT_EQ(c.listener->getType(), c.type);
        EXPECT_EQ(c.listener->checkAvailable(), c.available);
        // Before it is added to a dispatcher, every listener kind is unregistered, paused, enabled
        // and tied to no node.
        EXPECT_FALSE(c.listener->isRegistered());
        EXPECT_TRUE(c.listener->isPaused());
        EXPECT_TRUE(c.listener->isEnabled());
        EXPECT_EQ(c.listener->getAssociatedNode(), nullptr);
    }
}

TEST(EventListeners, GenericCallbacksRouteByEventContent)
{
    AutoreleasePool pool("listeners test");
    std::vector<std::string> calls;

    // Only onKeyReleased is set, so the press event below must leave no entry in the log.
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyReleased = [&](EventKeyboard::KeyCode code, Event*) {
        calls.push_back("released " + std::to_string(static_cast<int>(code)));
    };
    EventKeyboard press(EventKeyboard::KeyCode::KEY_DPAD_UP, true);
    EventKeyboard release(EventKeyboard::KeyCode::KEY_DPAD_UP, false);
    // Calling getOnEvent directly skips any dispatcher. The listener itself picks the typed
    // callback from the event's contents, here whether the key is pressed.
    keyboard->getOnEvent()(&press);
    keyboard->getOnEvent()(&release);

    auto* mouse = EventListenerMouse::create();
    mouse->onMouseDown = [&](Event*) { calls.push_back("down"); };
    mouse->onMouseUp = [&](Event*) { calls.push_back("up"); };
    mouse->onMouseMove = [&](Event*) { calls.push_back("move"); };
    mouse->onMouseScroll = [&](Event*) { calls.push_back("scroll"); };
    // MOUSE_NONE matches none of the four callbacks and logs nothing. MOUSE_SCROLL and MOUSE_DOWN
    // log in that order.
    for (auto type : { EventMouse::MouseEventType::MOUSE_NONE, EventMouse::MouseEventType::MOUSE_SCROLL,
             EventMouse::MouseEventType::MOUSE_DOWN }) {
        EventMouse event(type);
        mouse->getOnEvent()(&event);
    }

    // The callback gets the event's own Acceleration, and std::to_string writes its y of 0.25 with
    // six decimals as 0.250000.
    auto* acc = EventListenerAcceleration::create(
        [&](Acceleration* a, Event*) { calls.push_back("acc " + std::to_string(a->y)); });
    Acceleration sample;
    sample.y = 0.25;
    EventAcceleration accEvent(sample);
    acc->getOnEvent()(&accEvent);

    // A plain event that only carries a kind's type number reaches no typed
    // callback (scripts can build such events).
    Event plainKeyboard(EventType::KEYBOARD);
    keyboard->getOnEvent()(&plainKeyboard);
    Event plainAcc(EventType::ACCELERATION);
    acc->getOnEvent()(&plainAcc);
    // An acceleration listener without a callback is never called.
    EventListenerAcceleration::create(nullptr)->getOnEvent()(&accEvent);

    // The log holds the key code's integer value for the release alone, then the scroll and down
    // events, then the one acceleration sample. The press, the MOUSE_NONE event, both plain events
    // and the callback-less listener add nothing.
    EXPECT_EQ(calls, (std::vector<std::string> { "released 158", "scroll", "down", "acc 0.250000" }));
}

TEST(EventListeners, ClonesCopyCallbacksAndTouchState)
{
    AutoreleasePool pool("listeners test");
    int began = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    // The callback counts each call in the test's local counter and always returns true.
    listener->onTouchBegan = [&](Touch*, Event*) { return ++began > 0; };
    listener->setSwallowTouches(true);
    Touch touch;
    // The claimed-touch list is changed through its reference, so the clone has a non-empty list
    // to copy.
    listener->getClaimedTouches().push_back(&touch);

    // clone gives a new object of the same listener type, not the original pointer.
    EventListenerTouchOneByOne* copy = listener->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, listener);
    EXPECT_TRUE(copy->isSwallowTouches());
    // The clone's claimed list holds the same Touch pointer, not a copy of the Touch.
    EXPECT_EQ(copy->getClaimedTouches(), std::vector<Touch*> { &touch });
    // Calling the clone's callback increases the original counter, so the copied callback still
    // refers to the same captured variable.
    copy->onTouchBegan(&touch, nullptr);
    EXPECT_EQ(began, 1);

    int customCalls = 0;
    auto* custom = EventListenerCustom::create("ping", [&](EventCustom*) { ++customCalls; });
    // A custom clone keeps the event name as its listener ID, and its generic callback still
    // reaches the original lambda.
    EventListenerCustom* customCopy = custom->clone();
    EXPECT_EQ(customCopy->getListenerID(), "ping");
    EventCustom ping("ping");
    customCopy->getOnEvent()(&ping);
    EXPECT_EQ(customCalls, 1);
}
