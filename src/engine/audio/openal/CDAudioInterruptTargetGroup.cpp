/*
 * Keeps a list of unowned members and passes the group's mute and enabled values to each one, both
 * when it joins and whenever either value changes.
 */
#include "engine/audio/openal/CDAudioInterruptTargetGroup.h"

#include <algorithm>

namespace calyx {

CDAudioInterruptTargetGroup::CDAudioInterruptTargetGroup()
{
    children_.reserve(32);
}

void CDAudioInterruptTargetGroup::addAudioInterruptTarget(CDAudioInterruptProtocol* target)
{
    // A null target is ignored. Duplicates are not checked, so adding the same target twice lists
    // it twice, and each removal takes out only the first occurrence.
    if (!target)
        return;
    target->setMute(mute_);
    target->setEnabled(enabled_);
    children_.push_back(target);
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(CDAudioInterruptProtocol* target)
{
    auto it = std::find(children_.begin(), children_.end(), target);
    if (it != children_.end())
        children_.erase(it);
}

void CDAudioInterruptTargetGroup::setMute(bool mute)
{
    // An unchanged value returns early, so members set individually are not reset by setting the
    // same group value again.
    if (mute == mute_)
        return;
    mute_ = mute;
    for (CDAudioInterruptProtocol* child : children_)
        child->setMute(mute);
}

void CDAudioInterruptTargetGroup::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    for (CDAudioInterruptProtocol* child : children_)
        child->setEnabled(enabled);
}

} // namespace calyx
