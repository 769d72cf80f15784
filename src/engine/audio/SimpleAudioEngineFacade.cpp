/*
 * Forwards every call of CalyxSound::SimpleAudioEngine to
 * calyx::SimpleAudioEngine::sharedEngine(). On the way, file names are resolved through FileUtils
 * and volumes are clamped to 0..1. The facade object is a lazily created global, separate from the
 * platform engine. end deletes the facade and then calls the platform engine's end, and
 * replaceInstance swaps the facade for a test subclass.
 */
#include "engine/audio/SimpleAudioEngineFacade.h"

#include "engine/audio/openal/SimpleAudioEnginePlatform.h"
#include "engine/platform/files/FileUtils.h"

#include <cmath>
#include <new>
#include <string>

namespace CalyxSound {

namespace {

// The facade instance is owned here; replaceInstance and end delete it.
SimpleAudioEngine* g_instance = nullptr;

std::string resolve(const char* filePath)
{
    // A null path becomes an empty name. Without a FileUtils instance, the name is passed on
    // unresolved.
    std::string name = filePath ? filePath : "";
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    return files ? files->fullPathForFilename(name) : name;
}

// 1 for anything not below 1 (and for NaN), 0 for 0 and below.
float clampVolume(float volume)
{
    // NaN is tested first because every comparison with NaN is false, so it would otherwise pass
    // through unchanged. For example, 1.5 becomes 1, -0.2 becomes 0, and 0.4 stays 0.4.
    if (std::isnan(volume) || volume >= 1.0f)
        return 1.0f;
    if (volume <= 0.0f)
        return 0.0f;
    return volume;
}

calyx::SimpleAudioEngine* platformEngine()
{
    return calyx::SimpleAudioEngine::sharedEngine();
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    // If allocation fails, this answers null, and the next call tries again.
    if (!g_instance)
        g_instance = new (std::nothrow) SimpleAudioEngine();
    return g_instance;
}

SimpleAudioEngine* SimpleAudioEngine::getInstanceIfAny()
{
    return g_instance;
}

void SimpleAudioEngine::replaceInstance(SimpleAudioEngine* engine)
{
    // Returning early here keeps the engine being installed from being deleted.
    if (engine == g_instance)
        return;
    delete g_instance;
    g_instance = engine;
}

void SimpleAudioEngine::end()
{
    // After this, getInstance creates a new facade.
    delete g_instance;
    g_instance = nullptr;
    calyx::SimpleAudioEngine::end();
}

SimpleAudioEngine::~SimpleAudioEngine() = default;

void SimpleAudioEngine::preloadBackgroundMusic(const char* filePath)
{
    // The platform engine is looked up on every call, never cached, so calls keep working across
    // end().
    platformEngine()->preloadBackgroundMusic(resolve(filePath));
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop)
{
    platformEngine()->playBackgroundMusic(resolve(filePath), loop);
}

// releaseData is dropped; the platform call takes no such argument.
void SimpleAudioEngine::stopBackgroundMusic(bool)
{
    platformEngine()->stopBackgroundMusic();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    platformEngine()->pauseBackgroundMusic();
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    platformEngine()->resumeBackgroundMusic();
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    platformEngine()->rewindBackgroundMusic();
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return platformEngine()->willPlayBackgroundMusic();
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return platformEngine()->isBackgroundMusicPlaying();
}

float SimpleAudioEngine::getBackgroundMusicVolume()
{
    return platformEngine()->backgroundMusicVolume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    platformEngine()->setBackgroundMusicVolume(clampVolume(volume));
}

float SimpleAudioEngine::getEffectsVolume()
{
    return platformEngine()->effectsVolume();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    platformEngine()->setEffectsVolume(clampVolume(volume));
}

unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan, float gain)
{
    // The platform engine's answer comes back unchanged, including kEffectRefused and
    // kEffectNoSource.
    return platformEngine()->playEffect(resolve(filePath), loop, pitch, pan, gain);
}

void SimpleAudioEngine::pauseEffect(unsigned int soundId)
{
    platformEngine()->pauseEffect(soundId);
}

void SimpleAudioEngine::pauseAllEffects()
{
    platformEngine()->pauseAllEffects();
}

void SimpleAudioEngine::resumeEffect(unsigned int soundId)
{
    platformEngine()->resumeEffect(soundId);
}

void SimpleAudioEngine::resumeAllEffects()
{
    platformEngine()->resumeAllEffects();
}

void SimpleAudioEngine::stopEffect(unsigned int soundId)
{
    platformEngine()->stopEffect(soundId);
}

void SimpleAudioEngine::stopAllEffects()
{
    platformEngine()->stopAllEffects();
}

void SimpleAudioEngine::preloadEffect(const char* filePath)
{
    platformEngine()->preloadEffect(resolve(filePath));
}

void SimpleAudioEngine::unloadEffect(const char* filePath)
{
    // The name is resolved exactly as in preloadEffect and playEffect, so the same name given to
    // each reaches the platform engine as the same full path.
    platformEngine()->unloadEffect(resolve(filePath));
}

} // namespace CalyxSound
