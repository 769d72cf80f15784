/*
 * Implements creation and reference ownership for the keyframe, sequence-property and sequence
 * records: create allocates with new and autoreleases, object setters keep a retained reference
 * through replaceRetained, and the destructors release whatever remains.
 */
#include "engine/ccb-reader/CCBSequence.h"

namespace calyxbuilder {

namespace {

template <class T> T* createAutoreleased()
{
    T* made = new T();
    made->autorelease();
    return made;
}

// Retains before releasing: when value is already in slot, releasing first could free the object
// on its last reference before the retain ran.
template <class T> void replaceRetained(T*& slot, T* value)
{
    if (value)
        value->retain();
    if (slot)
        slot->release();
    slot = value;
}

} // namespace

CCBKeyframe* CCBKeyframe::create()
{
    return createAutoreleased<CCBKeyframe>();
}

CCBKeyframe::~CCBKeyframe()
{
    if (_object)
        _object->release();
}

void CCBKeyframe::setObject(calyx::Ref* object)
{
    replaceRetained(_object, object);
}

CCBSequenceProperty* CCBSequenceProperty::create()
{
    return createAutoreleased<CCBSequenceProperty>();
}

CCBSequence* CCBSequence::create()
{
    return createAutoreleased<CCBSequence>();
}

CCBSequence::~CCBSequence()
{
    if (_callbackChannel)
        _callbackChannel->release();
    if (_soundChannel)
        _soundChannel->release();
}

void CCBSequence::setCallbackChannel(CCBSequenceProperty* channel)
{
    replaceRetained(_callbackChannel, channel);
}

void CCBSequence::setSoundChannel(CCBSequenceProperty* channel)
{
    replaceRetained(_soundChannel, channel);
}

} // namespace calyxbuilder
