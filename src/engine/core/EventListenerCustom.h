#pragma once

#include "engine/core/EventCustom.h"
#include "engine/core/EventListener.h"

namespace calyx {

// Receives the custom events of one name; its listener id is that name.
class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);

    // Available when the callback is set.
    bool checkAvailable() override;
    EventListenerCustom* clone() override;

    EventListenerCustom() = default;
    bool init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback);

protected:
    std::function<void(EventCustom*)> _onCustomEvent;
};

} // namespace calyx
