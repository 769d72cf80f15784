#pragma once

#include "engine/actions/Action.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

namespace calyx {

// Runs an interval action faster or slower by scaling every delta time it
// passes on. Has no duration, so it cannot stand inside a Sequence, Spawn or
// Repeat.
class Speed : public Action {
public:
    // Null when allocation fails or the action is null (logged).
    static Speed* create(ActionInterval* action, float speed);
    // Holds the action, giving up one held before, and stores the speed.
    // False for a null action.
    bool initWithAction(ActionInterval* action, float speed);

    float getSpeed() const { return _speed; }
    // Applies from the next step; the inner action keeps its elapsed time.
    void setSpeed(float speed) { _speed = speed; }
    ActionInterval* getInnerAction() const { return _innerAction; }
    // Swaps the held action when it differs.
    void setInnerAction(ActionInterval* action);

    Speed* clone() const override;
    // Speed of the inner action's reverse; null when it has none.
    Speed* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool holds(const Action* action) const override;

    Speed() = default;
    ~Speed() override;

protected:
    float _speed = 0.0f;
    ActionInterval* _innerAction = nullptr;
};

// Keeps a followed node at the centre of the screen by moving its own target
// (usually the layer holding the followed node) every frame, optionally never
// showing anything outside a world rectangle. Done when the followed node
// leaves the running scene. The followed node is retained until the Follow is
// destroyed.
class Follow : public Action {
public:
    // Rect::Zero means no boundary. Null when allocation fails or the
    // followed node is null (logged).
    static Follow* create(Node* followedNode, const Rect& rect = Rect::Zero);
    // Reads the window size from the director. False for a null node.
    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::Zero);

    bool isBoundarySet() const { return _boundarySet; }
    // Sets the flag alone; nothing is recomputed. (The name is part of the
    // script interface.)
    void setBoudarySet(bool value) { _boundarySet = value; }

    Follow* clone() const override;
    // A clone.
    Follow* reverse() const override;
    bool isDone() const override;
    void stop() override;
    void step(float dt) override;

    Follow() = default;
    ~Follow() override;

protected:
    Node* _followedNode = nullptr;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    Vec2 _halfScreenSize;
    Vec2 _fullScreenSize;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    Rect _worldRect;
};

} // namespace calyx
