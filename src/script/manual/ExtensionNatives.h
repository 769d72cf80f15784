#pragma once

// The hand-written natives of the extension module: "retain" and "release"
// of the assets manager ("AssetsManager") and of its manifests ("Manifest"),
// so a script can keep a manager alive beyond the frame that made it. They
// behave as the core classes' retain and release (script/manual/
// CoreNatives.h), with these natives' names in their texts. Main thread only.
//
// "addTargetWithActionForControlEvents" and
// "removeTargetWithActionForControlEvents" of "Control" register a script
// function (called with a script `this` target) for a control-event mask.
// Each registration is a bridge object kept in the control's user array; the
// control's invocations call its handler, which calls the function with the
// control's script object and the event bit. Registering the same target,
// function and mask on one control again does nothing; removing a function
// that is not registered there removes every script function of those events
// on that control.

#include "script/host/ScriptEngineHeaders.h"

bool js_calyx_extension_retain(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_extension_release(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCControl_addTargetWithActionForControlEvents(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCControl_removeTargetWithActionForControlEvents(JSContext* cx, unsigned argc, JS::Value* vp);

// The extension's hand-written registration: run after the generated
// extension module and the core hand-written natives. A class that is not
// registered is skipped with a log line.
void jsb_calyx_extension_manual_register_all(JSContext* cx, JS::HandleObject global);
