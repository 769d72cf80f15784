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

// The string elements of a script array, in order; other elements are skipped
// silently. A value that is not an array logs and raises "Object must be an
// array" (a value that cannot become an object: "Error converting value to
// object") and answers false with `out` untouched.
bool jsval_to_string_vector(JSContext* cx, JS::HandleValue v, std::vector<std::string>* out);
// A new array of the strings, in order; null when the array cannot be made.
JS::Value string_vector_to_jsval(JSContext* cx, const std::vector<std::string>& strings);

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
