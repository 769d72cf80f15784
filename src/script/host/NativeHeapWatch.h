#pragma once

// Watches the process's memory for what the scripts' garbage keeps.
//
// Script objects own engine objects, requests and sockets whose memory lives
// outside the script heap: a dropped label keeps its texture, a dropped
// request its buffers, until a collection finalizes the script object. The
// script engine counts only its own heap and what natives tell it, so a game
// whose script heap grows slowly (an idle game that polls a server and
// replaces a few widgets) can keep such garbage for hours, and the native
// heap it pins stays fragmented.
//
// Between frames the host asks the watch, at most every kLookInterval,
// whether the process's resident memory grew past an allowance since the
// last collection it asked for; when it did, a collection is due. After that
// collection the allocator gives the pages it no longer uses back to the
// system, so that what stays resident is what lives, and the allowance counts
// from there: memory that stays (a level loaded, its textures) costs one
// collection, not one per look. A lower reading moves the count down to it.
// The script engine's own collections leave the count alone: the pages they
// free stay with the allocator, and a heap fragmented by garbage can grow
// past them.
//
// Growth is not always garbage. A game that frees its own textures and loads
// them again (a level reloaded, the pages of a gallery) grows past the
// allowance from each low point, or by the freed pages that wait in the
// allocator: a collection then frees nothing, and only the return of free
// pages after it brings the resident memory down. So the watch judges each
// collection it asked for by what the collection itself freed (the fall of
// allocatedBytes across it), not by what the pages given back make it look
// like. One that freed less than a quarter of the growth that made it due
// doubles the allowance, up to kMaxAllowanceFactor times the usual one, and
// the time before the next collection may run, from kFirstWait up to
// kLongestWait; one that freed more goes back to the usual allowance and no
// wait. The larger allowance holds for kLargerForWaits waits (16 s after the
// first such collection, 256 s after five in a row), then the usual one
// applies again: a game that keeps reloading pays one more collection as
// each hold ends, and the next hold is twice as long; one that has stopped
// (or whose start-up only looked like garbage) gets its garbage collected as
// before.
//
// Main thread only.

#include <chrono>
#include <cstddef>

namespace calyx::script {

class NativeHeapWatch {
public:
    using Clock = std::chrono::steady_clock;
    // How often the process's memory is looked at.
    static constexpr Clock::duration kLookInterval = std::chrono::milliseconds(250);
    // The least growth past what was resident after the last collection that
    // makes a collection due; a sixteenth of that when it is more.
    static constexpr size_t kMinGrowth = size_t(8) << 20;
    // A collection frees little when it frees less than the growth that made
    // it due divided by this.
    static constexpr size_t kLittleDivisor = 4;
    // The most the allowance grows to after collections that freed little,
    // as a multiple of the usual one.
    static constexpr size_t kMaxAllowanceFactor = 4;
    // The wait after a collection that freed little, and the longest it
    // doubles to after more of them in a row.
    static constexpr Clock::duration kFirstWait = std::chrono::seconds(1);
    static constexpr Clock::duration kLongestWait = std::chrono::seconds(16);
    // How many waits the larger allowance holds for, from the collection.
    static constexpr int kLargerForWaits = 16;

    // The process's resident memory in bytes (a read of /proc/self/statm: a
    // few microseconds); 0 where it cannot tell.
    static size_t residentBytes();
    // Has the allocator give the pages of its free blocks back to the system.
    static void giveBackFreePages();

    // The bytes the process's allocator has handed out and not got back
    // (its blocks in use, those it maps on their own included). Reading it
    // walks the allocator's free lists, about as long as giving their pages
    // back takes (a fraction of a millisecond for most games): around the
    // collections the watch asks for, not at every look.
    static size_t allocatedBytes();

    // The usual growth past `baseline` that makes a collection due.
    static size_t allowance(size_t baseline) { return baseline / 16 > kMinGrowth ? baseline / 16 : kMinGrowth; }

    // Whether it is time for a look (cheap: a comparison).
    bool lookDue(Clock::time_point now) const { return !_looked || now - _lastLook >= kLookInterval; }
    // Looks when it is time: whether a collection is due at `now`.
    // `measure` reads the memory (residentBytes, or a test's).
    bool due(Clock::time_point now, size_t (*measure)() = &residentBytes);
    // After the collection the watch asked for, which freed `freed` bytes,
    // and the pages given back, at `now`: `resident` lives. What it freed
    // against the growth that made it due sets the allowance and the wait
    // for the next one.
    void collected(Clock::time_point now, size_t freed, size_t resident);

private:
    bool _looked = false;
    Clock::time_point _lastLook {};
    size_t _baseline = 0;
    // The growth that made the last collection due.
    size_t _dueGrowth = 0;
    // After collections in a row that freed little: the allowance's factor,
    // the last wait, the time before which no collection is due and the time
    // until which the factor holds.
    size_t _factor = 1;
    Clock::duration _wait {};
    Clock::time_point _quietUntil {};
    Clock::time_point _largerUntil {};
};

} // namespace calyx::script
