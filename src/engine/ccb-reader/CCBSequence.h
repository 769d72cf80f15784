/*
 * Declares the timeline records as reference-counted objects made through create. A sequence holds
 * retained references to its two CCBSequenceProperty channels, and a property keeps its keyframes
 * in a calyx::Vector handed out by reference so that it can be filled in place. A keyframe carries
 * a time, easing settings and either a Value or a retained object. Raw-pointer fields change only
 * through their retaining setters, and the destructors release them.
 */
#pragma once
// Timeline records of a scene document: a keyframe, one animated property's
// keyframes within a sequence, and a sequence with its callback and sound
// channels.
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"

#include <string>

namespace calyxbuilder {

class CCBKeyframe : public calyx::Ref {
public:
    static CCBKeyframe* create();
    ~CCBKeyframe() override;

    const calyx::Value& getValue() const { return _value; }
    void setValue(const calyx::Value& value) { _value = value; }
    // An object value (a sprite frame), retained.
    calyx::Ref* getObject() const { return _object; }
    void setObject(calyx::Ref* object);
    float getTime() const { return _time; }
    void setTime(float time) { _time = time; }
    int getEasingType() const { return _easingType; }
    void setEasingType(int type) { _easingType = type; }
    float getEasingOpt() const { return _easingOpt; }
    void setEasingOpt(float opt) { _easingOpt = opt; }

private:
    calyx::Value _value;
    // Owned reference: changed only through setObject, which releases the old object, and released
    // by the destructor.
    calyx::Ref* _object = nullptr;
    float _time = 0.0f;
    int _easingType = 0;
    float _easingOpt = 0.0f;
};

class CCBSequenceProperty : public calyx::Ref {
public:
    static CCBSequenceProperty* create();
    // The virtual init is called from the constructor, where dispatch reaches
    // CCBSequenceProperty::init and never a subclass override.
    CCBSequenceProperty() { init(); }
    // Answers true; the constructor calls it.
    virtual bool init() { return true; }

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getType() const { return _type; }
    void setType(int type) { _type = type; }
    calyx::Vector<CCBKeyframe*>& getKeyframes() { return _keyframes; }

private:
    std::string _name;
    int _type = 0;
    calyx::Vector<CCBKeyframe*> _keyframes;
};

class CCBSequence : public calyx::Ref {
public:
    static CCBSequence* create();
    ~CCBSequence() override;

    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getSequenceId() const { return _sequenceId; }
    void setSequenceId(int id) { _sequenceId = id; }
    int getChainedSequenceId() const { return _chainedSequenceId; }
    void setChainedSequenceId(int id) { _chainedSequenceId = id; }
    CCBSequenceProperty* getCallbackChannel() const { return _callbackChannel; }
    void setCallbackChannel(CCBSequenceProperty* channel);
    CCBSequenceProperty* getSoundChannel() const { return _soundChannel; }
    void setSoundChannel(CCBSequenceProperty* channel);

private:
    float _duration = 0.0f;
    std::string _name;
    int _sequenceId = 0;
    // Starts at -1, so a sequence with no chained id set differs from one chained to id 0, which
    // is _sequenceId's default.
    int _chainedSequenceId = -1;
    // Owned references set through the retaining setters and released by the destructor; the
    // getters hand them out without an extra retain.
    CCBSequenceProperty* _callbackChannel = nullptr;
    CCBSequenceProperty* _soundChannel = nullptr;
};

} // namespace calyxbuilder
