/*
 * Implements the ease actions: each wraps one inner interval action, takes its duration, and on
 * every update passes a curve of its own progress t to the inner action's update. Three helpers do
 * the shared work: createEase allocates, initialises and autoreleases, cloneEase wraps a clone of
 * the inner action, and reverseEase wraps the inner action's reverse in a chosen ease class. A
 * macro writes create, clone, reverse and update for the classes without a parameter, while the
 * rate, elastic and Bezier classes are written out so their parameter travels into copies and
 * reverses. Every update checks for a null inner action, so an ease whose initialisation failed
 * does nothing.
 */
#include "engine/actions/ActionEase.h"

#include "engine/actions/TweenFunction.h"
#include "engine/base/Log.h"

#include <new>

namespace calyx {

namespace {

// Allocates, initialises with the extra arguments (a rate or a period) and
// autoreleases; a failed initialisation gives the object back and answers null.
template <class T, class... Args> T* createEase(ActionInterval* action, Args... args)
{
    // The nothrow form answers null on allocation failure instead of throwing, which the check
    // below turns into a null result.
    T* ease = new (std::nothrow) T();
    if (ease == nullptr)
        return nullptr;
    // A refused object is released rather than autoreleased, so it is never handed to the caller.
    if (!ease->initWithAction(action, args...)) {
        ease->release();
        return nullptr;
    }
    // The caller does not own the result; a holder such as ActionEase::initWithAction must retain
    // it.
    ease->autorelease();
    return ease;
}

// The eased form R of the inner action's reverse, or null when the inner
// action has none: an ease around nothing would crash when run.
template <class R, class... Args> R* reverseEase(const ActionInterval* inner, Args... args)
{
    // An ease whose initialisation never succeeded has no inner action to reverse.
    if (inner == nullptr)
        return nullptr;
    ActionInterval* innerReverse = inner->reverse();
    if (innerReverse == nullptr)
        return nullptr;
    // The inner reverse comes back autoreleased; initWithAction retains it, so it lives exactly as
    // long as the new ease holds it.
    return createEase<R>(innerReverse, args...);
}

template <class T, class... Args> T* cloneEase(const ActionInterval* inner, Args... args)
{
    if (inner == nullptr)
        return nullptr;
    // The copy wraps a clone of the inner action, not the inner action itself, so two eases never
    // drive one shared inner action.
    return createEase<T>(inner->clone(), args...);
}

} // namespace

ActionEase::~ActionEase()
{
    // Balances the single retain taken in initWithAction.
    if (_inner != nullptr)
        _inner->release();
}

bool ActionEase::initWithAction(ActionInterval* action)
{
    // refusesInner deals with a null action before it is dereferenced for its duration below.
    if (refusesInner(action, "ActionEase::initWithAction"))
        return false;
    // Refusing a second call keeps exactly one retain held, matching the one release in the
    // destructor.
    if (_inner != nullptr) {
        logMessage("ActionEase::initWithAction: already holds an inner action");
        return false;
    }
    // The duration is copied once here; a later change to the inner action's duration is not
    // followed.
    if (!ActionInterval::initWithDuration(action->getDuration()))
        return false;
    // The action is retained only after the duration is accepted, so a failed init leaves nothing
    // held.
    _inner = action;
    _inner->retain();
    return true;
}

ActionEase* ActionEase::clone() const
{
    return nullptr;
}

ActionEase* ActionEase::reverse() const
{
    return nullptr;
}

void ActionEase::startWithTarget(Node* target)
{
    // The base call runs first so that _target is set; the inner action is then started on that
    // stored target.
    ActionInterval::startWithTarget(target);
    if (_inner != nullptr)
        _inner->startWithTarget(_target);
}

void ActionEase::stop()
{
    if (_inner != nullptr)
        _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float t)
{
    if (_inner != nullptr)
        _inner->update(t);
}

ActionInterval* ActionEase::getInnerAction()
{
    return _inner;
}

bool ActionEase::holds(const Action* action) const
{
    // Asking the inner action continues the search through nested wrappers, so an action held
    // several levels deep is found.
    return action == this || (_inner != nullptr && _inner->holds(action));
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate)
{
    if (!ActionEase::initWithAction(action))
        return false;
    // Stored only after the base init succeeds, so a failed call leaves the previous rate.
    _rate = rate;
    return true;
}

bool EaseElastic::initWithAction(ActionInterval* action, float period)
{
    if (!ActionEase::initWithAction(action))
        return false;
    _period = period;
    return true;
}

// The classes without a parameter differ only in their curve and in the class
// their reverse makes.
#define CALYX_EASE_ACTION(Class, curve, ReverseClass)                                                                  \
    Class* Class::create(ActionInterval* action)                                                                       \
    {                                                                                                                  \
        return createEase<Class>(action);                                                                              \
    }                                                                                                                  \
    Class* Class::clone() const                                                                                        \
    {                                                                                                                  \
        return cloneEase<Class>(_inner);                                                                               \
    }                                                                                                                  \
    ActionEase* Class::reverse() const                                                                                 \
    {                                                                                                                  \
        return reverseEase<ReverseClass>(_inner);                                                                      \
    }                                                                                                                  \
    void Class::update(float t)                                                                                        \
    {                                                                                                                  \
        if (_inner != nullptr)                                                                                         \
            _inner->update(easing::curve(t));                                                                          \
    }

// Each line names the class, its curve in easing, and the class its reverse builds; for example
// EaseExponentialIn reverses to an EaseExponentialOut around the inner action's reverse.
CALYX_EASE_ACTION(EaseExponentialIn, exponentialIn, EaseExponentialOut)
CALYX_EASE_ACTION(EaseExponentialOut, exponentialOut, EaseExponentialIn)
CALYX_EASE_ACTION(EaseExponentialInOut, exponentialInOut, EaseExponentialInOut)
CALYX_EASE_ACTION(EaseSineIn, sineIn, EaseSineOut)
CALYX_EASE_ACTION(EaseSineOut, sineOut, EaseSineIn)
CALYX_EASE_ACTION(EaseSineInOut, sineInOut, EaseSineInOut)
CALYX_EASE_ACTION(EaseBounceIn, bounceIn, EaseBounceOut)
CALYX_EASE_ACTION(EaseBounceOut, bounceOut, EaseBounceIn)
CALYX_EASE_ACTION(EaseBounceInOut, bounceInOut, EaseBounceInOut)
CALYX_EASE_ACTION(EaseBackIn, backIn, EaseBackOut)
CALYX_EASE_ACTION(EaseBackOut, backOut, EaseBackIn)
CALYX_EASE_ACTION(EaseBackInOut, backInOut, EaseBackInOut)
CALYX_EASE_ACTION(EaseQuadraticActionIn, quadraticIn, EaseQuadraticActionIn)
CALYX_EASE_ACTION(EaseQuadraticActionOut, quadraticOut, EaseQuadraticActionOut)
CALYX_EASE_ACTION(EaseQuadraticActionInOut, quadraticInOut, EaseQuadraticActionInOut)
CALYX_EASE_ACTION(EaseQuarticActionIn, quarticIn, EaseQuarticActionIn)
CALYX_EASE_ACTION(EaseQuarticActionOut, quarticOut, EaseQuarticActionOut)
CALYX_EASE_ACTION(EaseQuarticActionInOut, quarticInOut, EaseQuarticActionInOut)
CALYX_EASE_ACTION(EaseQuinticActionIn, quinticIn, EaseQuinticActionIn)
CALYX_EASE_ACTION(EaseQuinticActionOut, quinticOut, EaseQuinticActionOut)
CALYX_EASE_ACTION(EaseQuinticActionInOut, quinticInOut, EaseQuinticActionInOut)
CALYX_EASE_ACTION(EaseCircleActionIn, circleIn, EaseCircleActionIn)
CALYX_EASE_ACTION(EaseCircleActionOut, circleOut, EaseCircleActionOut)
CALYX_EASE_ACTION(EaseCircleActionInOut, circleInOut, EaseCircleActionInOut)
CALYX_EASE_ACTION(EaseCubicActionIn, cubicIn, EaseCubicActionIn)
CALYX_EASE_ACTION(EaseCubicActionOut, cubicOut, EaseCubicActionOut)
CALYX_EASE_ACTION(EaseCubicActionInOut, cubicInOut, EaseCubicActionInOut)

#undef CALYX_EASE_ACTION

EaseIn* EaseIn::create(ActionInterval* action, float rate)
{
    // The rate reaches EaseRateAction::initWithAction through createEase's extra arguments.
    return createEase<EaseIn>(action, rate);
}
EaseIn* EaseIn::clone() const
{
    // The copy keeps the same rate as this action.
    return cloneEase<EaseIn>(_inner, _rate);
}
ActionEase* EaseIn::reverse() const
{
    // The reverse takes the reciprocal rate: a rate of 2 gives a reversed EaseIn with rate 0.5.
    return reverseEase<EaseIn>(_inner, 1.0f / _rate);
}
void EaseIn::update(float t)
{
    if (_inner != nullptr)
        _inner->update(easing::powerIn(t, _rate));
}

EaseOut* EaseOut::create(ActionInterval* action, float rate)
{
    return createEase<EaseOut>(action, rate);
}
EaseOut* EaseOut::clone() const
{
    return cloneEase<EaseOut>(_inner, _rate);
}
ActionEase* EaseOut::reverse() const
{
    // As with EaseIn, a rate of 4 gives a reversed EaseOut with rate 0.25.
    return reverseEase<EaseOut>(_inner, 1.0f / _rate);
}
void EaseOut::update(float t)
{
    if (_inner != nullptr)
        _inner->update(easing::powerOut(t, _rate));
}

EaseInOut* EaseInOut::create(ActionInterval* action, float rate)
{
    return createEase<EaseInOut>(action, rate);
}
EaseInOut* EaseInOut::clone() const
{
    return cloneEase<EaseInOut>(_inner, _rate);
}
ActionEase* EaseInOut::reverse() const
{
    // Unlike EaseIn and EaseOut, the reverse keeps the rate itself, not its reciprocal.
    return reverseEase<EaseInOut>(_inner, _rate);
}
void EaseInOut::update(float t)
{
    if (_inner != nullptr)
        _inner->update(easing::powerInOut(t, _rate));
}

EaseElasticIn* EaseElasticIn::create(ActionInterval* action)
{
    // Without a period the value is 0.3, the same as the default of EaseElastic::initWithAction.
    return createEase<EaseElasticIn>(action, 0.3f);
}
EaseElasticIn* EaseElasticIn::create(ActionInterval* action, float period)
{
    return createEase<EaseElasticIn>(action, period);
}
EaseElasticIn* EaseElasticIn::clone() const
{
    return cloneEase<EaseElasticIn>(_inner, _period);
}
ActionEase* EaseElasticIn::reverse() const
{
    // The reverse switches to the Out curve but keeps the same period.
    return reverseEase<EaseElasticOut>(_inner, _period);
}
void EaseElasticIn::update(float t)
{
    if (_inner != nullptr)
        _inner->update(easing::elasticIn(t, _period));
}

EaseElasticOut* EaseElasticOut::create(ActionInterval* action)
{
    return createEase<EaseElasticOut>(action, 0.3f);
}
EaseElasticOut* EaseElasticOut::create(ActionInterval* action, float period)
{
    return createEase<EaseElasticOut>(action, period);
}
EaseElasticOut* EaseElasticOut::clone() const
{
    return cloneEase<EaseElasticOut>(_inner, _period);
}
ActionEase* EaseElasticOut::reverse() const
{
    return reverseEase<EaseElasticIn>(_inner, _period);
}
void EaseElasticOut::update(float t)
{
    if (_inner != nullptr)
        _inner->update(easing::elasticOut(t, _period));
}

EaseElasticInOut* EaseElasticInOut::create(ActionInterval* action)
{
    return createEase<EaseElasticInOut>(action, 0.3f);
}
EaseElasticInOut* EaseElasticInOut::create(ActionInterval* action, float period)
{
    return createEase<EaseElasticInOut>(action, period);
}
EaseElasticInOut* EaseElasticInOut::clone() const
{
    return cloneEase<EaseElasticInOut>(_inner, _period);
}
ActionEase* EaseElasticInOut::reverse() const
{
    // The InOut curve reverses to its own class with the same period.
    return reverseEase<EaseElasticInOut>(_inner, _period);
}
void EaseElasticInOut::update(float t)
{
    if (_inner != nullptr)
        _inner->update(easing::elasticInOut(t, _period));
}

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    return createEase<EaseBezierAction>(action);
}

EaseBezierAction* EaseBezierAction::clone() const
{
    // cloneEase leaves the four control values at their zero defaults, so they are copied onto the
    // clone here.
    EaseBezierAction* copy = cloneEase<EaseBezierAction>(_inner);
    if (copy != nullptr)
        copy->setBezierParamer(_p0, _p1, _p2, _p3);
    return copy;
}

ActionEase* EaseBezierAction::reverse() const
{
    EaseBezierAction* reversed = reverseEase<EaseBezierAction>(_inner);
    if (reversed != nullptr)
        reversed->setBezierParamer(_p3, _p2, _p1, _p0);
    return reversed;
}

void EaseBezierAction::update(float t)
{
    // The four control values come first and the progress t last.
    if (_inner != nullptr)
        _inner->update(easing::cubicBezier(_p0, _p1, _p2, _p3, t));
}

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3)
{
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

} // namespace calyx
