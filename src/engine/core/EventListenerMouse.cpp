/*
 * Builds mouse listeners. The generic callback set up in init checks that the event is an
 * EventMouse and routes it by its mouse event type to one of four optional callbacks, each of
 * which gets the original event. create and clone share the same steps: nothrow allocation, init,
 * then autorelease. They return null when allocation or init fails.
 */
#include "engine/core/EventListenerMouse.h"

#include <new>

namespace calyx {

const std::string EventListenerMouse::LISTENER_ID = "__cc_mouse";

bool EventListenerMouse::init()
{
    auto listener = [this](Event* event) {
        auto* mouseEvent = dynamic_cast<EventMouse*>(event);
        if (!mouseEvent)
            return;
        // MOUSE_NONE and any other value fall to the default case and reach no callback.
        switch (mouseEvent->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            if (onMouseDown)
                onMouseDown(event);
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            if (onMouseUp)
                onMouseUp(event);
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            if (onMouseMove)
                onMouseMove(event);
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            if (onMouseScroll)
                onMouseScroll(event);
            break;
        default:
            break;
        }
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, listener);
}

EventListenerMouse* EventListenerMouse::create()
{
    auto* listener = new (std::nothrow) EventListenerMouse();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerMouse::checkAvailable()
{
    // Unlike the keyboard and touch listeners, this answers true even when no callback is set.
    return true;
}

EventListenerMouse* EventListenerMouse::clone()
{
    auto* listener = new (std::nothrow) EventListenerMouse();
    // init runs before the callbacks are copied, so the clone's lambda captures the clone itself.
    if (listener && listener->init()) {
        listener->autorelease();
        listener->onMouseDown = onMouseDown;
        listener->onMouseUp = onMouseUp;
        listener->onMouseMove = onMouseMove;
        listener->onMouseScroll = onMouseScroll;
        return listener;
    }
    delete listener;
    return nullptr;
}

} // namespace calyx
