#pragma once

// The hand-written native of the grid node class "NodeGrid": "setGrid", which
// also takes null to remove the grid (the generated scheme refuses null for
// an engine object). Main thread only.

#include "script/host/ScriptEngineHeaders.h"

// grid.setGrid(grid or null): exactly one argument. null removes the node's
// grid; a grid object (GridBase, Grid3D, TiledGrid3D) becomes the node's
// grid. Failures, each prefixed "js_calyx_NodeGrid_setGrid : " but the
// object one: `this` without a grid node (logged and raised), another count
// (raised only), a value that is neither null nor an object ("Error
// processing arguments", logged and raised), an object without a grid behind
// it (the bare "Invalid Native Object", logged and raised).
bool js_calyx_NodeGrid_setGrid(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines "setGrid" on the NodeGrid prototype (run after the generated
// registration); nothing, logged, when NodeGrid is not registered.
void jsb_register_node_grid_natives(JSContext* cx, JS::HandleObject global);
