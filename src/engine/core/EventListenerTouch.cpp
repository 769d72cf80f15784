/*
 * Builds the two kinds of touch listener. Both register with no generic callback, so their public
 * callbacks only take effect when the dispatcher reads them. The one-by-one listener also carries
 * its claimed touches and a swallow flag, and clone copies both. The all-at-once clone copies only
 * its four callbacks. Both factories follow the same pattern: nothrow allocation, init,
 * autorelease, and null on failure.
 */
#include "engine/core/EventListenerTouch.h"

#include <new>

namespace calyx {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__cc_touch_one_by_one";
const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__cc_touch_all_at_once";

// ---- one by one ----

bool EventListenerTouchOneByOne::init()
{
    // The dispatcher calls the touch callbacks itself: no generic callback.
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchOneByOne();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // Only onTouchBegan counts here: without it no touch can be claimed, so the other three
    // callbacks could never be reached.
    return static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    auto* listener = new (std::nothrow) EventListenerTouchOneByOne();
    if (listener && listener->init()) {
        listener->autorelease();
        listener->onTouchBegan = onTouchBegan;
        listener->onTouchMoved = onTouchMoved;
        listener->onTouchEnded = onTouchEnded;
        listener->onTouchCancelled = onTouchCancelled;
        // The claimed touches are copied as raw pointers, so the clone starts out treating the
        // same touches as claimed as the original does.
        listener->_claimedTouches = _claimedTouches;
        listener->_needSwallow = _needSwallow;
        return listener;
    }
    delete listener;
    return nullptr;
}

// ---- all at once ----

bool EventListenerTouchAllAtOnce::init()
{
    // Like the one-by-one listener, this kind registers with no generic callback.
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* listener = new (std::nothrow) EventListenerTouchAllAtOnce();
    if (listener && listener->init()) {
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // Any single callback is enough here, because no claiming step stands in front of the others.
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    auto* listener = new (std::nothrow) EventListenerTouchAllAtOnce();
    if (listener && listener->init()) {
        listener->autorelease();
        listener->onTouchesBegan = onTouchesBegan;
        listener->onTouchesMoved = onTouchesMoved;
        listener->onTouchesEnded = onTouchesEnded;
        listener->onTouchesCancelled = onTouchesCancelled;
        return listener;
    }
    delete listener;
    return nullptr;
}

} // namespace calyx
