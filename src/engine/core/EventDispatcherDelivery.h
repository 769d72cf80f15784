#pragma once

// Shared by the event dispatcher's files (internal to the core module): the
// walk that delivers one event to a listener list.

#include "engine/core/EventDispatcher.h"

#include <algorithm>
#include <vector>

namespace calyx {

namespace eventdispatchdetail {

// Counts a nesting level for as long as it lives, however the scope is left.
class DepthGuard {
public:
    explicit DepthGuard(int& depth)
        : _depth(depth)
    {
        ++_depth;
    }
    ~DepthGuard() { --_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& _depth;
};

} // namespace eventdispatchdetail

template <class F> void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners, F&& onEvent)
{
    eventdispatchdetail::DepthGuard walking(listeners->walkers);

    // Lists are neither erased from, appended to nor reordered while walked
    // (removals empty their slot), so indexes stay valid; sizes are re-read
    // anyway.
    auto shouldCall = [](const EventListener* l) { return l && l->isEnabled() && !l->isPaused() && l->isRegistered(); };

    std::vector<EventListener*>* fixed = listeners->getFixedPriorityListeners();
    std::vector<EventListener*>* sceneGraph = listeners->getSceneGraphPriorityListeners();

    size_t i = 0;
    if (fixed) {
        const size_t negatives = std::min(static_cast<size_t>(listeners->getGt0Index()), fixed->size());
        for (; i < negatives && i < fixed->size(); ++i) {
            EventListener* l = (*fixed)[i];
            if (shouldCall(l) && onEvent(l))
                return;
        }
    }

    if (sceneGraph) {
        for (size_t j = 0; j < sceneGraph->size(); ++j) {
            EventListener* l = (*sceneGraph)[j];
            if (shouldCall(l) && onEvent(l))
                return;
        }
    }

    if (fixed) {
        const size_t size = fixed->size();
        for (; i < size && i < fixed->size(); ++i) {
            EventListener* l = (*fixed)[i];
            if (shouldCall(l) && onEvent(l))
                return;
        }
    }
}

} // namespace calyx
