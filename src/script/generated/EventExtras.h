#pragma once

// Conversions the event natives need beyond the runtime's own.

#include "engine/core/Acceleration.h"
#include "script/host/Binding.h"

namespace jsb {

// An accelerometer sample from a script object {x, y, z, timestamp}: each
// member through ToNumber (a missing one is NaN); a non-object fails.
template <> struct Convert<calyx::Acceleration> {
    static bool from(JSContext* cx, JS::HandleValue v, calyx::Acceleration* out)
    {
        return jsval_to_acceleration(cx, v, out);
    }
};

} // namespace jsb
