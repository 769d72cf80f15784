#pragma once

#include "engine/audio/DecoderModule.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace calyx::audio {

// What opening one sound may spend, measured while it is spent: the work
// of the thread that opens it (its CPU time, so that a loaded machine or a
// slow disk does not count against a file) and the growth of the process's
// resident memory. FFmpeg's callbacks (every read, seek and interrupt check)
// ask check(); once either budget is passed every later call answers false,
// so the demuxer's reads and seeks fail and it gives up wherever it is.
//
// Samples are taken at most every kSampleIntervalNs of steady time (and
// before every large read), so a callback mostly costs a clock read. The
// memory is the whole process's, so what other threads grow while a sound
// opens counts too (an ordinary file opens in milliseconds, far too briefly
// for that to matter).
//
// One budget is used by one thread at a time.
class OpenBudget {
public:
    static constexpr int64_t kSampleIntervalNs = 500'000;
    // Reads at least this large are measured whenever they come.
    static constexpr size_t kLargeRead = size_t(1) << 20;

    enum class Passed { nothing, time, memory };

    OpenBudget() = default;
    ~OpenBudget() { stop(); }
    OpenBudget(const OpenBudget&) = delete;
    OpenBudget& operator=(const OpenBudget&) = delete;

    // Begins measuring on the calling thread, from nothing spent, against
    // `limits`.
    void start(OpenLimits limits);
    // Ends measuring: check() answers true from then on. passed() keeps
    // its answer until the next start().
    void stop();
    // False once a budget is passed, for the rest of the opening.
    // `incoming` bytes are about to be written into memory set aside for
    // them (a packet being read): a read of kLargeRead or more is measured
    // at once, its bytes counted as held before they land, so that one
    // large read cannot pass the budget unseen.
    bool check(size_t incoming = 0);
    Passed passed() const { return _passed; }
    // The refusal naming the budget passed; empty when none was.
    std::string why() const;

private:
    bool sample(size_t incoming);
    // The process's resident bytes; 0 when they cannot be read.
    size_t resident() const;

    OpenLimits _limits = kDefaultOpenLimits;
    bool _running = false;
    Passed _passed = Passed::nothing;
    int64_t _cpuStart = 0;
    int64_t _lastSample = 0;
    size_t _residentStart = 0;
    int _statm = -1; // /proc/self/statm, open while running
};

} // namespace calyx::audio
