/*
 * Makes focus listeners. init installs a generic callback that casts each event to EventFocus and
 * calls onFocusChanged with the widget losing focus first. onFocusChanged is not an init argument:
 * it is assigned after create, and checkAvailable reports whether it has been.
 */
#include "engine/core/EventListenerFocus.h"

#include <new>

namespace calyx {

const std::string EventListenerFocus::LISTENER_ID = "__cc_focus_event";

bool EventListenerFocus::init()
{
    auto listener = [this](Event* event) {
        // The callback may have been cleared after registration.
        auto* focusEvent = dynamic_cast<EventFocus*>(event);
        if (onFocusChanged && focusEvent)
            onFocusChanged(focusEvent->getWidgetLoseFocus(), focusEvent->getWidgetGetFocus());
    };
    return EventListener::init(Type::FOCUS, LISTENER_ID, listener);
}

EventListenerFocus* EventListenerFocus::create()
{
    auto* listener = new (std::nothrow) EventListenerFocus();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerFocus::checkAvailable()
{
    return static_cast<bool>(onFocusChanged);
}

EventListenerFocus* EventListenerFocus::clone()
{
    auto* listener = new (std::nothrow) EventListenerFocus();
    if (listener && listener->init()) {
        listener->autorelease();
        // init takes no callback, so the copy's callback is assigned afterwards.
        listener->onFocusChanged = onFocusChanged;
        return listener;
    }
    delete listener;
    return nullptr;
}

} // namespace calyx
