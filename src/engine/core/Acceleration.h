#pragma once

#include "engine/base/Ref.h"

namespace calyx {

// One accelerometer sample, in g, with the time it was taken (seconds).
class Acceleration : public Ref {
public:
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;

    Acceleration() = default;
    Acceleration(const Acceleration& other)
        : Ref()
        , x(other.x)
        , y(other.y)
        , z(other.z)
        , timestamp(other.timestamp)
    {
    }
    // Copies the values only; the reference count stays.
    Acceleration& operator=(const Acceleration& other)
    {
        x = other.x;
        y = other.y;
        z = other.z;
        timestamp = other.timestamp;
        return *this;
    }
};

} // namespace calyx
