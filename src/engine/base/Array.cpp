/*
 * Wraps the ObjectArray functions in a reference-counted object: each method passes its storage
 * on. The storage is made by create, init or initWithCapacity, or on the first addObject. clone
 * builds a new autoreleased array from copies made by each item's own clone.
 */
#include "engine/base/Array.h"

#include "engine/base/ObjectVisitor.h"

#include <algorithm>

namespace calyx {

__Array* __Array::create(int capacity)
{
    auto* array = new __Array();
    // Deleted directly on failure, since the object has not yet gone to the autorelease pool.
    if (!array->initWithCapacity(capacity)) {
        delete array;
        return nullptr;
    }
    array->autorelease();
    return array;
}

bool __Array::init()
{
    return initWithCapacity(kDefaultArrayCapacity);
}

bool __Array::initWithCapacity(int capacity)
{
    // The new storage is made before the old one is freed, so a failed allocation leaves the array
    // and its objects as they were.
    ObjectArray* data = objectArrayCreate(capacity);
    if (data == nullptr)
        return false;
    objectArrayFree(_data);
    _data = data;
    return true;
}

bool __Array::addObject(Ref* object)
{
    // An array without storage makes its default storage on the first add.
    if (_data == nullptr && !init())
        return false;
    return objectArrayAppendWithResize(_data, object);
}

bool __Array::contains(const Ref* object) const
{
    return objectArrayContains(_data, object);
}

void __Array::removeObject(const Ref* object, bool releaseObject)
{
    objectArrayRemoveObject(_data, object, releaseObject);
}

void __Array::removeAllObjects()
{
    objectArrayRemoveAll(_data);
}

Ref* __Array::getObjectAtIndex(int index) const
{
    // With 3 objects stored, index 3 or -1 gives null.
    if (_data == nullptr || index < 0 || index >= _data->count)
        return nullptr;
    return _data->items[index];
}

__Array::~__Array()
{
    objectArrayFree(_data);
}

void __Array::accept(ObjectVisitor* visitor)
{
    if (visitor != nullptr)
        visitor->visit(this);
}

__Array* __Array::clone() const
{
    // An empty source gives a copy with room for one object.
    __Array* result = create(std::max(count(), 1));
    // A source without storage gives an empty copy.
    if (result == nullptr || _data == nullptr)
        return result;
    for (int i = 0; i < _data->count; ++i) {
        Ref* object = _data->items[i];
        if (object == nullptr)
            break;
        const auto* clonable = dynamic_cast<const Clonable*>(object);
        if (clonable == nullptr)
            continue;
        // A clone that is not a Ref is dropped; a kept one is appended through the same call that
        // addObject uses.
        if (Ref* copy = dynamic_cast<Ref*>(clonable->clone()))
            objectArrayAppendWithResize(result->_data, copy);
    }
    return result;
}

} // namespace calyx
