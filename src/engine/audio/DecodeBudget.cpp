/*
 * Measures the calling thread's CPU time and the process's resident memory against baselines taken
 * by start(). check() throttles measuring with the coarse steady clock and hands off to sample(),
 * which latches the first budget passed; every later check() then answers false until the next
 * start(). why() turns the latched reason into the refusal text.
 */
#include "engine/audio/DecodeBudget.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace calyx::audio {

namespace {

int64_t nanoseconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

void DecodeBudget::start(OpenLimits limits, const char* doing)
{
    // Closes any statm descriptor left open by an earlier start(), so restarting does not leak it.
    stop();
    _limits = limits;
    _doing = doing;
    _allowed = 0;
    _passed = Passed::nothing;
    // If this open fails, resident() answers 0 here and later, so memory growth is then counted
    // from the incoming bytes alone.
    _statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    _residentStart = resident();
    _cpuStart = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    _lastSample = nanoseconds(CLOCK_MONOTONIC_COARSE);
    _running = true;
}

void DecodeBudget::stop()
{
    _running = false;
    if (_statm >= 0)
        close(_statm);
    _statm = -1;
}

bool DecodeBudget::check(size_t incoming)
{
    if (!_running)
        return true;
    if (_passed != Passed::nothing)
        return false;
    // The thread's work cannot have grown by more than the steady time
    // since the last sample; the coarse clock is read without a call into
    // the kernel, and advances every millisecond or few.
    const int64_t now = nanoseconds(CLOCK_MONOTONIC_COARSE);
    // For example, 0.2 ms after the last sample a 4 KiB read answers true unmeasured, while a 2
    // MiB read is measured at once.
    if (now - _lastSample < kSampleIntervalNs && incoming < kLargeRead)
        return true;
    _lastSample = now;
    return sample(incoming);
}

bool DecodeBudget::sample(size_t incoming)
{
    const size_t held = resident() + incoming;
    // Clamped at zero when resident memory has shrunk below its starting size.
    const size_t grown = held > _residentStart ? held - _residentStart : 0;
    // Growth beyond the allowance, never below zero: 300 MiB grown with 100 MiB allowed counts as
    // 200 MiB. Memory is tested first, so when both budgets are passed memory is the one reported.
    if (grown - std::min(grown, _allowed) > _limits.memoryBytes)
        _passed = Passed::memory;
    else if (nanoseconds(CLOCK_THREAD_CPUTIME_ID) - _cpuStart > _limits.timeNs)
        _passed = Passed::time;
    return _passed == Passed::nothing;
}

size_t DecodeBudget::resident() const
{
    if (_statm < 0)
        return 0;
    // "size resident shared text lib data dt", in pages.
    char text[128];
    // Reading at offset 0 gets fresh contents each time without seeking the descriptor.
    const ssize_t n = pread(_statm, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    char* end = nullptr;
    // Skips the first field (total size); `end` then points at the resident page count.
    std::strtoull(text, &end, 10);
    const unsigned long long pages = std::strtoull(end, nullptr, 10);
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

std::string DecodeBudget::why() const
{
    switch (_passed) {
    case Passed::time:
        // Milliseconds are truncated, so a budget under 1 ms reads as 0 ms.
        return std::string(_doing) + " it took more than the decoder's time budget of "
            + std::to_string(_limits.timeNs / 1'000'000) + " ms";
    case Passed::memory:
        return std::string(_doing) + " it took more than the decoder's memory budget of "
            + std::to_string(_limits.memoryBytes / (1024 * 1024)) + " MiB";
    case Passed::nothing:
        break;
    }
    return {};
}

} // namespace calyx::audio
