#include "script/manual/EventListenerNatives.h"

#include "engine/base/Log.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerMouse.h"
#include "engine/core/EventListenerTouch.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <vector>

using namespace calyx;

namespace {

// Each callback holds only the listener it is installed on; the listener owns
// its callbacks, so they never outlive it.

bool wrongArgumentCount(JSContext* cx, unsigned argc)
{
    JS_ReportErrorUTF8(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
    return false;
}

// The script host while it has a context to call into; null otherwise.
ScriptingCore* liveHost()
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    return host && host->getContext() && host->getGlobal() ? host : nullptr;
}

template <class T> bool answerListener(JSContext* cx, JS::CallArgs& args, T* listener)
{
    args.rval().set(getJSObject<T>(cx, listener));
    return true;
}

} // namespace

bool js_EventListenerTouchOneByOne_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 0)
        return wrongArgumentCount(cx, argc);
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    if (!listener) {
        args.rval().setNull();
        return true;
    }
    listener->onTouchBegan = [listener](Touch* touch, Event* event) -> bool {
        ScriptingCore* host = liveHost();
        if (!host)
            return false;
        JSContext* context = host->getContext();
        JSAutoRealm realm(context, host->getGlobal());
        JS::RootedValue result(context, JS::NullValue());
        JS::MutableHandleValue slot(&result);
        if (!host->handleTouchEvent(listener, 0, touch, event, &slot))
            return false;
        // Only the boolean true claims the touch, as for the touch delegate.
        return result.isBoolean() && result.toBoolean();
    };
    listener->onTouchMoved = [listener](Touch* touch, Event* event) {
        if (ScriptingCore* host = liveHost())
            host->handleTouchEvent(listener, 1, touch, event);
    };
    listener->onTouchEnded = [listener](Touch* touch, Event* event) {
        if (ScriptingCore* host = liveHost())
            host->handleTouchEvent(listener, 2, touch, event);
    };
    listener->onTouchCancelled = [listener](Touch* touch, Event* event) {
        if (ScriptingCore* host = liveHost())
            host->handleTouchEvent(listener, 3, touch, event);
    };
    return answerListener(cx, args, listener);
}

bool js_EventListenerTouchAllAtOnce_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 0)
        return wrongArgumentCount(cx, argc);
    EventListenerTouchAllAtOnce* listener = EventListenerTouchAllAtOnce::create();
    if (!listener) {
        args.rval().setNull();
        return true;
    }
    auto phase = [listener](int code) {
        return [listener, code](const std::vector<Touch*>& touches, Event* event) {
            if (ScriptingCore* host = liveHost())
                host->handleTouchesEvent(listener, code, touches, event);
        };
    };
    listener->onTouchesBegan = phase(0);
    listener->onTouchesMoved = phase(1);
    listener->onTouchesEnded = phase(2);
    listener->onTouchesCancelled = phase(3);
    return answerListener(cx, args, listener);
}

bool js_EventListenerMouse_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 0)
        return wrongArgumentCount(cx, argc);
    EventListenerMouse* listener = EventListenerMouse::create();
    if (!listener) {
        args.rval().setNull();
        return true;
    }
    auto type = [listener](int code) {
        return [listener, code](Event* event) {
            if (ScriptingCore* host = liveHost())
                host->handleMouseEvent(listener, code, event);
        };
    };
    listener->onMouseDown = type(1);
    listener->onMouseUp = type(2);
    listener->onMouseMove = type(3);
    listener->onMouseScroll = type(4);
    return answerListener(cx, args, listener);
}

bool js_EventListenerKeyboard_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != 0)
        return wrongArgumentCount(cx, argc);
    EventListenerKeyboard* listener = EventListenerKeyboard::create();
    if (!listener) {
        args.rval().setNull();
        return true;
    }
    auto key = [listener](bool pressed) {
        return [listener, pressed](EventKeyboard::KeyCode code, Event* event) {
            if (ScriptingCore* host = liveHost())
                host->handleKeyboardEvent(listener, static_cast<int>(code), pressed, event);
        };
    };
    listener->onKeyPressed = key(true);
    listener->onKeyReleased = key(false);
    return answerListener(cx, args, listener);
}

void jsb_register_event_listener_natives(JSContext* cx, JS::HandleObject global)
{
    struct Entry {
        const char* className;
        JSNative create;
    };
    static const Entry entries[] = {
        { "EventListenerTouchOneByOne", js_EventListenerTouchOneByOne_create },
        { "EventListenerTouchAllAtOnce", js_EventListenerTouchAllAtOnce_create },
        { "EventListenerMouse", js_EventListenerMouse_create },
        { "EventListenerKeyboard", js_EventListenerKeyboard_create },
    };
    JS::RootedValue ns(cx);
    if (!JS_GetProperty(cx, global, "cc", &ns) || !ns.isObject()) {
        JS_ClearPendingException(cx);
        logMessage("jsb_register_event_listener_natives: no namespace \"cc\"");
        return;
    }
    JS::RootedObject nsObject(cx, &ns.toObject());
    JS::RootedValue constructor(cx);
    for (const Entry& entry : entries) {
        if (!JS_GetProperty(cx, nsObject, entry.className, &constructor) || !constructor.isObject()) {
            JS_ClearPendingException(cx);
            logMessage("jsb_register_event_listener_natives: cc.%s is not registered", entry.className);
            continue;
        }
        JS::RootedObject target(cx, &constructor.toObject());
        JS_DefineFunction(cx, target, "create", entry.create, 0, JSPROP_READONLY | JSPROP_PERMANENT);
    }
}
