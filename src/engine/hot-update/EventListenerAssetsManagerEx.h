#pragma once

// Receives the events of one assets manager and hands them to a callback.
// Its listener id, like the manager's event name, is "__cc_assets_manager_"
// followed by the manager's address, so each manager's events reach only its
// own listeners. It does not retain the manager: remove it before the manager
// goes away.

#include "engine/core/EventListenerCustom.h"

#include <functional>
#include <string>

namespace calyx::extension {

class AssetsManagerEx;
class EventAssetsManagerEx;

class EventListenerAssetsManagerEx : public EventListenerCustom {
public:
    using Callback = std::function<void(EventAssetsManagerEx*)>;

    static const std::string LISTENER_ID;

    // The event name of manager's events and the listener id of its listeners.
    static std::string listenerIdFor(const AssetsManagerEx* manager);

    // An autoreleased listener, or null when init fails.
    static EventListenerAssetsManagerEx* create(const AssetsManagerEx* manager, const Callback& callback);

    EventListenerAssetsManagerEx() = default;
    ~EventListenerAssetsManagerEx() override = default;

    // Available when the manager and the callback are set.
    bool checkAvailable() override;
    // A new autoreleased listener for the same manager and callback, or null.
    EventListenerAssetsManagerEx* clone() override;

    // Events that are not an assets manager's reach the callback as null.
    bool init(const AssetsManagerEx* manager, const Callback& callback);

    const AssetsManagerEx* getAssetsManagerEx() const { return _manager; }

protected:
    Callback _onAssetsManagerExEvent;
    const AssetsManagerEx* _manager = nullptr;
};

} // namespace calyx::extension
