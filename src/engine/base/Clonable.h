#pragma once

namespace calyx {

// An object that can make a copy of itself.
class Clonable {
public:
    // A new autoreleased copy.
    virtual Clonable* clone() const = 0;
    virtual ~Clonable() = default;
};

} // namespace calyx
