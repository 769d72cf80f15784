#include "script/host/NativeHeapWatch.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CALYX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CALYX_ADDRESS_SANITIZER)
#define CALYX_ADDRESS_SANITIZER 1
#endif
#if defined(CALYX_ADDRESS_SANITIZER)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace calyx::script {

size_t NativeHeapWatch::residentBytes()
{
    // Kept open: each look is one read.
    static const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    static const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (fd < 0 || pageSize <= 0)
        return 0;
    char text[128];
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    unsigned long long total = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text, "%llu %llu", &total, &resident) != 2)
        return 0;
    return static_cast<size_t>(resident) * static_cast<size_t>(pageSize);
}

void NativeHeapWatch::giveBackFreePages()
{
    malloc_trim(0);
}

size_t NativeHeapWatch::allocatedBytes()
{
#if defined(CALYX_ADDRESS_SANITIZER)
    // The sanitizer's allocator stands in for the C library's, whose counts
    // then stay still.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 allocator = mallinfo2();
    return allocator.uordblks + allocator.hblkhd;
#endif
}

namespace {

// The first wait, or twice the last up to the longest, from `now`.
void lengthen(NativeHeapWatch::Clock::duration& wait, NativeHeapWatch::Clock::time_point& until,
    NativeHeapWatch::Clock::time_point now)
{
    wait = wait == NativeHeapWatch::Clock::duration {}
        ? NativeHeapWatch::kFirstWait
        : std::min<NativeHeapWatch::Clock::duration>(wait * 2, NativeHeapWatch::kLongestWait);
    until = now + wait;
}

} // namespace

bool NativeHeapWatch::due(Clock::time_point now, size_t (*measure)())
{
    if (!lookDue(now))
        return false;
    const size_t resident = measure();
    const bool first = !_looked;
    _looked = true;
    _lastLook = now;
    // The first look, or memory given back since: the allowance counts from
    // here.
    if (first || resident < _baseline) {
        _baseline = resident;
        return false;
    }
    return resident - _baseline > allowance(_baseline) * factorAt(now) && now >= _quietUntil;
}

bool NativeHeapWatch::collectionDue(size_t resident)
{
    _residentDue = resident;
    if (resident > _baseline && resident - _baseline > allowance(_baseline) * factorAt(_lastLook))
        return true;
    // The pages given back may be taken again at once (a game that frees its
    // textures and loads them again), and each return costs a walk of the
    // allocator's free lists and the page faults of taking them again: the
    // next waits, as after a collection that freed little.
    lengthen(_wait, _quietUntil, _lastLook);
    return false;
}

void NativeHeapWatch::collected(Clock::time_point now, size_t freed, size_t resident)
{
    const size_t fell = _residentDue > resident ? _residentDue - resident : 0;
    const size_t growth = _residentDue > _baseline ? _residentDue - _baseline : 0;
    if (std::max(freed, fell) < growth / kLittleDivisor) {
        // The growth lives, or was freed by the game itself and loaded
        // again: collecting again soon would free as little.
        _factor = std::min(_factor * 2, kMaxAllowanceFactor);
        lengthen(_wait, _quietUntil, now);
        // Not for ever: the game may have stopped reloading, and its garbage
        // would then wait for the larger growth.
        _largerUntil = now + _wait * kLargerForWaits;
    } else {
        _factor = 1;
        _wait = {};
        _quietUntil = {};
        _largerUntil = {};
    }
    _baseline = resident;
}

} // namespace calyx::script
