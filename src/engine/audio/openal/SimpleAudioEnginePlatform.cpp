/*
 * Routes the audio facade's calls to two back ends: music goes to the audio manager's background
 * channel, and effects go to its sound engine through a buffer manager that maps each file path to
 * a buffer id. One engine is shared process-wide behind a recursive lock. end deletes that engine
 * and ends the audio manager, after which sharedEngine builds both afresh. The mute and enabled
 * flags are cached here and forwarded only when they change.
 */
#include "engine/audio/openal/SimpleAudioEnginePlatform.h"

#include "engine/audio/openal/CDAudioManager.h"
#include "engine/audio/openal/CDBufferManager.h"
#include "engine/audio/openal/CDSoundEngine.h"
#include "engine/base/Log.h"

#include <mutex>

namespace calyx {

namespace {
// Recursive because sharedEngine holds it while running the constructor, which locks it again on
// the same thread to check for a second instance.
std::recursive_mutex g_engineLock;
SimpleAudioEngine* g_sharedEngine = nullptr;
} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    std::lock_guard lock(g_engineLock);
    if (!g_sharedEngine)
        g_sharedEngine = new SimpleAudioEngine();
    return g_sharedEngine;
}

void SimpleAudioEngine::end()
{
    std::lock_guard lock(g_engineLock);
    SimpleAudioEngine* engine = g_sharedEngine;
    g_sharedEngine = nullptr;
    // The buffer manager only forgets its table; the buffers themselves go
    // with the sound engine, which the audio manager owns.
    delete engine;
    // Ended only after the engine is deleted, so the buffer manager goes first, while the audio
    // manager that supplied its sound engine is still up.
    CDAudioManager::end();
}

SimpleAudioEngine::SimpleAudioEngine()
{
    {
        std::lock_guard lock(g_engineLock);
        // During sharedEngine's own construction the pointer is still null, since it is assigned
        // only after new returns. So this logs only when a constructor is called directly while a
        // shared engine exists, and that second engine is still built.
        if (g_sharedEngine)
            logMessage("Attempted to allocate a second instance of a singleton.");
    }
    am_ = CDAudioManager::sharedManager();
    soundEngine_ = am_->soundEngine();
    // The only member the engine owns; the audio manager and sound engine are borrowed from the
    // manager's singleton and are only nulled in the destructor.
    bufferManager_ = new CDBufferManager(soundEngine_);
}

SimpleAudioEngine::~SimpleAudioEngine()
{
    delete bufferManager_;
    bufferManager_ = nullptr;
    am_ = nullptr;
    soundEngine_ = nullptr;
}

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath)
{
    am_->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath)
{
    am_->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    am_->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic()
{
    am_->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    am_->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    am_->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    am_->rewindBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying() const
{
    return am_->isBackgroundMusicPlaying();
}

bool SimpleAudioEngine::willPlayBackgroundMusic() const
{
    return am_->willPlayBackgroundMusic();
}

float SimpleAudioEngine::backgroundMusicVolume() const
{
    return am_->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    am_->backgroundMusic()->setVolume(volume);
}

float SimpleAudioEngine::effectsVolume() const
{
    return soundEngine_->masterGain();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    soundEngine_->setMasterGain(volume);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain)
{
    // The buffer manager gives the buffer id for the file; -1 means none could be had, and the
    // refusal code is returned without touching the sound engine.
    int soundId = bufferManager_->bufferForFile(filePath, true);
    if (soundId == -1)
        return kCDSoundRefused;
    // The sound engine's answer is the source id that stopEffect, pauseEffect and resumeEffect
    // take back.
    return soundEngine_->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(ALuint soundId)
{
    soundEngine_->stopSound(soundId);
}

void SimpleAudioEngine::pauseEffect(ALuint soundId)
{
    soundEngine_->pauseSound(soundId);
}

void SimpleAudioEngine::resumeEffect(ALuint soundId)
{
    soundEngine_->resumeSound(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    soundEngine_->pauseAllSounds();
}

void SimpleAudioEngine::resumeAllEffects()
{
    soundEngine_->resumeAllSounds();
}

void SimpleAudioEngine::stopAllEffects()
{
    soundEngine_->stopAllSounds();
}

void SimpleAudioEngine::preloadEffect(const std::string& filePath)
{
    // Runs the same lookup as playEffect and drops the id, so a failure here is silent.
    bufferManager_->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath)
{
    bufferManager_->releaseBufferForFile(filePath);
}

void SimpleAudioEngine::setMute(bool mute)
{
    // Forwarded only on a change, so repeated calls with the same value never reach the audio
    // manager; the cached flag starts false.
    if (mute == mute_)
        return;
    mute_ = mute;
    am_->setMute(mute);
}

void SimpleAudioEngine::setEnabled(bool enabled)
{
    // Same as setMute, but the cached flag starts true.
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    am_->setEnabled(enabled);
}

CDSoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    // Same lookup and -1 check as playEffect, answering null instead of the refusal code.
    int soundId = bufferManager_->bufferForFile(filePath, true);
    if (soundId == -1)
        return nullptr;
    return soundEngine_->soundSourceForSound(soundId, 0);
}

} // namespace calyx
