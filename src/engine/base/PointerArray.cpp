/*
 * Keeps a growable block of untyped values without owning or retaining them. Insertion and removal
 * shift the later values to keep their order. Creation leaves the slots uninitialised, so only the
 * first count values mean anything.
 */
#include "engine/base/PointerArray.h"

#include "engine/base/Log.h"
#include "engine/base/ObjectArray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace calyx {

PointerArray* pointerArrayCreate(int capacity)
{
    if (capacity <= 0)
        capacity = kDefaultArrayCapacity;
    auto* array = static_cast<PointerArray*>(std::malloc(sizeof(PointerArray)));
    void** items = static_cast<void**>(std::malloc(static_cast<size_t>(capacity) * sizeof(void*)));
    if (array == nullptr || items == nullptr) {
        logMessage("PointerArray: cannot allocate room for %d values", capacity);
        std::free(array);
        std::free(items);
        return nullptr;
    }
    array->count = 0;
    array->capacity = capacity;
    array->items = items;
    return array;
}

void pointerArrayFree(PointerArray*& array)
{
    if (array == nullptr)
        return;
    // The values are not freed; whatever they point to stays the caller's.
    array->count = 0;
    std::free(array->items);
    std::free(array);
    array = nullptr;
}

bool pointerArrayInsertAt(PointerArray* array, void* value, int index)
{
    if (array == nullptr)
        return false;
    if (index < 0 || index > array->count) {
        logMessage("PointerArray: insertion index %d outside 0..%d ignored", index, array->count);
        return false;
    }
    // The block grows while one slot is still free, so the count stays below the capacity. With
    // capacity 7 and count 6, the block becomes 14 before the seventh value goes in.
    if (array->count + 1 >= array->capacity) {
        if (array->capacity > INT_MAX / 2) {
            logMessage("PointerArray: cannot grow beyond %d values", array->capacity);
            return false;
        }
        const int capacity = array->capacity * 2;
        auto* items = static_cast<void**>(std::realloc(array->items, static_cast<size_t>(capacity) * sizeof(void*)));
        // A failed realloc keeps the old block, leaving the array unchanged.
        if (items == nullptr) {
            logMessage("PointerArray: cannot allocate room for %d values", capacity);
            return false;
        }
        array->items = items;
        array->capacity = capacity;
    }
    // An index equal to the count moves nothing and appends. With count 3 and index 1, two values
    // move up.
    std::memmove(
        array->items + index + 1, array->items + index, static_cast<size_t>(array->count - index) * sizeof(void*));
    array->items[index] = value;
    ++array->count;
    return true;
}

void pointerArrayRemoveAt(PointerArray* array, int index)
{
    if (array == nullptr)
        return;
    if (index < 0 || index >= array->count) {
        logMessage("PointerArray: index %d outside 0..%d ignored", index, array->count - 1);
        return;
    }
    --array->count;
    // The vacated last slot is left as it was, not cleared.
    std::memmove(
        array->items + index, array->items + index + 1, static_cast<size_t>(array->count - index) * sizeof(void*));
}

} // namespace calyx
