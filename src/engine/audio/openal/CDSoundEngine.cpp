/*
 * Drives OpenAL for short effects. It opens a device and context, generates a pool of buffers
 * (grown on demand) and as many sources as OpenAL gives, up to a cap. Decoded files are loaded
 * into numbered buffer slots. Sources are split into source groups that hand out their sources
 * round-robin. A source claimed by a CDSoundSource is marked held in every group, so group lookups
 * skip it until that sound source is released. Buffer-slot bookkeeping is guarded by
 * _mutexBufferLoad, and mute keeps the listener gain at 0 while remembering the gain to restore.
 */
#include "engine/audio/openal/CDSoundEngine.h"

#include "engine/audio/NotificationCenter.h"
#include "engine/audio/openal/CDAudioFileData.h"
#include "engine/audio/openal/CDSoundSource.h"
#include "engine/audio/openal/CDUtilities.h"
#include "engine/base/Log.h"

#include <algorithm>
#include <cstdlib>

namespace calyx {

namespace {
// Read only when a context is created, so a change affects only engines built afterwards.
float g_mixerSampleRate = CD_DEFAULT_MIXER_RATE;
}

void CDSoundEngine::setMixerSampleRate(float sampleRate)
{
    g_mixerSampleRate = sampleRate;
}

float CDSoundEngine::mixerSampleRate()
{
    return g_mixerSampleRate;
}

CDSoundEngine::CDSoundEngine()
{
    // These initial slots each get an OpenAL buffer in initOpenAL.
    _buffers.resize(CD_BUFFERS_START);
    functioning_ = initOpenAL();
    // A failed start leaves no groups and functioning_ false, so playSound and buffer loads
    // refuse.
    if (!functioning_)
        return;
    int all = sourceTotal_;
    // A single group holding every source, so sounds can play before the caller defines groups.
    defineSourceGroups(&all, 1);
    _preMuteGain = masterGain();
    mute_ = false;
    enabled_ = true;

    // Some implementations cannot read a gain back; record whether this one can.
    if (sourceTotal_ > 0) {
        // Writes 0 and then 0.7 to source 0 and compares the read-back exactly; the gain is reset
        // to 1.0 afterwards.
        ALuint first = _sources[0].sourceId;
        alSourcef(first, AL_GAIN, 0.0f);
        alSourcef(first, AL_GAIN, 0.7f);
        ALfloat readBack = 0.0f;
        alGetSourcef(first, AL_GAIN, &readBack);
        getGainWorks_ = readBack == 0.7f;
        alSourcef(first, AL_GAIN, 1.0f);
        alGetError();
    }
}

bool CDSoundEngine::initOpenAL()
{
    device = alcOpenDevice(nullptr);
    if (!device) {
        logMessage("audio: no OpenAL output device could be opened; sound is off");
        return false;
    }
    // The mixer rate is asked of the context itself, which every OpenAL
    // implementation understands.
    ALCint rate = ALCint(g_mixerSampleRate > 0 ? g_mixerSampleRate : CD_DEFAULT_MIXER_RATE);
    const ALCint attributes[] = { ALC_FREQUENCY, rate, 0 };
    context = alcCreateContext(device, attributes);
    if (!context) {
        // Without a context nothing can be generated or played: the engine is
        // not functioning, rather than functioning with an empty pool.
        logMessage("audio: no OpenAL context could be created; sound is off");
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    // Made current before generating, since buffers and sources are created in the current
    // context.
    alcMakeContextCurrent(context);

    for (_bufferInfo& slot : _buffers) {
        alGetError();
        alGenBuffers(1, &slot.bufferId);
        // A slot whose buffer could not be generated is marked failed rather than removed, so ids
        // keep their positions.
        slot.bufferState = alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
    }
    for (int i = 0; i < CD_MAX_SOURCES; ++i) {
        alGetError();
        ALuint sourceId = 0;
        alGenSources(1, &sourceId);
        // Generation stops at the first failure. sourceTotal_ counts only the sources made, and
        // the rest of the fixed array is marked unusable.
        if (alGetError() != AL_NO_ERROR)
            break;
        _sources[i] = _sourceInfo { true, sourceId, 0 };
        ++sourceTotal_;
    }
    for (int i = sourceTotal_; i < CD_MAX_SOURCES; ++i)
        _sources[i].usable = false;
    alGetError();
    return true;
}

CDSoundEngine::~CDSoundEngine()
{
    // Sound sources that are still alive are told first that the engine is going away.
    for (CDSoundSource* s : _liveSoundSources)
        s->engineGone();
    _liveSoundSources.clear();
    // Without a context, only the device needs closing.
    if (!context) {
        if (device)
            alcCloseDevice(device);
        return;
    }
    alcMakeContextCurrent(context);
    stopAllSounds();
    _sourceGroups.clear();
    for (int i = 0; i < sourceTotal_; ++i) {
        // Each source is detached before deletion, since OpenAL will not delete a buffer a source
        // still holds.
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &_sources[i].sourceId);
    }
    for (_bufferInfo& slot : _buffers) {
        if (slot.bufferId)
            alDeleteBuffers(1, &slot.bufferId);
    }
    _buffers.clear();
    alGetError();
    // The context is released before it is destroyed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

bool CDSoundEngine::loadBuffer(int soundId, const std::string& filePath, const std::function<bool(ALsizei)>& admit)
{
    std::string path = CDUtilities::fullPathFromRelativePath(filePath);
    // An unresolved path fails without touching the slot.
    if (path.empty())
        return false;
    ALsizei size = 0;
    ALenum format = 0;
    ALsizei freq = 0;
    void* data = CDLoadAudioFileData(path, &size, &format, &freq);
    // admit sees the decoded byte count before upload and may refuse, as CDBufferManager does to
    // keep its cap; refused data is freed and the slot is left unchanged. When decoding fails,
    // data is null and loadBufferFromData marks the slot failed.
    if (data && admit && !admit(size)) {
        std::free(data);
        return false;
    }
    bool loaded = loadBufferFromData(soundId, data, format, size, freq);
    // alBufferData copies the samples into OpenAL, so the decoded data is freed in every case.
    std::free(data);
    return loaded;
}

bool CDSoundEngine::growBuffers(int soundId)
{
    int oldTotal = int(_buffers.size());
    // Grows in whole increments until soundId fits. A soundId equal to the old size adds one
    // increment; old size plus two increments adds three.
    int steps = (soundId - oldTotal) / CD_BUFFERS_INCREMENT + 1;
    int newTotal = oldTotal + steps * CD_BUFFERS_INCREMENT;
    // Past CD_MAX_BUFFERS nothing grows, and the load fails.
    if (newTotal > CD_MAX_BUFFERS)
        return false;
    _buffers.resize(size_t(newTotal));
    for (int i = oldTotal; i < newTotal; ++i) {
        alGetError();
        alGenBuffers(1, &_buffers[size_t(i)].bufferId);
        _buffers[size_t(i)].bufferState = alGetError() == AL_NO_ERROR ? CD_BS_EMPTY : CD_BS_FAILED;
    }
    return true;
}

bool CDSoundEngine::loadBufferFromData(int soundId, void* soundData, ALenum format, ALsizei size, ALsizei freq)
{
    std::lock_guard lock(_mutexBufferLoad);
    if (!functioning_ || soundId < 0 || soundId >= CD_MAX_BUFFERS)
        return false;
    if (soundId >= int(_buffers.size()) && !growBuffers(soundId))
        return false;
    _bufferInfo& slot = _buffers[size_t(soundId)];
    if (!soundData) {
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    // A slot holding anything, even a failed buffer, is emptied first.
    if (slot.bufferState != CD_BS_EMPTY && !unloadBuffer(soundId))
        return false;
    slot.bufferData = soundData;
    alGetError();
    alBufferData(slot.bufferId, format, soundData, size, freq);
    // bufferData points at the samples only during the upload.
    slot.bufferData = nullptr;
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        lastErrorCode_ = error;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.format = format;
    slot.sizeInBytes = size;
    slot.frequencyInHertz = freq;
    slot.bufferState = CD_BS_LOADED;
    return true;
}

bool CDSoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard lock(_mutexBufferLoad);
    if (soundId < 0 || soundId >= int(_buffers.size()))
        return false;
    _bufferInfo& slot = _buffers[size_t(soundId)];
    if (slot.bufferId != 0) {
        // Every source holding this buffer is stopped and detached first.
        for (int i = 0; i < sourceTotal_; ++i) {
            // Ask OpenAL as well as the record: a source whose start failed
            // may still hold the buffer, and OpenAL refuses to delete a buffer
            // in use.
            ALint attached = 0;
            alGetSourcei(_sources[i].sourceId, AL_BUFFER, &attached);
            if (_sources[i].attachedBufferId != slot.bufferId && ALuint(attached) != slot.bufferId)
                continue;
            alSourceStop(_sources[i].sourceId);
            alGetError();
            alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
            if (alGetError() == AL_NO_ERROR)
                _sources[i].attachedBufferId = 0;
        }
    }
    alGetError();
    // The slot then gets a freshly generated buffer, leaving it empty with zeroed format data.
    alDeleteBuffers(1, &slot.bufferId);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        lastErrorCode_ = error;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.bufferId = 0;
    alGenBuffers(1, &slot.bufferId);
    error = alGetError();
    if (error != AL_NO_ERROR) {
        lastErrorCode_ = error;
        slot.bufferState = CD_BS_FAILED;
        return false;
    }
    slot.bufferState = CD_BS_EMPTY;
    slot.format = 0;
    slot.sizeInBytes = 0;
    slot.frequencyInHertz = 0;
    return true;
}

bool CDSoundEngine::validateBufferId(int soundId) const
{
    std::lock_guard lock(_mutexBufferLoad);
    // Only loaded slots are valid ids; empty and failed slots are not.
    return soundId >= 0 && soundId < int(_buffers.size()) && _buffers[size_t(soundId)].bufferState == CD_BS_LOADED;
}

bool CDSoundEngine::bufferInUse(int soundId) const
{
    std::lock_guard lock(_mutexBufferLoad);
    if (!validateBufferId(soundId))
        return false;
    // A live CDSoundSource bound to the sound counts as in use even while stopped.
    for (const CDSoundSource* s : _liveSoundSources) {
        if (s->soundId() == soundId)
            return true;
    }
    const ALuint buffer = _buffers[size_t(soundId)].bufferId;
    for (int i = 0; i < sourceTotal_; ++i) {
        ALint attached = 0;
        alGetSourcei(_sources[i].sourceId, AL_BUFFER, &attached);
        if (ALuint(attached) != buffer)
            continue;
        ALint state = AL_STOPPED;
        alGetSourcei(_sources[i].sourceId, AL_SOURCE_STATE, &state);
        // A plain pool source keeps the buffer in use only while playing or paused; a stopped one
        // that is still attached does not.
        if (state == AL_PLAYING || state == AL_PAUSED) {
            alGetError();
            return true;
        }
    }
    alGetError();
    return false;
}

float CDSoundEngine::bufferDurationInSeconds(int soundId) const
{
    std::lock_guard lock(_mutexBufferLoad);
    if (!validateBufferId(soundId))
        return -1.0f;
    const _bufferInfo& slot = _buffers[size_t(soundId)];
    float factor = 0.0f;
    // The factor is one over the bytes per sample frame. Example: 88200 bytes of mono 16-bit audio
    // at 44100 Hz gives 88200 / 44100 × 0.5 = 1 second. An unknown format gives 0.
    switch (slot.format) {
    case AL_FORMAT_MONO8:
        factor = 1.0f;
        break;
    case AL_FORMAT_MONO16:
        factor = 0.5f;
        break;
    case AL_FORMAT_STEREO8:
        factor = 0.5f;
        break;
    case AL_FORMAT_STEREO16:
        factor = 0.25f;
        break;
    default:
        break;
    }
    return float(slot.sizeInBytes) / float(slot.frequencyInHertz) * factor;
}

ALsizei CDSoundEngine::bufferSizeInBytes(int soundId) const
{
    std::lock_guard lock(_mutexBufferLoad);
    // -1 for a slot that is not loaded.
    return validateBufferId(soundId) ? _buffers[size_t(soundId)].sizeInBytes : -1;
}

ALsizei CDSoundEngine::bufferFrequencyInHertz(int soundId) const
{
    std::lock_guard lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[size_t(soundId)].frequencyInHertz : -1;
}

bool CDSoundEngine::validSourceGroup(int sourceGroupId) const
{
    return sourceGroupId >= 0 && sourceGroupId < int(_sourceGroups.size());
}

int CDSoundEngine::getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (!validSourceGroup(sourceGroupId))
        return -1;
    _sourceGroup& group = _sourceGroups[size_t(sourceGroupId)];
    // An empty group has no position to start from.
    if (group.totalSources <= 0)
        return -1;
    int start = group.startIndex;
    int pos = start;
    group.currentIndex = start;
    do {
        // Each status packs a source index and a held bit as index << 1 | held. Example: 7 is
        // source 3 held, and 6 is source 3 free.
        int status = group.sourceStatuses[size_t(pos)];
        if ((status & 1) == 0) {
            int index = status >> 1;
            bool take = true;
            // A non-interruptible group skips sources that are still playing. In other groups, a
            // playing free source is taken and restarted with the new sound.
            if (group.nonInterruptible) {
                ALint state = AL_STOPPED;
                alGetSourcei(_sources[index].sourceId, AL_SOURCE_STATE, &state);
                take = state != AL_PLAYING;
            }
            if (take) {
                // The next search starts just after the source handed out, so sources rotate.
                group.startIndex = (pos + 1) % group.totalSources;
                group.currentIndex = pos;
                return index;
            }
        }
        pos = (pos + 1) % group.totalSources;
        group.currentIndex = pos;
    } while (pos != start);
    // -1 when every source is held, or is playing in a non-interruptible group.
    return -1;
}

ALuint CDSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    // kCDSoundRefused covers a disabled or non-functioning engine, a sound that is not loaded, an
    // unknown group, or a group whose enabled flag is set. kCDSoundNoSource means no source could
    // be taken.
    if (!enabled_ || !functioning_ || !validateBufferId(soundId) || !validSourceGroup(sourceGroupId)
        || _sourceGroups[size_t(sourceGroupId)].enabled)
        return kCDSoundRefused;
    int index = getSourceIndexForSourceGroup(sourceGroupId);
    if (index < 0)
        return kCDSoundNoSource;

    ALuint source = _sources[index].sourceId;
    ALuint buffer;
    {
        std::lock_guard lock(_mutexBufferLoad);
        buffer = _buffers[size_t(soundId)].bufferId;
    }
    alGetError();
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // Stopped first, because OpenAL rejects a buffer change on a playing source.
    if (state == AL_PLAYING)
        alSourceStop(source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcef(source, AL_PITCH, pitch);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, gain);
    // pan becomes the x coordinate of the source's position.
    alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
    // Setup errors are discarded so that only alSourcePlay's error is judged.
    alGetError();
    alSourcePlay(source);
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) {
        // This record lets unloadBuffer find the sources that hold a buffer.
        _sources[index].attachedBufferId = buffer;
        return source;
    }
    lastErrorCode_ = error;
    // A failure with no current context is announced, so the audio manager can take the context
    // back.
    if (alcGetCurrentContext() == nullptr)
        audio::NotificationCenter::defaultCenter().postNotification(audio::kCDN_BadAlContext);
    return kCDSoundNoSource;
}

bool CDSoundEngine::attachBuffer(ALuint sourceId, int soundId)
{
    if (!validateBufferId(soundId))
        return false;
    ALuint buffer;
    {
        std::lock_guard lock(_mutexBufferLoad);
        buffer = _buffers[size_t(soundId)].bufferId;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        alSourceStop(sourceId);
    alGetError();
    alSourcei(sourceId, AL_BUFFER, ALint(buffer));
    if (alGetError() != AL_NO_ERROR)
        return false;
    for (int i = 0; i < sourceTotal_; ++i) {
        if (_sources[i].sourceId == sourceId)
            _sources[i].attachedBufferId = buffer;
    }
    return true;
}

CDSoundSource* CDSoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    if (!functioning_)
        return nullptr;
    int index = getSourceIndexForSourceGroup(sourceGroupId);
    if (index < 0)
        return nullptr;
    auto* soundSource = new CDSoundSource(_sources[index].sourceId, index, this);
    _liveSoundSources.push_back(soundSource);
    // Marked held in every group that lists this index, so no group hands it out.
    for (_sourceGroup& group : _sourceGroups) {
        for (int& status : group.sourceStatuses) {
            if ((status >> 1) == index)
                status |= 1;
        }
    }
    // A buffer that cannot be attached releases the new sound source and gives null.
    if (!attachBuffer(soundSource->sourceId(), soundId)) {
        soundSource->release();
        return nullptr;
    }
    soundSource->_soundId = soundId;
    // Starts at pitch 1, centred, at full gain and not looping.
    soundSource->setPitch(1.0f);
    soundSource->setPan(0.0f);
    soundSource->setGain(1.0f);
    soundSource->setLooping(false);
    soundSource->autorelease();
    return soundSource;
}

void CDSoundEngine::clearHeldMark(int sourceIndex)
{
    for (_sourceGroup& group : _sourceGroups) {
        for (int& status : group.sourceStatuses) {
            if ((status >> 1) == sourceIndex)
                status &= ~1;
        }
    }
}

void CDSoundEngine::soundSourcePreRelease(CDSoundSource* soundSource)
{
    // Unlisted and unmarked, so the source rejoins its group's rotation.
    std::erase(_liveSoundSources, soundSource);
    clearHeldMark(soundSource->sourceIndex());
}

void CDSoundEngine::stopSound(ALuint sourceId)
{
    if (!functioning_)
        return;
    alSourceStop(sourceId);
    alGetError();
}

void CDSoundEngine::pauseSound(ALuint sourceId)
{
    if (!functioning_)
        return;
    alSourcePause(sourceId);
    alGetError();
}

void CDSoundEngine::resumeSound(ALuint sourceId)
{
    if (!functioning_)
        return;
    ALint state = AL_STOPPED;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // Only a paused source restarts; a stopped one stays stopped.
    if (state == AL_PAUSED)
        alSourcePlay(sourceId);
    alGetError();
}

void CDSoundEngine::stopAllSounds()
{
    for (int i = 0; i < sourceTotal_; ++i)
        alSourceStop(_sources[i].sourceId);
    alGetError();
}

void CDSoundEngine::pauseAllSounds()
{
    // Only playing sources: pausing one that is stopped would make the next
    // resume start it again.
    for (int i = 0; i < sourceTotal_; ++i) {
        ALint state = AL_STOPPED;
        alGetSourcei(_sources[i].sourceId, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING)
            alSourcePause(_sources[i].sourceId);
    }
    alGetError();
}

void CDSoundEngine::resumeAllSounds()
{
    for (int i = 0; i < sourceTotal_; ++i)
        resumeSound(_sources[i].sourceId);
}

void CDSoundEngine::stopSourceGroup(int sourceGroupId)
{
    if (!validSourceGroup(sourceGroupId))
        return;
    // Every source in the group is stopped, held or free.
    for (int status : _sourceGroups[size_t(sourceGroupId)].sourceStatuses)
        alSourceStop(_sources[status >> 1].sourceId);
    alGetError();
}

bool CDSoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total)
{
    // A negative total, or a positive total with no array, changes nothing.
    if (total < 0 || (total > 0 && !sourceGroupDefinitions))
        return false;
    long sum = 0;
    for (int i = 0; i < total; ++i) {
        if (sourceGroupDefinitions[i] < 0) {
            logMessage("audio: source group %d asks for %d sources; the groups are left as they were", i,
                sourceGroupDefinitions[i]);
            return false;
        }
        sum += sourceGroupDefinitions[i];
    }
    // Checked before anything changes, so a rejected definition keeps the old groups. Example:
    // with 16 sources, {8, 8} fits and {8, 9} is rejected.
    if (sum > sourceTotal_) {
        logMessage("audio: source groups ask for %ld sources but only %d exist; the groups are left as they were", sum,
            sourceTotal_);
        return false;
    }
    // Regrouping stops every sound.
    if (!_sourceGroups.empty()) {
        stopAllSounds();
        _sourceGroups.clear();
    }
    // Sources are assigned in order. Example: {3, 2} gives group 0 statuses 0, 2, 4 (sources 0 to
    // 2) and group 1 statuses 6, 8 (sources 3 and 4). Sources past the sum belong to no group.
    int next = 0;
    _sourceGroups.resize(size_t(total));
    for (int i = 0; i < total; ++i) {
        _sourceGroup& group = _sourceGroups[size_t(i)];
        group.totalSources = sourceGroupDefinitions[i];
        group.sourceStatuses.resize(size_t(group.totalSources));
        for (int& status : group.sourceStatuses) {
            status = next << 1;
            // A source kept by a CDSoundSource stays kept across regrouping.
            for (CDSoundSource* s : _liveSoundSources) {
                if (s->sourceIndex() == next)
                    status |= 1;
            }
            ++next;
        }
    }
    return true;
}

bool CDSoundEngine::defineSourceGroups(const ValueVector& sourceGroupDefinitions)
{
    std::vector<int> counts;
    counts.reserve(sourceGroupDefinitions.size());
    for (const Value& v : sourceGroupDefinitions) {
        switch (v.getKind()) {
        case Value::Kind::Byte:
        case Value::Kind::Int:
        case Value::Kind::Float:
        case Value::Kind::Double:
        case Value::Kind::Bool:
            // Numeric and boolean values become counts through toInt; any other kind counts as 0
            // sources.
            counts.push_back(v.toInt());
            break;
        default:
            counts.push_back(0);
            break;
        }
    }
    return defineSourceGroups(counts.data(), int(counts.size()));
}

void CDSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (validSourceGroup(sourceGroupId))
        _sourceGroups[size_t(sourceGroupId)].nonInterruptible = isNonInterruptible;
}

void CDSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (!validSourceGroup(sourceGroupId))
        return;
    _sourceGroups[size_t(sourceGroupId)].enabled = enabled;
    // Setting the flag stops the group's sources at once.
    if (enabled)
        stopSourceGroup(sourceGroupId);
}

bool CDSoundEngine::sourceGroupEnabled(int sourceGroupId) const
{
    return validSourceGroup(sourceGroupId) && _sourceGroups[size_t(sourceGroupId)].enabled;
}

float CDSoundEngine::masterGain() const
{
    // While muted the listener sits at 0, so the remembered gain is reported instead; a
    // non-functioning engine also reports the stored value.
    if (mute_ || !functioning_)
        return _preMuteGain;
    ALfloat gain = _preMuteGain;
    alGetListenerf(AL_GAIN, &gain);
    alGetError();
    return gain;
}

void CDSoundEngine::setMasterGain(float gain)
{
    if (mute_ || !functioning_) {
        // Stored so that unmuting applies it.
        _preMuteGain = gain;
        return;
    }
    alListenerf(AL_GAIN, gain);
    alGetError();
}

void CDSoundEngine::setMute(bool mute)
{
    if (mute == mute_)
        return;
    if (mute) {
        // The gain in effect is saved before the listener goes to 0, and restored on unmute.
        _preMuteGain = masterGain();
        mute_ = true;
        alListenerf(AL_GAIN, 0.0f);
    } else {
        mute_ = false;
        alListenerf(AL_GAIN, _preMuteGain);
    }
    alGetError();
}

void CDSoundEngine::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // Disabling stops every source; enabling starts nothing again.
    if (!enabled)
        stopAllSounds();
}

ALuint CDSoundEngine::sourceIdForIndex(int sourceIndex) const
{
    // 0 for an index outside the generated sources.
    return sourceIndex >= 0 && sourceIndex < sourceTotal_ ? _sources[sourceIndex].sourceId : 0;
}

} // namespace calyx
