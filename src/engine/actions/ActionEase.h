#pragma once

#include "engine/actions/Action.h"

namespace calyx {

// Wraps one interval action (the inner action) and changes its pace: each
// update maps the ease action's own linear progress through a tween curve and
// hands the result to the inner action's update. The ease action takes the
// inner action's duration when it is initialised; the action manager steps
// the ease action only, so the inner action's own elapsed time never moves.
//
// Every concrete class answers its clone and reverse through its create, so
// both are autoreleased; a reverse answers null when the inner action has no
// reverse. Main thread only.
class ActionEase : public ActionInterval {
public:
    ActionEase() = default;
    // Releases the inner action.
    ~ActionEase() override;

    // Takes the inner action's duration (0 becomes FLT_EPSILON) and retains
    // the action. False, with a log line, for a null action or a second call.
    bool initWithAction(ActionInterval* action);

    // Null here: only the concrete classes know their curve.
    ActionEase* clone() const override;
    ActionEase* reverse() const override;

    // Starts itself, then the inner action on the same node.
    void startWithTarget(Node* target) override;
    // Stops the inner action first, then clears its own target.
    void stop() override;
    // Hands t unchanged to the inner action; concrete classes hand curve(t).
    void update(float t) override;

    // The inner action (not retained for the caller); null before a
    // successful initWithAction.
    virtual ActionInterval* getInnerAction();

protected:
    ActionInterval* _inner = nullptr;
};

// An ease action with a rate (the exponent of the power curves).
class EaseRateAction : public ActionEase {
public:
    // initWithAction, then stores the rate; false (rate untouched) on failure.
    bool initWithAction(ActionInterval* action, float rate);

    void setRate(float rate) { _rate = rate; }
    float getRate() const { return _rate; }

protected:
    float _rate = 0.0f;
};

// powerIn(t, rate). Reverses to EaseIn of the inner reverse with rate 1/rate.
class EaseIn : public EaseRateAction {
public:
    static EaseIn* create(ActionInterval* action, float rate);
    EaseIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// powerOut(t, rate). Reverses to EaseOut with rate 1/rate.
class EaseOut : public EaseRateAction {
public:
    static EaseOut* create(ActionInterval* action, float rate);
    EaseOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// powerInOut(t, rate). Reverses to EaseInOut with the same rate.
class EaseInOut : public EaseRateAction {
public:
    static EaseInOut* create(ActionInterval* action, float rate);
    EaseInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// exponentialIn. Reverses to EaseExponentialOut.
class EaseExponentialIn : public ActionEase {
public:
    static EaseExponentialIn* create(ActionInterval* action);
    EaseExponentialIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// exponentialOut. Reverses to EaseExponentialIn.
class EaseExponentialOut : public ActionEase {
public:
    static EaseExponentialOut* create(ActionInterval* action);
    EaseExponentialOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// exponentialInOut. Reverses to itself.
class EaseExponentialInOut : public ActionEase {
public:
    static EaseExponentialInOut* create(ActionInterval* action);
    EaseExponentialInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// sineIn. Reverses to EaseSineOut.
class EaseSineIn : public ActionEase {
public:
    static EaseSineIn* create(ActionInterval* action);
    EaseSineIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// sineOut. Reverses to EaseSineIn.
class EaseSineOut : public ActionEase {
public:
    static EaseSineOut* create(ActionInterval* action);
    EaseSineOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// sineInOut. Reverses to itself.
class EaseSineInOut : public ActionEase {
public:
    static EaseSineInOut* create(ActionInterval* action);
    EaseSineInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// An ease action with a period (in units of progress) for the elastic curves.
class EaseElastic : public ActionEase {
public:
    // initWithAction, then stores the period; false (period untouched) on failure.
    bool initWithAction(ActionInterval* action, float period = 0.3f);

    void setPeriod(float period) { _period = period; }
    float getPeriod() const { return _period; }

protected:
    float _period = 0.0f;
};

// elasticIn(t, period). Reverses to EaseElasticOut with the same period.
class EaseElasticIn : public EaseElastic {
public:
    static EaseElasticIn* create(ActionInterval* action);
    static EaseElasticIn* create(ActionInterval* action, float period);
    EaseElasticIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// elasticOut(t, period). Reverses to EaseElasticIn with the same period.
class EaseElasticOut : public EaseElastic {
public:
    static EaseElasticOut* create(ActionInterval* action);
    static EaseElasticOut* create(ActionInterval* action, float period);
    EaseElasticOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// elasticInOut(t, period). Reverses to itself with the same period.
class EaseElasticInOut : public EaseElastic {
public:
    static EaseElasticInOut* create(ActionInterval* action);
    static EaseElasticInOut* create(ActionInterval* action, float period);
    EaseElasticInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// The bounce family's common base.
class EaseBounce : public ActionEase {
};

// bounceIn. Reverses to EaseBounceOut.
class EaseBounceIn : public EaseBounce {
public:
    static EaseBounceIn* create(ActionInterval* action);
    EaseBounceIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// bounceOut. Reverses to EaseBounceIn.
class EaseBounceOut : public EaseBounce {
public:
    static EaseBounceOut* create(ActionInterval* action);
    EaseBounceOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// bounceInOut. Reverses to itself.
class EaseBounceInOut : public EaseBounce {
public:
    static EaseBounceInOut* create(ActionInterval* action);
    EaseBounceInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// backIn. Reverses to EaseBackOut.
class EaseBackIn : public ActionEase {
public:
    static EaseBackIn* create(ActionInterval* action);
    EaseBackIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// backOut. Reverses to EaseBackIn.
class EaseBackOut : public ActionEase {
public:
    static EaseBackOut* create(ActionInterval* action);
    EaseBackOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// backInOut. Reverses to itself.
class EaseBackInOut : public ActionEase {
public:
    static EaseBackInOut* create(ActionInterval* action);
    EaseBackInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// cubicBezier(p0, p1, p2, p3, t). The four values are all 0 until
// setBezierParamer is called (every t then maps to 0). Reverses to an
// EaseBezierAction with the values in reverse order.
class EaseBezierAction : public ActionEase {
public:
    static EaseBezierAction* create(ActionInterval* action);
    EaseBezierAction* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;

    // Stores the four control values in this order.
    virtual void setBezierParamer(float p0, float p1, float p2, float p3);

protected:
    float _p0 = 0.0f;
    float _p1 = 0.0f;
    float _p2 = 0.0f;
    float _p3 = 0.0f;
};

// The quadratic, quartic, quintic, circle and cubic families reverse to their
// own class, In and Out included.

// quadraticIn.
class EaseQuadraticActionIn : public ActionEase {
public:
    static EaseQuadraticActionIn* create(ActionInterval* action);
    EaseQuadraticActionIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quadraticOut.
class EaseQuadraticActionOut : public ActionEase {
public:
    static EaseQuadraticActionOut* create(ActionInterval* action);
    EaseQuadraticActionOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quadraticInOut.
class EaseQuadraticActionInOut : public ActionEase {
public:
    static EaseQuadraticActionInOut* create(ActionInterval* action);
    EaseQuadraticActionInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quarticIn.
class EaseQuarticActionIn : public ActionEase {
public:
    static EaseQuarticActionIn* create(ActionInterval* action);
    EaseQuarticActionIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quarticOut.
class EaseQuarticActionOut : public ActionEase {
public:
    static EaseQuarticActionOut* create(ActionInterval* action);
    EaseQuarticActionOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quarticInOut.
class EaseQuarticActionInOut : public ActionEase {
public:
    static EaseQuarticActionInOut* create(ActionInterval* action);
    EaseQuarticActionInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quinticIn.
class EaseQuinticActionIn : public ActionEase {
public:
    static EaseQuinticActionIn* create(ActionInterval* action);
    EaseQuinticActionIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quinticOut.
class EaseQuinticActionOut : public ActionEase {
public:
    static EaseQuinticActionOut* create(ActionInterval* action);
    EaseQuinticActionOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// quinticInOut.
class EaseQuinticActionInOut : public ActionEase {
public:
    static EaseQuinticActionInOut* create(ActionInterval* action);
    EaseQuinticActionInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// circleIn.
class EaseCircleActionIn : public ActionEase {
public:
    static EaseCircleActionIn* create(ActionInterval* action);
    EaseCircleActionIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// circleOut.
class EaseCircleActionOut : public ActionEase {
public:
    static EaseCircleActionOut* create(ActionInterval* action);
    EaseCircleActionOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// circleInOut.
class EaseCircleActionInOut : public ActionEase {
public:
    static EaseCircleActionInOut* create(ActionInterval* action);
    EaseCircleActionInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// cubicIn.
class EaseCubicActionIn : public ActionEase {
public:
    static EaseCubicActionIn* create(ActionInterval* action);
    EaseCubicActionIn* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// cubicOut.
class EaseCubicActionOut : public ActionEase {
public:
    static EaseCubicActionOut* create(ActionInterval* action);
    EaseCubicActionOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

// cubicInOut.
class EaseCubicActionInOut : public ActionEase {
public:
    static EaseCubicActionInOut* create(ActionInterval* action);
    EaseCubicActionInOut* clone() const override;
    ActionEase* reverse() const override;
    void update(float t) override;
};

} // namespace calyx
