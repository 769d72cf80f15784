#pragma once

#include "engine/actions/Action.h"
#include "engine/base/Value.h"
#include "engine/math/Types.h"

#include <cstdint>
#include <vector>

namespace calyx {

class Animation;
class EventCustom;
class Sprite;
class SpriteFrame;

// Switches the node's visibility off and on `times` times: each blink is
// hidden for the first half of its slice and visible for the second. stop
// restores the visibility the node had at the start. A Blink created with a
// negative count leaves the node alone.
class Blink : public ActionInterval {
public:
    static Blink* create(float duration, int blinks);

    Blink() = default;

    // False (nothing stored) for a negative count.
    bool initWithDuration(float duration, int blinks);

    Blink* clone() const override;
    // The same blinking.
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    // -1 until a valid count is stored.
    int _times = -1;
    bool _originalState = false;
};

// Fades the node's opacity from its value at the start to a given opacity.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);

    FadeTo() = default;
    // Releases the reverse link.
    ~FadeTo() override;

    bool initWithDuration(float duration, uint8_t opacity);

    FadeTo* clone() const override;
    // Null: a fade to a fixed opacity has no opposite.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    // Links the fade whose start opacity this one fades back to (FadeIn and
    // FadeOut made as each other's reverse). The link is retained, except a
    // link to itself, which would keep the action alive forever.
    void linkReverse(FadeTo* action);
    // The start opacity of the linked fade once it has read one, else
    // `fallback`. The link keeps that fade alive, so the read is safe.
    uint8_t reverseTargetOr(uint8_t fallback) const;

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
    // Whether a start has read the node's opacity into _fromOpacity.
    bool _fromOpacityRead = false;

private:
    FadeTo* _reverseAction = nullptr;
};

// Fades to 255, or, when made as the reverse of a FadeOut, back to the opacity
// that FadeOut started from.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);

    FadeIn() = default;

    FadeIn* clone() const override;
    // A FadeOut linked to this action: started after this one, it fades back to
    // the opacity this one started from.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

    // Links the action whose start opacity this one fades to; the link is
    // retained. An action that never started leaves the target at 255.
    void setReverseAction(FadeTo* ac);
};

// Fades to 0, or, when made as the reverse of a FadeIn, back to the opacity
// that FadeIn started from.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);

    FadeOut() = default;

    FadeOut* clone() const override;
    // A FadeIn linked to this action.
    FadeTo* reverse() const override;
    void startWithTarget(Node* target) override;

    // Links the action whose start opacity this one fades to; the link is
    // retained. An action that never started leaves the target at 0.
    void setReverseAction(FadeTo* ac);
};

// Tints the node from its colour at the start to a given colour.
class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);

    TintTo() = default;

    bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);

    TintTo* clone() const override;
    // Null: a tint to a fixed colour has no opposite.
    TintTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    Color3B _to;
    Color3B _from;
};

// Tints the node by signed deltas per component. A component that leaves
// 0..255 wraps around (its low eight bits are kept): red 200 tinted by +100
// ends at 44.
class TintBy : public ActionInterval {
public:
    static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy() = default;

    bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);

    TintBy* clone() const override;
    // The negated deltas.
    TintBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    int16_t _deltaR = 0;
    int16_t _deltaG = 0;
    int16_t _deltaB = 0;
    int16_t _fromR = 0;
    int16_t _fromG = 0;
    int16_t _fromB = 0;
};

// What an Animate hands to the listeners of its frame-displayed event. The
// pointers are valid during the dispatch only.
struct FrameDisplayedInfo {
    Node* target = nullptr;
    const ValueMap* userInfo = nullptr;
};

// Shows the frames of an animation on a sprite, loop after loop. Each time a
// frame with non-empty user information is shown, the custom event
// "CCAnimationFrameDisplayedNotification" is dispatched synchronously with a
// FrameDisplayedInfo as user data. On a target that is not a sprite the action
// runs its time and changes nothing. Frames added to the animation after the
// action was initialised are not shown.
class Animate : public ActionInterval {
public:
    // The name of the frame-displayed custom event.
    static constexpr const char* FRAME_DISPLAYED_EVENT = "CCAnimationFrameDisplayedNotification";

    static Animate* create(Animation* animation);

    Animate() = default;
    // Releases the animation, the saved frame and the event.
    ~Animate() override;

    // Duration = the animation's duration times its loops; computes the moment
    // (share of one loop) at which each frame begins. False, with a log line,
    // for a null animation.
    bool initWithAnimation(Animation* animation);

    Animation* getAnimation() { return _animation; }
    const Animation* getAnimation() const { return _animation; }
    // Holds the new animation and gives up the old one. The frame moments are
    // not recomputed.
    void setAnimation(Animation* animation);

    Animate* clone() const override;
    // An Animate of a new animation with clones of the frames in reverse order.
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

private:
    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr; // retained while set
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr; // retained
    EventCustom* _frameDisplayedEvent = nullptr; // owned, made on first need
    FrameDisplayedInfo _frameDisplayedEventInfo;
    // The target seen as a sprite, found at start; null for other nodes.
    Sprite* _sprite = nullptr;
};

} // namespace calyx
