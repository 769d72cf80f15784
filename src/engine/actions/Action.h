#pragma once

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"

#include <string>

namespace calyx {

class Node;

// An object that changes one node over time. The action manager (or a
// composite action) drives it: startWithTarget once, then step(dt) once per
// frame followed by isDone, and stop once isDone answers true. Actions never
// retain their targets; whoever runs the action keeps the node alive.
// Main thread only.
class Action : public Ref, public Clonable {
public:
    // The tag of an action nobody tagged.
    static constexpr int INVALID_TAG = -1;

    ~Action() override;

    // "<Action | Tag = N" (no closing bracket), whatever the concrete kind.
    virtual std::string getDescription() const;

    // A new autoreleased action of the same kind and configuration, without
    // run state and with the tag -1. The bases answer null.
    Action* clone() const override;
    // A new autoreleased action playing the opposite motion, or null for kinds
    // without one. The bases answer null.
    virtual Action* reverse() const;

    // True once the action has nothing more to do.
    virtual bool isDone() const;
    // Begins a run on the node: target and original target become the node.
    virtual void startWithTarget(Node* target);
    // Ends the run: the target becomes null, the original target is kept.
    virtual void stop();
    // Advances the run by dt seconds.
    virtual void step(float dt);
    // Applies progress t (0 at the first step of a run, 1 at its last).
    virtual void update(float t);

    // Whether `action` is this action or one it runs, at any depth. An action
    // that runs others refuses one that holds it: no action runs itself.
    virtual bool holds(const Action* action) const;

    // Plain accessors; they change nothing else.
    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    // The node on which the action was last started. The action manager files
    // an action under this node, so changing it on a running action makes the
    // action unreachable by ActionManager::removeAction.
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* originalTarget) { _originalTarget = originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action();

    // True, with a log line naming `who`, when `inner` is null or holds this
    // action: the checks of every operation that gives an action an inner one.
    bool refusesInner(const Action* inner, const char* who) const;

    Node* _originalTarget = nullptr;
    Node* _target = nullptr;
    int _tag = INVALID_TAG;
};

// An action with a duration in seconds (0 at construction).
class FiniteTimeAction : public Action {
public:
    FiniteTimeAction* clone() const override;
    FiniteTimeAction* reverse() const override;

    float getDuration() const { return _duration; }
    // Stores the value as given, 0 included (see ActionInterval::initWithDuration).
    void setDuration(float duration) { _duration = duration; }

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

// An action spread over its duration: each step turns the elapsed time into a
// progress value clamped to 0..1 and hands it to update. The first step after
// a start always applies progress 0 and ignores its delta.
class ActionInterval : public FiniteTimeAction {
public:
    ActionInterval* clone() const override;
    ActionInterval* reverse() const override;

    // Duration := d, or FLT_EPSILON when d is exactly 0; resets the run state.
    // Answers true.
    bool initWithDuration(float d);

    float getElapsed() const { return _elapsed; }

    // Plain, not virtual: does nothing here, and a call through this class
    // never reaches the grid actions' operations of the same name.
    void setAmplitudeRate(float amplitude);
    float getAmplitudeRate();

    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;

protected:
    ActionInterval() = default;

    float _elapsed = 0.0f;
    bool _firstTick = true;
};

// An action that does all its work in one step: every step calls update(1).
class ActionInstant : public FiniteTimeAction {
public:
    ActionInstant* clone() const override;
    ActionInstant* reverse() const override;

    bool isDone() const override;
    void step(float dt) override;
    void update(float t) override;

protected:
    ActionInstant() = default;
};

} // namespace calyx
