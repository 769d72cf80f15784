#pragma once

#include "engine/math/Vec2.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Transition.h"

namespace calyx {

class RenderTexture;

// A transition that captures one of its scenes into a render texture when it
// enters and shows that image through a progress timer whose percentage runs
// from one value to another over the duration, revealing or covering the
// other scene. The image is taken once and does not follow later changes of
// the captured scene. The timer is a child of the transition (local Z order
// 2, tag kProgressTimerTag) drawn over both scenes; it is removed with
// cleanup when the transition leaves.
//
// The base class makes no timer: it and any subclass whose makeProgressTimer
// answers null, like a transition whose render texture cannot be made, logs
// it and hands over at once.
class TransitionProgress : public TransitionScene {
public:
    static constexpr int kProgressTimerTag = 0xC001;

    // Null only when initialisation fails (a null scene, a duration that is
    // not a finite number).
    static TransitionProgress* create(float duration, Scene* scene);

    // The base entering step; then the capture, the timer and its action.
    void onEnter() override;
    // The timer is removed with cleanup, then the base leaving step.
    void onExit() override;

    TransitionProgress() = default;

protected:
    // The incoming scene is drawn first, the outgoing one over it.
    void chooseSceneOrder() override;

    // The timer showing the captured image (autoreleased), placed at the
    // window's centre; the base answers null.
    virtual ProgressTimer* makeProgressTimer(RenderTexture* texture);
    // Chooses the scene to capture and the percentages: the outgoing scene,
    // from 100 to 0.
    virtual void prepareProgress();

    // How a kind shows its image.
    struct TimerStyle {
        ProgressTimer::Type type;
        Vec2 midpoint;
        Vec2 barChangeRate;
        bool reverseDirection;
        float percentage;
    };
    // A timer over the texture's sprite (flipped vertically) in that style,
    // centred on the window; null when it cannot be made.
    ProgressTimer* makeTimer(RenderTexture* texture, const TimerStyle& style) const;

    float _to = 0.0f;
    float _from = 0.0f;
    // One of the two scenes (held by the base), not retained here.
    Scene* _sceneToBeModified = nullptr;
};

// The outgoing image is swept away counter-clockwise from 12 o'clock.
class TransitionProgressRadialCCW : public TransitionProgress {
public:
    static TransitionProgressRadialCCW* create(float duration, Scene* scene);
    TransitionProgressRadialCCW() = default;

protected:
    ProgressTimer* makeProgressTimer(RenderTexture* texture) override;
};

// The outgoing image is swept away clockwise from 12 o'clock.
class TransitionProgressRadialCW : public TransitionProgress {
public:
    static TransitionProgressRadialCW* create(float duration, Scene* scene);
    TransitionProgressRadialCW() = default;

protected:
    ProgressTimer* makeProgressTimer(RenderTexture* texture) override;
};

// The outgoing image shrinks towards its right edge.
class TransitionProgressHorizontal : public TransitionProgress {
public:
    static TransitionProgressHorizontal* create(float duration, Scene* scene);
    TransitionProgressHorizontal() = default;

protected:
    ProgressTimer* makeProgressTimer(RenderTexture* texture) override;
};

// The outgoing image shrinks towards its bottom edge.
class TransitionProgressVertical : public TransitionProgress {
public:
    static TransitionProgressVertical* create(float duration, Scene* scene);
    TransitionProgressVertical() = default;

protected:
    ProgressTimer* makeProgressTimer(RenderTexture* texture) override;
};

// The incoming image grows from the centre over the still visible outgoing
// scene.
class TransitionProgressInOut : public TransitionProgress {
public:
    static TransitionProgressInOut* create(float duration, Scene* scene);
    TransitionProgressInOut() = default;

protected:
    ProgressTimer* makeProgressTimer(RenderTexture* texture) override;
    // The incoming scene, from 0 to 100.
    void prepareProgress() override;
    // The incoming scene is drawn first, the outgoing one over it.
    void chooseSceneOrder() override;
};

// The outgoing image shrinks to the centre over the incoming scene.
class TransitionProgressOutIn : public TransitionProgress {
public:
    static TransitionProgressOutIn* create(float duration, Scene* scene);
    TransitionProgressOutIn() = default;

protected:
    ProgressTimer* makeProgressTimer(RenderTexture* texture) override;
};

} // namespace calyx
