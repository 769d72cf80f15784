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
    bool holds(const Action* action) const override;

    // The inner action (not retained for the caller); null before a
    // successful initWithAction.
    virtual ActionInterval* getInnerAction();

protected:
    ActionInterval* _inner = nullptr;
};

// Declares an ease class that takes no parameter: create wraps the action
// (null, with a log line, for a null action), clone and reverse as above, and
// update hands the class's curve of t to the inner action.
#define CALYX_EASE_CLASS(Class, Base)                                                                                  \
    class Class : public Base {                                                                                        \
    public:                                                                                                            \
        static Class* create(ActionInterval* action);                                                                  \
        Class* clone() const override;                                                                                 \
        ActionEase* reverse() const override;                                                                          \
        void update(float t) override;                                                                                 \
    }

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

// exponentialIn, exponentialOut and exponentialInOut. In and Out reverse
// to each other, InOut to itself.
CALYX_EASE_CLASS(EaseExponentialIn, ActionEase);
CALYX_EASE_CLASS(EaseExponentialOut, ActionEase);
CALYX_EASE_CLASS(EaseExponentialInOut, ActionEase);

// sineIn, sineOut and sineInOut. In and Out reverse to each other,
// InOut to itself.
CALYX_EASE_CLASS(EaseSineIn, ActionEase);
CALYX_EASE_CLASS(EaseSineOut, ActionEase);
CALYX_EASE_CLASS(EaseSineInOut, ActionEase);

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
class EaseBounce : public ActionEase { };

// bounceIn, bounceOut and bounceInOut. In and Out reverse to each other,
// InOut to itself.
CALYX_EASE_CLASS(EaseBounceIn, EaseBounce);
CALYX_EASE_CLASS(EaseBounceOut, EaseBounce);
CALYX_EASE_CLASS(EaseBounceInOut, EaseBounce);

// backIn, backOut and backInOut. In and Out reverse to each other,
// InOut to itself.
CALYX_EASE_CLASS(EaseBackIn, ActionEase);
CALYX_EASE_CLASS(EaseBackOut, ActionEase);
CALYX_EASE_CLASS(EaseBackInOut, ActionEase);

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

// quadraticIn, quadraticOut and quadraticInOut.
CALYX_EASE_CLASS(EaseQuadraticActionIn, ActionEase);
CALYX_EASE_CLASS(EaseQuadraticActionOut, ActionEase);
CALYX_EASE_CLASS(EaseQuadraticActionInOut, ActionEase);

// quarticIn, quarticOut and quarticInOut.
CALYX_EASE_CLASS(EaseQuarticActionIn, ActionEase);
CALYX_EASE_CLASS(EaseQuarticActionOut, ActionEase);
CALYX_EASE_CLASS(EaseQuarticActionInOut, ActionEase);

// quinticIn, quinticOut and quinticInOut.
CALYX_EASE_CLASS(EaseQuinticActionIn, ActionEase);
CALYX_EASE_CLASS(EaseQuinticActionOut, ActionEase);
CALYX_EASE_CLASS(EaseQuinticActionInOut, ActionEase);

// circleIn, circleOut and circleInOut.
CALYX_EASE_CLASS(EaseCircleActionIn, ActionEase);
CALYX_EASE_CLASS(EaseCircleActionOut, ActionEase);
CALYX_EASE_CLASS(EaseCircleActionInOut, ActionEase);

// cubicIn, cubicOut and cubicInOut.
CALYX_EASE_CLASS(EaseCubicActionIn, ActionEase);
CALYX_EASE_CLASS(EaseCubicActionOut, ActionEase);
CALYX_EASE_CLASS(EaseCubicActionInOut, ActionEase);

#undef CALYX_EASE_CLASS

} // namespace calyx
