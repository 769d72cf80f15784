/*
 * Makes accelerometer listeners. init wraps the typed callback in a generic one that casts each
 * event to EventAcceleration and passes on its acceleration and the event, then registers type
 * ACCELERATION under a fixed id. create and clone allocate without throwing, autorelease on
 * success and delete on failure.
 */
#include "engine/core/EventListenerAcceleration.h"

#include "engine/core/EventAcceleration.h"

#include <new>

namespace calyx {

const std::string EventListenerAcceleration::LISTENER_ID = "__cc_acceleration";

bool EventListenerAcceleration::init(const Callback& callback)
{
    onAccelerationEvent = callback;
    auto listener = [this](Event* event) {
        // A listener made without a callback stays registered but hears nothing.
        auto* accEvent = dynamic_cast<EventAcceleration*>(event);
        if (onAccelerationEvent && accEvent)
            onAccelerationEvent(accEvent->getAccelerationPtr(), event);
    };
    return EventListener::init(Type::ACCELERATION, LISTENER_ID, listener);
}

EventListenerAcceleration* EventListenerAcceleration::create(const Callback& callback)
{
    auto* listener = new (std::nothrow) EventListenerAcceleration();
    if (listener && listener->init(callback)) {
        listener->autorelease();
        return listener;
    }
    // Reached on a failed allocation (deleting null does nothing) or on a refused init.
    delete listener;
    return nullptr;
}

bool EventListenerAcceleration::checkAvailable()
{
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    auto* listener = new (std::nothrow) EventListenerAcceleration();
    // The copy gets a fresh unregistered, paused state, with the same callback.
    if (listener && listener->init(onAccelerationEvent)) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

} // namespace calyx
