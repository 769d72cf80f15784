#pragma once

// "sys.localStorage" for scripts: "getItem"(key), "setItem"(key, value) and
// "removeItem"(key) over the engine's local store (engine/storage), whose
// database is "jsb.sqlite" in the writable folder.
//
// Keys and values go through the script's string conversion (5 is stored as
// "5"); getItem answers "" for a key never stored. A wrong argument count
// logs and raises "Invalid number of arguments", an argument that cannot be
// made a string "Error processing arguments" (jsb::Report::Logged). A write
// the store could not make (its database unusable) raises "Error in
// localStorage.setItem()" or "Error in localStorage.removeItem()" after the
// store logged why, so a script never takes a lost value for a kept one; a
// failed read answers "". Main thread only.

#include "script/host/ScriptEngineHeaders.h"

bool JSB_localStorageGetItem(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_localStorageSetItem(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_localStorageRemoveItem(JSContext* cx, unsigned argc, JS::Value* vp);

// A registration callback of the script host: sets a new plain object as the
// global "sys" (replacing what it held), a new plain object as its
// "localStorage" with the three natives (read-only, permanent, enumerable),
// then opens the store in the writable folder unless it is open already. The
// host closes the store when it tears its context down.
void js_bindings_system_functions_register_all(JSContext* cx, JS::HandleObject global);
