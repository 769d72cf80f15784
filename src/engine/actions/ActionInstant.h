#pragma once

#include "engine/actions/Action.h"
#include "engine/math/Vec2.h"

#include <functional>

namespace calyx {

// Instant actions: all their work happens in update, whatever progress they
// are given. Run alone they last one frame; inside a Sequence they mark a
// point on its timeline. Every create answers an autoreleased action, or null
// when allocation fails. Without a target they do nothing.

// Makes the target visible.
class Show : public ActionInstant {
public:
    static Show* create();

    Show* clone() const override;
    // A Hide.
    ActionInstant* reverse() const override;
    void update(float t) override;

    Show() = default;
};

// Makes the target invisible.
class Hide : public ActionInstant {
public:
    static Hide* create();

    Hide* clone() const override;
    // A Show.
    ActionInstant* reverse() const override;
    void update(float t) override;

    Hide() = default;
};

// Flips the target's visibility.
class ToggleVisibility : public ActionInstant {
public:
    static ToggleVisibility* create();

    ToggleVisibility* clone() const override;
    ToggleVisibility* reverse() const override;
    void update(float t) override;

    ToggleVisibility() = default;
};

// Removes the target from its parent, cleaning it up (which stops all its
// actions, this one included) when the flag says so.
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool isNeedCleanUp = true);
    bool init(bool isNeedCleanUp);

    RemoveSelf* clone() const override;
    RemoveSelf* reverse() const override;
    void update(float t) override;

    RemoveSelf() = default;

protected:
    bool _isNeedCleanUp = true;
};

// Sets a sprite's horizontal flip. A target that is not a Sprite is left
// unchanged.
class FlipX : public ActionInstant {
public:
    static FlipX* create(bool x);
    bool initWithFlipX(bool x);

    FlipX* clone() const override;
    // FlipX of the opposite flag.
    FlipX* reverse() const override;
    void update(float t) override;

    FlipX() = default;

protected:
    bool _flipX = false;
};

// Sets a sprite's vertical flip. A target that is not a Sprite is left
// unchanged.
class FlipY : public ActionInstant {
public:
    static FlipY* create(bool y);
    bool initWithFlipY(bool y);

    FlipY* clone() const override;
    // FlipY of the opposite flag.
    FlipY* reverse() const override;
    void update(float t) override;

    FlipY() = default;

protected:
    bool _flipY = false;
};

// Puts the target at a position.
class Place : public ActionInstant {
public:
    static Place* create(const Vec2& pos);
    bool initWithPosition(const Vec2& pos);

    Place* clone() const override;
    // The same place.
    Place* reverse() const override;
    void update(float t) override;

    Place() = default;

protected:
    Vec2 _position;
};

// Calls a function that takes no argument. The action owns a copy of the
// callable; an empty one does nothing.
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& func);
    bool initWithFunction(const std::function<void()>& func);

    // Calls the function when there is one.
    virtual void execute();

    CallFunc* clone() const override;
    // A clone.
    CallFunc* reverse() const override;
    void update(float t) override;

    CallFunc() = default;

protected:
    std::function<void()> _function;
};

// Calls a function with the action's target (the forced target inside a
// TargetedAction). The no-argument function of CallFunc is never called.
class CallFuncN : public CallFunc {
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);
    bool initWithFunction(const std::function<void(Node*)>& func);

    void execute() override;

    CallFuncN* clone() const override;
    CallFuncN* reverse() const override;

    CallFuncN() = default;

protected:
    std::function<void(Node*)> _functionN;
};

} // namespace calyx
