/*
 * Implements the timeline actions, each built through createWith, which allocates without
 * throwing, runs the matching init and autoreleases, or answers null when either step fails. The
 * sound effect consults a process-wide switch kept in soundSwitch each time it fires. The
 * rotations capture the start angle in startWithTarget and interpolate toward the destination in
 * update, while the subclasses pick the angle through angleOf and setAngle. The instant ease
 * forwards only the end values 0 or 1 to its inner action.
 */
#include "engine/ccb-reader/CCBTimelineActions.h"

#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include <new>

namespace calyxbuilder {

namespace {

// A function-local static built on first use, so it does not depend on the order in which files'
// statics are initialised; it starts empty, which isSoundOn treats as off.
std::function<bool()>& soundSwitch()
{
    static std::function<bool()> isSoundEnabled;
    return isSoundEnabled;
}

// Allocates, runs the initialiser and autoreleases; a failed initialisation
// gives the object back and answers null.
template <class T, class Init> T* createWith(Init&& init)
{
    // new (std::nothrow) answers null instead of throwing bad_alloc, hence the check below.
    T* made = new (std::nothrow) T();
    if (!made)
        return nullptr;
    if (!init(made)) {
        // Released at once rather than autoreleased, so a refused object does not wait for the
        // pool.
        made->release();
        return nullptr;
    }
    made->autorelease();
    return made;
}

} // namespace

// ---- CCBSetSpriteFrame

CCBSetSpriteFrame* CCBSetSpriteFrame::create(calyx::SpriteFrame* spriteFrame)
{
    // The lambda captures by reference, which is sound because createWith calls it before create
    // returns.
    return createWith<CCBSetSpriteFrame>([&](CCBSetSpriteFrame* a) { return a->initWithSpriteFrame(spriteFrame); });
}

CCBSetSpriteFrame::~CCBSetSpriteFrame()
{
    if (_spriteFrame)
        _spriteFrame->release();
}

bool CCBSetSpriteFrame::initWithSpriteFrame(calyx::SpriteFrame* spriteFrame)
{
    calyx::setRetained(_spriteFrame, spriteFrame);
    return true;
}

CCBSetSpriteFrame* CCBSetSpriteFrame::clone() const
{
    // The clone is given the same sprite frame object, not a copy of it.
    return create(_spriteFrame);
}

CCBSetSpriteFrame* CCBSetSpriteFrame::reverse() const
{
    return clone();
}

void CCBSetSpriteFrame::update(float)
{
    if (auto* sprite = dynamic_cast<calyx::Sprite*>(_target); sprite && _spriteFrame)
        sprite->setSpriteFrame(_spriteFrame);
}

// ---- CCBSoundEffect

CCBSoundEffect* CCBSoundEffect::actionWithSoundFile(const std::string& file, float pitch, float pan, float gain)
{
    return createWith<CCBSoundEffect>([&](CCBSoundEffect* a) { return a->initWithSoundFile(file, pitch, pan, gain); });
}

bool CCBSoundEffect::initWithSoundFile(const std::string& file, float pitch, float pan, float gain)
{
    _soundFile = file;
    _pitch = pitch;
    _pan = pan;
    _gain = gain;
    return true;
}

CCBSoundEffect* CCBSoundEffect::clone() const
{
    return create(_soundFile, _pitch, _pan, _gain);
}

CCBSoundEffect* CCBSoundEffect::reverse() const
{
    return clone();
}

void CCBSoundEffect::update(float)
{
    if (!isSoundOn())
        return;
    // getInstance may answer null, in which case nothing plays.
    if (auto* audio = CalyxSound::SimpleAudioEngine::getInstance())
        audio->playEffect(_soundFile.c_str(), false, 1.0f, 0.0f, 1.0f);
}

void CCBSoundEffect::setSoundSwitch(std::function<bool()> isSoundEnabled)
{
    soundSwitch() = std::move(isSoundEnabled);
}

bool CCBSoundEffect::isSoundOn()
{
    const auto& isSoundEnabled = soundSwitch();
    // The emptiness test comes first and && stops there, because calling an empty std::function
    // throws bad_function_call.
    return isSoundEnabled && isSoundEnabled() == true;
}

// ---- CCBRotateTo and its X and Y forms

CCBRotateTo* CCBRotateTo::create(float duration, float angle)
{
    return createWith<CCBRotateTo>([&](CCBRotateTo* a) { return a->initWithDuration(duration, angle); });
}

CCBRotateXTo* CCBRotateXTo::create(float duration, float angle)
{
    return createWith<CCBRotateXTo>([&](CCBRotateXTo* a) { return a->initWithDuration(duration, angle); });
}

CCBRotateYTo* CCBRotateYTo::create(float duration, float angle)
{
    return createWith<CCBRotateYTo>([&](CCBRotateYTo* a) { return a->initWithDuration(duration, angle); });
}

bool CCBRotateTo::initWithDuration(float duration, float angle)
{
    // The base initialisation judges the duration; when it refuses, createWith releases the action
    // and create answers null.
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _dstAngle = angle;
    return true;
}

CCBRotateTo* CCBRotateTo::clone() const
{
    // Only duration and destination are copied; the clone takes its own start angle when it
    // starts.
    return create(_duration, _dstAngle);
}
CCBRotateXTo* CCBRotateXTo::clone() const
{
    return create(_duration, _dstAngle);
}
CCBRotateYTo* CCBRotateYTo::clone() const
{
    return create(_duration, _dstAngle);
}

CCBRotateTo* CCBRotateTo::reverse() const
{
    return nullptr;
}

void CCBRotateTo::startWithTarget(calyx::Node* node)
{
    ActionInterval::startWithTarget(node);
    // Example: start 350 and destination 10 give a difference of -340; a null target gives start
    // 0, so the difference equals the destination.
    _startAngle = node ? angleOf(node) : 0.0f;
    _diffAngle = _dstAngle - _startAngle;
}

void CCBRotateTo::update(float t)
{
    // start + diff * t: with start 350 and diff -340, t = 0.25 sets 265 and t = 1 sets exactly 10.
    if (_target)
        setAngle(_target, _startAngle + _diffAngle * t);
}

float CCBRotateTo::angleOf(const calyx::Node* node) const
{
    return node->getRotation();
}
void CCBRotateTo::setAngle(calyx::Node* node, float angle) const
{
    node->setRotation(angle);
}
float CCBRotateXTo::angleOf(const calyx::Node* node) const
{
    return node->getRotationSkewX();
}
void CCBRotateXTo::setAngle(calyx::Node* node, float angle) const
{
    node->setRotationSkewX(angle);
}
float CCBRotateYTo::angleOf(const calyx::Node* node) const
{
    return node->getRotationSkewY();
}
void CCBRotateYTo::setAngle(calyx::Node* node, float angle) const
{
    node->setRotationSkewY(angle);
}

// ---- CCBEaseInstant

CCBEaseInstant* CCBEaseInstant::create(calyx::ActionInterval* action)
{
    return createWith<CCBEaseInstant>([&](CCBEaseInstant* a) { return a->initWithAction(action); });
}

CCBEaseInstant* CCBEaseInstant::clone() const
{
    return _inner ? create(_inner->clone()) : nullptr;
}

CCBEaseInstant* CCBEaseInstant::reverse() const
{
    calyx::ActionInterval* innerReverse = _inner ? _inner->reverse() : nullptr;
    // An inner CCBRotateTo answers null from reverse, so an instant ease around a rotation has no
    // reverse either.
    return innerReverse ? create(innerReverse) : nullptr;
}

void CCBEaseInstant::update(float t)
{
    if (_inner)
        _inner->update(t < 0.0f ? 0.0f : 1.0f);
}

} // namespace calyxbuilder
