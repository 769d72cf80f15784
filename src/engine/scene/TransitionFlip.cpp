/*
 * Plays a scene change as a card flip: the outgoing scene turns away over the first half of the
 * duration, is hidden, and the incoming scene is shown and turns in over the second half. The
 * turns are orbiting-camera actions built by one shared runFlip. Each flip class differs only in
 * the constant style its onEnter passes to runFlip, and only after enterTransition succeeds with
 * an incoming scene present. The create overloads without an orientation default to RIGHT_OVER for
 * the X and angular flips and UP_OVER for the Y flips.
 */
#include "engine/actions/ActionCamera.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionMotion.h"
#include "engine/scene/Transition.h"

namespace calyx {

namespace {

using Orientation = TransitionScene::Orientation;

// How each flip turns: the orientation that turns by +90 degrees about Z, the
// X angles in and out, zoom, one more Show after the incoming turn.
constexpr TransitionSceneOriented::FlipStyle kFlipX { Orientation::RIGHT_OVER, 0.0f, 0.0f, false, false };
// Y flips tilt both turns by 90 degrees about X; the angular flips tilt in at -45 and out at 45.
constexpr TransitionSceneOriented::FlipStyle kFlipY { Orientation::UP_OVER, 90.0f, 90.0f, false, false };
constexpr TransitionSceneOriented::FlipStyle kFlipAngular { Orientation::RIGHT_OVER, -45.0f, 45.0f, false, false };
constexpr TransitionSceneOriented::FlipStyle kZoomFlipX { Orientation::RIGHT_OVER, 0.0f, 0.0f, true, false };
constexpr TransitionSceneOriented::FlipStyle kZoomFlipY { Orientation::UP_OVER, 90.0f, 90.0f, true, false };
// Only the zooming angular flip adds the extra Show after its turn.
constexpr TransitionSceneOriented::FlipStyle kZoomFlipAngular { Orientation::RIGHT_OVER, -45.0f, 45.0f, true, true };

} // namespace

// ---- TransitionSceneOriented --------------------------------------------

TransitionSceneOriented* TransitionSceneOriented::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionSceneOriented>(duration, scene, orientation);
}

bool TransitionSceneOriented::initWithDuration(float duration, Scene* scene, Orientation orientation)
{
    // On a failed base initialisation the orientation is left unset and creation fails.
    if (!TransitionScene::initWithDuration(duration, scene))
        return false;
    _orientation = orientation;
    return true;
}

void TransitionSceneOriented::runFlip(const FlipStyle& style)
{
    // Hidden until its Show runs: after the delay in the plain flips, or at the start of the turn
    // in the zooming ones.
    _inScene->setVisible(false);

    // Example: with a matching orientation deltaZ is +90, so the outgoing scene turns from 0 to 90
    // and the incoming from 270 to 360; otherwise the outgoing goes from 0 to -90 and the incoming
    // from 90 to 0.
    const bool forward = _orientation == style.turnsForward;
    const float deltaZ = forward ? 90.0f : -90.0f;
    const float inAngleZ = forward ? 270.0f : 90.0f;
    // Each half gets this much time; a duration of 1 gives two halves of 0.5.
    const float half = _duration / 2;

    // Both turns share deltaZ and the half duration; they differ only in the starting Z angle and
    // the X angle.
    FiniteTimeAction* inTurn = OrbitCamera::create(half, 1.0f, 0.0f, inAngleZ, deltaZ, style.angleXIn, 0.0f);
    FiniteTimeAction* outTurn = OrbitCamera::create(half, 1.0f, 0.0f, 0.0f, deltaZ, style.angleXOut, 0.0f);

    Action* in = nullptr;
    if (style.zoom) {
        FiniteTimeAction* turnIn = Spawn::create(inTurn, ScaleTo::create(half, 1.0f), Show::create(), nullptr);
        in = style.showAfterTurn
            ? Sequence::create(DelayTime::create(half), turnIn, Show::create(), makeFinishAction(), nullptr)
            : Sequence::create(DelayTime::create(half), turnIn, makeFinishAction(), nullptr);
        // In zooming flips the outgoing scene shrinks to half size as it turns away, while the
        // incoming one starts at half size and grows back to 1.
        outTurn = Spawn::create(outTurn, ScaleTo::create(half, 0.5f), nullptr);
        _inScene->setScale(0.5f);
    } else {
        in = Sequence::create(DelayTime::create(half), Show::create(), inTurn, makeFinishAction(), nullptr);
    }
    // The trailing delay makes the outgoing sequence last the whole duration, as the incoming one
    // does with its leading delay.
    Action* out = Sequence::create(outTurn, Hide::create(), DelayTime::create(half), nullptr);

    // Both effects start together; the incoming side's delay is what puts its turn after the
    // outgoing one.
    runEffect(_inScene, in);
    runEffect(_outScene, out);
}

// ---- the flips ----------------------------------------------------------

TransitionFlipX* TransitionFlipX::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionFlipX>(duration, scene, orientation);
}

TransitionFlipX* TransitionFlipX::create(float duration, Scene* scene)
{
    return make<TransitionFlipX>(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionFlipX::onEnter()
{
    // With no incoming scene, or when entering fails, no flip is started.
    if (enterTransition() && _inScene != nullptr)
        runFlip(kFlipX);
}

TransitionFlipY* TransitionFlipY::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionFlipY>(duration, scene, orientation);
}

TransitionFlipY* TransitionFlipY::create(float duration, Scene* scene)
{
    return make<TransitionFlipY>(duration, scene, Orientation::UP_OVER);
}

void TransitionFlipY::onEnter()
{
    if (enterTransition() && _inScene != nullptr)
        runFlip(kFlipY);
}

TransitionFlipAngular* TransitionFlipAngular::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionFlipAngular>(duration, scene, orientation);
}

TransitionFlipAngular* TransitionFlipAngular::create(float duration, Scene* scene)
{
    return make<TransitionFlipAngular>(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionFlipAngular::onEnter()
{
    if (enterTransition() && _inScene != nullptr)
        runFlip(kFlipAngular);
}

TransitionZoomFlipX* TransitionZoomFlipX::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionZoomFlipX>(duration, scene, orientation);
}

TransitionZoomFlipX* TransitionZoomFlipX::create(float duration, Scene* scene)
{
    return make<TransitionZoomFlipX>(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionZoomFlipX::onEnter()
{
    if (enterTransition() && _inScene != nullptr)
        runFlip(kZoomFlipX);
}

TransitionZoomFlipY* TransitionZoomFlipY::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionZoomFlipY>(duration, scene, orientation);
}

TransitionZoomFlipY* TransitionZoomFlipY::create(float duration, Scene* scene)
{
    return make<TransitionZoomFlipY>(duration, scene, Orientation::UP_OVER);
}

void TransitionZoomFlipY::onEnter()
{
    if (enterTransition() && _inScene != nullptr)
        runFlip(kZoomFlipY);
}

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float duration, Scene* scene, Orientation orientation)
{
    return make<TransitionZoomFlipAngular>(duration, scene, orientation);
}

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float duration, Scene* scene)
{
    return make<TransitionZoomFlipAngular>(duration, scene, Orientation::RIGHT_OVER);
}

void TransitionZoomFlipAngular::onEnter()
{
    if (enterTransition() && _inScene != nullptr)
        runFlip(kZoomFlipAngular);
}

} // namespace calyx
