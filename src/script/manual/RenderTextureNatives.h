#pragma once

// The hand-written "saveToFile" of the render texture class: the generated
// scheme has no way to tell its six argument forms apart.

#include "script/host/ScriptEngineHeaders.h"

// rt.saveToFile(name[, format][, isRGBA][, callback]): queues a save of the
// texture under the writable path and answers the engine's boolean. The forms
// are tried in this order, the first whose count matches and whose
// arguments all convert being taken:
//   (name, format)                  (name, format, isRGBA)
//   (name, format, isRGBA, callback)
//   (name)   (name, isRGBA)   (name, isRGBA, callback)
// The format is an integer passed on unchanged (the name chooses PNG or
// JPEG); a second argument that is no number (a NaN format) therefore
// selects the forms without one. The flag is a truth value; the callback may
// be any value, called with `this` the render texture, the render texture and
// the full path written, at the end of the scheduler tick after the frame
// that ran the save (never while the frame renders; the render texture is
// not held meanwhile). `this` without a render
// texture: the invalid-object
// text (logged); no form taken: "js_calyx_RenderTexture_saveToFile : wrong
// number of arguments" (raised only).
bool js_calyx_RenderTexture_saveToFile(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines "saveToFile" (length 4) on the prototype of cc.RenderTexture,
// enumerable and permanent. Skipped with a log line when cc.RenderTexture is
// not registered. Part of the hand-written registration, after the generated
// one.
void jsb_register_render_texture_natives(JSContext* cx, JS::HandleObject global);
