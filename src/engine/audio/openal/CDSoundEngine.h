#pragma once

#include "engine/base/Value.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace calyx {

class CDSoundSource;

// Answers of CDSoundEngine::playSound besides a source id.
constexpr unsigned int kCDSoundRefused = 0xFEEDBAB; // disabled, not functioning, bad buffer or group, group silenced
constexpr unsigned int kCDSoundNoSource = 0xFEEDFAC; // no source could be had, or starting it failed

constexpr int CD_MAX_SOURCES = 32; // the pool never holds more sources
constexpr int CD_BUFFERS_START = 64; // buffer slots at start
constexpr int CD_BUFFERS_INCREMENT = 16; // the table grows in these steps
constexpr int CD_MAX_BUFFERS = 16384; // a larger id is refused rather than grown to
constexpr float CD_DEFAULT_MIXER_RATE = 44100.0f;

enum CDBufferState : int { CD_BS_EMPTY = 0, CD_BS_LOADED = 1, CD_BS_FAILED = 2 };

// One buffer slot.
struct _bufferInfo {
    ALuint bufferId = 0;
    int bufferState = CD_BS_EMPTY;
    void* bufferData = nullptr; // only during a load
    ALenum format = 0;
    ALsizei sizeInBytes = 0;
    ALsizei frequencyInHertz = 0;
};

// One source of the pool.
struct _sourceInfo {
    bool usable = false;
    ALuint sourceId = 0;
    ALuint attachedBufferId = 0;
};

// A group of pool sources that new sounds rotate through. Each status is the
// pool index shifted left by one, with bit 0 set while a CDSoundSource holds
// that source.
struct _sourceGroup {
    int startIndex = 0;
    int currentIndex = 0;
    int totalSources = 0;
    bool enabled = false; // set: the group is silenced (plays are refused)
    bool nonInterruptible = false;
    std::vector<int> sourceStatuses;
};

// Short sound effects on OpenAL: owns the device and context, a table of
// buffers (one decoded sound each, addressed by buffer id), a pool of up to
// 32 sources and the source groups that decide which source a new sound
// takes. Created by the audio manager.
//
// Main thread only, except the buffer loads, which are serialised by a lock
// and may come from a loader thread.
class CDSoundEngine {
public:
    // Opens the default device, creates and makes current a context, and
    // generates the buffer slots and the pool. When that fails the engine is
    // not functioning: loads and plays are refused, queries answer -1.
    CDSoundEngine();
    ~CDSoundEngine();
    CDSoundEngine(const CDSoundEngine&) = delete;
    CDSoundEngine& operator=(const CDSoundEngine&) = delete;

    // The output rate the next engine's context asks for (44100 by default).
    static void setMixerSampleRate(float sampleRate);
    static float mixerSampleRate();

    // Decodes the file (resolved in the bundle) into the slot soundId. Answers
    // whether the slot is loaded afterwards. `admit`, when given, is asked
    // with the decoded size before the bytes go to OpenAL: false refuses the
    // load and leaves the slot as it was.
    bool loadBuffer(int soundId, const std::string& filePath, const std::function<bool(ALsizei)>& admit = {});
    // Gives the bytes to OpenAL for the slot soundId, growing the table for an
    // id beyond it. Refused (false) when not functioning, for a negative id or
    // one of CD_MAX_BUFFERS or more, for null bytes (the slot is then failed)
    // and when OpenAL refuses the bytes (failed). Does not take the bytes.
    bool loadBufferFromData(int soundId, void* soundData, ALenum format, ALsizei size, ALsizei freq);
    // Stops and detaches every source that plays the slot, then gives the slot
    // a fresh OpenAL buffer; false for an id out of range or an OpenAL error.
    bool unloadBuffer(int soundId);
    // True when the id is in range and its slot is loaded.
    bool validateBufferId(int soundId) const;
    // True when a source of the pool plays the slot's buffer or holds it
    // paused, or a CDSoundSource keeps it attached.
    bool bufferInUse(int soundId) const;
    // -1 for an invalid id.
    float bufferDurationInSeconds(int soundId) const;
    ALsizei bufferSizeInBytes(int soundId) const;
    ALsizei bufferFrequencyInHertz(int soundId) const;

    // Plays the loaded buffer soundId on a source of the group. Answers the
    // OpenAL source id, kCDSoundRefused or kCDSoundNoSource.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // A source of the group kept for the caller (marked held, so the group
    // never hands it to another sound) with the buffer attached; null when not
    // functioning or no source is free. The answer is autoreleased.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    // OpenAL source ids as playSound answers them; an id that names nothing
    // is ignored.
    void stopSound(ALuint sourceId);
    void pauseSound(ALuint sourceId);
    // Plays the source again only when it is paused.
    void resumeSound(ALuint sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();
    void stopSourceGroup(int sourceGroupId);

    // Replaces the source groups: one group per count, taking the pool's
    // sources in order. Stops every sound first when groups existed. Counts
    // that add up to more sources than the pool has (or a negative count) are
    // refused: the old groups stay and false is answered.
    bool defineSourceGroups(const int* sourceGroupDefinitions, int total);
    // The same with numbers in values (an entry that is not a number counts as 0).
    bool defineSourceGroups(const ValueVector& sourceGroupDefinitions);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // true silences the group (stops its sources, refuses its plays); false
    // lets it play again.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    // Whether the group is silenced (false for an invalid group).
    bool sourceGroupEnabled(int sourceGroupId) const;

    int sourceGroupTotal() const { return int(_sourceGroups.size()); }
    int sourceTotal() const { return sourceTotal_; }
    int bufferTotal() const { return int(_buffers.size()); }
    ALCcontext* openALContext() const { return context; }
    ALenum lastErrorCode() const { return lastErrorCode_; }
    bool functioning() const { return functioning_; }
    bool getGainWorks() const { return getGainWorks_; }
    float asynchLoadProgress() const { return asynchLoadProgress_; }
    void setAsynchLoadProgress(float progress) { asynchLoadProgress_ = progress; }

    // While muted, the gain to restore; otherwise the listener gain.
    float masterGain() const;
    // While muted only remembered; otherwise the listener gain.
    void setMasterGain(float gain);
    bool mute() const { return mute_; }
    void setMute(bool mute);
    bool enabled() const { return enabled_; }
    // Disabling stops every sound; plays are refused while disabled.
    void setEnabled(bool enabled);

    // The OpenAL source id of a pool index (0 when out of range).
    ALuint sourceIdForIndex(int sourceIndex) const;

private:
    friend class CDSoundSource;

    bool initOpenAL();
    bool growBuffers(int soundId);
    int getSourceIndexForSourceGroup(int sourceGroupId);
    bool validSourceGroup(int sourceGroupId) const;
    bool attachBuffer(ALuint sourceId, int soundId);
    // Called by a CDSoundSource that goes away: the source is free again.
    void soundSourcePreRelease(CDSoundSource* soundSource);
    void clearHeldMark(int sourceIndex);

    std::vector<_bufferInfo> _buffers;
    _sourceInfo _sources[CD_MAX_SOURCES];
    int sourceTotal_ = 0;
    std::vector<_sourceGroup> _sourceGroups;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    float _preMuteGain = 1.0f;
    mutable std::recursive_mutex _mutexBufferLoad;
    bool mute_ = false;
    bool enabled_ = false;
    bool functioning_ = false;
    ALenum lastErrorCode_ = AL_NO_ERROR;
    float asynchLoadProgress_ = 0.0f;
    bool getGainWorks_ = false;
    // Held sources alive now; told when the engine goes first.
    std::vector<CDSoundSource*> _liveSoundSources;
};

} // namespace calyx
