#pragma once

#include "engine/core/Acceleration.h"
#include "engine/core/Event.h"

namespace calyx {

// An accelerometer sample; acceleration listeners receive it by pointer.
class EventAcceleration : public Event {
public:
    // Copies the values.
    explicit EventAcceleration(const Acceleration& acc);

    const Acceleration& getAcceleration() const { return _acc; }
    Acceleration* getAccelerationPtr() { return &_acc; }

private:
    Acceleration _acc;
};

} // namespace calyx
