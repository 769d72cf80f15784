#pragma once

// For a test binary that replaces operator new(size_t) and operator
// delete(void*) to count what the process takes: every other plain form
// goes through those two, so that no block is made by one allocator and
// given back to another (a sanitizer's own operator new, say, and the free
// of the replacement). Include it in exactly one file of the binary.

#include <cstddef>
#include <new>

void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, size_t) noexcept
{
    operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}
