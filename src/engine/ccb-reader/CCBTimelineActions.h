#pragma once
// The actions only scene-document timelines use: setting a sprite frame,
// playing a sound effect, rotating to an absolute angle (plain, X and Y
// rotation skew) and the instant easing. Each create answers an autoreleased
// action. Main thread only.
#include "engine/actions/Action.h"
#include "engine/actions/ActionEase.h"

#include <functional>
#include <string>

namespace calyx {
class SpriteFrame;
}

namespace calyxbuilder {

// Gives its target, a sprite, the sprite frame (retained). A target that is
// not a sprite, or a null frame, is left as it is.
class CCBSetSpriteFrame : public calyx::ActionInstant {
public:
    static CCBSetSpriteFrame* create(calyx::SpriteFrame* spriteFrame);
    ~CCBSetSpriteFrame() override;
    bool initWithSpriteFrame(calyx::SpriteFrame* spriteFrame);

    CCBSetSpriteFrame* clone() const override;
    // A clone.
    CCBSetSpriteFrame* reverse() const override;
    void update(float t) override;

    calyx::SpriteFrame* getSpriteFrame() const { return _spriteFrame; }

private:
    calyx::SpriteFrame* _spriteFrame = nullptr;
};

// Plays a sound file once through the engine's audio engine, at pitch 1,
// pan 0 and gain 1, while the sound switch is on. The keyframe's pitch, pan
// and gain are carried along but do not change the playback.
class CCBSoundEffect : public calyx::ActionInstant {
public:
    static CCBSoundEffect* actionWithSoundFile(const std::string& file, float pitch, float pan, float gain);
    static CCBSoundEffect* create(const std::string& file, float pitch, float pan, float gain)
    {
        return actionWithSoundFile(file, pitch, pan, gain);
    }
    bool initWithSoundFile(const std::string& file, float pitch, float pan, float gain);

    CCBSoundEffect* clone() const override;
    // A clone.
    CCBSoundEffect* reverse() const override;
    void update(float t) override;

    const std::string& getSoundFile() const { return _soundFile; }
    float getPitch() const { return _pitch; }
    float getPan() const { return _pan; }
    float getGain() const { return _gain; }

    // The sound switch the effects obey (the common library's, wired in by
    // the application). Without one, or while it answers false, nothing
    // plays.
    static void setSoundSwitch(std::function<bool()> isSoundEnabled);
    static bool isSoundOn();

private:
    std::string _soundFile;
    float _pitch = 0.0f;
    float _pan = 0.0f;
    float _gain = 0.0f;
};

// Turns a node from its angle at the start of the run to an absolute angle in
// degrees, straight (350 to 10 turns back through 340 degrees, not forward
// through 20). The three classes differ only in which angle they turn.
class CCBRotateTo : public calyx::ActionInterval {
public:
    static CCBRotateTo* create(float duration, float angle);
    bool initWithDuration(float duration, float angle);

    CCBRotateTo* clone() const override;
    // None: null.
    CCBRotateTo* reverse() const override;
    void startWithTarget(calyx::Node* node) override;
    void update(float t) override;

protected:
    // The angle this class turns.
    virtual float angleOf(const calyx::Node* node) const;
    virtual void setAngle(calyx::Node* node, float angle) const;

    float _startAngle = 0.0f;
    float _dstAngle = 0.0f;
    float _diffAngle = 0.0f;
};

// Rotation skew X.
class CCBRotateXTo : public CCBRotateTo {
public:
    static CCBRotateXTo* create(float duration, float angle);
    CCBRotateXTo* clone() const override;

protected:
    float angleOf(const calyx::Node* node) const override;
    void setAngle(calyx::Node* node, float angle) const override;
};

// Rotation skew Y.
class CCBRotateYTo : public CCBRotateTo {
public:
    static CCBRotateYTo* create(float duration, float angle);
    CCBRotateYTo* clone() const override;

protected:
    float angleOf(const calyx::Node* node) const override;
    void setAngle(calyx::Node* node, float angle) const override;
};

// Holds the inner action at its start until its time slot begins, then jumps
// it to its end: update(t) drives the inner action with 0 for t < 0 and with
// 1 otherwise.
class CCBEaseInstant : public calyx::ActionEase {
public:
    // Null (the new action released) when the inner action is refused.
    static CCBEaseInstant* create(calyx::ActionInterval* action);

    // Around a clone of the inner action, so that clones run independently.
    CCBEaseInstant* clone() const override;
    // Around the inner action's reverse; null when it has none.
    CCBEaseInstant* reverse() const override;
    void update(float t) override;
};

} // namespace calyxbuilder
