#pragma once

// File utility natives on the FileUtils prototype: the search-path and
// resolution-order lists as script arrays of strings, a property-list
// dictionary as a plain object, a file's bytes as a Uint8Array.
//
// Each finds the file utilities behind `this` first (none: the invalid-object
// text, logged and raised bare: jsb::Report::Logged), then checks its count
// (the bare count error with both counts, raised only). Main thread only.

#include "script/host/ScriptEngineHeaders.h"

#include <string>
#include <vector>

bool js_calyx_CCFileUtils_setSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCFileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCFileUtils_getSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCFileUtils_getSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp);
// Reads through the shared file utilities whatever `this` is linked to; a
// missing or unreadable file gives an empty object.
bool js_calyx_FileUtils_createDictionaryWithContentsOfFile(JSContext* cx, unsigned argc, JS::Value* vp);
// A missing or empty file raises "get file(<name>) data fails".
bool js_calyx_CCFileUtils_getByteArrayFromFile(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the six natives on the FileUtils prototype (null: nothing). The four
// list natives are permanent only (scripts may assign over them, they do not
// enumerate); the other two are enumerable and permanent.
void jsb_register_file_natives(JSContext* cx, JS::HandleObject fileUtilsProto);
