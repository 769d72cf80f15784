#pragma once

#include "engine/actions/Action.h"
#include "engine/base/Vector.h"

#include <cstdarg>

namespace calyx {

// Actions that run other actions. Each holds its inner actions with one
// retain and releases them when destroyed. Every create answers an
// autoreleased action, or null when allocation fails or an inner action is
// null (logged). Longer sequences and spawns are nested pairs, left to right.

// An empty placeholder of duration 0: done at once, does nothing.
class ExtraAction : public FiniteTimeAction {
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void update(float t) override;
    void step(float dt) override;
};

// Does nothing for its duration.
class DelayTime : public ActionInterval {
public:
    // d = 0 becomes FLT_EPSILON.
    static DelayTime* create(float d);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float t) override;
};

// Runs two actions one after the other. The first action is started by the
// Sequence's first update, not by its start; an instant action inside is
// performed exactly once, by the update that reaches it.
class Sequence : public ActionInterval {
public:
    static Sequence* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
    // A null-terminated list: create(a, b, c, nullptr) is Sequence(Sequence(a, b), c).
    // A lone action is paired with an ExtraAction; a null first action gives null.
    static Sequence* create(FiniteTimeAction* first, ...);
    static Sequence* createFromArgList(FiniteTimeAction* first, va_list rest);
    // The same folding over a vector; an empty vector gives null.
    static Sequence* create(const Vector<FiniteTimeAction*>& actions);

    // Duration = the sum of both durations. False (nothing held) when either
    // action is null.
    bool initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);

    Sequence* clone() const override;
    // Sequence(reverse of second, reverse of first); null when either has no reverse.
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    bool holds(const Action* action) const override;

    Sequence() = default;
    ~Sequence() override;

protected:
    FiniteTimeAction* _actions[2] = { nullptr, nullptr };
    float _split = 0.0f;
    int _last = -1;
};

// Runs two actions at the same time. The shorter one is lengthened to the
// longer one's duration by a Sequence with a DelayTime.
class Spawn : public ActionInterval {
public:
    static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    static Spawn* create(FiniteTimeAction* first, ...);
    static Spawn* createFromArgList(FiniteTimeAction* first, va_list rest);
    static Spawn* create(const Vector<FiniteTimeAction*>& actions);

    // False (nothing held) when either action is null.
    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

    Spawn* clone() const override;
    // Null when either inner action has no reverse.
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    bool holds(const Action* action) const override;

    Spawn() = default;
    ~Spawn() override;

protected:
    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;
};

// Runs an action a number of times. An instant inner action runs times - 1
// times per run (Repeat(CallFunc, 3) calls twice, and a count of 0 or 1 never
// calls it): scripts are tuned to that.
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);

    // False (nothing held) for a null action.
    bool initWithAction(FiniteTimeAction* action, unsigned int times);

    FiniteTimeAction* getInnerAction() const { return _innerAction; }
    // Swaps the held action; duration, counts and the instant flag stay.
    void setInnerAction(FiniteTimeAction* action);

    Repeat* clone() const override;
    // Null when the inner action has no reverse.
    Repeat* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    bool holds(const Action* action) const override;

    Repeat() = default;
    ~Repeat() override;

protected:
    // The count given to create, which the copies are made with.
    unsigned int createdCount() const;

    unsigned int _times = 0;
    unsigned int _total = 0;
    float _nextDt = 0.0f;
    bool _actionInstant = false;
    FiniteTimeAction* _innerAction = nullptr;
};

// Runs an interval action endlessly, carrying each run's overshoot into the
// next. Never done; its stop does not stop the inner action. Its own duration
// stays 0.
class RepeatForever : public ActionInterval {
public:
    static RepeatForever* create(ActionInterval* action);

    // False (nothing held) for a null action.
    bool initWithAction(ActionInterval* action);

    ActionInterval* getInnerAction() const { return _innerAction; }
    void setInnerAction(ActionInterval* action);

    RepeatForever* clone() const override;
    // Null when the inner action has no reverse.
    RepeatForever* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool holds(const Action* action) const override;

    RepeatForever() = default;
    ~RepeatForever() override;

protected:
    ActionInterval* _innerAction = nullptr;
};

// Runs an action backwards in time: the inner action receives 1 - t.
class ReverseTime : public ActionInterval {
public:
    // Wraps a clone of the action, never the caller's action itself.
    static ReverseTime* create(FiniteTimeAction* action);

    // Holds the action as given (no clone), giving up one held before.
    // False for a null action.
    bool initWithAction(FiniteTimeAction* action);

    ReverseTime* clone() const override;
    // A copy of the inner action running forwards. An instant inner action is
    // answered inside a Sequence with an ExtraAction, which performs it once.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    bool holds(const Action* action) const override;

    ReverseTime() = default;
    ~ReverseTime() override;

protected:
    FiniteTimeAction* _other = nullptr;
};

// Runs an action on a node other than its own target (the forced target,
// retained while held).
class TargetedAction : public ActionInterval {
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);

    // False for a null action. A null node is allowed: the inner action then
    // runs without a target.
    bool initWithTarget(Node* target, FiniteTimeAction* action);

    Node* getForcedTarget() const { return _forcedTarget; }
    void setForcedTarget(Node* forcedTarget);

    TargetedAction* clone() const override;
    // Null when the inner action has no reverse.
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    // Stops the inner action only; this action keeps its own target.
    void stop() override;
    void update(float t) override;
    bool holds(const Action* action) const override;

    TargetedAction() = default;
    ~TargetedAction() override;

protected:
    FiniteTimeAction* _action = nullptr;
    Node* _forcedTarget = nullptr;
};

} // namespace calyx
