#pragma once

namespace CalyxSound {

// The one way into sound for the rest of the engine: the application shell
// pauses and resumes through it when the game leaves and re-enters the
// foreground, scripts and the scene-file reader play effects through it.
// Every call is forwarded to the shared platform engine (calyx::SimpleAudioEngine),
// which the first call creates together with the OpenAL context.
//
// File names are resolved along FileUtils' search paths before they are passed on.
// Main thread only.
class SimpleAudioEngine {
public:
    // The instance, created on first use; null only when it could not be allocated.
    static SimpleAudioEngine* getInstance();
    // The instance when there is one; never creates it.
    static SimpleAudioEngine* getInstanceIfAny();
    // Deletes the instance and tears down the platform engine (music, effects,
    // buffers, the OpenAL context). The next getInstance starts afresh.
    static void end();

    virtual ~SimpleAudioEngine();

    // Opens the music file without playing it (a file already loaded is
    // rewound to its start).
    virtual void preloadBackgroundMusic(const char* filePath);
    // Loads and plays the music, endlessly when loop is true, once otherwise.
    // A file that cannot be read plays silently. The music stays silent while
    // willPlayBackgroundMusic() is false or sound is muted.
    virtual void playBackgroundMusic(const char* filePath, bool loop = false);
    // Stops the music; releaseData is ignored (the file stays loaded).
    virtual void stopBackgroundMusic(bool releaseData = false);
    virtual void pauseBackgroundMusic();
    // Resumes paused music; stopped music stays stopped.
    virtual void resumeBackgroundMusic();
    // Restarts the music from its beginning.
    virtual void rewindBackgroundMusic();
    // False when the audio mode keeps the music silent (another application
    // was playing sound when the audio started).
    virtual bool willPlayBackgroundMusic();
    virtual bool isBackgroundMusicPlaying();
    virtual float getBackgroundMusicVolume();
    // The volume clamped to 0..1 (a value that is not a number counts as 1).
    virtual void setBackgroundMusicVolume(float volume);

    // The master gain of the effects.
    virtual float getEffectsVolume();
    // The volume clamped to 0..1 (a value that is not a number counts as 1).
    virtual void setEffectsVolume(float volume);

    // Plays an effect, loading the file on first use. Answers the id of the
    // OpenAL source that plays it, kEffectRefused (0xFEEDBAB) when sound is
    // off or the file cannot be loaded, or kEffectNoSource (0xFEEDFAC) when
    // no source could be had. A load is held to the decoder's budgets
    // (AudioDecoder.h) and the effects loaded to a total (CDBufferManager.h);
    // a file refused before and unchanged since is refused at once.
    virtual unsigned int playEffect(
        const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f, float gain = 1.0f);
    // The effect operations take the id playEffect answered; an id that plays
    // nothing is ignored.
    virtual void pauseEffect(unsigned int soundId);
    virtual void pauseAllEffects();
    virtual void resumeEffect(unsigned int soundId);
    virtual void resumeAllEffects();
    virtual void stopEffect(unsigned int soundId);
    virtual void stopAllEffects();
    // Decodes the file into a buffer now; a file that cannot be loaded is ignored.
    virtual void preloadEffect(const char* filePath);
    // Frees the file's buffer, stopping the sources that play it.
    virtual void unloadEffect(const char* filePath);

    static constexpr unsigned int kEffectRefused = 0xFEEDBAB;
    static constexpr unsigned int kEffectNoSource = 0xFEEDFAC;

protected:
    SimpleAudioEngine() = default;

    // Makes `engine` the instance (deleting the one it replaces): a subclass
    // that records the calls stands in for the sound in tests.
    static void replaceInstance(SimpleAudioEngine* engine);
};

} // namespace CalyxSound
