#include "engine/scene/TransitionGrid.h"

#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionGrid.h"
#include "engine/actions/ActionGrid3D.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionTiledGrid.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/NodeGrid.h"

#include <cmath>
#include <initializer_list>

namespace calyx {

namespace {

// Rows of the tile effects; the columns follow the window's aspect.
constexpr float kTileRows = 12.0f;
// The columns the split transitions cut a scene into.
constexpr unsigned int kSplitParts = 3;
constexpr float kSplitEaseRate = 3.0f;

NodeGrid* makeProxy()
{
    NodeGrid* proxy = NodeGrid::create();
    if (proxy == nullptr)
        logMessage("TransitionScene: no grid proxy could be made");
    else
        proxy->retain();
    return proxy;
}

void releaseProxy(NodeGrid*& proxy)
{
    if (proxy != nullptr)
        proxy->release();
    proxy = nullptr;
}

// The proxy runs (so that its actions play) and draws the scene. Nothing
// without a proxy: running the effect on none then ends the transition.
void attachProxy(NodeGrid* proxy, Scene* scene)
{
    if (proxy == nullptr)
        return;
    proxy->setTarget(scene);
    proxy->onEnter();
}

// Safe to repeat: a leaving step that went to a script comes back here.
void detachProxy(NodeGrid* proxy)
{
    if (proxy == nullptr)
        return;
    proxy->setTarget(nullptr);
    if (proxy->isRunning())
        proxy->onExit();
}

// As the base draws its scenes: with the in-scene-on-top flag the outgoing
// side first and the incoming side over it, otherwise the other way round.
// Either side may be a scene or the proxy that draws it.
void visitSides(
    Renderer* renderer, const Mat4& transform, uint32_t flags, bool inSceneOnTop, Node* incoming, Node* outgoing)
{
    Node* under = inSceneOnTop ? outgoing : incoming;
    Node* over = inSceneOnTop ? incoming : outgoing;
    if (under != nullptr)
        under->visit(renderer, transform, flags);
    if (over != nullptr)
        over->visit(renderer, transform, flags);
}

// (x, 12) with x the whole part of 12 w / h: about square tiles. At least one
// column, whatever the window (none, or far taller than wide).
Size tileGridSize()
{
    const Size window = Director::getInstance()->getWinSize();
    const float columns = window.height > 0.0f ? std::floor(kTileRows * window.width / window.height) : 0.0f;
    return Size(columns >= 1.0f ? columns : 1.0f, kTileRows);
}

// The actions in a Sequence, or null when any is null. (A null-terminated
// Sequence would end at the first null, dropping what follows: the finish.)
ActionInterval* sequenceOf(std::initializer_list<FiniteTimeAction*> actions)
{
    Vector<FiniteTimeAction*> steps;
    for (FiniteTimeAction* action : actions) {
        if (action == nullptr)
            return nullptr;
        steps.pushBack(action);
    }
    return Sequence::create(steps);
}

// The effect, then the transition's finish, then the grid goes off.
ActionInterval* endingWithStopGrid(ActionInterval* effect, FiniteTimeAction* finish)
{
    return sequenceOf({ effect, finish, StopGrid::create() });
}

} // namespace

// ---- TransitionTurnOffTiles ---------------------------------------------

TransitionTurnOffTiles::TransitionTurnOffTiles()
    : _gridProxy(makeProxy())
{
}

TransitionTurnOffTiles::~TransitionTurnOffTiles()
{
    stopEffect();
    releaseProxy(_gridProxy);
}

TransitionTurnOffTiles* TransitionTurnOffTiles::create(float duration, Scene* scene)
{
    return make<TransitionTurnOffTiles>(duration, scene);
}

void TransitionTurnOffTiles::chooseSceneOrder()
{
    _isInSceneOnTop = false;
}

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action)
{
    return action;
}

void TransitionTurnOffTiles::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    attachProxy(_gridProxy, _outScene);
    ActionInterval* tiles = easeActionWithAction(TurnOffTiles::create(_duration, tileGridSize()));
    runEffect(_gridProxy, endingWithStopGrid(tiles, makeFinishAction()));
}

void TransitionTurnOffTiles::onExit()
{
    detachProxy(_gridProxy);
    exitTransition();
}

void TransitionTurnOffTiles::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    visitSides(renderer, transform, flags, _isInSceneOnTop, _inScene, _gridProxy);
}

// ---- TransitionSplitCols and TransitionSplitRows ------------------------

TransitionSplitCols::TransitionSplitCols()
    : _gridProxy(makeProxy())
{
}

TransitionSplitCols::~TransitionSplitCols()
{
    stopEffect();
    releaseProxy(_gridProxy);
}

TransitionSplitCols* TransitionSplitCols::create(float duration, Scene* scene)
{
    return make<TransitionSplitCols>(duration, scene);
}

ActionInterval* TransitionSplitCols::action()
{
    return SplitCols::create(_duration / 2, kSplitParts);
}

ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action)
{
    return action != nullptr ? EaseInOut::create(action, kSplitEaseRate) : nullptr;
}

void TransitionSplitCols::retargetToInScene()
{
    if (_gridProxy != nullptr)
        _gridProxy->setTarget(_inScene);
}

void TransitionSplitCols::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    attachProxy(_gridProxy, _outScene);
    ActionInterval* split = action();
    ActionInterval* splitAndJoin = split != nullptr
        ? sequenceOf({ split, CallFunc::create([this] { retargetToInScene(); }), split->reverse() })
        : nullptr;
    runEffect(_gridProxy, endingWithStopGrid(easeActionWithAction(splitAndJoin), makeFinishAction()));
}

void TransitionSplitCols::onExit()
{
    detachProxy(_gridProxy);
    exitTransition();
}

void TransitionSplitCols::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    if (_gridProxy != nullptr)
        _gridProxy->visit(renderer, transform, flags);
}

TransitionSplitRows* TransitionSplitRows::create(float duration, Scene* scene)
{
    return make<TransitionSplitRows>(duration, scene);
}

ActionInterval* TransitionSplitRows::action()
{
    return SplitRows::create(_duration / 2, kSplitParts);
}

// ---- TransitionFadeTR and its three directions --------------------------

TransitionFadeTR::TransitionFadeTR()
    : _gridProxy(makeProxy())
{
}

TransitionFadeTR::~TransitionFadeTR()
{
    stopEffect();
    releaseProxy(_gridProxy);
}

TransitionFadeTR* TransitionFadeTR::create(float duration, Scene* scene)
{
    return make<TransitionFadeTR>(duration, scene);
}

void TransitionFadeTR::chooseSceneOrder()
{
    _isInSceneOnTop = false;
}

ActionInterval* TransitionFadeTR::actionWithSize(const Size& size)
{
    return FadeOutTRTiles::create(_duration, size);
}

ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action)
{
    return action;
}

void TransitionFadeTR::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    attachProxy(_gridProxy, _outScene);
    ActionInterval* fade = easeActionWithAction(actionWithSize(tileGridSize()));
    runEffect(_gridProxy, endingWithStopGrid(fade, makeFinishAction()));
}

void TransitionFadeTR::onExit()
{
    detachProxy(_gridProxy);
    exitTransition();
}

void TransitionFadeTR::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    visitSides(renderer, transform, flags, _isInSceneOnTop, _inScene, _gridProxy);
}

TransitionFadeBL* TransitionFadeBL::create(float duration, Scene* scene)
{
    return make<TransitionFadeBL>(duration, scene);
}

ActionInterval* TransitionFadeBL::actionWithSize(const Size& size)
{
    return FadeOutBLTiles::create(_duration, size);
}

TransitionFadeUp* TransitionFadeUp::create(float duration, Scene* scene)
{
    return make<TransitionFadeUp>(duration, scene);
}

ActionInterval* TransitionFadeUp::actionWithSize(const Size& size)
{
    return FadeOutUpTiles::create(_duration, size);
}

TransitionFadeDown* TransitionFadeDown::create(float duration, Scene* scene)
{
    return make<TransitionFadeDown>(duration, scene);
}

ActionInterval* TransitionFadeDown::actionWithSize(const Size& size)
{
    return FadeOutDownTiles::create(_duration, size);
}

// ---- TransitionPageTurn -------------------------------------------------

TransitionPageTurn::TransitionPageTurn()
    : _inSceneProxy(makeProxy())
    , _outSceneProxy(makeProxy())
{
}

TransitionPageTurn::~TransitionPageTurn()
{
    stopEffect();
    releaseProxy(_inSceneProxy);
    releaseProxy(_outSceneProxy);
}

TransitionPageTurn* TransitionPageTurn::create(float duration, Scene* scene, bool backwards)
{
    return make<TransitionPageTurn>(duration, scene, backwards);
}

bool TransitionPageTurn::initWithDuration(float duration, Scene* scene, bool backwards)
{
    // Set first: the base initialisation chooses the draw order from it.
    _back = backwards;
    return TransitionScene::initWithDuration(duration, scene);
}

void TransitionPageTurn::chooseSceneOrder()
{
    _isInSceneOnTop = _back;
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& size)
{
    PageTurn3D* turn = PageTurn3D::create(_duration, size);
    if (turn == nullptr || !_back)
        return turn;
    return ReverseTime::create(turn);
}

void TransitionPageTurn::onEnter()
{
    if (!enterTransition() || _inScene == nullptr)
        return;
    if (_inSceneProxy == nullptr || _outSceneProxy == nullptr) {
        runEffect(nullptr, nullptr);
        return;
    }
    attachProxy(_inSceneProxy, _inScene);
    attachProxy(_outSceneProxy, _outScene);

    const Size window = Director::getInstance()->getWinSize();
    ActionInterval* turn = actionWithSize(window.width > window.height ? Size(16, 12) : Size(12, 16));
    if (_back) {
        // The page comes back over the outgoing scene from its first step on.
        _inSceneProxy->setVisible(false);
        runEffect(_inSceneProxy, sequenceOf({ Show::create(), turn, makeFinishAction(), StopGrid::create() }));
    } else {
        runEffect(_outSceneProxy, endingWithStopGrid(turn, makeFinishAction()));
    }
}

void TransitionPageTurn::onExit()
{
    if (_inSceneProxy != nullptr)
        _inSceneProxy->setTarget(nullptr);
    if (_outSceneProxy != nullptr)
        _outSceneProxy->setTarget(nullptr);
    detachProxy(_outSceneProxy);
    detachProxy(_inSceneProxy);
    exitTransition();
}

void TransitionPageTurn::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    visitSides(renderer, transform, flags, _isInSceneOnTop, _inSceneProxy, _outSceneProxy);
}

} // namespace calyx
