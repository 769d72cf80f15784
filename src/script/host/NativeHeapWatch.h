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
// last collection it asked for. When it did, the allocator first gives the
// pages of its free blocks back to the system: growth that was only those
// (memory the game, or the script engine's own collections, freed already)
// calls for no collection. What still grew past the allowance calls for a
// whole collection, after which the free pages go back again, so that what
// stays resident is what lives, and the allowance counts from there: memory
// that stays (a level loaded, its textures) costs one collection, not one
// per look. A lower reading moves the count down to it. The script engine's
// own collections leave the count alone: the pages they free stay with the
// allocator, and a heap fragmented by garbage can grow past them.
//
// Growth is not always garbage. A game that frees its own textures and loads
// them again (a level reloaded, the pages of a gallery) grows past the
// allowance from each low point, with textures that live: a collection then
// frees nothing. So the watch judges each collection it asked for by what
// the collection itself freed: the fall of the resident memory across it
// (free pages given back on both sides, so they do not count), or of the
// allocator's bytes in use when that is more, against the growth that was
// left once the free pages had gone back. Garbage can keep more than the
// bytes in use it frees (memory outside the allocator's count, pages its
// blocks pin among free ones), so an idle game whose collections free a
// small share of its bytes in use can still give back most of what it grew
// by, and keeps being collected. A collection
// that freed less than a quarter of that growth doubles the allowance, up to
// kMaxAllowanceFactor times the usual one, and the time before the next
// collection may run, from kFirstWait up to kLongestWait; one that freed
// more goes back to the usual allowance and no wait. The larger allowance
// holds for kLargerForWaits waits (16 s after the first such collection,
// 256 s after five in a row), then the usual one applies again: a game that
// keeps reloading pays one more collection as each hold ends, and the next
// hold is twice as long; one that has stopped (or whose start-up only
// looked like garbage) gets its garbage collected as before. Free pages
// given back without a collection make the next look wait the same way
// (such a game takes them again at once, and each return walks the
// allocator's free lists); a collection that freed a good share ends the
// wait.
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
    // Looks when it is time: whether the memory grew past the allowance at
    // `now`; the host then gives the free pages back and asks
    // collectionDue(). `measure` reads the memory (residentBytes, or a
    // test's).
    bool due(Clock::time_point now, size_t (*measure)() = &residentBytes);
    // After due() said so and the free pages went back, with `resident`
    // bytes resident: whether what still grew calls for a collection.
    bool collectionDue(size_t resident);
    // After the collection the watch asked for, which freed `freed` bytes in
    // use, and the pages given back, at `now`: `resident` lives. What it
    // freed against the growth that called for it sets the allowance and
    // the wait for the next one.
    void collected(Clock::time_point now, size_t freed, size_t resident);

private:
    // The allowance's factor at `now`.
    size_t factorAt(Clock::time_point now) const { return now < _largerUntil ? _factor : 1; }

    bool _looked = false;
    Clock::time_point _lastLook {};
    size_t _baseline = 0;
    // What was resident when a collection was due, the free pages given
    // back.
    size_t _residentDue = 0;
    // After collections in a row that freed little: the allowance's factor,
    // the last wait, the time before which no collection is due and the time
    // until which the factor holds.
    size_t _factor = 1;
    Clock::duration _wait {};
    Clock::time_point _quietUntil {};
    Clock::time_point _largerUntil {};
};

} // namespace calyx::script
