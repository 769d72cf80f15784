#pragma once

#include "engine/audio/DecoderModule.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace calyx::audio {

// What opening one sound, or decoding it whole after its opening, may
// spend, measured while it is spent: the work of the thread that does it
// (its CPU time, so that a loaded machine or a slow disk does not count
// against a file) and the growth of the process's resident memory beyond
// what the caller sets aside itself (allow()). The decoder module's opening
// asks check() in FFmpeg's callbacks (every read, seek and interrupt check):
// once either budget is passed every later call answers false, so the
// demuxer's reads and seeks fail and it gives up wherever it is. A whole
// decode asks it between the slices it reads.
//
// Samples are taken at most every kSampleIntervalNs of steady time (and
// before every large read), so a check mostly costs a clock read. The
// memory is the whole process's, so what other threads grow meanwhile
// counts too (an ordinary file opens and decodes in milliseconds, far too
// briefly for that to matter).
//
// Built into the engine and into the decoder module alike. One budget is
// used by one thread at a time.
class DecodeBudget {
public:
    static constexpr int64_t kSampleIntervalNs = 500'000;
    // Reads at least this large are measured whenever they come.
    static constexpr size_t kLargeRead = size_t(1) << 20;

    enum class Passed { nothing, time, memory };

    DecodeBudget() = default;
    ~DecodeBudget() { stop(); }
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // Begins measuring on the calling thread, from nothing spent, against
    // `limits`; `doing` ("opening", "decoding") names the work in why().
    void start(OpenLimits limits, const char* doing = "opening");
    // Ends measuring: check() answers true from then on. passed() keeps
    // its answer until the next start().
    void stop();
    // Memory the caller holds for the sound itself (a whole decode's
    // buffer): that much growth is not counted against the budget.
    void allow(size_t bytes) { _allowed = bytes; }
    // False once a budget is passed, for the rest of the work.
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
    const char* _doing = "opening";
    bool _running = false;
    Passed _passed = Passed::nothing;
    int64_t _cpuStart = 0;
    int64_t _lastSample = 0;
    size_t _residentStart = 0;
    size_t _allowed = 0;
    int _statm = -1; // /proc/self/statm, open while running
};

} // namespace calyx::audio
