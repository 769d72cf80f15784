#pragma once

// Hand-written natives of the text node class "Label": the TrueType creator and
// configuration setter, which take a TrueType configuration as a plain script
// object that the generated scheme does not read.
//
// Script form of a configuration: an object with "fontFilePath" (string),
// "fontSize" (number), "glyphs" (number: 0 dynamic, 1 and 2 the fixed sets,
// 3 custom), "customGlyphs" (string) and "distanceFieldEnable" (truth value).
// Missing properties read as undefined: the path becomes the text
// "undefined", the numbers 0, the flag false. There is no outline property;
// the outline size stays 0.
//
// Every native has the script engine's native signature and answers false with
// a script error raised (unless one is pending already) on failure. Main
// thread only.

#include "engine/text/TTFConfig.h"
#include "script/host/ScriptEngineHeaders.h"

// Reads a configuration object into `out`, which the caller has set to the
// configuration defaults. False when the value is not an object, a property
// cannot be read or a conversion throws (nothing is logged or raised here;
// a script exception may be pending). Numbers are truncated toward zero (NaN
// gives 0, out-of-range values saturate). The custom glyph text is used only
// with the glyph collection 3 and when not empty; it is kept for the life of
// the process (labels keep their configuration and rebuild fonts from it
// later), one copy per distinct text.
bool read_ttf_config_object(JSContext* cx, JS::HandleValue value, calyx::TTFConfig* out);

// createWithTTF(config, text[, alignment[, maxLineWidth]]): a new TrueType
// label, or null when the font cannot be loaded. `this` is ignored. Another
// count raises the count error without counts; a failed conversion logs and
// raises the argument-processing text; both prefixed
// "js_calyx_Label_createWithTTF : ".
bool js_calyx_Label_createWithTTF(JSContext* cx, unsigned argc, JS::Value* vp);

// label.setTTFConfig(config): reconfigures the label (the engine's result is
// not answered; a font that cannot be loaded resets the label to the system
// font). Its failures carry the prefix "js_calyx_Label_setTTFConfig : ":
// `this` without a label, the invalid-object text (logged); another count,
// the count error without counts (raised only); a value that is not a
// readable configuration object, the argument-processing text (logged).
bool js_calyx_Label_setTTFConfig(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines "createWithTTF" (length 4) and "setTTFConfig" (length 1) on the
// prototype of cc.Label, enumerable and permanent. Skipped with a log line
// when cc.Label is not registered. Part of the hand-written core
// registration, after the generated one.
void jsb_register_label_natives(JSContext* cx, JS::HandleObject global);
