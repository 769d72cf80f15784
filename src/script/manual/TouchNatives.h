#pragma once

// The touch-delegate functions on "cc" ("registerStandardDelegate",
// "registerTargetedDelegate", "unregisterTouchDelegate": a plain script object
// receives touches through a JSTouchDelegate of the host) and "getTouches" and
// "setTouches" of the EventTouch prototype.

#include "script/host/ScriptEngineHeaders.h"

bool js_calyx_registerStandardDelegate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_registerTargetedDelegate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_unregisterTouchDelegate(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_EventTouch_getTouches(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_EventTouch_setTouches(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the three touch-delegate functions on `ns` (read-only, permanent).
void jsb_register_touch_delegate(JSContext* cx, JS::HandleObject ns);
// Defines "getTouches" and "setTouches" on the EventTouch prototype (null:
// nothing).
void jsb_register_event_touch_natives(JSContext* cx, JS::HandleObject eventTouchProto);
