#pragma once

// The registration of the hand-written core natives. Runs after the generated
// "cc" registration (it completes and replaces generated natives, so every
// class it touches must exist) and before the gl natives.

#include "script/host/ScriptEngineHeaders.h"

void calyx_specifics_register_all(JSContext* cx, JS::HandleObject global);

// The object "console" with its "log" native.
void jsb_register_console_natives(JSContext* cx, JS::HandleObject global);
bool js_console_log(JSContext* cx, unsigned argc, JS::Value* vp);
