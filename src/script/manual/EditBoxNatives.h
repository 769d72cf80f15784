#pragma once

#include "script/host/ScriptEngineHeaders.h"

// "setDelegate" of "ccui.EditBox": a script object hears the box's editing
// as a native delegate would. Each of its methods is optional and runs with
// the object as `this`: "editBoxEditingDidBegin"(box),
// "editBoxTextChanged"(box, text), "editBoxEditingDidEnd"(box) and
// "editBoxReturn"(box). The bridge lives in the box's user object (a user
// object set there before is replaced, with a log line; setting another
// user object later ends the delegate); null or undefined removes it.
// The ui module's table names it in place of a generated native. Main thread
// only.

bool js_calyx_ui_EditBox_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp);
