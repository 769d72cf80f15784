// Touch dispatch: one-by-one listeners first, each touch on its own (a
// swallowing listener keeps it from the rest), then all-at-once listeners
// with the touches that are left.

#include "engine/core/EventDispatcher.h"

#include "engine/core/EventDispatcherDelivery.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace calyx {

// One scratch list per nesting level: the level is _inDispatch minus one inside a dispatch, 0
// otherwise. With _inDispatch at 1 the outer dispatch uses list 0, and a touch dispatch started
// from its callback (_inDispatch 2) uses list 1, leaving the outer copy intact. Each list sits
// behind a unique_ptr, so growing _touchScratch moves pointers, not the vectors that outer levels
// hold references to.
std::vector<Touch*>& EventDispatcher::touchScratchForDepth()
{
    // One list per nesting level: a callback may dispatch touches of its own.
    const size_t level = static_cast<size_t>(_inDispatch > 0 ? _inDispatch - 1 : 0);
    while (_touchScratch.size() <= level) {
        _touchScratch.push_back(std::make_unique<std::vector<Touch*>>());
        // Reserved once, so a later assign of up to MAX_TOUCHES touches reuses the buffer.
        _touchScratch.back()->reserve(EventTouch::MAX_TOUCHES);
    }
    return *_touchScratch[level];
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    // Both ids are ranked first, so pending priority and drawing-order changes apply to this
    // delivery.
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);

    EventListenerVector* oneByOneListeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID);
    EventListenerVector* allAtOnceListeners = getListeners(EventListenerTouchAllAtOnce::LISTENER_ID);

    // Neither touch id has a list: there is nothing to deliver.
    if (!oneByOneListeners && !allAtOnceListeners)
        return;

    // The copy only feeds all-at-once listeners, so swallowed touches need removing from it only
    // when both kinds are present.
    const bool isNeedsMutableSet = oneByOneListeners && allAtOnceListeners;
    std::vector<Touch*>& mutableTouches = touchScratchForDepth();
    // All-at-once listeners receive this copy, minus the touches that one-by-one listeners
    // swallowed.
    mutableTouches.assign(event->getTouches().begin(), event->getTouches().end());

    const EventTouch::EventCode eventCode = event->getEventCode();

    if (oneByOneListeners) {
        // The index in mutableTouches of the current touch; it lags t by the number of touches
        // swallowed so far. With touches A, B, C and B swallowed: at t = 1 the cursor is 1 and B
        // is erased there; the cursor stays 1, which is where C now sits at t = 2.
        size_t cursor = 0;
        // The event's touches are re-read by index: a callback may replace them.
        for (size_t t = 0; t < event->getTouches().size(); ++t) {
            Touch* touch = event->getTouches()[t];
            bool isSwallowed = false;

            // Answering true ends the walk for this touch, either because the event was stopped or
            // because the touch was swallowed.
            auto onTouchEvent = [&](EventListener* l) -> bool {
                if (l->getType() != EventListener::Type::TOUCH_ONE_BY_ONE || !l->isRegistered())
                    return false;
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                event->setCurrentTarget(listener->getAssociatedNode());

                std::vector<Touch*>& claimed = listener->getClaimedTouches();
                bool isClaimed = false;

                // BEGAN decides the claim. The touch is kept only if the listener is still
                // registered after its own callback, since the callback may have removed it.
                if (eventCode == EventTouch::EventCode::BEGAN) {
                    if (listener->onTouchBegan) {
                        isClaimed = listener->onTouchBegan(touch, event);
                        if (isClaimed && listener->isRegistered())
                            claimed.push_back(touch);
                    }
                } else if (std::find(claimed.begin(), claimed.end(), touch) != claimed.end()) {
                    // Later phases reach only the listeners that claimed the touch, and they count
                    // as claimed, so swallowing applies to them too.
                    isClaimed = true;
                    bool finished = false;
                    switch (eventCode) {
                    case EventTouch::EventCode::MOVED:
                        if (listener->onTouchMoved)
                            listener->onTouchMoved(touch, event);
                        break;
                    case EventTouch::EventCode::ENDED:
                        if (listener->onTouchEnded)
                            listener->onTouchEnded(touch, event);
                        finished = true;
                        break;
                    case EventTouch::EventCode::CANCELLED:
                        if (listener->onTouchCancelled)
                            listener->onTouchCancelled(touch, event);
                        finished = true;
                        break;
                    default:
                        break;
                    }
                    // ENDED and CANCELLED end the claim, so the same Touch object is not matched
                    // again later.
                    if (finished && listener->isRegistered()) {
                        // Looked up again: the callback may have changed the list.
                        auto it = std::find(claimed.begin(), claimed.end(), touch);
                        if (it != claimed.end())
                            claimed.erase(it);
                    }
                }

                // A stopped event ends the walk whether or not this listener claimed the touch.
                if (event->isStopped())
                    return true;

                // A still-registered swallowing claimant keeps the touch from later one-by-one
                // listeners. It answers true even when nothing is erased, which happens when there
                // are no all-at-once listeners.
                if (isClaimed && listener->isRegistered() && listener->isSwallowTouches()) {
                    if (isNeedsMutableSet && cursor < mutableTouches.size()) {
                        mutableTouches.erase(mutableTouches.begin() + static_cast<std::ptrdiff_t>(cursor));
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            dispatchEventToListeners(oneByOneListeners, onTouchEvent);
            // A stop ends the loop over all the remaining touches, not only the current one.
            if (event->isStopped())
                break;
            // An erased touch shifts the next one down into the cursor's slot, so the cursor
            // advances only when nothing was erased.
            if (!isSwallowed)
                ++cursor;
        }
    }

    // Skipped when every touch was swallowed, for example a single touch claimed by a swallowing
    // one-by-one listener.
    if (allAtOnceListeners && !mutableTouches.empty() && !event->isStopped()) {
        auto onTouchesEvent = [&](EventListener* l) -> bool {
            // Entries of other types under this id are passed over without ending the walk.
            if (l->getType() != EventListener::Type::TOUCH_ALL_AT_ONCE || !l->isRegistered())
                return false;
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            event->setCurrentTarget(listener->getAssociatedNode());

            switch (eventCode) {
            case EventTouch::EventCode::BEGAN:
                if (listener->onTouchesBegan)
                    listener->onTouchesBegan(mutableTouches, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (listener->onTouchesMoved)
                    listener->onTouchesMoved(mutableTouches, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (listener->onTouchesEnded)
                    listener->onTouchesEnded(mutableTouches, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (listener->onTouchesCancelled)
                    listener->onTouchesCancelled(mutableTouches, event);
                break;
            default:
                break;
            }
            // Answering the stop state ends the walk as soon as a callback stops the event.
            return event->isStopped();
        };
        dispatchEventToListeners(allAtOnceListeners, onTouchesEvent);
    }

    // Done once here for every way the walks end (a stop included).
    updateListeners();
}

} // namespace calyx
