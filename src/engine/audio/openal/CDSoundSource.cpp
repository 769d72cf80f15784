/*
 * Wraps one OpenAL source that a client keeps for itself. Each setter and getter forwards to the
 * source and then stores alGetError in lastError_ through record(). Once the engine pointer is
 * cleared, calls are skipped and getters answer their defaults. Muting keeps the wanted gain in
 * _preMuteGain and sets the source to 0; unmuting writes that gain back. The destructor hands the
 * source back to the engine.
 */
#include "engine/audio/openal/CDSoundSource.h"

#include "engine/audio/NotificationCenter.h"
#include "engine/audio/openal/CDSoundEngine.h"

#include <AL/alc.h>

namespace calyx {

CDSoundSource::CDSoundSource(ALuint sourceId, int sourceIndex, CDSoundEngine* engine)
    : _sourceId(sourceId)
    , _sourceIndex(sourceIndex)
    , _engine(engine)
{
    // Clears any earlier error, so the error kept by the gain read below belongs to that read
    // alone. Reading the live gain means an unmute before any setGain restores the gain the source
    // already had.
    alGetError();
    _preMuteGain = gain();
}

CDSoundSource::~CDSoundSource()
{
    // The engine clears this pointer when it goes first, so a dead engine is never called.
    if (_engine)
        _engine->soundSourcePreRelease(this);
}

void CDSoundSource::record() const
{
    lastError_ = alGetError();
}

void CDSoundSource::setPitch(float pitch)
{
    if (!live())
        return;
    alSourcef(_sourceId, AL_PITCH, pitch);
    record();
}

float CDSoundSource::pitch() const
{
    ALfloat value = 1.0f;
    if (live()) {
        alGetSourcef(_sourceId, AL_PITCH, &value);
        record();
    }
    return value;
}

void CDSoundSource::setPan(float pan)
{
    if (!live())
        return;
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    record();
}

float CDSoundSource::pan() const
{
    ALfloat position[3] = { 0.0f, 0.0f, 0.0f };
    if (live()) {
        alGetSourcefv(_sourceId, AL_POSITION, position);
        record();
    }
    return position[0];
}

void CDSoundSource::setLooping(bool looping)
{
    if (!live())
        return;
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    record();
}

bool CDSoundSource::looping() const
{
    ALint value = AL_FALSE;
    if (live()) {
        alGetSourcei(_sourceId, AL_LOOPING, &value);
        record();
    }
    return value == AL_TRUE;
}

void CDSoundSource::setGain(float gain)
{
    // While muted, the source stays at 0 and the new gain waits until setMute(false) writes it.
    if (mute_) {
        _preMuteGain = gain;
        return;
    }
    if (!live())
        return;
    alSourcef(_sourceId, AL_GAIN, gain);
    record();
}

float CDSoundSource::gain() const
{
    if (mute_ || !live())
        return _preMuteGain;
    ALfloat value = _preMuteGain;
    alGetSourcef(_sourceId, AL_GAIN, &value);
    record();
    return value;
}

bool CDSoundSource::play()
{
    if (!enabled_ || !live())
        return false;
    // Drops an error left by an earlier call, so lastError_ reflects only alSourcePlay.
    alGetError();
    alSourcePlay(_sourceId);
    record();
    if (lastError_ != AL_NO_ERROR && alcGetCurrentContext() == nullptr)
        audio::NotificationCenter::defaultCenter().postNotification(audio::kCDN_BadAlContext);
    return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::stop()
{
    if (!live())
        return false;
    alSourceStop(_sourceId);
    record();
    return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::pause()
{
    if (!live())
        return false;
    alSourcePause(_sourceId);
    record();
    return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::rewind()
{
    if (!live())
        return false;
    alSourceRewind(_sourceId);
    record();
    return lastError_ == AL_NO_ERROR;
}

bool CDSoundSource::isPlaying() const
{
    if (!live())
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    record();
    return state == AL_PLAYING;
}

void CDSoundSource::setSoundId(int soundId)
{
    if (!live())
        return;
    // _soundId changes only when the engine accepts the buffer; a refused id leaves the old one in
    // place.
    if (_engine->attachBuffer(_sourceId, soundId))
        _soundId = soundId;
    record();
}

float CDSoundSource::durationInSeconds() const
{
    return live() ? _engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void CDSoundSource::setMute(bool mute)
{
    if (mute == mute_)
        return;
    if (mute) {
        // The gain is read before mute_ is set, because gain() answers _preMuteGain while muted.
        // Example: at 0.8, _preMuteGain becomes 0.8 and the source goes to 0.
        _preMuteGain = gain();
        if (live()) {
            alSourcef(_sourceId, AL_GAIN, 0.0f);
            record();
        }
        mute_ = true;
    } else {
        // mute_ is cleared first; otherwise setGain would only store 0.8 again instead of writing
        // it to the source.
        mute_ = false;
        setGain(_preMuteGain);
    }
}

void CDSoundSource::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // Only disabling acts on the source; enabling again does not restart it.
    if (!enabled)
        stop();
}

} // namespace calyx
