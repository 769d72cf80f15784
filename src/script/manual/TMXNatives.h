#pragma once

// The hand-written natives of the tile layer class "TMXLayer": "getTileFlagsAt"
// and "getTiles", which read the layer's GID data directly. Both stay inside
// the data the layer holds: a cell outside it reads as 0, and a layer whose
// data was released (releaseMap) or never given answers no tiles. Main thread
// only.

#include "script/host/ScriptEngineHeaders.h"

// layer.getTileFlagsAt(point): exactly one argument (a point that does not
// convert reads as (0, 0)), though the function's length is 2; answers the
// cell's flip bits (value AND 0xE0000000) as an unsigned number. Failures, raised as bare texts and not
// logged: `this` without a layer ("Invalid Native Object"), another count
// ("wrong number of arguments").
bool js_calyx_CCTMXLayer_getTileFlagsAt(JSContext* cx, unsigned argc, JS::Value* vp);

// layer.getTiles(): no argument; a new Uint32Array with a copy of the GIDs of
// the layer's cells in storage order (row by row from the top-left), as many
// as both the layer size and the data hold (none after releaseMap).
// Failures: `this` without a layer ("Invalid Native Object", logged and
// raised), another count ("wrong number of arguments: %d, was expecting 0",
// raised), no memory for the array ("Can't allocate enough memory.", raised).
bool js_calyx_CCTMXLayer_getTiles(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines both on the TMXLayer prototype (run after the generated
// registration); nothing, logged, when TMXLayer is not registered.
void jsb_register_tmx_natives(JSContext* cx, JS::HandleObject global);
