/*
 * Hands a scene over by sweeping a captured image. In onEnter, prepareProgress chooses the scene
 * to capture and the start and end percentages. That scene is rendered once into a render texture
 * and shown through a progress timer built by makeProgressTimer. A ProgressFromTo over the
 * duration, followed by the finish action, runs on the timer. The timer is added at Z 2 under
 * kProgressTimerTag so onExit can remove it. The kinds below change the timer's style through
 * makeTimer; only the in-out kind also captures the incoming scene, running from 0 to 100.
 */
#include "engine/scene/TransitionProgress.h"

#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionProgress.h"
#include "engine/core/Director.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

namespace calyx {

// ---- TransitionProgress -------------------------------------------------

TransitionProgress* TransitionProgress::create(float duration, Scene* scene)
{
    return make<TransitionProgress>(duration, scene);
}

void TransitionProgress::chooseSceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionProgress::prepareProgress()
{
    _sceneToBeModified = _outScene;
    // _from matches the style's starting percentage: each kind capturing the outgoing scene builds
    // its timer at 100.
    _from = 100.0f;
    _to = 0.0f;
}

ProgressTimer* TransitionProgress::makeProgressTimer(RenderTexture*)
{
    // With no timer, onEnter logs and hands over at once, after the capture has already been made.
    return nullptr;
}

ProgressTimer* TransitionProgress::makeTimer(RenderTexture* texture, const TimerStyle& style) const
{
    Sprite* image = texture->getSprite();
    ProgressTimer* timer = ProgressTimer::create(image);
    // Checked before the sprite is flipped, so a failed timer leaves the texture's sprite as it
    // was.
    if (timer == nullptr)
        return nullptr;
    image->setFlippedY(true);
    timer->setType(style.type);
    timer->setMidpoint(style.midpoint);
    // Still without vertices: these take effect at the first percentage.
    timer->setBarChangeRate(style.barChangeRate);
    timer->setReverseDirection(style.reverseDirection);
    timer->setPercentage(style.percentage);
    const Size size = Director::getInstance()->getWinSize();
    // With the anchor at the middle, the image's centre lands on the window's centre: for 480 x
    // 320, at (240, 160).
    timer->setPosition(size.width / 2, size.height / 2);
    timer->setAnchorPoint(Vec2(0.5f, 0.5f));
    return timer;
}

void TransitionProgress::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    prepareProgress();

    RenderTexture* texture = makeSceneTexture();
    // Both the texture and the scene chosen by prepareProgress are checked; either missing hands
    // over without an effect.
    if (texture == nullptr || _sceneToBeModified == nullptr) {
        finishWithoutEffect("the scene cannot be captured for the progress transition");
        return;
    }
    // Cleared to opaque black, so whatever the scene leaves undrawn shows black in the image
    // instead of the texture's earlier contents.
    texture->beginWithClear(0.0f, 0.0f, 0.0f, 1.0f);
    _sceneToBeModified->visit();
    texture->end();
    // From here on the outgoing scene is seen only through its image.
    if (_sceneToBeModified == _outScene)
        hideOutShowIn();

    ProgressTimer* timer = makeProgressTimer(texture);
    if (timer == nullptr) {
        finishWithoutEffect("no progress timer shows the captured scene");
        return;
    }
    // The finish follows the percentage run, so the hand-over comes when the sweep reaches _to.
    runEffect(timer, Sequence::create(ProgressFromTo::create(_duration, _from, _to), makeFinishAction(), nullptr));
    // Z 2 and the tag put the timer over both scenes and let onExit find it.
    addChild(timer, 2, kProgressTimerTag);
}

void TransitionProgress::onExit()
{
    removeChildByTag(kProgressTimerTag, true);
    exitTransition();
}

// ---- the six kinds --------------------------------------------------------

TransitionProgressRadialCCW* TransitionProgressRadialCCW::create(float duration, Scene* scene)
{
    return make<TransitionProgressRadialCCW>(duration, scene);
}

ProgressTimer* TransitionProgressRadialCCW::makeProgressTimer(RenderTexture* texture)
{
    return makeTimer(texture, { ProgressTimer::Type::RADIAL, Vec2(0.5f, 0.5f), Vec2(1, 1), false, 100 });
}

TransitionProgressRadialCW* TransitionProgressRadialCW::create(float duration, Scene* scene)
{
    return make<TransitionProgressRadialCW>(duration, scene);
}

ProgressTimer* TransitionProgressRadialCW::makeProgressTimer(RenderTexture* texture)
{
    return makeTimer(texture, { ProgressTimer::Type::RADIAL, Vec2(0.5f, 0.5f), Vec2(1, 1), true, 100 });
}

TransitionProgressHorizontal* TransitionProgressHorizontal::create(float duration, Scene* scene)
{
    return make<TransitionProgressHorizontal>(duration, scene);
}

ProgressTimer* TransitionProgressHorizontal::makeProgressTimer(RenderTexture* texture)
{
    // A bar whose change rate (1, 0) limits the change to x, with the midpoint at (1, 0).
    return makeTimer(texture, { ProgressTimer::Type::BAR, Vec2(1, 0), Vec2(1, 0), false, 100 });
}

TransitionProgressVertical* TransitionProgressVertical::create(float duration, Scene* scene)
{
    return make<TransitionProgressVertical>(duration, scene);
}

ProgressTimer* TransitionProgressVertical::makeProgressTimer(RenderTexture* texture)
{
    // Here the change rate (0, 1) limits the change to y, with the midpoint at (0, 0).
    return makeTimer(texture, { ProgressTimer::Type::BAR, Vec2(0, 0), Vec2(0, 1), false, 100 });
}

TransitionProgressInOut* TransitionProgressInOut::create(float duration, Scene* scene)
{
    return make<TransitionProgressInOut>(duration, scene);
}

ProgressTimer* TransitionProgressInOut::makeProgressTimer(RenderTexture* texture)
{
    // Starts at 0, matching _from in this kind's prepareProgress, so the incoming image first
    // shows nothing.
    return makeTimer(texture, { ProgressTimer::Type::BAR, Vec2(0.5f, 0.5f), Vec2(1, 1), false, 0 });
}

void TransitionProgressInOut::prepareProgress()
{
    _sceneToBeModified = _inScene;
    _from = 0.0f;
    _to = 100.0f;
}

void TransitionProgressInOut::chooseSceneOrder()
{
    _isInSceneOnTop = false;
}

TransitionProgressOutIn* TransitionProgressOutIn::create(float duration, Scene* scene)
{
    return make<TransitionProgressOutIn>(duration, scene);
}

ProgressTimer* TransitionProgressOutIn::makeProgressTimer(RenderTexture* texture)
{
    // Same style as the in-out kind but starting at 100, with the base prepareProgress capturing
    // the outgoing scene.
    return makeTimer(texture, { ProgressTimer::Type::BAR, Vec2(0.5f, 0.5f), Vec2(1, 1), false, 100 });
}

} // namespace calyx
