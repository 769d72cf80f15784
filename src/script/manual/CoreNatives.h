#pragma once

// Hand-written natives of the engine's core classes that the generated
// bindings cannot express: reference counting from scripts, the lifecycle
// methods that script subclasses call through to, position/size/anchor/colour
// setters taking one object or two numbers, texture parameters, batch node
// descendants, shader programs, and the global "garbageCollect".
//
// Every native checks the engine object behind `this` and its class first.
// Main thread only.

#include "script/host/ScriptEngineHeaders.h"

// "retain" and "release" of Node, EventListener, Touch, GLProgram, Action,
// Animation and SpriteFrame: one reference more or less on the engine object
// (a release to zero destroys it at once). Scripts give back only what they
// took: a release beyond the script retains counted on the object's link (a
// program from "createWithString" starts with one) changes nothing and logs
// "js_calyx_CCRef_release: <class> was not retained by a script; the release
// is ignored". `this` without an engine object raises the invalid-object
// text with its full stop (jsb::Text::InvalidNativeObjectStop), unlogged.
bool js_calyx_CCRef_retain(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCRef_release(JSContext* cx, unsigned argc, JS::Value* vp);
// The same on a call that another native opened (its name in the texts).
namespace jsb {
class Call;
}
bool jsb_script_retain(jsb::Call& call);
bool jsb_script_release(jsb::Call& call);

// The node lifecycle as scripts call it from their overrides: sets the host's
// called-from-script flag (so the engine does not send the same event back to
// the script) and runs the node's own method. No engine node: as for
// "retain".
bool js_calyx_CCNode_onEnter(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_onExit(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_onEnterTransitionDidFinish(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_onExitTransitionDidStart(JSContext* cx, unsigned argc, JS::Value* vp);
// "init" of Node: does nothing and answers nothing (script subclasses call it
// from their own init).
bool js_calyx_CCNode_init(JSContext* cx, unsigned argc, JS::Value* vp);
// "init" of Scene: the scene's init; answers its boolean.
bool js_calyx_CCScene_init(JSContext* cx, unsigned argc, JS::Value* vp);

// One point {x, y} (or {width, height}) or two numbers.
bool js_calyx_CCNode_setPosition(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_setContentSize(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCNode_setAnchorPoint(JSContext* cx, unsigned argc, JS::Value* vp);
// Exactly one colour {r, g, b}.
bool js_calyx_CCNode_setColor(JSContext* cx, unsigned argc, JS::Value* vp);

// Component lifecycle, as the node lifecycle above.
bool js_calyx_Component_onEnter(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_Component_onExit(JSContext* cx, unsigned argc, JS::Value* vp);

// Four unsigned GL values: minifying filter, magnifying filter, wrap S, wrap T.
bool js_calyx_CCTexture2D_setTexParameters(JSContext* cx, unsigned argc, JS::Value* vp);
// The batch node's descendant sprites as a new array of their script objects.
bool js_calyx_SpriteBatchNode_getDescendants(JSContext* cx, unsigned argc, JS::Value* vp);
// Whether the sprite has a texture.
bool js_calyx_CCSprite_textureLoaded(JSContext* cx, unsigned argc, JS::Value* vp);

// Shader programs: "setUniformLocationF32"(location, 1 to 4 numbers),
// "getProgram"(), and the constructors "create"(vertex file, fragment file)
// (autoreleased) and "createWithString"(vertex source, fragment source) (kept
// until a script releases it: its one allowed release without a retain).
bool js_calyx_CCGLProgram_setUniformLocationWith4f(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCGLProgram_getProgram(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCGLProgram_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_calyx_CCGLProgram_createWithString(JSContext* cx, unsigned argc, JS::Value* vp);
// cc.glEnableVertexAttribs(mask): answers null.
bool js_calyx_ccGLEnableVertexAttribs(JSContext* cx, unsigned argc, JS::Value* vp);

// The global "garbageCollect"(): a full collection now.
bool js_calyx_garbageCollect(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the natives above on their prototypes and constructors (a class
// that is not registered is skipped with a log line), "glEnableVertexAttribs"
// on "cc" and "garbageCollect" on the global object, and tells the host which
// natives are the engine's own lifecycle methods.
void jsb_register_core_natives(JSContext* cx, JS::HandleObject global);
