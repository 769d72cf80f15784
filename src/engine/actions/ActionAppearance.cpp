/*
 * Drives a node's appearance over an interval. Blink toggles visibility, FadeTo with its FadeIn
 * and FadeOut forms moves opacity, TintTo and TintBy move colour, and Animate walks an animation's
 * frames onto a sprite. Each action captures the node's state in startWithTarget, and every update
 * recomputes the node's value from that capture and the progress t, so update depends on a start
 * having run. FadeIn and FadeOut made by reverse hold a retained link to each other, to read the
 * other's start opacity. Animate precomputes each frame's start moment at initialisation, and its
 * update resumes from the next unshown frame, sending an event for frames that carry user
 * information.
 */
#include "engine/actions/ActionAppearance.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/scene/Animation.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace calyx {

namespace {

// Allocates, runs the initialisation and autoreleases, whatever the
// initialisation answered (the appearance actions' creation contract).
template <class T, class... Args> T* createAppearance(float duration, Args... args)
{
    // nothrow new gives null instead of throwing, so callers get null on allocation failure.
    T* action = new (std::nothrow) T();
    if (action == nullptr)
        return nullptr;
    action->initWithDuration(duration, args...);
    action->autorelease();
    return action;
}

// A float result converted to an integer by truncation toward zero, kept
// within what an int can hold so that extreme (eased) progress stays defined.
int truncateToInt(float value)
{
    // A NaN would make the conversion undefined, so it maps to 0.
    if (std::isnan(value))
        return 0;
    // 2147483520 is the largest float below 2^31 (floats there are 128 apart), so the cast always
    // stays in int's range; the cast drops the fraction, so 254.9 becomes 254.
    return static_cast<int>(std::clamp(value, -2147483520.0f, 2147483520.0f));
}

// Eased progress (elastic, back) overshoots 0..1; a byte that wrapped there
// would flash the node fully transparent or black, so fades and tints to a
// value stop at the byte's range instead.
uint8_t interpolateByte(uint8_t from, uint8_t to, float t)
{
    // Example: from 20 to 200 with an eased t of -0.2 gives 20 - 36 = -16, clamped to 0; from 100
    // to 200 with t 1.6 gives 260, clamped to 255.
    const int value = truncateToInt(static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t);
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

// Blink

Blink* Blink::create(float duration, int blinks)
{
    return createAppearance<Blink>(duration, blinks);
}

bool Blink::initWithDuration(float duration, int blinks)
{
    // A negative count leaves _times at -1, and both update and stop test for that to leave the
    // node alone.
    if (blinks < 0) {
        logMessage("Blink: a negative count (%d) blinks nothing", blinks);
        // The interval part is still set up so that the action runs its time.
        ActionInterval::initWithDuration(duration);
        return false;
    }
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _times = blinks;
    return true;
}

Blink* Blink::clone() const
{
    return Blink::create(_duration, _times);
}

Blink* Blink::reverse() const
{
    return Blink::create(_duration, _times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Saved at each start; stop writes it back.
    _originalState = target != nullptr && target->isVisible();
}

void Blink::stop()
{
    // Restores visibility only for a valid count, matching update, which touches the node only
    // then.
    if (_target != nullptr && _times >= 0)
        _target->setVisible(_originalState);
    ActionInterval::stop();
}

void Blink::update(float t)
{
    if (_target == nullptr || _times < 0 || isDone())
        return;
    // With no blink the slice is infinite: the node stays hidden until stop.
    const float slice = 1.0f / static_cast<float>(_times);
    // Each blink owns 1/_times of the progress. With 4 blinks the slice is 0.25: at t 0.1, m is
    // 0.1, below 0.125, so the node is hidden; at t 0.2 it is visible; at t 0.25, m is 0 and it is
    // hidden again.
    const float m = std::fmod(t, slice);
    _target->setVisible(m > slice / 2.0f);
}

// FadeTo

FadeTo* FadeTo::create(float duration, uint8_t opacity)
{
    return createAppearance<FadeTo>(duration, opacity);
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _toOpacity = opacity;
    return true;
}

FadeTo* FadeTo::clone() const
{
    return FadeTo::create(_duration, _toOpacity);
}

FadeTo* FadeTo::reverse() const
{
    return nullptr;
}

void FadeTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        // The start opacity is read fresh on each start, so a reused FadeTo fades from wherever
        // the node is then.
        _fromOpacity = target->getOpacity();
        // Marks _fromOpacity as real, so a linked reverse fade uses it instead of its fallback.
        _fromOpacityRead = true;
    }
}

void FadeTo::update(float t)
{
    if (_target == nullptr)
        return;
    // interpolateByte clamps, so eased overshoot stops at 0 or 255 rather than wrapping.
    _target->setOpacity(interpolateByte(_fromOpacity, _toOpacity, t));
}

FadeTo::~FadeTo()
{
    // A self-link was never retained by linkReverse, so it is not released here either.
    if (_reverseAction != nullptr && _reverseAction != this)
        _reverseAction->release();
}

void FadeTo::linkReverse(FadeTo* action)
{
    if (action == _reverseAction)
        return;
    // The new link is retained before the old one is released.
    if (action != nullptr && action != this)
        action->retain();
    if (_reverseAction != nullptr && _reverseAction != this)
        _reverseAction->release();
    _reverseAction = action;
}

uint8_t FadeTo::reverseTargetOr(uint8_t fallback) const
{
    // Before the linked fade has started, its _fromOpacity holds only the default 0, so the flag
    // decides, not the value.
    return _reverseAction != nullptr && _reverseAction->_fromOpacityRead ? _reverseAction->_fromOpacity : fallback;
}

// FadeIn

FadeIn* FadeIn::create(float duration)
{
    FadeIn* action = new (std::nothrow) FadeIn();
    if (action == nullptr)
        return nullptr;
    action->initWithDuration(duration, 255);
    action->autorelease();
    return action;
}

FadeIn* FadeIn::clone() const
{
    return FadeIn::create(_duration);
}

FadeTo* FadeIn::reverse() const
{
    // Example: a FadeIn started at opacity 40; the FadeOut made here, once started after it, fades
    // to 40 rather than 0.
    FadeOut* action = FadeOut::create(_duration);
    if (action != nullptr)
        action->setReverseAction(const_cast<FadeIn*>(this));
    return action;
}

void FadeIn::startWithTarget(Node* target)
{
    // The reverse of a FadeOut fades back to where that FadeOut started.
    _toOpacity = reverseTargetOr(255);
    FadeTo::startWithTarget(target);
}

void FadeIn::setReverseAction(FadeTo* ac)
{
    linkReverse(ac);
}

// FadeOut

FadeOut* FadeOut::create(float duration)
{
    FadeOut* action = new (std::nothrow) FadeOut();
    if (action == nullptr)
        return nullptr;
    action->initWithDuration(duration, 0);
    action->autorelease();
    return action;
}

FadeOut* FadeOut::clone() const
{
    return FadeOut::create(_duration);
}

FadeTo* FadeOut::reverse() const
{
    FadeIn* action = FadeIn::create(_duration);
    if (action != nullptr)
        action->setReverseAction(const_cast<FadeOut*>(this));
    return action;
}

void FadeOut::startWithTarget(Node* target)
{
    // Falls back to 0 when there is no link or the linked FadeIn has not started yet.
    _toOpacity = reverseTargetOr(0);
    FadeTo::startWithTarget(target);
}

void FadeOut::setReverseAction(FadeTo* ac)
{
    linkReverse(ac);
}

// TintTo

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    return createAppearance<TintTo>(duration, red, green, blue);
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _to = Color3B(red, green, blue);
    return true;
}

TintTo* TintTo::clone() const
{
    return TintTo::create(_duration, _to.r, _to.g, _to.b);
}

TintTo* TintTo::reverse() const
{
    return nullptr;
}

void TintTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (_target != nullptr)
        _from = _target->getColor();
}

void TintTo::update(float t)
{
    if (_target == nullptr)
        return;
    // Each channel clamps on its own, so an overshooting ease can saturate one channel while the
    // others stay in range.
    _target->setColor(Color3B(
        interpolateByte(_from.r, _to.r, t), interpolateByte(_from.g, _to.g, t), interpolateByte(_from.b, _to.b, t)));
}

// TintBy

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    return createAppearance<TintBy>(duration, deltaRed, deltaGreen, deltaBlue);
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

TintBy* TintBy::clone() const
{
    return TintBy::create(_duration, _deltaR, _deltaG, _deltaB);
}

TintBy* TintBy::reverse() const
{
    // Running this reverse after the original returns each component to its start, because the
    // wrap is modulo 256 both ways: 200 with +100 ends at 44, and 44 with -100 gives -56, whose
    // low byte is 200.
    return TintBy::create(
        _duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG), static_cast<int16_t>(-_deltaB));
}

void TintBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        // Stored as int16_t so the sum in update can fall below 0 or rise above 255 before the
        // wrap.
        const Color3B& color = target->getColor();
        _fromR = color.r;
        _fromG = color.g;
        _fromB = color.b;
    }
}

void TintBy::update(float t)
{
    if (_target == nullptr)
        return;
    // Out-of-range components wrap: only the low eight bits are kept.
    auto component = [t](int16_t from, int16_t delta) {
        // Example: green 20 with delta -50 at t 1 gives -30, whose low byte is 226.
        return static_cast<uint8_t>(truncateToInt(static_cast<float>(from) + static_cast<float>(delta) * t));
    };
    _target->setColor(Color3B(component(_fromR, _deltaR), component(_fromG, _deltaG), component(_fromB, _deltaB)));
}

// Animate

Animate* Animate::create(Animation* animation)
{
    Animate* action = new (std::nothrow) Animate();
    if (action == nullptr)
        return nullptr;
    action->initWithAnimation(animation);
    action->autorelease();
    return action;
}

Animate::~Animate()
{
    if (_animation != nullptr)
        _animation->release();
    if (_origFrame != nullptr)
        _origFrame->release();
    if (_frameDisplayedEvent != nullptr)
        _frameDisplayedEvent->release();
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (animation == nullptr) {
        logMessage("Animate::initWithAnimation: the animation is null");
        return false;
    }
    const float singleDuration = animation->getDuration();
    // Example: a 2 s animation with 3 loops makes a 6 s action.
    if (!ActionInterval::initWithDuration(singleDuration * static_cast<float>(animation->getLoops())))
        return false;

    _nextFrame = 0;
    setAnimation(animation);
    // Drops a frame saved by an earlier run; startWithTarget saves a new one.
    if (_origFrame != nullptr) {
        _origFrame->release();
        _origFrame = nullptr;
    }
    _executedLoops = 0;

    const Vector<AnimationFrame*>& frames = animation->getFrames();
    _splitTimes.clear();
    // One entry per frame present now; update shows only frames that have an entry.
    _splitTimes.reserve(static_cast<size_t>(frames.size()));
    const float totalDelayUnits = animation->getTotalDelayUnits();
    // The seconds that one delay unit lasts within a single loop.
    const float newUnitOfTimeValue = singleDuration / totalDelayUnits;
    float accumUnitsOfTime = 0.0f;
    for (AnimationFrame* frame : frames) {
        // An animation without delay (no units, or no seconds per unit) would
        // divide zero by zero: its frames then begin at their share of units,
        // or all at once.
        float value;
        // Example: delay units 1, 2, 1 (total 4) over 2 s give 0.5 s per unit and split times 0,
        // 0.25 and 0.75; with a 0 s duration, the second branch gives the same shares from the
        // units alone.
        if (singleDuration > 0.0f && totalDelayUnits > 0.0f)
            value = (accumUnitsOfTime * newUnitOfTimeValue) / singleDuration;
        else if (totalDelayUnits > 0.0f)
            value = accumUnitsOfTime / totalDelayUnits;
        else
            value = 0.0f;
        // The frame's units are added after its value is taken, so each frame begins where the
        // units of the frames before it end.
        accumUnitsOfTime += frame->getDelayUnits();
        _splitTimes.push_back(value);
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    setRetained(_animation, animation);
}

Animate* Animate::clone() const
{
    return Animate::create(_animation != nullptr ? _animation->clone() : nullptr);
}

Animate* Animate::reverse() const
{
    if (_animation == nullptr)
        return Animate::create(nullptr);
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    Vector<AnimationFrame*> reversed(frames.size());
    // Frames are cloned from last to first; a frame whose clone comes back null is skipped.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        AnimationFrame* frame = (*it)->clone();
        if (frame != nullptr)
            reversed.pushBack(frame);
    }
    Animation* animation = Animation::create(reversed, _animation->getDelayPerUnit(), _animation->getLoops());
    if (animation == nullptr)
        return nullptr;
    // Copied separately because create takes only the frames, the delay and the loops.
    animation->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Scripts can run an Animate on any node: only a sprite shows frames.
    _sprite = dynamic_cast<Sprite*>(target);

    // A restart releases the frame saved by the previous run, so the frame is held only once.
    if (_origFrame != nullptr) {
        _origFrame->release();
        _origFrame = nullptr;
    }
    if (_sprite != nullptr && _animation != nullptr && _animation->getRestoreOriginalFrame()) {
        // Retained so the saved frame outlives the frame changes made during the run.
        _origFrame = _sprite->getSpriteFrame();
        if (_origFrame != nullptr)
            _origFrame->retain();
    }
    // A restart replays from the first frame and loop 0.
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    // Restores the frame only when one was saved at start and the animation still asks for it.
    if (_sprite != nullptr && _target != nullptr && _animation != nullptr && _animation->getRestoreOriginalFrame()
        && _origFrame != nullptr)
        _sprite->setSpriteFrame(_origFrame);
    ActionInterval::stop();
}

void Animate::update(float t)
{
    if (_target == nullptr || _sprite == nullptr || _animation == nullptr)
        return;

    // At t of 1 or more, t stays at 1, so every remaining frame is shown.
    if (t < 1.0f) {
        // Example: with 3 loops, t 0.5 becomes 1.5, which is loop 1, so the frame walk restarts
        // and continues at fraction 0.5.
        t *= static_cast<float>(_animation->getLoops());
        // Whole loops counted as unsigned; negative (eased) progress is loop 0.
        const unsigned int loopNumber = t > 0.0f ? static_cast<unsigned int>(std::min(t, 4294967040.0f)) : 0u;
        // _executedLoops rises by one per update, on an update whose loop number exceeds it.
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            ++_executedLoops;
        }
        t = std::fmod(t, 1.0f);
    }

    // A frame listener may stop the action or swap its animation: both stay
    // alive until the walk is over.
    Animation* animation = _animation;
    animation->retain();
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    // Frames added after initialisation have no split time and are not shown.
    const int numberOfFrames = static_cast<int>(std::min(static_cast<size_t>(frames.size()), _splitTimes.size()));
    // Resumes after the last frame shown, so each frame is set, and its event sent, once per loop.
    for (int i = std::max(_nextFrame, 0); i < numberOfFrames && i < frames.size(); ++i) {
        // The walk stops at the first frame whose start moment lies beyond the current progress.
        if (_splitTimes[static_cast<size_t>(i)] > t)
            break;
        AnimationFrame* frame = frames.at(i);
        // The frame is kept alive across the dispatch, in which a listener may remove it from the
        // animation.
        frame->retain();
        _sprite->setSpriteFrame(frame->getSpriteFrame());

        const ValueMap& userInfo = frame->getUserInfo();
        if (!userInfo.empty()) {
            if (_frameDisplayedEvent == nullptr)
                _frameDisplayedEvent = new (std::nothrow) EventCustom(FRAME_DISPLAYED_EVENT);
            if (_frameDisplayedEvent != nullptr) {
                _frameDisplayedEventInfo.target = _target;
                // Points at the frame's own map, which is valid only during the dispatch.
                _frameDisplayedEventInfo.userInfo = &userInfo;
                _frameDisplayedEvent->setUserData(&_frameDisplayedEventInfo);
                Director::getInstance()->getEventDispatcher()->dispatchEvent(_frameDisplayedEvent);
            }
        }
        frame->release();
        // Advanced before the check below, so a walk that a listener ends does not show this frame
        // again.
        _nextFrame = i + 1;
        // A listener that leaves the action without a target, or swaps its animation, ends the
        // walk; a later update resumes from _nextFrame.
        if (_target == nullptr || _animation != animation)
            break;
    }
    // Balances the retain taken before the walk.
    animation->release();
}

} // namespace calyx
