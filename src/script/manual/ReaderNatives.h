#pragma once

// The hand-written natives of the scene-document reader, added to the
// builder module's classes after its registration:
//   cc._Reader.create()                      a reader with the default loaders
//   cc._Reader.loadScene(path[, owner[, parentSize]])   (`this` a reader)
//   reader.load(path[, owner[, parentSize]]) the document's root node, or null
//   manager.setCompletedAnimationCallback(thisObject[, fn])
// Main thread only.

#include "engine/base/Ref.h"
#include "script/host/CallbackWrappers.h"
#include "script/host/ScriptEngineHeaders.h"

// A completion callback of an animation manager: the function and the object
// it is called on. The manager keeps the wrapper as its completion target.
class JSCCBAnimationWrapper : public JSCallbackWrapper {
public:
    // Calls the function with the stored this and no arguments when both are
    // set; a this that is no object is passed as null. A thrown error goes
    // to the log.
    void animationCompleteCallback();
};

// create(): any count, no argument read. The reader is autoreleased (its
// link does not keep it): scripts load with it within the frame. Null when
// it cannot be made.
bool js_calyx_CCBReader_create(JSContext* cx, unsigned argc, JS::Value* vp);

// load(path[, owner[, parentSize]]): the root node's script object (of its
// most derived class), null when the document cannot be read. An owner
// without an engine object (null, a plain object) is no owner. Failures:
// `this` without a reader ("Invalid Native Object", raised only); a path or
// size that does not convert ("Error processing arguments", logged and
// raised); another count answers false and raises nothing.
bool js_calyx_CCBReader_readNodeGraphFromFile(JSContext* cx, unsigned argc, JS::Value* vp);

// loadScene(path[, owner[, parentSize]]) with a reader as `this`: a new scene
// holding the document's root (empty when the document cannot be read).
// An owner argument must be an engine object ("Invalid Native Object",
// raised only); otherwise as load.
bool js_calyx_CCBReader_createSceneWithNodeGraphFromFile(JSContext* cx, unsigned argc, JS::Value* vp);

// setCompletedAnimationCallback(thisObject[, fn]): every completed sequence
// of the manager calls fn on thisObject (one argument: nothing is called);
// replaces an earlier callback. Both values are kept in reserved slots 0 and
// 1 of the manager's script object. No argument answers false and raises
// nothing; `this` without a manager raises "Invalid Native Object".
bool js_calyx_CCBAnimationManager_setCompletedAnimationCallback(JSContext* cx, unsigned argc, JS::Value* vp);

// manager.runAnimationsForSequenceNamed(name[, resetToBase]): runs the named
// sequence without tweening; the reset flag is read only when exactly two
// arguments came (else true, further arguments ignored). Failures: `this`
// without a manager (the generated "Invalid Native Object" texts), no
// argument ("wrong number of arguments: 0, was expecting 1", raised without
// the native's name), a name that does not convert (the generated "Error
// processing arguments" texts). Part of the generated function table.
bool js_calyx_builder_CCBAnimationManager_runAnimationsForSequenceNamed(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the four natives (declared count 2, read-only and permanent): the
// first two on cc._Reader, "load" on its prototype and the last on the
// prototype of cc.BuilderAnimationManager. Runs after the builder module's
// registration; a class that is not registered is skipped with a log line.
void js_bindings_ccbreader_register_all(JSContext* cx, JS::HandleObject global);
