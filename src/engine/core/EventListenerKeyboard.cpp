/*
 * Builds keyboard listeners. The generic callback installed by init checks that the event is an
 * EventKeyboard and sends it to onKeyPressed or onKeyReleased by its pressed state. Both create
 * and clone run init on the new object before anything else, so the lambda captures that new
 * object. On failure they return null.
 */
#include "engine/core/EventListenerKeyboard.h"

#include <new>

namespace calyx {

const std::string EventListenerKeyboard::LISTENER_ID = "__cc_keyboard";

bool EventListenerKeyboard::init()
{
    auto listener = [this](Event* event) {
        // Scripts can build a plain event of this type: it carries no key.
        auto* keyboardEvent = dynamic_cast<EventKeyboard*>(event);
        // Any other event that reaches this callback is ignored, instead of being passed on
        // without a key code.
        if (!keyboardEvent)
            return;
        if (keyboardEvent->isPressed()) {
            if (onKeyPressed)
                onKeyPressed(keyboardEvent->getKeyCode(), event);
        } else if (onKeyReleased) {
            onKeyReleased(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, listener);
}

EventListenerKeyboard* EventListenerKeyboard::create()
{
    auto* listener = new (std::nothrow) EventListenerKeyboard();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerKeyboard::checkAvailable()
{
    // Either callback is enough; a listener with neither would never do anything.
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* listener = new (std::nothrow) EventListenerKeyboard();
    if (listener && listener->init()) {
        listener->autorelease();
        // Only the two callbacks are copied; the generic lambda was already rebuilt by init so
        // that it captures the clone, not the original.
        listener->onKeyPressed = onKeyPressed;
        listener->onKeyReleased = onKeyReleased;
        return listener;
    }
    delete listener;
    return nullptr;
}

} // namespace calyx
