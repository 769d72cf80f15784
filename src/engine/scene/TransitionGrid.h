#pragma once

#include "engine/scene/Transition.h"

namespace calyx {

class NodeGrid;

// The transitions that draw a scene through a grid: a NodeGrid proxy points at
// the scene and is drawn in its place, while a grid action run on the proxy
// distorts it. The proxies are made with the transition and kept for its life;
// while the transition runs they have a scene as target and are running
// themselves (so that their actions play), and when it leaves they let go of
// their target. Every effect ends with finish and a StopGrid on its proxy.
//
// The grid of the tile effects is (x, 12) with x the whole part of 12 w / h
// for a window of w x h points (at least 1), so that tiles are about square.
//
// A proxy that could not be made, or an action that could not be (a grid
// size the window leads to and the grid refuses), is logged and the
// transition finishes at once, so that input does not stay off.

// The outgoing scene falls apart in tiles switched off in a random order,
// over the incoming scene.
class TransitionTurnOffTiles : public TransitionScene, public TransitionEaseScene {
public:
    // An autoreleased transition, or null when initialisation fails (a null
    // scene, a duration that is not a finite number).
    static TransitionTurnOffTiles* create(float duration, Scene* scene);

    // The action unchanged.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    // The base entering step, then the proxy points at the outgoing scene,
    // enters, and runs TurnOffTiles(duration, (x, 12)), finish, StopGrid.
    void onEnter() override;
    // The proxy lets go of its target and exits; then the base leaving step.
    void onExit() override;
    using TransitionScene::draw;
    // The incoming scene, then the proxy over it.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    NodeGrid* getGridProxy() const { return _gridProxy; }

    TransitionTurnOffTiles();

protected:
    ~TransitionTurnOffTiles() override;
    // The incoming scene under the outgoing one.
    void chooseSceneOrder() override;

    NodeGrid* _gridProxy = nullptr; // retained
};

// The outgoing scene splits into three columns sliding out of the window in
// turn up and down; half-way the proxy turns to the incoming scene, whose
// columns slide back in. The subclass splits into rows sliding sideways.
class TransitionSplitCols : public TransitionScene, public TransitionEaseScene {
public:
    // An autoreleased transition, or null when initialisation fails.
    static TransitionSplitCols* create(float duration, Scene* scene);

    // SplitCols(duration / 2, 3), a new action each call.
    virtual ActionInterval* action();
    // EaseInOut with rate 3.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // Points the proxy at the incoming scene: the second half of the effect
    // joins it back together.
    void retargetToInScene();

    // The base entering step, then the proxy points at the outgoing scene,
    // enters, and runs the eased split, the turn to the incoming scene and
    // the split reversed, then finish and StopGrid.
    void onEnter() override;
    // The proxy lets go of its target and exits; then the base leaving step.
    void onExit() override;
    using TransitionScene::draw;
    // Only the proxy: it shows one scene at a time.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    NodeGrid* getGridProxy() const { return _gridProxy; }

    TransitionSplitCols();

protected:
    ~TransitionSplitCols() override;

    NodeGrid* _gridProxy = nullptr; // retained
};

class TransitionSplitRows : public TransitionSplitCols {
public:
    static TransitionSplitRows* create(float duration, Scene* scene);
    // SplitRows(duration / 2, 3), a new action each call.
    ActionInterval* action() override;
    TransitionSplitRows() = default;
};

// The outgoing scene fades away tile by tile over the incoming scene, in a
// sweep towards the upper right; the subclasses sweep towards the lower left,
// upwards and downwards.
class TransitionFadeTR : public TransitionScene, public TransitionEaseScene {
public:
    // An autoreleased transition, or null when initialisation fails.
    static TransitionFadeTR* create(float duration, Scene* scene);

    // FadeOutTRTiles(duration, size), a new action each call; null when the
    // grid size is refused.
    virtual ActionInterval* actionWithSize(const Size& size);
    // The action unchanged.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    // The base entering step, then the proxy points at the outgoing scene,
    // enters, and runs actionWithSize((x, 12)), finish, StopGrid.
    void onEnter() override;
    // The proxy lets go of its target and exits; then the base leaving step.
    void onExit() override;
    using TransitionScene::draw;
    // The incoming scene, then the proxy over it.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    NodeGrid* getGridProxy() const { return _gridProxy; }

    TransitionFadeTR();

protected:
    ~TransitionFadeTR() override;
    // The incoming scene under the outgoing one.
    void chooseSceneOrder() override;

    NodeGrid* _gridProxy = nullptr; // retained
};

class TransitionFadeBL : public TransitionFadeTR {
public:
    static TransitionFadeBL* create(float duration, Scene* scene);
    // FadeOutBLTiles(duration, size).
    ActionInterval* actionWithSize(const Size& size) override;
    TransitionFadeBL() = default;
};

class TransitionFadeUp : public TransitionFadeTR {
public:
    static TransitionFadeUp* create(float duration, Scene* scene);
    // FadeOutUpTiles(duration, size).
    ActionInterval* actionWithSize(const Size& size) override;
    TransitionFadeUp() = default;
};

class TransitionFadeDown : public TransitionFadeTR {
public:
    static TransitionFadeDown* create(float duration, Scene* scene);
    // FadeOutDownTiles(duration, size).
    ActionInterval* actionWithSize(const Size& size) override;
    TransitionFadeDown() = default;
};

// The outgoing scene curls away like a turned page, uncovering the incoming
// scene; backwards, the incoming scene curls back in over the outgoing one.
// Each scene is drawn through a proxy of its own; the page's grid is (16, 12)
// in a landscape window and (12, 16) otherwise.
class TransitionPageTurn : public TransitionScene {
public:
    // An autoreleased transition, or null when initialisation fails (a null
    // scene, a duration that is not a finite number).
    static TransitionPageTurn* create(float duration, Scene* scene, bool backwards);
    // Keeps the direction (the draw order depends on it), then the base
    // initialisation; answers its result.
    bool initWithDuration(float duration, Scene* scene, bool backwards);

    // PageTurn3D(duration, size), run backwards in time when this transition
    // is; a new action each call, null when the grid size is refused.
    ActionInterval* actionWithSize(const Size& size);

    // The base entering step, then the proxies point at the incoming and the
    // outgoing scene and enter (in that order). Forwards the outgoing proxy
    // runs the page turn, finish and StopGrid; backwards the incoming proxy is
    // hidden and runs Show, the page turn reversed, finish and StopGrid.
    void onEnter() override;
    // Both proxies let go of their targets; the outgoing proxy and then the
    // incoming one exit; then the base leaving step.
    void onExit() override;
    using TransitionScene::draw;
    // Forwards the incoming proxy and the page over it; backwards the other
    // way round.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    bool isBackwards() const { return _back; }
    NodeGrid* getInSceneProxy() const { return _inSceneProxy; }
    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }

    TransitionPageTurn();

protected:
    ~TransitionPageTurn() override;
    // The incoming scene on top when turning backwards.
    void chooseSceneOrder() override;

    NodeGrid* _inSceneProxy = nullptr; // retained
    NodeGrid* _outSceneProxy = nullptr; // retained
    bool _back = false;
};

} // namespace calyx
