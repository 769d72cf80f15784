#pragma once

// Native memory that a script object owns outside the script heap (a
// request's response, a socket's buffers), told to the collector so that its
// heuristics count it as they count the heap's own: a game that drops such
// objects gets collections without asking for them, as the malloc trigger of
// the script engine fires on this memory as on its own allocations.
//
// One record per script object, kept by its native. The record holds what it
// has told, so that what it takes back always equals what it added (the
// engine's counts must balance). Main thread only; tell() never runs during a
// collection, except from the owner's finalizer.

#include "script/host/ScriptEngineHeaders.h"

#include <js/MemoryFunctions.h>

#include <cstddef>

namespace calyx::script {

// The kinds of memory the host's natives tell, one per script class.
namespace memory_use {
constexpr JS::MemoryUse kXmlHttpRequest = JS::MemoryUse::Embedding1;
constexpr JS::MemoryUse kWebSocket = JS::MemoryUse::Embedding2;
constexpr JS::MemoryUse kSocketIO = JS::MemoryUse::Embedding3;
} // namespace memory_use

class AssociatedMemory {
public:
    explicit AssociatedMemory(JS::MemoryUse use)
        : _use(use)
    {
    }
    AssociatedMemory(const AssociatedMemory&) = delete;
    AssociatedMemory& operator=(const AssociatedMemory&) = delete;

    // Makes what is told for `owner` `bytes`: adds or takes back the
    // difference. `owner` is the one script object this record belongs to,
    // of a class with a finalizer (such objects are never in the nursery).
    void tell(JSObject* owner, size_t bytes);
    // Takes back everything told: the native let go of its memory, or the
    // owner is being finalized.
    void forget(JSObject* owner) { tell(owner, 0); }
    // What is told now.
    size_t told() const { return _told; }

private:
    JS::MemoryUse _use;
    size_t _told = 0;
};

} // namespace calyx::script
