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
// collection, not one per look. The script engine's own collections leave
// the count alone: the pages they free stay with the allocator, and a heap
// fragmented by garbage can grow past them.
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

    // The process's resident memory in bytes (a read of /proc/self/statm: a
    // few microseconds); 0 where it cannot tell.
    static size_t residentBytes();
    // Has the allocator give the pages of its free blocks back to the system.
    static void giveBackFreePages();

    // What may grow past `baseline` before a collection is due.
    static size_t allowance(size_t baseline) { return baseline / 16 > kMinGrowth ? baseline / 16 : kMinGrowth; }

    // Whether it is time for a look (cheap: a comparison).
    bool lookDue(Clock::time_point now) const { return !_looked || now - _lastLook >= kLookInterval; }
    // Looks when it is time: whether a collection is due at `now`.
    // `measure` reads the memory (residentBytes, or a test's).
    bool due(Clock::time_point now, size_t (*measure)() = &residentBytes);
    // After the collection the watch asked for and the pages given back:
    // `resident` lives.
    void collected(size_t resident) { _baseline = resident; }

private:
    bool _looked = false;
    Clock::time_point _lastLook {};
    size_t _baseline = 0;
};

} // namespace calyx::script
