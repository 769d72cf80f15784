#pragma once

#include <AL/al.h>

#include <string>

namespace calyx {

class CDAudioManager;
class CDBufferManager;
class CDSoundEngine;
class CDSoundSource;

// The platform side of the audio facade: music through the audio manager's
// background channel, effects through the OpenAL sound engine with a buffer
// per file. Paths arrive resolved. Main thread only.
class SimpleAudioEngine {
public:
    // The shared engine, created on first use (with the audio manager and the
    // OpenAL context).
    static SimpleAudioEngine* sharedEngine();
    // Tears down the shared engine and the audio manager; the next
    // sharedEngine starts afresh.
    static void end();

    // Use sharedEngine; a second engine is a programming error (logged).
    SimpleAudioEngine();
    ~SimpleAudioEngine();
    SimpleAudioEngine(const SimpleAudioEngine&) = delete;
    SimpleAudioEngine& operator=(const SimpleAudioEngine&) = delete;

    void preloadBackgroundMusic(const std::string& filePath);
    // Loops endlessly.
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying() const;
    bool willPlayBackgroundMusic() const;

    float backgroundMusicVolume() const;
    void setBackgroundMusicVolume(float volume);
    float effectsVolume() const;
    void setEffectsVolume(float volume);

    // At pitch 1, pan 0, gain 1.
    ALuint playEffect(const std::string& filePath, bool loop);
    // The source id, 0xFEEDBAB when the file cannot be loaded (or sound is
    // off), 0xFEEDFAC when no source could be had.
    ALuint playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void resumeEffect(ALuint soundId);
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);

    bool mute() const { return mute_; }
    void setMute(bool mute);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // A source kept for the caller with the file's buffer attached
    // (autoreleased); null when the file cannot be loaded or no source is free.
    CDSoundSource* soundSourceForFile(const std::string& filePath);

    CDAudioManager* audioManager() const { return am_; }
    CDSoundEngine* soundEngine() const { return soundEngine_; }
    CDBufferManager* bufferManager() const { return bufferManager_; }

private:
    bool mute_ = false;
    bool enabled_ = true;
    CDAudioManager* am_ = nullptr;
    CDSoundEngine* soundEngine_ = nullptr;
    CDBufferManager* bufferManager_ = nullptr; // owned
};

} // namespace calyx
