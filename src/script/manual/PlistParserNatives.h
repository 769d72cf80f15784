#pragma once

// Property-list text to script values: cc.PlistParser.getInstance() answers
// one object whose "parse"(text) turns the XML text of a property list into
// plain script objects, arrays, strings, numbers and booleans.
//
// The delegate of PlistJson.h writes the elements as JSON text, which the
// script engine's JSON parser then reads. Main thread only.

#include "script/host/ScriptEngineHeaders.h"
#include "script/manual/PlistJson.h"

// On the constructor "PlistParser": answers the one parser object (the same
// object on every call while it lives). Arguments and `this` are ignored.
bool js_PlistParser_getInstance(JSContext* cx, unsigned argc, JS::Value* vp);
// On the parser object: parses one property-list text (not a file name).
// Answers the parsed value; a text that does not convert gives null with the
// log line "js_PlistParser_parse : parse error" (after one with the reason
// when the delegate refused the list) and no script error. A wrong
// count raises the count error with both counts, prefixed "js_PlistParser_parse
// : "; an argument without a string form logs and raises the bare
// argument-processing text.
bool js_PlistParser_parse(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines "getInstance" on cc.PlistParser (registering that class first when
// the generated module did not), then "parse" on the one parser object, both
// read-only and permanent.
void jsb_register_plist_parser_natives(JSContext* cx, JS::HandleObject global);
