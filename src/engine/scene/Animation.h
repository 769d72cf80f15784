#pragma once

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"

#include <cstdint>
#include <string>

namespace calyx {

class SpriteFrame;
class Texture2D;

// One step of an animation: a sprite frame shown for a number of delay units,
// with user information (the "notification" map of animation files).
class AnimationFrame : public Ref, public Clonable {
public:
    // Null for a null sprite frame.
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    ~AnimationFrame() override;

    // False for a null sprite frame.
    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
    // Retains the new frame, then releases the old one.
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return _delayUnits; }
    void setDelayUnits(float delayUnits) { _delayUnits = delayUnits; }
    const ValueMap& getUserInfo() const { return _userInfo; }
    ValueMap& getUserInfo() { return _userInfo; }
    void setUserInfo(const ValueMap& userInfo) { _userInfo = userInfo; }

    // A new autoreleased frame with a clone of the sprite frame.
    AnimationFrame* clone() const override;

protected:
    AnimationFrame() = default;

    SpriteFrame* _spriteFrame = nullptr; // retained
    float _delayUnits = 0.0f;
    ValueMap _userInfo;
};

// A list of animation frames with the seconds per delay unit, a loop count
// and whether the animation action restores the sprite's original frame.
class Animation : public Ref, public Clonable {
public:
    // Loops 1, delay per unit 0, no frames.
    static Animation* create();
    // One delay unit per frame; null frames are skipped.
    static Animation* createWithSpriteFrames(
        const Vector<SpriteFrame*>& frames, float delay = 0.0f, unsigned int loops = 1);
    static Animation* create(
        const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit, unsigned int loops = 1);

    ~Animation() override;

    bool init();
    bool initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay = 0.0f, unsigned int loops = 1);
    bool initWithAnimationFrames(
        const Vector<AnimationFrame*>& arrayOfAnimationFrames, float delayPerUnit, unsigned int loops);

    // Appends the frame with one delay unit; null is ignored.
    void addSpriteFrame(SpriteFrame* frame);
    // A frame of the whole image; an image that cannot be loaded adds nothing (logged).
    void addSpriteFrameWithFile(const std::string& filename);
    // A frame of the rect (points) of the texture; null adds nothing.
    void addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect);

    // Total delay units × delay per unit.
    float getDuration() const;
    const Vector<AnimationFrame*>& getFrames() const { return _frames; }
    // Replaces the list; the total delay units are not recomputed.
    void setFrames(const Vector<AnimationFrame*>& frames) { _frames = frames; }
    float getTotalDelayUnits() const { return _totalDelayUnits; }
    float getDelayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float delayPerUnit) { _delayPerUnit = delayPerUnit; }
    unsigned int getLoops() const { return _loops; }
    void setLoops(unsigned int loops) { _loops = loops; }
    bool getRestoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restoreOriginalFrame) { _restoreOriginalFrame = restoreOriginalFrame; }

    // A new autoreleased animation sharing this one's frames.
    Animation* clone() const override;

protected:
    Animation() = default;

    float _totalDelayUnits = 0.0f;
    float _delayPerUnit = 0.0f;
    float _duration = 0.0f;
    Vector<AnimationFrame*> _frames;
    bool _restoreOriginalFrame = false;
    uint32_t _loops = 0;
};

} // namespace calyx
