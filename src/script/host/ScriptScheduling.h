#pragma once

// Script schedules: timers and per-frame updates of script functions, on
// nodes and on any script object through the scheduler.
//
// Each schedule is a JSScheduleWrapper, the native target the engine's
// scheduler sees. Two registries find wrappers again: by callback function
// and by script target. Both are GC-aware (the keys are the wrappers' own
// rooted values, compared at lookup time), so moving collections do not
// disturb them. The registries hold one reference to each wrapper; the
// scheduler holds none.
//
// The host itself does not know this module: it registers its tracer, its
// shutdown step and its lifecycle step with the host when the first wrapper
// is registered. The script natives that make schedules live with the other
// hand-written natives.
//
// Main thread only.

#include "engine/core/Scheduler.h"
#include "script/host/CallbackWrappers.h"

namespace calyx {
class __Array;
class Node;
class Scheduler;
} // namespace calyx

class JSScheduleWrapper : public JSCallbackWrapper {
public:
    JSScheduleWrapper();
    ~JSScheduleWrapper() override;

    // The node whose natives made the schedule (not retained); null for
    // schedules made through the scheduler.
    void setTarget(calyx::Ref* target) { _target = target; }
    calyx::Ref* getTarget() const { return _target; }
    // A target object without an engine object: kept alive by the wrapper.
    void setPureJSTarget(JSObject* target);
    JSObject* getPureJSTarget() const { return _pureJSTarget.toObjectOrNull(); }
    // The scheduler the wrapper is scheduled in (retained); the wrapper
    // unschedules itself from it when destroyed.
    void setScheduler(calyx::Scheduler* scheduler);
    calyx::Scheduler* getScheduler() const { return _scheduler; }
    void setPriority(int priority) { _priority = priority; }
    int getPriority() const { return _priority; }
    void setUpdateSchedule(bool isUpdate) { _isUpdate = isUpdate; }
    bool isUpdateSchedule() const { return _isUpdate; }

    // Timer tick: calls the function with dt (nothing for an undefined or null
    // function, or after the context is gone).
    void onTimer(float dt);
    // Per-frame tick: calls the target's current "update" method with dt.
    void update(float dt);

    // Registry operations. Lists answered are the registries' own; callers
    // must not keep them across a removal.
    static void registerForFunction(JSObject* function, JSScheduleWrapper* wrapper);
    static void registerForTarget(JSObject* target, JSScheduleWrapper* wrapper);
    static calyx::__Array* wrappersForFunction(JSObject* function);
    static calyx::__Array* wrappersForTarget(JSObject* target);
    static void removeWrapper(JSObject* target, JSScheduleWrapper* wrapper);
    static void removeAllForTarget(JSObject* target);
    static void removeAllWithMinPriority(int minPriority);
    static void clearRegistries();
    // Host use: keeps the registries' keys current across moving collections.
    static void traceRegistries(JSTracer* trc);
    // The wrapper of `target` for `callback`, made and registered when absent
    // (autoreleased: the registries keep it), bound to `scheduler`.
    // `nodeTarget` is the node whose natives schedule it (null for the
    // scheduler's natives); an update wrapper calls the target's "update";
    // with `pureTargetWhenUnlinked` an unlinked target is kept alive by the
    // wrapper.
    static JSScheduleWrapper* findOrCreate(JS::HandleObject target, JS::HandleValue callback,
        calyx::Scheduler* scheduler, calyx::Ref* nodeTarget, bool isUpdate, bool pureTargetWhenUnlinked);
    // The selector timers of wrappers run.
    static calyx::SEL_SCHEDULE timerSelector();

    // The host's names for wrappersForTarget and removeAllForTarget.
    static calyx::__Array* getSchedulesForScriptObject(JSObject* target) { return wrappersForTarget(target); }
    static void removeSchedulesForScriptObject(JSObject* target) { removeAllForTarget(target); }

private:
    calyx::Ref* _target = nullptr;
    calyx::Scheduler* _scheduler = nullptr;
    calyx::ScriptValueRoot _pureJSTarget;
    int _priority = 0;
    bool _isUpdate = false;
};
