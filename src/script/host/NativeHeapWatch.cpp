#include "script/host/NativeHeapWatch.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
    return resident - _baseline > allowance(_baseline);
}

} // namespace calyx::script
