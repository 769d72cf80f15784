#pragma once

#include "engine/core/Acceleration.h"
#include "engine/core/EventListener.h"

namespace calyx {

// Receives accelerometer samples.
class EventListenerAcceleration : public EventListener {
public:
    static const std::string LISTENER_ID; // "__cc_acceleration"

    using Callback = std::function<void(Acceleration*, Event*)>;

    static EventListenerAcceleration* create(const Callback& callback);

    // Always available; an empty callback is simply never called.
    bool checkAvailable() override;
    EventListenerAcceleration* clone() override;

    EventListenerAcceleration() = default;
    bool init(const Callback& callback);

private:
    Callback onAccelerationEvent;
};

} // namespace calyx
