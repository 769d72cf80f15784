/*
 * Runs a timed scene change that takes the director's running scene out and brings a new scene in.
 * It does this through a TransitionScene that holds both scenes without adopting them as children.
 * initWithDuration keeps the two scenes, and enterTransition and exitTransition drive their enter
 * and exit calls. Each concrete transition's onEnter starts actions on the scenes through
 * runEffect, and its last action calls finish. finish schedules switchToInScene, which asks the
 * director to replace the transition with the incoming scene. The _stage field, set while entering
 * and leaving, decides which scene cleanup also cleans up.
 */
#include "engine/scene/Transition.h"

#include "engine/actions/ActionAppearance.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionMotion.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cmath>
#include <utility>

namespace calyx {

namespace {

// Puts a scene back as the transition found it, whatever the effect left.
void resetPlacement(Scene* scene, bool visible)
{
    // Also clears any additional transform the flips may have set.
    scene->setVisible(visible);
    scene->setPosition(0.0f, 0.0f);
    scene->setScale(1.0f);
    scene->setRotation(0.0f);
    scene->setAdditionalTransform(static_cast<const Mat4*>(nullptr));
}

bool scriptTakesNodeEvent(Node* node, int event)
{
    // True only when a JavaScript engine took the event. Callers then stop, because the script
    // calls back into the base step itself.
    return node->getScriptType() == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr
        && ScriptEngineManager::sendNodeEventUnlessFromScript(node, event);
}

} // namespace

// ---- TransitionScene ----------------------------------------------------

TransitionScene::TransitionScene() = default;

TransitionScene::~TransitionScene()
{
    // The effect's actions are removed from the action manager before this transition lets go of
    // the scenes they run on.
    stopEffect();
    if (_inScene != nullptr)
        _inScene->release();
    if (_outScene != nullptr)
        _outScene->release();
}

TransitionScene* TransitionScene::create(float duration, Scene* scene)
{
    return make<TransitionScene>(duration, scene);
}

bool TransitionScene::initWithDuration(float duration, Scene* scene)
{
    if (scene == nullptr) {
        logMessage("TransitionScene: a transition needs an incoming scene");
        return false;
    }
    // Rejects NaN and both infinities; any finite value, zero included, passes.
    if (!std::isfinite(duration)) {
        logMessage("TransitionScene: the duration %f is not a finite number of seconds", duration);
        return false;
    }
    if (!Scene::init())
        return false;

    _duration = duration;
    setRetained(_inScene, scene);

    // This is read during initialisation, so the outgoing scene is the one running when the
    // transition is created, not when it enters.
    Scene* outgoing = Director::getInstance()->getRunningScene();
    if (outgoing == nullptr) {
        outgoing = Scene::create();
        if (outgoing == nullptr) {
            logMessage("TransitionScene: no outgoing scene could be made");
            return false;
        }
    }
    setRetained(_outScene, outgoing);

    // make calls initWithDuration on an object that is already fully built, so a subclass's
    // override of this virtual is the one that runs.
    chooseSceneOrder();
    return true;
}

void TransitionScene::chooseSceneOrder()
{
    _isInSceneOnTop = true;
}

bool TransitionScene::enterTransition()
{
    if (scriptTakesNodeEvent(this, kNodeOnEnter))
        return false;
    Scene::onEnter();
    _stage = Stage::Running;

    if (_eventDispatcher != nullptr)
        _eventDispatcher->setEnabled(false);
    // Known now, in case the transition leaves before its hand-over: false
    // when the director pushed it (the outgoing scene stays on the stack).
    if (Director* director = Director::peekInstance())
        _isSendCleanupToScene = director->isSendCleanupToScene();

    if (_inScene == nullptr || _outScene == nullptr) {
        logMessage("TransitionScene: entered without its scenes (not initialised)");
        // True even here, so the concrete transitions check _inScene themselves before starting
        // their effect.
        return true;
    }
    // The empty scene made when none ran never entered: its part of the
    // effect would stay paused, and a transition that finishes on it would
    // never end.
    if (!_outScene->isRunning())
        _outScene->onEnter();
    _outScene->onExitTransitionDidStart();
    // A transition to the running scene itself: it keeps running.
    if (_inScene != _outScene)
        _inScene->onEnter();
    return true;
}

void TransitionScene::onEnter()
{
    enterTransition();
}

bool TransitionScene::exitTransition()
{
    if (scriptTakesNodeEvent(this, kNodeOnExit))
        return false;
    Scene::onExit();

    if (_eventDispatcher != nullptr)
        _eventDispatcher->setEnabled(true);

    // The director switches to its next scene while this one leaves: the
    // incoming scene takes over only when it is that scene.
    Director* director = Director::peekInstance();
    // For example, switchToInScene's replaceScene(_inScene) makes the incoming scene the next
    // scene, which gives HandedOver. If another scene is pushed or replaced first, the next scene
    // differs, which gives LeftEarly.
    const bool handOver = director != nullptr && _inScene != nullptr && director->getNextScene() == _inScene;
    _stage = handOver ? Stage::HandedOver : Stage::LeftEarly;
    if (!handOver)
        stopEffect();

    if (_inScene == nullptr || _outScene == nullptr)
        return true;
    if (!handOver) {
        // Either scene may run again later (the outgoing one is popped back
        // to, this transition is): neither keeps what the effect did to it.
        resetPlacement(_inScene, true);
        resetPlacement(_outScene, true);
    }
    // When both are the same scene, it is not exited here. It either takes over or is exited once
    // through the branch below.
    if (_outScene != _inScene)
        _outScene->onExit();
    if (handOver)
        _inScene->onEnterTransitionDidFinish();
    else if (_inScene->isRunning())
        _inScene->onExit();
    return true;
}

void TransitionScene::onExit()
{
    exitTransition();
}

void TransitionScene::cleanup()
{
    Scene::cleanup();
    // The outgoing scene is cleaned up only when the director was sending cleanup, and never when
    // it is also the incoming scene.
    if (_outScene != nullptr && _outScene != _inScene && _isSendCleanupToScene)
        _outScene->cleanup();
    // An incoming scene that took over belongs to the director now, so only one left behind is
    // cleaned up.
    if (_inScene != nullptr && _stage == Stage::LeftEarly)
        _inScene->cleanup();
}

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    // The scene visited second is drawn over the first. With _isInSceneOnTop, the incoming scene
    // ends up on top.
    Scene* first = _isInSceneOnTop ? _outScene : _inScene;
    Scene* second = _isInSceneOnTop ? _inScene : _outScene;
    if (first != nullptr)
        first->visit(renderer, transform, flags);
    if (second != nullptr)
        second->visit(renderer, transform, flags);
}

void TransitionScene::finish()
{
    stopEffect();
    if (_inScene != nullptr)
        resetPlacement(_inScene, true);
    // The outgoing scene stays hidden until the hand-over, so it does not show during the tick
    // before the replace.
    if (_outScene != nullptr && _outScene != _inScene)
        resetPlacement(_outScene, false);
    // The replace happens at the next scheduler tick, not inside the action that called finish.
    schedule(static_cast<SEL_SCHEDULE>(&TransitionScene::switchToInScene), 0.0f);
}

void TransitionScene::switchToInScene(float)
{
    // Removed at once, so the hand-over runs a single time.
    unschedule(static_cast<SEL_SCHEDULE>(&TransitionScene::switchToInScene));
    Director* director = Director::getInstance();
    if (director->getRunningScene() != this || _inScene == nullptr) {
        // Another scene took over meanwhile (this transition may be the
        // outgoing scene of a newer one): that scene decides what runs next.
        logMessage("TransitionScene: finished while not the running scene; no hand-over");
        return;
    }
    // Read again right before the replace, so cleanup follows the director's current setting.
    _isSendCleanupToScene = director->isSendCleanupToScene();
    director->replaceScene(_inScene);
    // finish hid the outgoing scene. It is shown again so it appears normally if it runs later,
    // for example when it is popped back to.
    if (_outScene != nullptr)
        _outScene->setVisible(true);
}

void TransitionScene::hideOutShowIn()
{
    if (_outScene != nullptr)
        _outScene->setVisible(false);
    if (_inScene != nullptr)
        _inScene->setVisible(true);
}

void TransitionScene::runEffect(Node* target, Action* action)
{
    if (target == nullptr || action == nullptr) {
        finishWithoutEffect("an action of the effect could not be made");
        return;
    }
    // Kept in _effectActions so that stopEffect can remove it when the run ends.
    _effectActions.pushBack(action);
    target->runAction(action);
}

void TransitionScene::finishWithoutEffect(const char* why)
{
    logMessage("TransitionScene: %s; the transition ends now", why);
    finish();
}

RenderTexture* TransitionScene::makeSceneTexture() const
{
    const Size size = Director::getInstance()->getWinSize();
    // The window size is truncated to whole pixels; a width of 1023.6 gives 1023.
    RenderTexture* texture = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height),
        Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    if (texture == nullptr)
        return nullptr;
    texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->setPosition(size.width / 2, size.height / 2);
    texture->setAnchorPoint(Vec2(0.5f, 0.5f));
    return texture;
}

FiniteTimeAction* TransitionScene::makeFinishAction()
{
    // this is captured as a raw pointer. stopEffect removes the action before the transition
    // leaves early or is destroyed.
    return CallFunc::create([this] { finish(); });
}

void TransitionScene::stopEffect()
{
    if (_effectActions.empty())
        return;
    // Taken out first: removing an action may release the last hold on
    // something that reaches back here.
    Vector<Action*> actions(std::move(_effectActions));
    if (_actionManager != nullptr) {
        for (Action* action : actions)
            _actionManager->removeAction(action);
    }
}

// ---- TransitionRotoZoom -------------------------------------------------

TransitionRotoZoom* TransitionRotoZoom::create(float duration, Scene* scene)
{
    return make<TransitionRotoZoom>(duration, scene);
}

void TransitionRotoZoom::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    // With a duration of 2, the outgoing scene shrinks to 0.001 and turns 720 degrees in 1 s, then
    // waits 1 s.
    const float half = _duration / 2;
    ActionInterval* rotozoom
        = Sequence::create(Spawn::create(ScaleBy::create(half, 0.001f), RotateBy::create(half, 720.0f), nullptr),
            DelayTime::create(half), nullptr);
    runEffect(_outScene, rotozoom);
    runEffect(
        _inScene, rotozoom != nullptr ? Sequence::create(rotozoom->reverse(), makeFinishAction(), nullptr) : nullptr);
}

// ---- TransitionJumpZoom -------------------------------------------------

TransitionJumpZoom* TransitionJumpZoom::create(float duration, Scene* scene)
{
    return make<TransitionJumpZoom>(duration, scene);
}

void TransitionJumpZoom::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    const Size size = Director::getInstance()->getWinSize();
    _inScene->setScale(0.5f);
    _inScene->setPosition(size.width, 0.0f);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    // With a duration of 2, the outgoing scene shrinks to 0.5 in 0.5 s and jumps 0.5 to 1 s. The
    // incoming scene waits 1 s, jumps from (w, 0) to (0, 0) by 1.5 s, grows back to 1 and finishes
    // at 2 s.
    const float quarter = _duration / 4;
    // One jump serves both scenes: the outgoing one uses it from d/4 to d/2,
    // the incoming one from d/2 to 3d/4.
    ActionInterval* jump = JumpBy::create(quarter, Vec2(-size.width, 0.0f), size.width / 4, 2);
    ActionInterval* scaleIn = ScaleTo::create(quarter, 1.0f);
    ActionInterval* scaleOut = ScaleTo::create(quarter, 0.5f);

    runEffect(_outScene, Sequence::create(scaleOut, jump, nullptr));
    runEffect(_inScene,
        Sequence::create(
            DelayTime::create(_duration / 2), Sequence::create(jump, scaleIn, nullptr), makeFinishAction(), nullptr));
}

// ---- TransitionShrinkGrow -----------------------------------------------

TransitionShrinkGrow* TransitionShrinkGrow::create(float duration, Scene* scene)
{
    return make<TransitionShrinkGrow>(duration, scene);
}

ActionInterval* TransitionShrinkGrow::easeActionWithAction(ActionInterval* action)
{
    return action != nullptr ? EaseOut::create(action, 2.0f) : nullptr;
}

void TransitionShrinkGrow::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    // The anchors put the incoming scene's growth at the right third and the outgoing scene's
    // shrinking at the left third.
    _inScene->setAnchorPoint(Vec2(2 / 3.0f, 0.5f));
    _outScene->setAnchorPoint(Vec2(1 / 3.0f, 0.5f));

    runEffect(_inScene, easeActionWithAction(ScaleTo::create(_duration, 1.0f)));
    // Both actions last the full duration; the outgoing scene's sequence is the one that calls
    // finish.
    runEffect(_outScene,
        Sequence::create(easeActionWithAction(ScaleTo::create(_duration, 0.01f)), makeFinishAction(), nullptr));
}

// ---- TransitionFade -----------------------------------------------------

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color)
{
    return make<TransitionFade>(duration, scene, color);
}

TransitionFade* TransitionFade::create(float duration, Scene* scene)
{
    return make<TransitionFade>(duration, scene, Color3B::Black);
}

bool TransitionFade::initWithDuration(float duration, Scene* scene, const Color3B& color)
{
    if (!TransitionScene::initWithDuration(duration, scene))
        return false;
    // Alpha 0 means the layer starts fully transparent, and the FadeIn below raises it.
    _color = Color4B(color.r, color.g, color.b, 0);
    return true;
}

bool TransitionFade::initWithDuration(float duration, Scene* scene)
{
    return initWithDuration(duration, scene, Color3B::Black);
}

void TransitionFade::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    LayerColor* layer = LayerColor::create(_color);
    // The incoming scene stays hidden until hideOutShowIn at the midpoint.
    _inScene->setVisible(false);
    if (layer == nullptr) {
        // With no layer, the null arguments take runEffect's failure path, which logs and finishes
        // at once.
        runEffect(nullptr, nullptr);
        return;
    }
    addChild(layer, 2, kSceneFade);
    Node* fade = getChildByTag(kSceneFade);
    const float half = _duration / 2;
    // FadeIn lasts half the duration, the scenes swap while the colour covers them, then FadeOut
    // lasts the other half and finish is called.
    runEffect(fade,
        Sequence::create(FadeIn::create(half), CallFunc::create([this] { hideOutShowIn(); }), FadeOut::create(half),
            makeFinishAction(), nullptr));
}

void TransitionFade::onExit()
{
    // When a script took onExit, the colour layer stays until the script's call back in runs this
    // again.
    if (!exitTransition())
        return;
    removeChildByTag(kSceneFade, false);
}

} // namespace calyx
