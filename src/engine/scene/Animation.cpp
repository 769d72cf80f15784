/*
 * Builds animations as lists of retained animation frames, each a sprite frame with delay units
 * and user information. Factories allocate, run an init and autorelease. An Animation's total
 * delay units grow as frames are added, and its duration is that total times the seconds per unit.
 * Frames made from files load their images through the director's texture cache.
 */
#include "engine/scene/Animation.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/SpriteFrame.h"

#include <new>

namespace calyx {

// ---- AnimationFrame ---------------------------------------------------------

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    AnimationFrame* frame = new (std::nothrow) AnimationFrame();
    if (!frame)
        return nullptr;
    // A failed init releases the frame before it was ever autoreleased, so the factory returns
    // null with nothing left behind.
    if (!frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo)) {
        frame->release();
        return nullptr;
    }
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame()
{
    if (_spriteFrame)
        _spriteFrame->release();
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    if (!spriteFrame)
        return false;
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    // Retaining before releasing keeps the frame alive when the same frame is set again.
    if (frame)
        frame->retain();
    if (_spriteFrame)
        _spriteFrame->release();
    _spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    AnimationFrame* copy = new (std::nothrow) AnimationFrame();
    if (!copy)
        return nullptr;
    // The copy gets its own clone of the sprite frame, so changing it leaves this frame's sprite
    // frame alone.
    SpriteFrame* frameCopy = _spriteFrame ? _spriteFrame->clone() : nullptr;
    copy->setSpriteFrame(frameCopy);
    copy->_delayUnits = _delayUnits;
    copy->_userInfo = _userInfo;
    copy->autorelease();
    return copy;
}

// ---- Animation --------------------------------------------------------------

Animation* Animation::create()
{
    Animation* animation = new (std::nothrow) Animation();
    if (!animation)
        return nullptr;
    animation->init();
    animation->autorelease();
    return animation;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    Animation* animation = new (std::nothrow) Animation();
    if (!animation)
        return nullptr;
    animation->initWithSpriteFrames(frames, delay, loops);
    animation->autorelease();
    return animation;
}

Animation* Animation::create(
    const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit, unsigned int loops)
{
    Animation* animation = new (std::nothrow) Animation();
    if (!animation)
        return nullptr;
    animation->initWithAnimationFrames(arrayOfAnimationFrameNames, delayPerUnit, loops);
    animation->autorelease();
    return animation;
}

Animation::~Animation() = default;

bool Animation::init()
{
    // Init only resets loops and delay; frames and total delay units are left as they were.
    _loops = 1;
    _delayPerUnit = 0.0f;
    return true;
}

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    _delayPerUnit = delay;
    _loops = loops;
    for (SpriteFrame* spriteFrame : frames)
        addSpriteFrame(spriteFrame);
    return true;
}

bool Animation::initWithAnimationFrames(
    const Vector<AnimationFrame*>& arrayOfAnimationFrames, float delayPerUnit, unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    setFrames(arrayOfAnimationFrames);
    // The total is summed from each frame's delay units. For units 1, 2 and 1 it becomes 4, and a
    // delay per unit of 0.25 then gives a duration of 1 second.
    for (AnimationFrame* frame : _frames)
        _totalDelayUnits += frame->getDelayUnits();
    return true;
}

void Animation::addSpriteFrame(SpriteFrame* spriteFrame)
{
    // A null sprite frame makes create return null, which leaves both the list and the total
    // unchanged.
    AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1.0f, ValueMap());
    if (!frame)
        return;
    _frames.pushBack(frame);
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // Without the director's texture cache the texture is null, and only the log line results.
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture) {
        logMessage("Animation::addSpriteFrameWithFile: cannot load '%s'; no frame added", filename.c_str());
        return;
    }
    // The rect covers the whole texture in points, taken from its content size.
    const Size size = texture->getContentSize();
    addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width, size.height)));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    if (!texture)
        return;
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

float Animation::getDuration() const
{
    return _totalDelayUnits * _delayPerUnit;
}

Animation* Animation::clone() const
{
    Animation* copy = new (std::nothrow) Animation();
    if (!copy)
        return nullptr;
    // The copy shares the frame objects and recomputes its total from their delay units rather
    // than copying this one's total.
    copy->initWithAnimationFrames(_frames, _delayPerUnit, _loops);
    copy->setRestoreOriginalFrame(_restoreOriginalFrame);
    copy->autorelease();
    return copy;
}

} // namespace calyx
