/*
 * Constructors for the event kinds, each passing its fixed EventType to the Event base so that
 * getType tells the subclass.
 */
#include "engine/core/Event.h"

#include "engine/core/EventAcceleration.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventFocus.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventTouch.h"

namespace calyx {

Event::Event(EventType type)
    : _type(type)
{
}

Event::~Event() = default;

EventTouch::EventTouch()
    : Event(EventType::TOUCH)
{
    // Reserves room for the most touches up front so that later setTouches calls within that count
    // do not reallocate.
    _touches.reserve(MAX_TOUCHES);
}

void EventTouch::setTouches(const std::vector<Touch*>& touches)
{
    // Replaces the stored list with copies of the pointers; no reference is taken on the touches
    // here.
    _touches.assign(touches.begin(), touches.end());
}

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(EventType::KEYBOARD)
    , _keyCode(keyCode)
    , _isPressed(isPressed)
{
}

EventAcceleration::EventAcceleration(const Acceleration& acc)
    : Event(EventType::ACCELERATION)
    , _acc(acc)
{
}

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(EventType::FOCUS)
    , _widgetGetFocus(widgetGetFocus)
    , _widgetLoseFocus(widgetLoseFocus)
{
}

EventCustom::EventCustom(const std::string& eventName)
    : Event(EventType::CUSTOM)
    , _eventName(eventName)
{
}

} // namespace calyx
