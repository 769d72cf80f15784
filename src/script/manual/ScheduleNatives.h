#pragma once

// The script natives that schedule script functions: on the Node prototype
// ("schedule", "scheduleOnce", "scheduleUpdate", "scheduleUpdateWithPriority",
// "unscheduleUpdate", "unschedule", "unscheduleAllCallbacks") and on the
// Scheduler prototype (targets that are any script object). The schedules
// themselves are JSScheduleWrapper objects of the host.

#include "script/host/ScriptEngineHeaders.h"

bool js_CCNode_schedule(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCNode_scheduleOnce(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_scheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_scheduleUpdateWithPriority(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCNode_unschedule(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_CCNode_unscheduleAllSelectors(JSContext* cx, unsigned argc, JS::Value* vp);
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

// Defines the node natives on a node prototype and the scheduler natives on a
// scheduler prototype (enumerable, permanent); either may be null.
void jsb_register_schedule_natives(JSContext* cx, JS::HandleObject nodeProto, JS::HandleObject schedulerProto);
