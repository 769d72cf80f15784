#pragma once

// The component's "update" as scripts call it, and its registration as the
// function a script component does not override.
//
// Main thread only.

#include "script/host/ScriptEngineHeaders.h"

// "update" of Component (the frame time as a number, ToNumber: NaN passes):
// runs the component's update with the host's called-from-script flag set,
// so that an override calling through to it is not called back. Fails with
// the texts of the generated natives, under its own name.
bool js_calyx_Component_update(JSContext* cx, unsigned argc, JS::Value* vp);

// Makes the native above the one that does not count as a script override of
// a component's "update".
void jsb_register_component_natives();
