/*
 * Builds listeners that pass one assets manager's events to a callback. The listener id is made
 * from the manager's address, and a forwarding lambda casts each custom event before calling the
 * stored callback.
 */
#include "engine/hot-update/EventListenerAssetsManagerEx.h"

#include "engine/hot-update/EventAssetsManagerEx.h"

#include <cstdio>
#include <new>

namespace calyx::extension {

const std::string EventListenerAssetsManagerEx::LISTENER_ID = "__cc_assets_manager_";

std::string EventListenerAssetsManagerEx::listenerIdFor(const AssetsManagerEx* manager)
{
    // snprintf truncates instead of overflowing this buffer.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(manager));
    return LISTENER_ID + address;
}

bool EventListenerAssetsManagerEx::init(const AssetsManagerEx* manager, const Callback& callback)
{
    _manager = manager;
    _onAssetsManagerExEvent = callback;
    // The lambda captures this and reads the callback field at dispatch time. The dynamic_cast
    // yields null for any event that is not an EventAssetsManagerEx.
    auto forward = [this](EventCustom* event) {
        if (_onAssetsManagerExEvent)
            _onAssetsManagerExEvent(dynamic_cast<EventAssetsManagerEx*>(event));
    };
    return EventListenerCustom::init(listenerIdFor(manager), forward);
}

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::create(
    const AssetsManagerEx* manager, const Callback& callback)
{
    // Allocation failure gives null here, and deleting null does nothing. A listener whose init
    // failed is deleted instead of autoreleased.
    auto* listener = new (std::nothrow) EventListenerAssetsManagerEx();
    if (listener && listener->init(manager, callback)) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerAssetsManagerEx::checkAvailable()
{
    // A null manager or an empty callback makes the listener unavailable, whatever the base class
    // answers.
    return EventListenerCustom::checkAvailable() && _manager != nullptr && static_cast<bool>(_onAssetsManagerExEvent);
}

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::clone()
{
    return create(_manager, _onAssetsManagerExEvent);
}

} // namespace calyx::extension
