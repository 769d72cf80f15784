/*
 * Wraps one streaming player per loaded file, creating a new player when a different file is
 * loaded. The stored volume, mute and loop count are reapplied to each new player. Paused, stopped
 * and system-paused flags are kept beside the player, so that resume, the owner's resign handling
 * and interruption recovery can tell how playback last ended. Finish and file-change events go to
 * the delegate.
 */
#include "engine/audio/openal/CDLongAudioSource.h"

#include "engine/audio/openal/CDAudioManager.h"
#include "engine/audio/openal/CDUtilities.h"

namespace calyx {

CDLongAudioSource::CDLongAudioSource() = default;

CDLongAudioSource::~CDLongAudioSource() = default;

void CDLongAudioSource::load(const std::string& filePath)
{
    if (state_ == kLAS_Loaded && filePath == audioSourceFilePath_) {
        // The same file again: back to the start. Playback is not started
        // here, so a preload, or a play while music may not sound (muted, or
        // another application's music), stays silent; play starts it.
        audioSourcePlayer_->setCurrentTime(0.0);
    } else {
        // The old player is destroyed before the new one opens the file.
        audioSourcePlayer_.reset();
        audioSourceFilePath_ = filePath;
        std::string path = CDUtilities::fullPathFromRelativePath(filePath);
        audioSourcePlayer_ = std::make_unique<audio::StreamPlayer>(path);
        // An invalid player gets no delegate, so it never reports finishing, and no file-change
        // message is sent for it.
        if (audioSourcePlayer_->valid()) {
            audioSourcePlayer_->prepareToPlay();
            audioSourcePlayer_->setDelegate(this);
            if (delegate_)
                delegate_->cdAudioSourceFileDidChange(this);
        }
    }
    // A muted source stays silent with its new player.
    audioSourcePlayer_->setVolume(mute_ ? 0.0f : volume_);
    audioSourcePlayer_->setNumberOfLoops(numberOfLoops_);
    // Set to loaded even when the player is invalid, so a later load of the same path only
    // rewinds.
    state_ = kLAS_Loaded;
}

void CDLongAudioSource::play()
{
    if (!enabled_)
        return;
    // Clearing systemPaused here keeps applicationDidBecomeActive from restarting the source a
    // second time.
    systemPaused_ = false;
    paused_ = false;
    stopped_ = false;
    if (audioSourcePlayer_)
        audioSourcePlayer_->play();
}

void CDLongAudioSource::stop()
{
    paused_ = false;
    // stopped_ is what makes resume return early; play and rewind clear it.
    stopped_ = true;
    if (audioSourcePlayer_)
        audioSourcePlayer_->stop();
}

void CDLongAudioSource::pause()
{
    paused_ = true;
    if (audioSourcePlayer_)
        audioSourcePlayer_->pause();
}

void CDLongAudioSource::rewind()
{
    paused_ = false;
    if (audioSourcePlayer_) {
        audioSourcePlayer_->setCurrentTime(0.0);
        audioSourcePlayer_->play();
    }
    stopped_ = false;
}

void CDLongAudioSource::resume()
{
    if (stopped_)
        return;
    paused_ = false;
    if (audioSourcePlayer_)
        audioSourcePlayer_->play();
}

bool CDLongAudioSource::isPlaying() const
{
    if (state_ != kLAS_Loaded || !audioSourcePlayer_)
        return false;
    return audioSourcePlayer_->isPlaying();
}

void CDLongAudioSource::setVolume(float volume)
{
    // Kept while muted, and reaches the player on unmute or at the next load.
    volume_ = volume;
    if (state_ == kLAS_Loaded && !mute_ && audioSourcePlayer_)
        audioSourcePlayer_->setVolume(volume);
}

void CDLongAudioSource::setNumberOfLoops(int numberOfLoops)
{
    if (audioSourcePlayer_)
        audioSourcePlayer_->setNumberOfLoops(numberOfLoops);
    // Also stored for the next player that load creates.
    numberOfLoops_ = numberOfLoops;
}

void CDLongAudioSource::setMute(bool mute)
{
    if (mute == mute_)
        return;
    // Muting sets the player's volume to 0 but leaves volume_ unchanged for unmuting.
    if (audioSourcePlayer_)
        audioSourcePlayer_->setVolume(mute ? 0.0f : volume_);
    mute_ = mute;
}

void CDLongAudioSource::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // Enabling again neither plays nor resumes.
    if (!enabled && audioSourcePlayer_) {
        paused_ = false;
        stopped_ = true;
        audioSourcePlayer_->stop();
        audioSourcePlayer_->setCurrentTime(0.0);
    }
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(audio::StreamPlayer*, bool)
{
    if (delegate_)
        delegate_->cdAudioSourceDidFinishPlaying(this);
}

void CDLongAudioSource::audioPlayerBeginInterruption(audio::StreamPlayer*) { }

void CDLongAudioSource::audioPlayerEndInterruption(audio::StreamPlayer* player)
{
    // Music plays on after an interruption only while the manager allows music. With no manager,
    // and for sources that are not music, the player always plays on.
    if (backgroundMusic_) {
        CDAudioManager* manager = CDAudioManager::existingManager();
        if (manager && !manager->willPlayBackgroundMusic())
            return;
    }
    if (player)
        player->play();
}

} // namespace calyx
