#pragma once

#include "engine/base/Clonable.h"
#include "engine/base/ObjectArray.h"
#include "engine/base/Ref.h"

namespace calyx {

class ObjectVisitor;

// A reference-counted array of retained objects, kept for older interfaces.
// Its storage is an ObjectArray, made by create or init.
class __Array : public Ref, public Clonable {
public:
    __Array() = default;

    // A new autoreleased array with room for `capacity` objects (7 for 0).
    // Null when the storage cannot be allocated.
    static __Array* create(int capacity = 0);

    // Makes the storage with room for 7 objects, replacing (and releasing the
    // objects of) any storage made before. False when it cannot be allocated.
    bool init();
    // Same with a given capacity (7 for 0 or less).
    bool initWithCapacity(int capacity);

    // Retains the object and appends it, growing the storage as needed (an
    // array without storage makes it first). False when it could not be stored.
    bool addObject(Ref* object);
    bool contains(const Ref* object) const;
    // Removes the first occurrence, releasing it when `releaseObject` is set.
    void removeObject(const Ref* object, bool releaseObject = true);
    // Releases every object, last first.
    void removeAllObjects();

    int count() const { return _data != nullptr ? _data->count : 0; }
    int capacity() const { return _data != nullptr ? _data->capacity : 0; }
    // The object at the index; null outside 0..count-1.
    Ref* getObjectAtIndex(int index) const;
    // Index of the first occurrence; -1 when absent.
    int getIndexOfObject(const Ref* object) const { return objectArrayIndexOf(_data, object); }
    // The storage, for walks over the items (null before create or init).
    const ObjectArray* data() const { return _data; }

    // Releases every object and frees the storage.
    ~__Array() override;
    // Calls the visitor's array operation. A null visitor is ignored.
    virtual void accept(ObjectVisitor* visitor);
    // A new autoreleased array holding clones of the clonable objects, in
    // order, up to the first null item; other objects are skipped.
    __Array* clone() const override;

private:
    ObjectArray* _data = nullptr;
};

} // namespace calyx
