#pragma once

#include "engine/actions/Action.h"

#include <string>

namespace calyx {

// Implemented by a node whose named float properties an ActionTween animates.
class ActionTweenDelegate {
public:
    virtual ~ActionTweenDelegate() = default;
    // Sets the property named key to value.
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

// Animates one named float property of its target from one value to another.
// Each update hands the delegate to - (to - from) * (1 - t), exactly `to` at
// the end. On a target that is not an ActionTweenDelegate the action runs its
// time and changes nothing.
class ActionTween : public ActionInterval {
public:
    // A new autoreleased action, or null when the allocation fails.
    static ActionTween* create(float duration, const std::string& key, float from, float to);

    ActionTween() = default;

    // Stores the duration, key, from and to. Answers true.
    bool initWithDuration(float duration, const std::string& key, float from, float to);

    ActionTween* clone() const override;
    // The same key and duration, from and to swapped.
    ActionTween* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    std::string _key;
    float _from = 0.0f;
    float _to = 0.0f;
    float _delta = 0.0f;
    // The target seen as a delegate, found at start; null for other nodes.
    ActionTweenDelegate* _delegate = nullptr;
};

} // namespace calyx
