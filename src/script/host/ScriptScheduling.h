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
// Main thread only.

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

// Node prototype natives ("this" is a node).
bool js_CCNode_schedule(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCNode_scheduleOnce(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_scheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_scheduleUpdateWithPriority(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCNode_unschedule(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCNode_unscheduleAllSelectors(JSContext* cx, unsigned argc, JS::Value* vp);
// Scheduler prototype natives ("this" is a scheduler).
bool js_CCScheduler_schedule(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_unscheduleCallbackForTarget(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_scheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_unscheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_unscheduleAllCallbacksForTarget(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCScheduler_unscheduleAll(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCScheduler_unscheduleAllCallbacksWithMinPriority(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_pauseTarget(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_resumeTarget(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCScheduler_isTargetPaused(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the node natives ("schedule", "scheduleOnce", "scheduleUpdate",
// "scheduleUpdateWithPriority", "unscheduleUpdate", "unschedule",
// "unscheduleAllCallbacks") on a node prototype and the scheduler natives on a
// scheduler prototype; either may be null. Prototype functions are
// enumerable and permanent.
bool jsb_register_schedule_natives(JSContext* cx, JS::HandleObject nodeProto, JS::HandleObject schedulerProto);

// The host's hand-written natives on "cc": the three touch-delegate functions,
// and the schedule natives on the prototypes of cc.Node and cc.Scheduler when
// those classes are registered (registration callbacks that make them run
// first). A registration callback.
void jsb_register_host_natives(JSContext* cx, JS::HandleObject global);
