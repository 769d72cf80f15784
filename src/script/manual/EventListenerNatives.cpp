/*
 * Builds the engine's touch, mouse and keyboard listeners for scripts and defines their "create"
 * natives on the "cc" constructors. Each native goes through createListener, which refuses any
 * argument, makes the autoreleased listener, runs a lambda that sets every callback, and answers
 * the listener's script object. Each callback captures only its listener. At each event it asks
 * liveHost for the script host and forwards the event with a numeric phase or type code; with no
 * host the event is dropped. Registration must run after the listener classes exist on "cc".
 */
#include "script/manual/EventListenerNatives.h"

#include "engine/base/Log.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerMouse.h"
#include "engine/core/EventListenerTouch.h"
#include "script/host/Binding.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <vector>

using namespace calyx;

namespace {

// Each callback holds only the listener it is installed on; the listener owns
// its callbacks, so they never outlive it.

// The script host while it has a context to call into; null otherwise.
ScriptingCore* liveHost()
{
    // A host missing its context or its global counts as absent, so a callback does nothing rather
    // than enter a realm with no global.
    ScriptingCore* host = ScriptingCore::peekInstance();
    return host && host->getContext() && host->getGlobal() ? host : nullptr;
}

// A new autoreleased listener of type T, with its callbacks set by `install`,
// as the call's result (null when it cannot be made). Takes no arguments.
template <class T, class Install> bool createListener(jsb::Call& call, Install install)
{
    // Arguments are checked before anything is allocated, so a refused call makes no listener.
    if (call.argc() != 0)
        return call.countError(0, jsb::Report::Raised);
    T* listener = T::create();
    // A failed engine create answers null instead of raising.
    if (!listener)
        return call.nullResult();
    // The callbacks are installed before the script object is made for the result; they capture no
    // script object and look the host up only when an event arrives.
    install(listener);
    return call.result(listener);
}

} // namespace

bool js_EventListenerTouchOneByOne_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_EventListenerTouchOneByOne_create");
    return createListener<EventListenerTouchOneByOne>(call, [](EventListenerTouchOneByOne* listener) {
        // Touch phase codes are 0 began, 1 moved, 2 ended and 3 cancelled, the same for both touch
        // listener kinds.
        listener->onTouchBegan = [listener](Touch* touch, Event* event) -> bool {
            ScriptingCore* host = liveHost();
            if (!host)
                return false;
            JSContext* context = host->getContext();
            JSAutoRealm realm(context, host->getGlobal());
            // Starts as null, so a handler that answers nothing leaves a non-boolean and the touch
            // stays unclaimed.
            JS::RootedValue result(context, JS::NullValue());
            JS::MutableHandleValue slot(&result);
            // A failed dispatch also leaves the touch unclaimed.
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
    });
}

bool js_EventListenerTouchAllAtOnce_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_EventListenerTouchAllAtOnce_create");
    return createListener<EventListenerTouchAllAtOnce>(call, [](EventListenerTouchAllAtOnce* listener) {
        // Makes one callback per phase code; each copy holds the listener and its own code by
        // value, so all four can share this factory.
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
    });
}

bool js_EventListenerMouse_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_EventListenerMouse_create");
    return createListener<EventListenerMouse>(call, [](EventListenerMouse* listener) {
        auto type = [listener](int code) {
            return [listener, code](Event* event) {
                if (ScriptingCore* host = liveHost())
                    host->handleMouseEvent(listener, code, event);
            };
        };
        // Mouse type codes start at 1, unlike the touch phases: down 1, up 2, move 3, scroll 4.
        listener->onMouseDown = type(1);
        listener->onMouseUp = type(2);
        listener->onMouseMove = type(3);
        listener->onMouseScroll = type(4);
    });
}

bool js_EventListenerKeyboard_create(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_EventListenerKeyboard_create");
    return createListener<EventListenerKeyboard>(call, [](EventListenerKeyboard* listener) {
        // One factory serves both key callbacks; the host gets the key code as an int, with
        // pressed true for presses and false for releases.
        auto key = [listener](bool pressed) {
            return [listener, pressed](EventKeyboard::KeyCode code, Event* event) {
                if (ScriptingCore* host = liveHost())
                    host->handleKeyboardEvent(listener, static_cast<int>(code), pressed, event);
            };
        };
        listener->onKeyPressed = key(true);
        listener->onKeyReleased = key(false);
    });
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
    // Without a "cc" object nothing is defined at all; the pending exception from a failed lookup
    // is cleared so that only the log line reports it.
    if (!JS_GetProperty(cx, global, "cc", &ns) || !ns.isObject()) {
        JS_ClearPendingException(cx);
        logMessage("jsb_register_event_listener_natives: no namespace \"cc\"");
        return;
    }
    JS::RootedObject nsObject(cx, &ns.toObject());
    JS::RootedValue constructor(cx);
    for (const Entry& entry : entries) {
        // A missing constructor skips only its own entry; the remaining listener classes are still
        // given their "create".
        if (!JS_GetProperty(cx, nsObject, entry.className, &constructor) || !constructor.isObject()) {
            JS_ClearPendingException(cx);
            logMessage("jsb_register_event_listener_natives: cc.%s is not registered", entry.className);
            continue;
        }
        JS::RootedObject target(cx, &constructor.toObject());
        // Read-only and permanent, so scripts cannot replace or delete the native "create" on
        // these constructors.
        JS_DefineFunction(cx, target, "create", entry.create, 0, JSPROP_READONLY | JSPROP_PERMANENT);
        // `new` of a listener class makes what create() makes; it takes no
        // arguments.
        jsb::declareMaker(entry.create, 1u);
    }
}
