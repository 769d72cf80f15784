#include "engine/core/EventListener.h"

#include "engine/base/Log.h"

namespace calyx {

EventListener::EventListener() = default;

EventListener::~EventListener() = default;

bool EventListener::init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    // A registered listener sits in the dispatcher's lists under its type and
    // id: initialising it again may only replace its callback, or it would be
    // left there deaf and impossible to remove.
    if (_isRegistered) {
        if (type != _type || listenerID != _listenerID) {
            logMessage("EventListener::init: a registered listener keeps its type and id; remove it first");
            return false;
        }
        _onEvent = callback;
        return true;
    }
    _onEvent = callback;
    _type = type;
    _listenerID = listenerID;
    _isRegistered = false;
    _paused = true;
    _isEnabled = true;
    return true;
}

} // namespace calyx
