#pragma once

#include "engine/base/Ref.h"

#include <AL/al.h>

namespace calyx {

class CDSoundEngine;

// A pool source kept by a client for itself (CDSoundEngine::soundSourceForSound):
// no other sound takes it until this object goes away. Every OpenAL call
// records its error in lastError(). When the engine goes away first, the
// object stays valid and its calls do nothing.
class CDSoundSource : public Ref {
public:
    CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine);
    ~CDSoundSource() override;

    void setPitch(float pitch);
    float pitch() const;
    // The x of the source's position (y and z are 0).
    void setPan(float pan);
    float pan() const;
    void setLooping(bool looping);
    bool looping() const;
    // While muted the gain to restore, otherwise the source's gain.
    void setGain(float gain);
    float gain() const;

    // Refused (false) while disabled. Answers whether OpenAL reported no error;
    // an error while no context is current posts "kCDN_BadAlContext".
    bool play();
    bool stop();
    bool pause();
    bool rewind();
    bool isPlaying() const;

    // Attaches a loaded buffer (stopping the source first when it plays).
    void setSoundId(int soundId);
    int soundId() const { return _soundId; }
    // The attached buffer's duration, -1 when none.
    float durationInSeconds() const;

    bool mute() const { return mute_; }
    void setMute(bool mute);
    bool enabled() const { return enabled_; }
    // Disabling stops the source.
    void setEnabled(bool enabled);

    ALenum lastError() const { return lastError_; }
    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }

private:
    friend class CDSoundEngine;
    void engineGone() { _engine = nullptr; }
    bool live() const { return _engine != nullptr; }
    void record() const;

    mutable ALenum lastError_ = AL_NO_ERROR;
    ALuint _sourceId;
    int _sourceIndex;
    CDSoundEngine* _engine; // not owned
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
};

} // namespace calyx
