/*
 * Makes listeners for custom events of one name. init installs a generic callback that casts each
 * event to EventCustom and forwards it to the typed callback, reading that callback at call time.
 * It registers the name as the listener id with type CUSTOM, and stores the typed callback only
 * after the base init accepts.
 */
#include "engine/core/EventListenerCustom.h"

#include <new>

namespace calyx {

bool EventListenerCustom::init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback)
{
    auto listener = [this](Event* event) {
        auto* customEvent = dynamic_cast<EventCustom*>(event);
        if (_onCustomEvent && customEvent)
            _onCustomEvent(customEvent);
    };
    // A refused init (a registered listener asked for another name) keeps the
    // callback it has.
    if (!EventListener::init(Type::CUSTOM, listenerId, listener))
        return false;
    _onCustomEvent = callback;
    return true;
}

EventListenerCustom* EventListenerCustom::create(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback)
{
    auto* listener = new (std::nothrow) EventListenerCustom();
    if (listener && listener->init(eventName, callback)) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerCustom::checkAvailable()
{
    // An empty typed callback makes the listener unavailable, so the dispatcher refuses to
    // register it even though the generic wrapper is always set.
    return isOnEventSet() && static_cast<bool>(_onCustomEvent);
}

EventListenerCustom* EventListenerCustom::clone()
{
    auto* listener = new (std::nothrow) EventListenerCustom();
    // The clone keeps this listener's name and typed callback but starts unregistered.
    if (listener && listener->init(_listenerID, _onCustomEvent)) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

} // namespace calyx
