#pragma once

#include "engine/audio/AudioSession.h"
#include "engine/audio/openal/CDLongAudioSource.h"
#include "engine/audio/openal/CDSoundEngine.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace calyx {

// How the game's sound mixes with other applications' (the audio session
// category) and whether its music may play.
enum tAudioManagerMode : int {
    kAMM_FxOnly = 0, // ambient; music never plays
    kAMM_FxPlusMusic = 1, // solo ambient; music plays
    kAMM_FxPlusMusicIfNoOtherAudio = 2, // music only when no other application plays sound
    kAMM_MediaPlayback = 3, // playback; music plays
    kAMM_PlayAndRecord = 4, // play and record; music plays
};

enum tAudioManagerState : int {
    kAMStateUninitialised = 0,
    kAMStateInitialising = 1,
    kAMStateInitialised = 2,
};

// The two long-sound channels; the first is the background music.
enum tAudioSourceChannel : int { kASC_Left = 0, kASC_Right = 1 };

// What applicationWillResignActive does to the channels.
enum tAudioManagerResignBehavior : int {
    kAMRBDoNothing = 0,
    kAMRBStopPlay = 1, // stops the playing channels and plays them on when active again
    kAMRBStop = 2, // stops every channel
};

// The audio singleton beneath the audio facade: sets the audio session's
// category from its mode, owns the effects engine and the two long-sound
// channels (channel 0 is the background music), and keeps OpenAL alive
// across audio-session interruptions. Main thread only.
class CDAudioManager : public CDLongAudioSourceDelegate, public audio::AudioSessionDelegate {
public:
    // The shared manager, created on first use in the configured mode (mode 2
    // when configure was not called); posts "kCDN_AudioManagerInitialised"
    // after creating it.
    static CDAudioManager* sharedManager();
    // The shared manager when one exists, without creating it.
    static CDAudioManager* existingManager();
    // The mode the first sharedManager uses.
    static void configure(int mode);
    static int sharedManagerState();
    // Creates the shared manager on a worker thread, when none is being made yet.
    static void initAsynchronously(int mode);
    // Deletes the shared manager (music, effects engine, OpenAL context).
    static void end();
    // Tells the music's listeners that it finished, on the calling (main)
    // thread. The host loop calls it once per frame; nothing happens without a
    // manager.
    static void deliverPendingEvents();

    // Use sharedManager; a second manager is a programming error (logged).
    explicit CDAudioManager(int mode);
    ~CDAudioManager() override;
    CDAudioManager(const CDAudioManager&) = delete;
    CDAudioManager& operator=(const CDAudioManager&) = delete;

    void setMode(int mode);
    int mode() const { return _mode; }
    bool isOtherAudioPlaying() const;
    bool audioSessionSetCategory(const std::string& category);
    bool audioSessionSetActive(bool active);
    bool audioSessionActive() const { return _audioSessionActive; }
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }

    CDSoundEngine* soundEngine() const { return soundEngine_.get(); }
    CDLongAudioSource* backgroundMusic() const { return backgroundMusic_; }
    bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }
    bool mute() const { return _mute; }
    // A changed value goes to the effects engine and to every channel.
    void setMute(bool mute);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The channel's source; null for an index that names none.
    CDLongAudioSource* audioSourceForChannel(int channel) const;
    // Loads the file into the channel and answers it (null for a bad channel).
    CDLongAudioSource* audioSourceLoad(const std::string& filePath, int channel);

    bool isBackgroundMusicPlaying() const;
    // The output route is missing or empty.
    bool isDeviceMuted() const;

    void preloadBackgroundMusic(const std::string& filePath);
    // Loads, sets the loop count (-1 endless when loop, else 0) and plays
    // unless the mode forbids music or the manager is muted.
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    // Plays paused music on, unless the mode forbids music or the manager is muted.
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();

    // Calls selector when the music finishes (listener identifies the caller;
    // neither is owned). An empty selector removes the call.
    void setBackgroundMusicCompletionListener(const void* listener, std::function<void()> selector);
    void cdAudioSourceDidFinishPlaying(CDLongAudioSource* audioSource) override;

    // The audio session's delegate messages.
    void beginInterruption() override;
    void endInterruption() override;
    // Gives OpenAL's context up while interrupted, takes it back after
    // (retrying the session's activation up to 10 times, 0.5 s apart).
    void audioSessionInterrupted();
    void audioSessionResumed();
    bool interrupted() const { return _interrupted; }
    // A sound failed to start without a context: resume when interrupted.
    void badAlContextHandler();

    void applicationWillTerminate();
    // Handlers the host may call when the application resigns or becomes
    // active; what they do is chosen by the resign behaviour.
    void setResignBehavior(int resignBehavior, bool autoHandle);
    int resignBehavior() const { return _resignBehavior; }
    void applicationWillResignActive();
    void applicationDidBecomeActive();

private:
    std::unique_ptr<CDSoundEngine> soundEngine_;
    std::vector<std::unique_ptr<CDLongAudioSource>> audioSourceChannels;
    CDLongAudioSource* backgroundMusic_ = nullptr;
    std::string _audioSessionCategory;
    bool _audioWasPlayingAtStartup = false;
    int _mode = kAMM_FxPlusMusicIfNoOtherAudio;
    const void* backgroundMusicCompletionListener = nullptr;
    std::function<void()> backgroundMusicCompletionSelector;
    bool willPlayBackgroundMusic_ = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool enabled_ = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kAMRBDoNothing;
};

} // namespace calyx
