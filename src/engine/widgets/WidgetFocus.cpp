// The process-wide focused widget, focus change events and the d-pad
// navigation controller.
#include "engine/widgets/Widget.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventFocus.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/scene/CalloutGuard.h"

#include <new>

namespace calyx::ui {

namespace {

// Answers null when the director's peekInstance gives no director, so focus events and the
// keyboard listener are skipped rather than attempted.
EventDispatcher* directorDispatcher()
{
    Director* director = Director::peekInstance();
    return director ? director->getEventDispatcher() : nullptr;
}

} // namespace

Widget* Widget::getCurrentFocusedWidget()
{
    return _focusedWidget;
}

Widget::FocusNavigationController* Widget::getFocusNavigationController()
{
    return _focusNavigationController;
}

// Only records the flag; no event is sent from here. Clearing the flag leaves _focusedWidget
// unchanged, so it keeps naming this widget until another one is focused. With a controller
// present, a newly focused widget also becomes the start of the next d-pad search.
void Widget::setFocused(bool focus)
{
    _focused = focus;
    if (focus) {
        _focusedWidget = this;
        if (_focusNavigationController)
            _focusNavigationController->setFirstFocusedWidget(this);
    }
}

// When another widget holds focus, that widget is named as the one losing it and the change goes
// through the full dispatch.
void Widget::requestFocus()
{
    if (this == _focusedWidget)
        return;
    dispatchFocusEvent(_focusedWidget, this);
}

// When both arguments are the same widget, it ends up focused because the gaining call comes last.
void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus)
{
    if (widgetLostFocus)
        widgetLostFocus->setFocused(false);
    if (widgetGetFocus)
        widgetGetFocus->setFocused(true);
}

// A losing widget that is not actually focused is swapped for the real focused one. Example: A is
// focused and B asks to move focus from C to B; C is not focused, so A becomes the loser. A change
// from a widget to itself stops here, before any callback runs.
void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus)
{
    if (widgetLoseFocus && !widgetLoseFocus->isFocused())
        widgetLoseFocus = _focusedWidget;
    if (widgetLoseFocus == widgetGetFocus)
        return;
    // The focus callbacks and listeners may remove either widget: both hear
    // the change and stay alive until it has gone round. The search that
    // asked for the change hands the gaining widget on to its caller (the
    // d-pad controller keeps it), so that one stays valid to the end of the
    // frame.
    CalloutGuard keep(this, widgetLoseFocus, widgetGetFocus);
    // The autorelease balances the retain, so once the pool drains the reference count is back
    // where it started.
    if (widgetGetFocus) {
        widgetGetFocus->retain();
        widgetGetFocus->autorelease();
    }
    // The gaining widget's callback runs before the losing one's, and both get the same (lose,
    // get) pair. The global EventFocus follows them.
    if (widgetGetFocus && widgetGetFocus->onFocusChanged)
        widgetGetFocus->onFocusChanged(widgetLoseFocus, widgetGetFocus);
    if (widgetLoseFocus && widgetLoseFocus->onFocusChanged)
        widgetLoseFocus->onFocusChanged(widgetLoseFocus, widgetGetFocus);
    if (EventDispatcher* dispatcher = directorDispatcher()) {
        EventFocus event(widgetLoseFocus, widgetGetFocus);
        dispatcher->dispatchEvent(&event);
    }
}

// A custom hook takes priority. It is called twice, once as the test and once for the value, and
// its answer is focused through the normal dispatch. A hook that returns null falls through to the
// default search.
Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (onNextFocusedWidget && onNextFocusedWidget(direction)) {
        Widget* next = onNextFocusedWidget(direction);
        dispatchFocusEvent(this, next);
        return next;
    }
    // When this widget is not focused and current is not a layout, the search stops and focus
    // stays on current.
    bool currentIsLayout = current && current->isLayoutContainer();
    if (!isFocused() && !currentIsLayout)
        return current;
    // While the parent is a layout container, the search moves up one level, and that level
    // repeats these tests with the same current.
    auto* parent = dynamic_cast<Widget*>(getParent());
    if (parent && parent->isLayoutContainer())
        return parent->findNextFocusedWidget(direction, current);
    // The outermost level: a layout searches its own children.
    if (currentIsLayout)
        return current->findNextFocusedWidget(direction, current);
    // A plain widget that has no layout parent keeps focus where it is.
    return current;
}

// The controller is created on first enable with nothrow, so a failed allocation just leaves
// navigation off. A controller created here starts from the widget that is already focused.
// Disabling deletes it, and its destructor removes the keyboard listener.
void Widget::enableDpadNavigation(bool enable)
{
    if (enable) {
        if (!_focusNavigationController) {
            _focusNavigationController = new (std::nothrow) FocusNavigationController();
            if (!_focusNavigationController)
                return;
            if (_focusedWidget)
                _focusNavigationController->setFirstFocusedWidget(_focusedWidget);
        }
        _focusNavigationController->enableFocusNavigation(true);
    } else {
        delete _focusNavigationController;
        _focusNavigationController = nullptr;
    }
}

Widget::FocusNavigationController::~FocusNavigationController()
{
    removeKeyboardEventListener();
}

void Widget::FocusNavigationController::enableFocusNavigation(bool flag)
{
    // Repeated calls with the same flag do nothing, so the listener is added or removed only when
    // the flag changes.
    if (_enableFocusNavigation == flag)
        return;
    _enableFocusNavigation = flag;
    if (flag)
        addKeyboardEventListener();
    else
        removeKeyboardEventListener();
}

// The listener is created at most once, and only when a dispatcher exists. It uses a fixed
// priority, so the keys reach it regardless of the scene graph. Its lambda captures this, which is
// why the destructor removes it.
void Widget::FocusNavigationController::addKeyboardEventListener()
{
    if (_keyboardListener)
        return;
    EventDispatcher* dispatcher = directorDispatcher();
    if (!dispatcher)
        return;
    _keyboardListener = EventListenerKeyboard::create();
    if (!_keyboardListener)
        return;
    _keyboardListener->onKeyPressed
        = [this](EventKeyboard::KeyCode keyCode, Event* event) { onKeypadKeyPressed(keyCode, event); };
    dispatcher->addEventListenerWithFixedPriority(_keyboardListener, _keyboardEventPriority);
}

// Without a dispatcher the pointer is still dropped, so a later add creates a new listener.
void Widget::FocusNavigationController::removeKeyboardEventListener()
{
    if (!_keyboardListener)
        return;
    if (EventDispatcher* dispatcher = directorDispatcher())
        dispatcher->removeEventListener(_keyboardListener);
    _keyboardListener = nullptr;
}

// Only the four d-pad arrows move focus; every other key returns early. Nothing moves until some
// widget has been focused to start the search.
void Widget::FocusNavigationController::onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event*)
{
    if (!_enableFocusNavigation || !_firstFocusedWidget)
        return;
    FocusDirection direction;
    switch (keyCode) {
    case EventKeyboard::KeyCode::KEY_DPAD_LEFT:
        direction = FocusDirection::LEFT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_RIGHT:
        direction = FocusDirection::RIGHT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_UP:
        direction = FocusDirection::UP;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_DOWN:
        direction = FocusDirection::DOWN;
        break;
    default:
        return;
    }
    // The focus callbacks may remove the widget searched from, or the focused
    // one, whose end also ends this controller: both stay alive until the
    // answer is stored.
    CalloutGuard keep(_firstFocusedWidget, _focusedWidget);
    // The answer becomes the start of the next search. When nothing moves, it is the same widget
    // again.
    _firstFocusedWidget = _firstFocusedWidget->findNextFocusedWidget(direction, _firstFocusedWidget);
}

} // namespace calyx::ui
