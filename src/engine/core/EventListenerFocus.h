#pragma once

#include "engine/core/EventFocus.h"
#include "engine/core/EventListener.h"

namespace calyx {

// Receives focus changes between widgets.
class EventListenerFocus : public EventListener {
public:
    static const std::string LISTENER_ID; // "__cc_focus_event"

    static EventListenerFocus* create();

    // Available when the callback is set.
    bool checkAvailable() override;
    EventListenerFocus* clone() override;

    // (widget losing focus, widget gaining focus)
    std::function<void(ui::Widget*, ui::Widget*)> onFocusChanged;

    EventListenerFocus() = default;
    bool init();
};

} // namespace calyx
