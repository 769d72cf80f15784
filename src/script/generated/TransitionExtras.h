#pragma once

// Checks the transition natives make before they reach the engine.

#include "engine/core/Director.h"
#include "engine/scene/Transition.h"
#include "script/host/Binding.h"

namespace calyx::script {

namespace detail {

// Whether `scene` is `transition`, or reaches it through the scenes the
// transitions on the way hold. A chain deeper than any a game builds counts
// as reaching it.
inline bool sceneReaches(const Scene* scene, const TransitionScene* transition, int depth = 0)
{
    if (scene == nullptr)
        return false;
    if (scene == transition || depth > 64)
        return true;
    const auto* held = dynamic_cast<const TransitionScene*>(scene);
    return held != nullptr
        && (sceneReaches(held->getInScene(), transition, depth + 1)
            || sceneReaches(held->getOutScene(), transition, depth + 1));
}

} // namespace detail

// finish and hideOutShowIn work on the two scenes of an initialised
// transition: on one made by `new` or "ctor" and never initialised they log
// and raise "<native> : transition not initialised" and change nothing (a
// finish would otherwise leave a hand-over pending that cuts short the
// effect once the transition is initialised and run).
inline bool transitionHasScenes(jsb::Call& call, TransitionScene* self)
{
    if (self->getInScene() != nullptr && self->getOutScene() != nullptr)
        return true;
    return call.fail("transition not initialised", jsb::Report::Prefixed);
}

// initWithDuration sets up a transition that is not running, with scenes
// that do not hold it: a transition that ran into itself, or out of a scene
// that holds it, would draw itself without end. Refused like a failed
// conversion, with the reason logged first.
template <class... Extra>
bool transitionCanTake(jsb::Call& call, TransitionScene* self, float, Scene* scene, const Extra&...)
{
    if (self->isRunning())
        return call.refuse("a running transition cannot be initialised again");
    if (detail::sceneReaches(scene, self))
        return call.refuse("the incoming scene is or holds this transition");
    if (detail::sceneReaches(Director::getInstance()->getRunningScene(), self))
        return call.refuse("the running scene, the outgoing one, is or holds this transition");
    return true;
}

} // namespace calyx::script
