#pragma once

namespace calyx {

// A plain growable array of untyped pointer-sized values, not retained.
// Made and freed only through the functions below.
struct PointerArray {
    int count;
    int capacity;
    void** items;
};

// A new empty array with room for `capacity` values (7 when 0 or less).
// Answers null, with a log line, when the memory cannot be had.
PointerArray* pointerArrayCreate(int capacity);
// Frees the array and sets the pointer to null. Null is ignored.
void pointerArrayFree(PointerArray*& array);
// Stores the value at the index (0..count), moving the later values up by
// one. The capacity doubles first when the array would become full. Answers
// false, array unchanged, for an index outside 0..count or when it cannot grow.
bool pointerArrayInsertAt(PointerArray* array, void* value, int index);
// Removes the value at the index (0..count-1), moving the later values down.
// Other indexes are ignored (logged).
void pointerArrayRemoveAt(PointerArray* array, int index);

} // namespace calyx
