#pragma once

#include "engine/core/EventListener.h"
#include "engine/core/EventMouse.h"

namespace calyx {

// Receives mouse events; each callback gets the EventMouse.
class EventListenerMouse : public EventListener {
public:
    static const std::string LISTENER_ID; // "__cc_mouse"

    static EventListenerMouse* create();

    // Always available.
    bool checkAvailable() override;
    EventListenerMouse* clone() override;

    std::function<void(Event*)> onMouseDown;
    std::function<void(Event*)> onMouseUp;
    std::function<void(Event*)> onMouseMove;
    std::function<void(Event*)> onMouseScroll;

    EventListenerMouse() = default;
    bool init();
};

} // namespace calyx
