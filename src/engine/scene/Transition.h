#pragma once

#include "engine/actions/Action.h"
#include "engine/base/Vector.h"
#include "engine/math/Types.h"
#include "engine/scene/Scene.h"

#include <cstdint>
#include <new>

namespace calyx {

class ActionInterval;
class FiniteTimeAction;
class RenderTexture;

// A transition's way of easing its main action.
class TransitionEaseScene {
public:
    virtual ~TransitionEaseScene() = default;
    // The eased action (autoreleased); null when `action` is null.
    virtual ActionInterval* easeActionWithAction(ActionInterval* action) = 0;
};

// A scene the director runs in place of the running scene for a fixed time.
// It holds the outgoing scene (the one that ran) and the incoming scene (the
// one that runs next), draws both itself, and when its effect ends resets
// them and asks the director to replace it with the incoming scene. The two
// scenes are not its children: their parent stays unset.
//
// While a transition runs, its event dispatcher (the director's) is off: no
// listener hears a touch, key or other event until it leaves.
//
// The concrete transitions run their effect as actions on the scenes (and on
// children of the transition). Those actions call back the transition, so they
// never outlive its run: they are stopped when the effect finishes or when the
// transition leaves before handing over. A transition that leaves without its
// incoming scene taking over (another scene replaced it, or one was pushed over
// it) also takes that scene out of the running state it put it in.
// Main thread only.
class TransitionScene : public Scene {
public:
    // Which way a flip turns: 0 or 1, two names for each.
    enum class Orientation : int {
        LEFT_OVER = 0,
        RIGHT_OVER = 1,
        UP_OVER = 0,
        DOWN_OVER = 1,
    };

    // An autoreleased transition to `scene` lasting `duration` seconds, or
    // null when initialisation fails.
    static TransitionScene* create(float duration, Scene* scene);

    // Scene initialisation (window size), then keeps the duration, the
    // incoming scene and, as outgoing scene, the director's running scene or
    // a new empty scene when none runs (both retained); then
    // chooseSceneOrder. False, with a log line, for a null scene or a
    // duration that is not a finite number (such an effect would never end
    // and input would stay off).
    bool initWithDuration(float duration, Scene* scene);

    // Ends the effect: stops what is left of its actions, resets both scenes
    // (incoming visible, outgoing invisible; position (0, 0), scale 1,
    // rotation 0, no additional transform) and hands over to the incoming
    // scene at the next scheduler tick. Normally called by the last action
    // of the effect.
    void finish();
    // Incoming scene visible, outgoing scene invisible.
    void hideOutShowIn();

    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }
    // True: the outgoing scene is drawn first and the incoming scene over it.
    bool isInSceneOnTop() const { return _isInSceneOnTop; }

    // The node's enter step; event dispatch off; the outgoing scene is told
    // its exit has started and the incoming scene enters. An outgoing scene
    // that is not running (the empty scene made when none ran) enters first,
    // so that the actions of the effect run on it.
    void onEnter() override;
    // The node's exit step; event dispatch on again; the outgoing scene
    // exits. When the incoming scene takes over, it is told its entering
    // transition finished; otherwise the effect stops, both scenes are placed
    // and shown as before it, and the incoming scene exits as well.
    void onExit() override;
    // The node's cleanup; the outgoing scene is cleaned up when the director
    // sent the scenes away with cleanup when the transition came (a replace,
    // not a push); an incoming scene that did not take over is cleaned up too.
    void cleanup() override;

    using Scene::draw;
    // Draws the two scenes in the chosen order with this node's transform.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    TransitionScene();

protected:
    ~TransitionScene() override;

    // Sets the draw order; the base draws the incoming scene on top.
    virtual void chooseSceneOrder();

    // The base entering and leaving steps. Each answers false when the call
    // went to a script that overrides it (which calls back in); the concrete
    // transitions then skip their own steps.
    bool enterTransition();
    bool exitTransition();

    // The scheduled hand-over: asks the director to replace this transition
    // with the incoming scene; nothing when this transition is no longer the
    // running scene (a transition that became another's outgoing scene).
    void switchToInScene(float delta);

    // Runs an action of the effect on `target` (a scene or a child of this
    // transition) and keeps it, so it can be stopped when the run ends. A null
    // action (it could not be made) is logged and the effect finishes at once,
    // so that input does not stay off.
    void runEffect(Node* target, Action* action);
    // A CallFunc that calls finish on this transition.
    FiniteTimeAction* makeFinishAction();
    // Stops the effect's actions that still run.
    void stopEffect();
    // For an effect that cannot be set up: logs why and finishes at once, so
    // that the incoming scene takes over and input comes back.
    void finishWithoutEffect(const char* why);
    // An autoreleased render texture of the window's size (RGBA8888 with a
    // packed depth-stencil buffer), centred on the window with its sprite
    // anchored at the centre, to capture a scene into. Null (logged by the
    // render texture) when it cannot be made.
    RenderTexture* makeSceneTexture() const;

    // new, initWithDuration(duration, scene, extra...), autorelease; null
    // (the object released) when the initialisation fails.
    template <class T, class... Extra> static T* make(float duration, Scene* scene, Extra... extra)
    {
        T* transition = new (std::nothrow) T();
        if (transition == nullptr)
            return nullptr;
        if (!transition->initWithDuration(duration, scene, extra...)) {
            transition->release();
            return nullptr;
        }
        transition->autorelease();
        return transition;
    }

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0.0f;
    bool _isInSceneOnTop = false;
    bool _isSendCleanupToScene = false;

private:
    enum class Stage { Created, Running, HandedOver, LeftEarly };

    Vector<Action*> _effectActions;
    Stage _stage = Stage::Created;
};

// A transition with an orientation (0 or 1), used by the flips.
class TransitionSceneOriented : public TransitionScene {
public:
    // Null only when initialisation fails (a null scene, a duration that is
    // not a finite number).
    static TransitionSceneOriented* create(float duration, Scene* scene, Orientation orientation);
    // The base initialisation; the orientation is kept when it succeeds.
    bool initWithDuration(float duration, Scene* scene, Orientation orientation);

    Orientation getOrientation() const { return _orientation; }

    // How one member of the flip family turns the two scenes.
    struct FlipStyle {
        // The orientation that turns by +90 degrees about Z (the other -90).
        Orientation turnsForward;
        // X angles of the incoming and outgoing cameras.
        float angleXIn;
        float angleXOut;
        // The zoom forms scale the scenes too.
        bool zoom;
        // One more Show after the incoming scene's turn.
        bool showAfterTurn;
    };

    TransitionSceneOriented() = default;

protected:
    // The flip effect: the outgoing scene turns away in the first half and
    // hides, the incoming scene (hidden until then) turns in during the second
    // half and finishes the transition.
    void runFlip(const FlipStyle& style);

    Orientation _orientation = Orientation::LEFT_OVER;
};

// The outgoing scene shrinks and spins away, then the incoming scene grows in
// spinning the other way.
class TransitionRotoZoom : public TransitionScene {
public:
    static TransitionRotoZoom* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionRotoZoom() = default;
};

// The outgoing scene shrinks and jumps out to the left, then the incoming
// scene jumps in from the right and grows.
class TransitionJumpZoom : public TransitionScene {
public:
    static TransitionJumpZoom* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionJumpZoom() = default;
};

// The incoming scene moves in over the still outgoing scene, from the left;
// the subclasses from the right, top and bottom.
class TransitionMoveInL : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionMoveInL* create(float duration, Scene* scene);
    // MoveTo(duration, (0, 0)), a new action each call.
    virtual ActionInterval* action();
    // EaseOut with rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // Puts the incoming scene at its start: (-w, 0).
    virtual void placeInScene();
    void onEnter() override;
    TransitionMoveInL() = default;
};

class TransitionMoveInR : public TransitionMoveInL {
public:
    static TransitionMoveInR* create(float duration, Scene* scene);
    // (w, 0).
    void placeInScene() override;
    TransitionMoveInR() = default;
};

class TransitionMoveInT : public TransitionMoveInL {
public:
    static TransitionMoveInT* create(float duration, Scene* scene);
    // (0, h).
    void placeInScene() override;
    TransitionMoveInT() = default;
};

class TransitionMoveInB : public TransitionMoveInL {
public:
    static TransitionMoveInB* create(float duration, Scene* scene);
    // (0, -h).
    void placeInScene() override;
    TransitionMoveInB() = default;
};

// Both scenes slide by the same offset, the incoming one coming in from the
// left (the subclasses: right, top, bottom). The window extent used is half a
// point short, so the scenes overlap by half a point.
class TransitionSlideInL : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionSlideInL* create(float duration, Scene* scene);
    // EaseOut with rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // MoveBy(duration, (w - 0.5, 0)), a new action each call.
    virtual ActionInterval* action();
    // Puts the incoming scene at its start: (-(w - 0.5), 0).
    virtual void placeInScene();
    void onEnter() override;
    TransitionSlideInL() = default;

protected:
    // The incoming scene is drawn first, under the outgoing one.
    void chooseSceneOrder() override;
};

class TransitionSlideInR : public TransitionSlideInL {
public:
    static TransitionSlideInR* create(float duration, Scene* scene);
    // MoveBy(duration, (-(w - 0.5), 0)).
    ActionInterval* action() override;
    // (w - 0.5, 0).
    void placeInScene() override;
    TransitionSlideInR() = default;

protected:
    // The incoming scene on top.
    void chooseSceneOrder() override;
};

class TransitionSlideInT : public TransitionSlideInL {
public:
    static TransitionSlideInT* create(float duration, Scene* scene);
    // MoveBy(duration, (0, -(h - 0.5))).
    ActionInterval* action() override;
    // (0, h - 0.5).
    void placeInScene() override;
    TransitionSlideInT() = default;

protected:
    // The incoming scene under the outgoing one.
    void chooseSceneOrder() override;
};

class TransitionSlideInB : public TransitionSlideInL {
public:
    static TransitionSlideInB* create(float duration, Scene* scene);
    // MoveBy(duration, (0, h - 0.5)).
    ActionInterval* action() override;
    // (0, -(h - 0.5)).
    void placeInScene() override;
    TransitionSlideInB() = default;

protected:
    // The incoming scene on top.
    void chooseSceneOrder() override;
};

// The outgoing scene shrinks towards the left third while the incoming scene
// grows from the right third.
class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene {
public:
    static TransitionShrinkGrow* create(float duration, Scene* scene);
    // EaseOut with rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    void onEnter() override;
    TransitionShrinkGrow() = default;
};

// The flips turn the scenes about the vertical axis (X), the horizontal axis
// (Y) or a diagonal (Angular); the zoom forms also shrink the outgoing scene
// and grow the incoming one. The two-argument create uses the class's default
// orientation: RIGHT_OVER for X and Angular, UP_OVER for Y.
class TransitionFlipX : public TransitionSceneOriented {
public:
    static TransitionFlipX* create(float duration, Scene* scene, Orientation orientation);
    static TransitionFlipX* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionFlipX() = default;
};

class TransitionFlipY : public TransitionSceneOriented {
public:
    static TransitionFlipY* create(float duration, Scene* scene, Orientation orientation);
    static TransitionFlipY* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionFlipY() = default;
};

class TransitionFlipAngular : public TransitionSceneOriented {
public:
    static TransitionFlipAngular* create(float duration, Scene* scene, Orientation orientation);
    static TransitionFlipAngular* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionFlipAngular() = default;
};

class TransitionZoomFlipX : public TransitionSceneOriented {
public:
    static TransitionZoomFlipX* create(float duration, Scene* scene, Orientation orientation);
    static TransitionZoomFlipX* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionZoomFlipX() = default;
};

class TransitionZoomFlipY : public TransitionSceneOriented {
public:
    static TransitionZoomFlipY* create(float duration, Scene* scene, Orientation orientation);
    static TransitionZoomFlipY* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionZoomFlipY() = default;
};

class TransitionZoomFlipAngular : public TransitionSceneOriented {
public:
    static TransitionZoomFlipAngular* create(float duration, Scene* scene, Orientation orientation);
    static TransitionZoomFlipAngular* create(float duration, Scene* scene);
    void onEnter() override;
    TransitionZoomFlipAngular() = default;
};

// Fades to a colour over the first half, switches the scenes at the middle
// and fades the colour away over the second half. The colour is a LayerColor
// child of the transition (local Z order 2, tag kSceneFade) made when the
// transition enters and taken out (without cleanup) when it leaves.
class TransitionFade : public TransitionScene {
public:
    // The tag of the colour layer.
    static constexpr int kSceneFade = static_cast<int>(0xFADEFADEu);

    // Null only when initialisation fails (a null scene, a duration that is
    // not a finite number). The two-argument forms fade through black.
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color);
    static TransitionFade* create(float duration, Scene* scene);
    // The base initialisation; the colour (alpha 0) is kept when it succeeds.
    bool initWithDuration(float duration, Scene* scene, const Color3B& color);
    bool initWithDuration(float duration, Scene* scene);

    void onEnter() override;
    // The base leaving step, then the colour layer is taken out.
    void onExit() override;

    TransitionFade() = default;

protected:
    Color4B _color;
};

// Cross-fades from an image of the outgoing scene to an image of the incoming
// one. Both scenes are captured once, when the transition enters, into two
// render textures held by a LayerColor child (local Z order 2, tag
// kSceneFade); only that layer is drawn while the effect runs, so later
// changes to the scenes do not show until the hand-over. The layer is taken
// out (without cleanup) when the transition leaves.
//
// When a render texture cannot be made, the transition logs it and hands over
// at once, drawing the scenes as the base does meanwhile.
class TransitionCrossFade : public TransitionScene {
public:
    // The tag of the layer holding the two images.
    static constexpr int kSceneFade = TransitionFade::kSceneFade;

    // Null only when initialisation fails (a null scene, a duration that is
    // not a finite number).
    static TransitionCrossFade* create(float duration, Scene* scene);

    void onEnter() override;
    // The layer is taken out, then the base leaving step.
    void onExit() override;

    using TransitionScene::draw;
    // Draws nothing of its own while the images show; the layer child is
    // drawn by the visit.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    TransitionCrossFade() = default;

private:
    // Set once both images are captured and the layer is in place.
    bool _showsImages = false;
};

} // namespace calyx
