#pragma once

#include <new>

namespace calyx {

// Two-phase creation shared by the particle classes: a new T, `initialise`
// run on it, and the object autoreleased; null (the half-built object
// destroyed) when the initialisation answers false.
template <class T, class Initialise> T* makeAutoreleased(Initialise&& initialise)
{
    T* object = new (std::nothrow) T();
    if (object && initialise(*object)) {
        object->autorelease();
        return object;
    }
    delete object;
    return nullptr;
}

} // namespace calyx
