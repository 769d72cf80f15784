#pragma once

// The registration of the hand-written core natives. Runs after the generated
// "cc" registration (it completes and replaces generated natives of the same
// names) and before the gl natives, at every start and restart of the host.
// It defines functions (and the class cc.PlistParser when the generated module
// has none): on the prototypes and constructors of the "cc"
// classes, on "cc" itself (point math, touch delegates), on the one
// property-list parser object, "garbageCollect" on the global object and
// "log" on "console" (made when missing). A class that is not registered is
// skipped with a log line naming it; everything else is still defined.

#include "script/host/ScriptEngineHeaders.h"

void calyx_specifics_register_all(JSContext* cx, JS::HandleObject global);

// The object "console" with its "log" native.
void jsb_register_console_natives(JSContext* cx, JS::HandleObject global);
bool js_console_log(JSContext* cx, unsigned argc, JS::Value* vp);
