#pragma once

namespace calyx {

class Ref;

// A plain growable array of retained objects: every object among the first
// `count` items holds one reference owned by the array. Items beyond `count`
// are null. Made and freed only through the functions below.
struct ObjectArray {
    int count;
    int capacity;
    Ref** items;
};

// Capacity used when 0 (or less) is asked for.
constexpr int kDefaultArrayCapacity = 7;

// A new empty array with room for `capacity` objects (7 when 0 or less).
// Answers null, with a log line, when the memory cannot be had.
ObjectArray* objectArrayCreate(int capacity);
// Releases every object, frees the array and sets the pointer to null. Null is ignored.
void objectArrayFree(ObjectArray*& array);
// Releases the objects from the last to the first; the count ends at 0.
void objectArrayRemoveAll(ObjectArray* array);
// Doubles the capacity. Answers false, array unchanged, when it cannot grow.
bool objectArrayDoubleCapacity(ObjectArray* array);
// Doubles the capacity until `extra` more objects fit. False when it cannot grow.
bool objectArrayEnsureExtraCapacity(ObjectArray* array, int extra);
// Index of the first occurrence of the pointer; -1 when absent.
int objectArrayIndexOf(const ObjectArray* array, const Ref* object);
bool objectArrayContains(const ObjectArray* array, const Ref* object);
// Retains the object and stores it after the last one. Callers ensure room
// first; a full array is grown rather than overrun. Answers false when the
// object could not be stored.
bool objectArrayAppend(ObjectArray* array, Ref* object);
// Makes room for one more object, then appends it.
bool objectArrayAppendWithResize(ObjectArray* array, Ref* object);
// Removes the item at the index, keeping the order of the others; releases it
// when `releaseObject` is set. An index outside 0..count-1 is ignored (logged).
void objectArrayRemoveAt(ObjectArray* array, int index, bool releaseObject = true);
// Removes the first occurrence of the object; nothing when absent.
void objectArrayRemoveObject(ObjectArray* array, const Ref* object, bool releaseObject = true);

} // namespace calyx
