#pragma once

#include <cstdint>

namespace calyx {

// Base of nearly every engine object: created with one reference, shared by
// retain/release, destroyed when the last reference goes. Main thread only;
// the count is not atomic.
class Ref {
public:
    // Adds one reference.
    void retain() { ++_referenceCount; }
    // Drops one reference and deletes the object when none is left. Releasing
    // more often than retaining is a caller error.
    void release();
    // Hands the object's current reference to the current autorelease pool,
    // which gives it up when the pool is cleared (after each frame). Answers this.
    Ref* autorelease();

    unsigned int getReferenceCount() const { return _referenceCount; }

    // Unique per construction, starting at 1.
    unsigned int _objectId;
    // The id of the last object made so far: an object whose id is above it
    // was made after this call.
    static unsigned int lastObjectId();
    // Non-zero when a script engine registered the object under a handle.
    int _scriptHandle = 0;
    // The script-side twin, when one exists.
    void* _scriptObject = nullptr;

protected:
    Ref();

public:
    // Tells the installed script engine that the native object is gone.
    virtual ~Ref();

protected:
    unsigned int _referenceCount = 1;
};

// Stores `value` in `slot`: the new object is retained before the old one is
// released, so storing the object already held (or one only the old object
// keeps alive) is safe.
template <class T> void setRetained(T*& slot, T* value)
{
    if (value == slot)
        return;
    if (value != nullptr)
        value->retain();
    if (slot != nullptr)
        slot->release();
    slot = value;
}

} // namespace calyx
