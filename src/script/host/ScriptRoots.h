#pragma once

// Script values held by engine-side objects (callback wrappers, schedule
// wrappers, touch delegates, native callbacks queued for later).
//
// A ScriptValueRoot keeps its value alive and current across moving
// collections for as long as it exists and the host's context lives. When the
// host tears its context down (restart or exit) every root is emptied and
// marked dead before the context goes, so an engine object that outlives the
// context never touches it: isLive() answers false from then on and the value
// reads as undefined.
//
// Main thread only. Not copyable: the host tracks each root by address.

#include "script/host/ScriptEngineHeaders.h"

#include <cstdint>

namespace calyx {

class ScriptValueRoot {
public:
    // An undefined value, bound to the host's current context.
    ScriptValueRoot();
    explicit ScriptValueRoot(const JS::Value& value);
    ~ScriptValueRoot();

    ScriptValueRoot(const ScriptValueRoot&) = delete;
    ScriptValueRoot& operator=(const ScriptValueRoot&) = delete;

    // Stores a value; ignored once the root is dead.
    void set(const JS::Value& value);
    // The value; undefined once the root is dead.
    JS::Value get() const { return _value.get(); }
    // A handle for engine calls; valid while the root lives.
    JS::HandleValue handle() const { return JS::HandleValue::fromMarkedLocation(_value.address()); }
    // The value as an object, or null when it is not an object.
    JSObject* toObjectOrNull() const
    {
        const JS::Value value = _value.get(); // one read barrier
        return value.isObject() ? &value.toObject() : nullptr;
    }

    // The same without the read barrier, for values read very often: every
    // root is traced as a black root, so its object is already marked in
    // any collection and never gray, and the barrier has nothing to do.
    JSObject* toObjectOrNullUnbarriered() const
    {
        const JS::Value value = _value.unbarrieredGet();
        return value.isObject() ? &value.toObject() : nullptr;
    }

    // False once the context the root was made in has been torn down (or when
    // it was made while the host had no context).
    bool isLive() const;

    // Host use: traces every live root; empties and kills every root.
    static void traceAll(JSTracer* trc);
    static void killAll();

private:
    JS::Heap<JS::Value> _value;
    uint64_t _generation;
    ScriptValueRoot* _prev = nullptr;
    ScriptValueRoot* _next = nullptr;
};

} // namespace calyx
