/*
 * Keeps a block of retained Ref pointers. Create zero-fills the block, append retains, and removal
 * and free release. Every growth goes through objectArrayDoubleCapacity, so the slots past the
 * count stay null. Removal shifts later items down to keep their order. objectArrayFree must be
 * the last call because it nulls the caller's pointer.
 */
#include "engine/base/ObjectArray.h"

#include "engine/base/Log.h"
#include "engine/base/Ref.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace calyx {

ObjectArray* objectArrayCreate(int capacity)
{
    if (capacity <= 0)
        capacity = kDefaultArrayCapacity;
    auto* array = static_cast<ObjectArray*>(std::malloc(sizeof(ObjectArray)));
    // calloc zero-fills, so every slot starts null as the struct's rule requires.
    Ref** items = static_cast<Ref**>(std::calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    // Either allocation may have succeeded alone, and free of null does nothing, so both are
    // freed.
    if (array == nullptr || items == nullptr) {
        logMessage("ObjectArray: cannot allocate room for %d objects", capacity);
        std::free(array);
        std::free(items);
        return nullptr;
    }
    array->count = 0;
    array->capacity = capacity;
    array->items = items;
    return array;
}

void objectArrayFree(ObjectArray*& array)
{
    if (array == nullptr)
        return;
    objectArrayRemoveAll(array);
    std::free(array->items);
    std::free(array);
    array = nullptr;
}

void objectArrayRemoveAll(ObjectArray* array)
{
    if (array == nullptr)
        return;
    while (array->count > 0) {
        // The count drops and the slot is cleared before the release, so a destructor that reads
        // the array no longer finds this object in it.
        Ref* object = array->items[--array->count];
        array->items[array->count] = nullptr;
        if (object != nullptr)
            object->release();
    }
}

bool objectArrayDoubleCapacity(ObjectArray* array)
{
    if (array == nullptr)
        return false;
    // Doubling past INT_MAX / 2 would overflow int. From 7, the capacity goes 7, 14, 28 and so on.
    if (array->capacity > INT_MAX / 2) {
        logMessage("ObjectArray: cannot grow beyond %d objects", array->capacity);
        return false;
    }
    const int capacity = array->capacity > 0 ? array->capacity * 2 : kDefaultArrayCapacity;
    auto* items = static_cast<Ref**>(std::realloc(array->items, static_cast<size_t>(capacity) * sizeof(Ref*)));
    // A failed realloc leaves the old block in place, so the array stays as it was.
    if (items == nullptr) {
        logMessage("ObjectArray: cannot allocate room for %d objects", capacity);
        return false;
    }
    // The slots past the count are kept null, as at creation.
    std::memset(items + array->capacity, 0, static_cast<size_t>(capacity - array->capacity) * sizeof(Ref*));
    array->items = items;
    array->capacity = capacity;
    return true;
}

bool objectArrayEnsureExtraCapacity(ObjectArray* array, int extra)
{
    if (array == nullptr || extra < 0)
        return false;
    // The sum is a long long so that a count near INT_MAX plus extra cannot overflow. For example,
    // count 7, capacity 7 and extra 10 need 17, which is reached by doubling to 14 and then 28.
    const long long needed = static_cast<long long>(array->count) + extra;
    while (array->capacity < needed) {
        if (!objectArrayDoubleCapacity(array))
            return false;
    }
    return true;
}

int objectArrayIndexOf(const ObjectArray* array, const Ref* object)
{
    if (array == nullptr)
        return -1;
    for (int i = 0; i < array->count; ++i) {
        // This compares pointers only; a null object matches the first stored null.
        if (array->items[i] == object)
            return i;
    }
    return -1;
}

bool objectArrayContains(const ObjectArray* array, const Ref* object)
{
    return objectArrayIndexOf(array, object) != -1;
}

bool objectArrayAppend(ObjectArray* array, Ref* object)
{
    if (array == nullptr)
        return false;
    if (array->count >= array->capacity && !objectArrayDoubleCapacity(array))
        return false;
    // The object is retained only once its slot is sure, so a failed growth leaves its count
    // untouched.
    if (object != nullptr)
        object->retain();
    array->items[array->count++] = object;
    return true;
}

bool objectArrayAppendWithResize(ObjectArray* array, Ref* object)
{
    if (!objectArrayEnsureExtraCapacity(array, 1))
        return false;
    return objectArrayAppend(array, object);
}

void objectArrayRemoveAt(ObjectArray* array, int index, bool releaseObject)
{
    if (array == nullptr)
        return;
    if (index < 0 || index >= array->count) {
        logMessage("ObjectArray: index %d outside 0..%d ignored", index, array->count - 1);
        return;
    }
    Ref* object = array->items[index];
    --array->count;
    // The count is already reduced, so count - index items follow. With count 5 and index 1, the
    // count becomes 4, items 2..4 move to 1..3, and slot 4 is nulled.
    std::memmove(
        array->items + index, array->items + index + 1, static_cast<size_t>(array->count - index) * sizeof(Ref*));
    array->items[array->count] = nullptr;
    // Released last, so that a destructor that looks at the array sees it consistent.
    if (releaseObject && object != nullptr)
        object->release();
}

void objectArrayRemoveObject(ObjectArray* array, const Ref* object, bool releaseObject)
{
    const int index = objectArrayIndexOf(array, object);
    // An absent object is neither removed nor released.
    if (index != -1)
        objectArrayRemoveAt(array, index, releaseObject);
}

} // namespace calyx
