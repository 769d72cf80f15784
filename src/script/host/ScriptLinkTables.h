#pragma once

// The link tables themselves: for the host's tracer and cleanup only.

#include "script/host/ScriptLink.h"

#include <unordered_map>

namespace calyx::script::detail {

// The script-keyed side must survive moving collections: its keys are traced
// (which also keeps linked objects alive) and hashed by the engine's stable
// cell ids rather than by address.
using ScriptKeyedMap = js::HashMap<JS::Heap<JSObject*>, js_proxy*, js::MovableCellHasher<JS::Heap<JSObject*>>,
                                   js::SystemAllocPolicy>;

struct LinkTables {
    std::unordered_map<void*, js_proxy*> byNative;
    ScriptKeyedMap byScript;
};

} // namespace calyx::script::detail
