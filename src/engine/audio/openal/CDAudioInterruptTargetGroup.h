#pragma once

#include <vector>

namespace calyx {

// Anything that can be muted and disabled as a whole.
class CDAudioInterruptProtocol {
public:
    virtual ~CDAudioInterruptProtocol() = default;
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// Mutes and enables its members together. Members are not owned. Main thread only.
class CDAudioInterruptTargetGroup : public CDAudioInterruptProtocol {
public:
    CDAudioInterruptTargetGroup();

    // Gives the member the group's mute and enabled values, then appends it.
    void addAudioInterruptTarget(CDAudioInterruptProtocol* target);
    // Removes that very object.
    void removeAudioInterruptTarget(CDAudioInterruptProtocol* target);

    bool mute() const override { return mute_; }
    // A changed value is passed to every member.
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool enabled) override;

private:
    bool mute_ = false;
    bool enabled_ = true;
    std::vector<CDAudioInterruptProtocol*> children_;
};

} // namespace calyx
