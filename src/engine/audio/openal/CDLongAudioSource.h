#pragma once

#include "engine/audio/openal/CDAudioInterruptTargetGroup.h"
#include "engine/audio/openal/StreamPlayer.h"

#include <memory>
#include <string>

namespace calyx {

class CDLongAudioSource;

// What a long source tells its delegate (main thread). Both do nothing by default.
class CDLongAudioSourceDelegate {
public:
    virtual ~CDLongAudioSourceDelegate() = default;
    // The file played to its end (all loops).
    virtual void cdAudioSourceDidFinishPlaying(CDLongAudioSource*) { }
    // A different file was loaded.
    virtual void cdAudioSourceFileDidChange(CDLongAudioSource*) { }
};

enum CDLongAudioSourceState : int { kLAS_Init = 0, kLAS_Loaded = 1 };

// One long sound (the background music is one) streamed from its file by a
// StreamPlayer. Main thread only.
class CDLongAudioSource : public audio::StreamPlayerDelegate, public CDAudioInterruptProtocol {
public:
    CDLongAudioSource();
    ~CDLongAudioSource() override;

    // Loads the file (resolved in the bundle) into a new player with this
    // source's volume and loop count. The file already loaded is not reopened:
    // it goes back to its start, playing on if it was playing and staying
    // silent otherwise. A file that cannot be read gives a player that plays
    // nothing; that is not reported.
    void load(const std::string& filePath);
    // Nothing while disabled; otherwise plays from the current position.
    void play();
    // Stops; resume does nothing afterwards (play and rewind still do).
    void stop();
    void pause();
    // Back to the start and playing.
    void rewind();
    // Plays on from a pause; nothing after stop.
    void resume();
    // False before the first load.
    bool isPlaying() const;

    float volume() const { return volume_; }
    // Stored; applied to the player when loaded and not muted.
    void setVolume(float volume);
    int numberOfLoops() const { return numberOfLoops_; }
    // -1 endlessly, 0 once, n: n + 1 times.
    void setNumberOfLoops(int numberOfLoops);

    bool mute() const override { return mute_; }
    // Muting silences the player and keeps the volume for unmuting.
    void setMute(bool mute) override;
    bool enabled() const override { return enabled_; }
    // Disabling stops the source and moves it back to its start (silently);
    // play does nothing until it is enabled again.
    void setEnabled(bool enabled) override;

    audio::StreamPlayer* audioSourcePlayer() const { return audioSourcePlayer_.get(); }
    const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
    CDLongAudioSourceDelegate* delegate() const { return delegate_; }
    // Not owned.
    void setDelegate(CDLongAudioSourceDelegate* delegate) { delegate_ = delegate; }
    bool backgroundMusic() const { return backgroundMusic_; }
    void setBackgroundMusic(bool backgroundMusic) { backgroundMusic_ = backgroundMusic; }
    bool paused() const { return paused_; }
    bool stopped() const { return stopped_; }
    int state() const { return state_; }
    bool systemPaused() const { return systemPaused_; }
    void setSystemPaused(bool systemPaused) { systemPaused_ = systemPaused; }
    double systemPauseLocation() const { return systemPauseLocation_; }
    void setSystemPauseLocation(double location) { systemPauseLocation_ = location; }

    // The player's delegate messages.
    void audioPlayerDidFinishPlaying(audio::StreamPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(audio::StreamPlayer* player) override;
    void audioPlayerEndInterruption(audio::StreamPlayer* player) override;

private:
    std::unique_ptr<audio::StreamPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    int numberOfLoops_ = 0;
    float volume_ = 1.0f;
    CDLongAudioSourceDelegate* delegate_ = nullptr;
    bool mute_ = false;
    bool enabled_ = true;
    bool backgroundMusic_ = false;
    bool paused_ = false;
    bool stopped_ = false;
    bool systemPaused_ = false;
    double systemPauseLocation_ = 0.0;
    int state_ = kLAS_Init;
};

} // namespace calyx
