/*
 * Moves scenes with actions. Each kind first puts the incoming scene one window extent away along
 * its direction, then moves it into place over the duration, eased out with rate 2. The move kinds
 * animate only the incoming scene, with MoveTo to the origin. The slide kinds move both scenes by
 * the same offset, so the outgoing scene leaves as the incoming one arrives. In onEnter the finish
 * action is sequenced after the last move, and placement and actions read the window size at that
 * moment.
 */
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionMotion.h"
#include "engine/core/Director.h"
#include "engine/scene/Transition.h"

namespace calyx {

namespace {

// The slide transitions move the scenes by the window extent less this, so
// that the two overlap by half a point and no seam shows between them.
constexpr float kSlideOverlap = 0.5f;

// The size is asked for anew on each call, so each transition measures the window when it enters.
Size winSize()
{
    return Director::getInstance()->getWinSize();
}

} // namespace

// ---- TransitionMoveInL and its three directions -------------------------

TransitionMoveInL* TransitionMoveInL::create(float duration, Scene* scene)
{
    return make<TransitionMoveInL>(duration, scene);
}

ActionInterval* TransitionMoveInL::action()
{
    // An absolute target: wherever placeInScene put the scene, it ends at the origin, so a
    // direction needs only a different start point.
    return MoveTo::create(_duration, Vec2(0.0f, 0.0f));
}

ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action)
{
    // A null action gives null rather than an ease around nothing.
    return action != nullptr ? EaseOut::create(action, 2.0f) : nullptr;
}

void TransitionMoveInL::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(-winSize().width, 0.0f);
}

void TransitionMoveInL::onEnter()
{
    // Nothing is placed or run when the base step refuses or there is no incoming scene.
    if (!enterTransition() || _inScene == nullptr)
        return;
    placeInScene();
    // The finish action runs only after the eased move completes, so the hand-over waits the whole
    // duration.
    runEffect(_inScene, Sequence::create(easeActionWithAction(action()), makeFinishAction(), nullptr));
}

TransitionMoveInR* TransitionMoveInR::create(float duration, Scene* scene)
{
    return make<TransitionMoveInR>(duration, scene);
}

void TransitionMoveInR::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(winSize().width, 0.0f);
}

TransitionMoveInT* TransitionMoveInT::create(float duration, Scene* scene)
{
    return make<TransitionMoveInT>(duration, scene);
}

void TransitionMoveInT::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(0.0f, winSize().height);
}

TransitionMoveInB* TransitionMoveInB::create(float duration, Scene* scene)
{
    return make<TransitionMoveInB>(duration, scene);
}

void TransitionMoveInB::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(0.0f, -winSize().height);
}

// ---- TransitionSlideInL and its three directions ------------------------

TransitionSlideInL* TransitionSlideInL::create(float duration, Scene* scene)
{
    return make<TransitionSlideInL>(duration, scene);
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action)
{
    return action != nullptr ? EaseOut::create(action, 2.0f) : nullptr;
}

ActionInterval* TransitionSlideInL::action()
{
    // For a window 480 wide the offset is 479.5. The incoming scene, placed at -479.5, ends at 0,
    // and the outgoing one ends at 479.5, half a point over the incoming scene's right edge.
    return MoveBy::create(_duration, Vec2(winSize().width - kSlideOverlap, 0.0f));
}

void TransitionSlideInL::chooseSceneOrder()
{
    // Left and top slides keep the incoming scene under the outgoing one; right and bottom slides
    // set the opposite.
    _isInSceneOnTop = false;
}

void TransitionSlideInL::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(-(winSize().width - kSlideOverlap), 0.0f);
}

void TransitionSlideInL::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    placeInScene();
    // Two separate moves by the same offset.
    ActionInterval* in = action();
    ActionInterval* out = action();
    // The incoming move carries no finish. Both moves share _duration, so the finish on the
    // outgoing sequence comes as both arrive.
    runEffect(_inScene, easeActionWithAction(in));
    runEffect(_outScene, Sequence::create(easeActionWithAction(out), makeFinishAction(), nullptr));
}

TransitionSlideInR* TransitionSlideInR::create(float duration, Scene* scene)
{
    return make<TransitionSlideInR>(duration, scene);
}

ActionInterval* TransitionSlideInR::action()
{
    // The negative of the left slide's offset, matching a start on the right at width - 0.5.
    return MoveBy::create(_duration, Vec2(-(winSize().width - kSlideOverlap), 0.0f));
}

void TransitionSlideInR::chooseSceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInR::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(winSize().width - kSlideOverlap, 0.0f);
}

TransitionSlideInT* TransitionSlideInT::create(float duration, Scene* scene)
{
    return make<TransitionSlideInT>(duration, scene);
}

ActionInterval* TransitionSlideInT::action()
{
    // Downwards, from the start set in placeInScene at height - 0.5 above the origin.
    return MoveBy::create(_duration, Vec2(0.0f, -(winSize().height - kSlideOverlap)));
}

void TransitionSlideInT::chooseSceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionSlideInT::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(0.0f, winSize().height - kSlideOverlap);
}

TransitionSlideInB* TransitionSlideInB::create(float duration, Scene* scene)
{
    return make<TransitionSlideInB>(duration, scene);
}

ActionInterval* TransitionSlideInB::action()
{
    // Upwards, from the start below the window set in placeInScene.
    return MoveBy::create(_duration, Vec2(0.0f, winSize().height - kSlideOverlap));
}

void TransitionSlideInB::chooseSceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInB::placeInScene()
{
    if (_inScene != nullptr)
        _inScene->setPosition(0.0f, -(winSize().height - kSlideOverlap));
}

} // namespace calyx
