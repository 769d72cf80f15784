/*
 * Wraps malloc to bump a relaxed atomic counter before forwarding to __libc_malloc; mallocCount
 * reads that counter.
 */
#include "MallocCount.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<long> g_mallocs { 0 };

} // namespace

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size) noexcept
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

long calyx::bench::mallocCount()
{
    return g_mallocs.load(std::memory_order_relaxed);
}
