/*
 * Builds composite actions that drive other finite-time actions. Sequence runs two in turn, Spawn
 * runs two side by side, Repeat and RepeatForever rerun one, ReverseTime plays one backwards, and
 * TargetedAction runs one on a fixed node. Longer lists are folded into nested two-action
 * Sequences or Spawns, and ExtraAction acts as a do-nothing partner for a lone action. Each
 * composite retains its inner actions after checking them with refusesInner at init. It forwards
 * startWithTarget and stop to them and maps its own progress t onto theirs in update. holds
 * answers whether an action is this one or is nested anywhere inside it.
 */
#include "engine/actions/ActionComposite.h"

#include "engine/base/Log.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace calyx {

namespace {

// Runs init on a fresh object; answers it autoreleased, or null (deleting it)
// when init refuses.
template <class T, class Init> T* makeAction(Init&& init)
{
    // Allocation uses nothrow, so failure answers null instead of throwing.
    T* action = new (std::nothrow) T();
    if (action == nullptr)
        return nullptr;
    if (!init(action)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

// Folds a null-terminated list left into nested pairs: a, b, c gives
// Pair(Pair(a, b), c); a lone action is paired with an ExtraAction.
template <class Pair> Pair* foldArgList(FiniteTimeAction* first, va_list rest)
{
    // The va_list must end with a null pointer, because reading stops at the first null. Each
    // intermediate pair is autoreleased by createWithTwoActions and then retained by the pair that
    // wraps it.
    if (first == nullptr)
        return nullptr;
    FiniteTimeAction* result = first;
    FiniteTimeAction* next = va_arg(rest, FiniteTimeAction*);
    if (next == nullptr)
        return Pair::createWithTwoActions(first, ExtraAction::create());
    while (next != nullptr) {
        result = Pair::createWithTwoActions(result, next);
        // If any pair is refused, null is answered; the pairs built so far are only autoreleased.
        if (result == nullptr)
            return nullptr;
        next = va_arg(rest, FiniteTimeAction*);
    }
    // The cast holds because the loop ran at least once, since next was not null on entry, so
    // result is a pair built by Pair::createWithTwoActions.
    return static_cast<Pair*>(result);
}

template <class Pair> Pair* foldVector(const Vector<FiniteTimeAction*>& actions)
{
    if (actions.empty())
        return nullptr;
    // Example: [a, b, c] folds to Pair(Pair(a, b), c); for a Sequence the total duration is the
    // sum of all three.
    if (actions.size() == 1)
        return Pair::createWithTwoActions(actions.at(0), ExtraAction::create());
    FiniteTimeAction* result = actions.at(0);
    for (ssize_t i = 1; i < actions.size(); ++i) {
        result = Pair::createWithTwoActions(result, actions.at(i));
        if (result == nullptr)
            return nullptr;
    }
    return static_cast<Pair*>(result);
}

FiniteTimeAction* cloneOf(const FiniteTimeAction* action)
{
    // Null in gives null out; callers check the result before building on it.
    return action != nullptr ? action->clone() : nullptr;
}

FiniteTimeAction* reverseOf(const FiniteTimeAction* action)
{
    return action != nullptr ? action->reverse() : nullptr;
}

} // namespace

// ---- ExtraAction ----

ExtraAction* ExtraAction::create()
{
    // Init always succeeds, so only a failed allocation gives null.
    return makeAction<ExtraAction>([](ExtraAction*) { return true; });
}

ExtraAction* ExtraAction::clone() const
{
    return create();
}

ExtraAction* ExtraAction::reverse() const
{
    return create();
}

// update and step both do nothing; the action only fills the second slot of a pair.
void ExtraAction::update(float) { }

void ExtraAction::step(float) { }

// ---- DelayTime ----

DelayTime* DelayTime::create(float d)
{
    return makeAction<DelayTime>([d](DelayTime* a) { return a->initWithDuration(d); });
}

DelayTime* DelayTime::clone() const
{
    return create(_duration);
}

// A wait played backwards is the same wait, so the reverse is a fresh delay of equal length.
DelayTime* DelayTime::reverse() const
{
    return create(_duration);
}

void DelayTime::update(float) { }

// ---- Sequence ----

Sequence::~Sequence()
{
    if (_actions[0] != nullptr)
        _actions[0]->release();
    if (_actions[1] != nullptr)
        _actions[1]->release();
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second)
{
    return makeAction<Sequence>([=](Sequence* s) { return s->initWithTwoActions(first, second); });
}

Sequence* Sequence::create(FiniteTimeAction* first, ...)
{
    va_list rest;
    va_start(rest, first);
    Sequence* result = createFromArgList(first, rest);
    va_end(rest);
    return result;
}

Sequence* Sequence::createFromArgList(FiniteTimeAction* first, va_list rest)
{
    return foldArgList<Sequence>(first, rest);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& actions)
{
    return foldVector<Sequence>(actions);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second)
{
    // Both actions are checked before anything is stored, so a refused pair retains neither
    // action.
    if (refusesInner(first, "Sequence") || refusesInner(second, "Sequence"))
        return false;
    // Example: 1 s then 3 s gives 4 s, and startWithTarget then places the split at 0.25.
    initWithDuration(first->getDuration() + second->getDuration());
    setRetained(_actions[0], first);
    setRetained(_actions[1], second);
    return true;
}

bool Sequence::holds(const Action* action) const
{
    return action == this || (_actions[0] != nullptr && _actions[0]->holds(action))
        || (_actions[1] != nullptr && _actions[1]->holds(action));
}

Sequence* Sequence::clone() const
{
    return createWithTwoActions(cloneOf(_actions[0]), cloneOf(_actions[1]));
}

Sequence* Sequence::reverse() const
{
    // Order is swapped: the reverse of the second action runs first, so A then B becomes
    // reverse(B) then reverse(A).
    FiniteTimeAction* second = reverseOf(_actions[1]);
    FiniteTimeAction* first = reverseOf(_actions[0]);
    if (first == nullptr || second == nullptr)
        return nullptr;
    return createWithTwoActions(second, first);
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // -1 marks that neither inner action has run yet in this run.
    _last = -1;
    // A Sequence constructed without its actions runs its time doing nothing.
    if (_actions[0] == nullptr || _actions[1] == nullptr)
        return;
    // setDuration may have stored 0; keep the split a number.
    _split = _actions[0]->getDuration() / std::max(_duration, FLT_EPSILON);
}

void Sequence::stop()
{
    // Only the inner action that ran last is stopped; the other is either not started or already
    // stopped in update.
    if (_last != -1 && _actions[_last] != nullptr)
        _actions[_last]->stop();
    ActionInterval::stop();
}

void Sequence::update(float t)
{
    if (_actions[0] == nullptr || _actions[1] == nullptr)
        return;
    int found;
    float newT;
    if (t < _split) {
        found = 0;
        // Example: with _split = 0.25, t = 0.125 gives the first action 0.5, and t = 0.625 gives
        // the second (0.625 - 0.25) / 0.75 = 0.5.
        newT = _split != 0.0f ? t / _split : 1.0f;
    } else {
        found = 1;
        // _split equal to 1 means the second action has no length, so it gets progress 1 at once.
        newT = _split == 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
    }

    if (found == 1) {
        if (_last == -1) {
            // The first action's whole share was skipped: it still runs, start
            // to end, so its effect is not lost.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        } else if (_last == 0) {
            // Finishing the first action at 1 before the second starts means a large step past the
            // split does not leave it part-way.
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Time runs backwards (inside a ReverseTime).
        _actions[1]->update(0.0f);
        _actions[1]->stop();
    }

    // A finished instant action is not performed again.
    if (found == _last && _actions[found]->isDone())
        return;
    // startWithTarget is called only on a switch, so an inner action keeps its state across frames
    // within its share.
    if (found != _last)
        _actions[found]->startWithTarget(_target);
    _actions[found]->update(newT);
    _last = found;
}

// ---- Spawn ----

Spawn::~Spawn()
{
    if (_one != nullptr)
        _one->release();
    if (_two != nullptr)
        _two->release();
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    return makeAction<Spawn>([=](Spawn* s) { return s->initWithTwoActions(one, two); });
}

Spawn* Spawn::create(FiniteTimeAction* first, ...)
{
    va_list rest;
    va_start(rest, first);
    Spawn* result = createFromArgList(first, rest);
    va_end(rest);
    return result;
}

Spawn* Spawn::createFromArgList(FiniteTimeAction* first, va_list rest)
{
    return foldArgList<Spawn>(first, rest);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& actions)
{
    return foldVector<Spawn>(actions);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    if (refusesInner(one, "Spawn") || refusesInner(two, "Spawn"))
        return false;
    const float d1 = one->getDuration();
    const float d2 = two->getDuration();
    FiniteTimeAction* first = one;
    FiniteTimeAction* second = two;
    // The shorter action is padded with a DelayTime so both last max(d1, d2). Example: 2 s and 3 s
    // turn the 2 s action into Sequence(it, 1 s delay); at t = 0.5 that Sequence splits at 2/3 and
    // gives its first action 0.75, that is 1.5 s.
    if (d1 > d2)
        second = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        first = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
    // A failed pad leaves nothing retained and fails the init.
    if (first == nullptr || second == nullptr)
        return false;
    initWithDuration(std::max(d1, d2));
    setRetained(_one, first);
    setRetained(_two, second);
    return true;
}

bool Spawn::holds(const Action* action) const
{
    return action == this || (_one != nullptr && _one->holds(action)) || (_two != nullptr && _two->holds(action));
}

Spawn* Spawn::clone() const
{
    return createWithTwoActions(cloneOf(_one), cloneOf(_two));
}

Spawn* Spawn::reverse() const
{
    FiniteTimeAction* one = reverseOf(_one);
    FiniteTimeAction* two = reverseOf(_two);
    if (one == nullptr || two == nullptr)
        return nullptr;
    return createWithTwoActions(one, two);
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_one != nullptr)
        _one->startWithTarget(target);
    if (_two != nullptr)
        _two->startWithTarget(target);
}

void Spawn::stop()
{
    if (_one != nullptr)
        _one->stop();
    if (_two != nullptr)
        _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float t)
{
    // Both receive the same t because padding made them equally long.
    if (_one != nullptr)
        _one->update(t);
    if (_two != nullptr)
        _two->update(t);
}

// ---- Repeat ----

Repeat::~Repeat()
{
    if (_innerAction != nullptr)
        _innerAction->release();
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    return makeAction<Repeat>([=](Repeat* r) { return r->initWithAction(action, times); });
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (refusesInner(action, "Repeat"))
        return false;
    // The duration uses the count as asked, before the instant adjustment below.
    initWithDuration(action->getDuration() * static_cast<float>(times));
    _times = times;
    setRetained(_innerAction, action);
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    // An instant action runs one time fewer than asked (scripts are tuned to
    // it); a count of 0 must stay 0 rather than wrap to 4294967295 runs.
    if (_actionInstant && _times > 0)
        _times -= 1;
    _total = 0;
    return true;
}

void Repeat::setInnerAction(FiniteTimeAction* action)
{
    // Setting the current inner action again does nothing.
    if (action != _innerAction && !refusesInner(action, "Repeat::setInnerAction"))
        setRetained(_innerAction, action);
}

bool Repeat::holds(const Action* action) const
{
    return action == this || (_innerAction != nullptr && _innerAction->holds(action));
}

unsigned int Repeat::createdCount() const
{
    // Undoes the instant adjustment, so clone and reverse pass the count as asked. Example: a
    // count of 3 on an instant action is stored as 2 and reported as 3.
    return _actionInstant ? _times + 1 : _times;
}

Repeat* Repeat::clone() const
{
    FiniteTimeAction* inner = cloneOf(_innerAction);
    return inner != nullptr ? create(inner, createdCount()) : nullptr;
}

Repeat* Repeat::reverse() const
{
    FiniteTimeAction* inner = reverseOf(_innerAction);
    return inner != nullptr ? create(inner, createdCount()) : nullptr;
}

bool Repeat::isDone() const
{
    return _total == _times;
}

void Repeat::startWithTarget(Node* target)
{
    // The count is reset before the base start, so a restarted Repeat begins from its first run.
    _total = 0;
    ActionInterval::startWithTarget(target);
    if (_innerAction == nullptr)
        return;
    // _nextDt is the progress at which the current run ends. Example: 4 runs of 1 s start with
    // 0.25.
    _nextDt = _innerAction->getDuration() / std::max(_duration, FLT_EPSILON);
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    if (_innerAction != nullptr)
        _innerAction->stop();
    ActionInterval::stop();
}

void Repeat::update(float t)
{
    if (_innerAction == nullptr)
        return;
    if (t < _nextDt) {
        // fmod keeps the scaled progress inside the current run. Example: with 4 runs in the
        // second run, t = 0.3 gives 1.2 and then 0.2.
        _innerAction->update(std::fmod(t * static_cast<float>(_times), 1.0f));
        return;
    }

    const float share = _innerAction->getDuration() / std::max(_duration, FLT_EPSILON);
    // Set when the loop completes the last run itself (rounding can put the
    // last deadline just below t = 1); that run must not be completed again
    // below, which would restart it and move the target one run further.
    bool lastRunDone = false;
    // Each deadline passed completes the current run at 1, counts it and restarts the inner
    // action. Example: with 4 runs and t jumping from 0.1 to 0.6, runs one and two are completed
    // and _nextDt becomes 0.75.
    while (t > _nextDt && _total < _times) {
        _innerAction->update(1.0f);
        _total++;
        _innerAction->stop();
        if (_total == _times) {
            lastRunDone = true;
            break;
        }
        _innerAction->startWithTarget(_target);
        _nextDt = share * static_cast<float>(_total + 1);
    }

    // Rounding can leave t just short of the last deadline at t = 1.
    if (t >= 1.0f && _total < _times)
        _total++;

    // An instant action is performed by the loop above only.
    if (_actionInstant)
        return;

    if (_total == _times) {
        if (!lastRunDone) {
            _innerAction->update(1.0f);
            _innerAction->stop();
        }
    } else {
        _innerAction->update(t - (_nextDt - share));
    }
}

// ---- RepeatForever ----

RepeatForever::~RepeatForever()
{
    if (_innerAction != nullptr)
        _innerAction->release();
}

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    return makeAction<RepeatForever>([=](RepeatForever* r) { return r->initWithAction(action); });
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (refusesInner(action, "RepeatForever"))
        return false;
    setRetained(_innerAction, action);
    return true;
}

void RepeatForever::setInnerAction(ActionInterval* action)
{
    if (!refusesInner(action, "RepeatForever::setInnerAction"))
        setRetained(_innerAction, action);
}

bool RepeatForever::holds(const Action* action) const
{
    return action == this || (_innerAction != nullptr && _innerAction->holds(action));
}

RepeatForever* RepeatForever::clone() const
{
    auto* inner = _innerAction != nullptr ? _innerAction->clone() : nullptr;
    return inner != nullptr ? create(inner) : nullptr;
}

RepeatForever* RepeatForever::reverse() const
{
    auto* inner = _innerAction != nullptr ? _innerAction->reverse() : nullptr;
    return inner != nullptr ? create(inner) : nullptr;
}

bool RepeatForever::isDone() const
{
    // Never reports done; its runs go on until it is stopped.
    return false;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_innerAction != nullptr)
        _innerAction->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    if (_innerAction == nullptr)
        return;
    _innerAction->step(dt);
    if (_innerAction->isDone()) {
        const float innerDuration = _innerAction->getDuration();
        // Example: a 1 s inner action at 2.5 s elapsed overshoots by 1.5, more than one run, so
        // fmod carries 0.5 into the next run.
        float overshoot = _innerAction->getElapsed() - innerDuration;
        if (overshoot > innerDuration)
            overshoot = std::fmod(overshoot, innerDuration);
        _innerAction->startWithTarget(_target);
        // The first tick gives progress 0; the overshoot then carries on.
        _innerAction->step(0.0f);
        _innerAction->step(overshoot);
    }
}

// ---- ReverseTime ----

ReverseTime::~ReverseTime()
{
    if (_other != nullptr)
        _other->release();
}

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    // Wraps a clone, so the caller's action is not driven by this one and may be used elsewhere.
    FiniteTimeAction* copy = cloneOf(action);
    return makeAction<ReverseTime>([=](ReverseTime* r) { return r->initWithAction(copy); });
}

bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    if (refusesInner(action, "ReverseTime"))
        return false;
    initWithDuration(action->getDuration());
    setRetained(_other, action);
    return true;
}

bool ReverseTime::holds(const Action* action) const
{
    return action == this || (_other != nullptr && _other->holds(action));
}

ReverseTime* ReverseTime::clone() const
{
    FiniteTimeAction* copy = cloneOf(_other);
    return makeAction<ReverseTime>([=](ReverseTime* r) { return r->initWithAction(copy); });
}

ActionInterval* ReverseTime::reverse() const
{
    FiniteTimeAction* copy = cloneOf(_other);
    if (copy == nullptr)
        return nullptr;
    // Reversing a reversed time plays the action forward, so a clone that is already an
    // ActionInterval serves directly. Any other finite-time action is paired with ExtraAction to
    // answer an ActionInterval.
    if (auto* interval = dynamic_cast<ActionInterval*>(copy))
        return interval;
    return Sequence::createWithTwoActions(copy, ExtraAction::create());
}

void ReverseTime::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_other != nullptr)
        _other->startWithTarget(target);
}

void ReverseTime::stop()
{
    if (_other != nullptr)
        _other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float t)
{
    // Example: t = 0.25 puts the inner action at 0.75, so it runs from its end back to its start.
    if (_other != nullptr)
        _other->update(1.0f - t);
}

// ---- TargetedAction ----

TargetedAction::~TargetedAction()
{
    if (_forcedTarget != nullptr)
        _forcedTarget->release();
    if (_action != nullptr)
        _action->release();
}

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    return makeAction<TargetedAction>([=](TargetedAction* a) { return a->initWithTarget(target, action); });
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    if (refusesInner(action, "TargetedAction"))
        return false;
    initWithDuration(action->getDuration());
    // The forced target is retained, so it lives at least as long as this action.
    setForcedTarget(target);
    setRetained(_action, action);
    return true;
}

void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    setRetained(_forcedTarget, forcedTarget);
}

bool TargetedAction::holds(const Action* action) const
{
    return action == this || (_action != nullptr && _action->holds(action));
}

TargetedAction* TargetedAction::clone() const
{
    FiniteTimeAction* copy = cloneOf(_action);
    // The clone shares the same forced target; only the inner action is cloned.
    return copy != nullptr ? create(_forcedTarget, copy) : nullptr;
}

TargetedAction* TargetedAction::reverse() const
{
    FiniteTimeAction* reversed = reverseOf(_action);
    return reversed != nullptr ? create(_forcedTarget, reversed) : nullptr;
}

void TargetedAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The inner action starts on _forcedTarget rather than on the node this action runs on.
    if (_action != nullptr)
        _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop()
{
    if (_action != nullptr)
        _action->stop();
}

void TargetedAction::update(float t)
{
    if (_action != nullptr)
        _action->update(t);
}

} // namespace calyx
