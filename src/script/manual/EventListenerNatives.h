#pragma once

#include <jsapi.h>

// The "create" natives of cc.EventListenerTouchOneByOne,
// cc.EventListenerTouchAllAtOnce, cc.EventListenerMouse and
// cc.EventListenerKeyboard. Each takes no arguments (else it raises the bare
// count error with both counts, unlogged), makes the engine listener
// (autoreleased), points every callback at the script host's event handlers
// and answers the listener's script object. The script then defines
// "onTouchBegan", "onMouseDown", "onKeyPressed" ... on that object; methods are
// looked up at each event.
bool js_EventListenerTouchOneByOne_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_EventListenerTouchAllAtOnce_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_EventListenerMouse_create(JSContext* cx, unsigned argc, JS::Value* vp);
bool js_EventListenerKeyboard_create(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines the four natives as "create" on the listener constructors of "cc"
// (length 0, read-only, permanent). A constructor that is not registered yet is
// skipped with a log line. Run after the registration of the listener classes;
// part of the hand-written core registration.
void jsb_register_event_listener_natives(JSContext* cx, JS::HandleObject global);
