#pragma once

#include "engine/actions/Action.h"

namespace calyx {

class ProgressTimer;

// Moves a progress timer's percentage from its value at the start to a target
// percentage (the timer clamps to 0..100). On a target that is not a progress
// timer the action runs its time and changes nothing.
class ProgressTo : public ActionInterval {
public:
    // A new autoreleased action; null only when the allocation fails.
    static ProgressTo* create(float duration, float percent);

    ProgressTo() = default;

    // Stores the duration and the target percentage. Answers true.
    bool initWithDuration(float duration, float percent);

    ProgressTo* clone() const override;
    // Null: there is no way back to an unknown start.
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    float _to = 0.0f;
    float _from = 0.0f;
    ProgressTimer* _timer = nullptr;
};

// Moves a progress timer's percentage between two given percentages; the
// timer's own value at the start is ignored. On a target that is not a
// progress timer the action runs its time and changes nothing.
class ProgressFromTo : public ActionInterval {
public:
    // A new autoreleased action; null only when the allocation fails.
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);

    ProgressFromTo() = default;

    // Stores the duration and both percentages. Answers true.
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);

    ProgressFromTo* clone() const override;
    // The same duration with from and to swapped.
    ProgressFromTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

private:
    float _to = 0.0f;
    float _from = 0.0f;
    ProgressTimer* _timer = nullptr;
};

} // namespace calyx
