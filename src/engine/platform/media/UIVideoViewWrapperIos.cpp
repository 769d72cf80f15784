/*
 * Runs a movie player's playback states and relays them to the owning VideoPlayer. The wrapper
 * makes one MoviePlayerController per setURL, routes the player's two notices to its own handlers,
 * and drops the player, with its notices unhooked, before replacing it or on destruction. State
 * changes reach the owner through playStateChange as PLAYING, PAUSED or STOPPED. videoFinished
 * sends COMPLETED only while the player is not stopped, so an explicit stop never also reports
 * completion. The frame and the keep-ratio setting are stored in the wrapper, so a player made
 * later still gets them.
 */
#include "engine/platform/media/UIVideoViewWrapperIos.h"

#include "engine/platform/files/FileUtils.h"

namespace calyx {

// ---- Movie player ------------------------------------------------------------------

void MoviePlayerController::setState(int state)
{
    // Setting the same state again posts no notice, so play() on a player that is already playing
    // tells the owner nothing.
    if (_state == state)
        return;
    _state = state;
    if (onStateChange)
        onStateChange();
}

void MoviePlayerController::stop()
{
    // This is read before setState changes it: the finished notice follows the state-change notice
    // only when playback was running or paused.
    const bool wasStopped = _state == kStopped;
    setState(kStopped);
    if (!wasStopped && onFinished)
        onFinished();
}

void MoviePlayerController::finishPlayback()
{
    // Unlike stop, the state is left as it was, so videoFinished sees a player that is not stopped
    // and reports COMPLETED.
    if (onFinished)
        onFinished();
}

void MoviePlayerController::setFullscreen(bool fullscreen, bool)
{
    // Full screen is only recorded; the second argument has no effect here.
    _fullscreen = fullscreen;
}

// ---- Wrapper -----------------------------------------------------------------------

UIVideoViewWrapperIos::UIVideoViewWrapperIos(VideoPlayer* owner)
    : _videoPlayer(owner)
{
}

UIVideoViewWrapperIos::~UIVideoViewWrapperIos()
{
    // The player goes first, with its notices unhooked, so stopping it cannot call back into this
    // wrapper while it is being destroyed.
    dropPlayer();
    _videoPlayer = nullptr;
}

void UIVideoViewWrapperIos::dropPlayer()
{
    if (!_moviePlayer)
        return;
    // Both notices are cleared before stop(); otherwise stopping would reach the owner as STOPPED
    // for a player that is being discarded.
    _moviePlayer->onStateChange = nullptr;
    _moviePlayer->onFinished = nullptr;
    _moviePlayer->stop();
    _moviePlayer->setViewInSuperview(false);
    _moviePlayer.reset();
}

void UIVideoViewWrapperIos::setFrame(int left, int top, int width, int height)
{
    _left = left;
    _top = top;
    _width = width;
    _height = height;
    // The frame is stored even when there is no player; play() applies it to any player setURL
    // makes later.
    if (_moviePlayer)
        _moviePlayer->setViewFrame(Rect(
            static_cast<float>(left), static_cast<float>(top), static_cast<float>(width), static_cast<float>(height)));
}

void UIVideoViewWrapperIos::setURL(int videoSource, const std::string& videoUrl)
{
    // Any earlier player goes silently, without a STOPPED event to the owner.
    dropPlayer();
    // Source 1 is streamed as given; every other value, 0 or 2 alike, is a file path resolved
    // through FileUtils.
    if (videoSource == 1)
        _moviePlayer = std::make_unique<MoviePlayerController>(videoUrl, MoviePlayerController::kSourceStreaming);
    else
        _moviePlayer = std::make_unique<MoviePlayerController>(
            fullPathFromRelativePath(videoUrl), MoviePlayerController::kSourceFile);
    _moviePlayer->setAllowsAirPlay(false);
    _moviePlayer->setControlStyle(1);
    // This takes the keep-ratio setting made before the player existed.
    _moviePlayer->setScalingMode(
        _keepRatioEnabled ? MoviePlayerController::kScalingAspectFit : MoviePlayerController::kScalingFill);
    _moviePlayer->setViewInSuperview(true);
    // The lambdas capture this; dropPlayer clears them before the wrapper goes, so they never run
    // after it is gone.
    _moviePlayer->onFinished = [this] { videoFinished(); };
    _moviePlayer->onStateChange = [this] { playStateChange(); };
}

void UIVideoViewWrapperIos::play()
{
    if (!_moviePlayer)
        return;
    // The stored frame is applied on every play, because setURL does not apply it.
    _moviePlayer->setViewFrame(Rect(
        static_cast<float>(_left), static_cast<float>(_top), static_cast<float>(_width), static_cast<float>(_height)));
    _moviePlayer->play();
}

void UIVideoViewWrapperIos::pause()
{
    if (_moviePlayer)
        _moviePlayer->pause();
}

void UIVideoViewWrapperIos::resume()
{
    // Only a paused player resumes; a stopped one stays stopped, unlike with play().
    if (_moviePlayer && _moviePlayer->playbackState() == MoviePlayerController::kPaused)
        _moviePlayer->play();
}

void UIVideoViewWrapperIos::stop()
{
    if (_moviePlayer)
        _moviePlayer->stop();
}

void UIVideoViewWrapperIos::seekTo(float seconds)
{
    if (_moviePlayer)
        _moviePlayer->setCurrentPlaybackTime(seconds);
}

void UIVideoViewWrapperIos::setVisible(bool visible)
{
    if (_moviePlayer)
        _moviePlayer->setViewHidden(!visible);
}

void UIVideoViewWrapperIos::setKeepRatioEnabled(bool enabled)
{
    _keepRatioEnabled = enabled;
    if (_moviePlayer)
        _moviePlayer->setScalingMode(
            enabled ? MoviePlayerController::kScalingAspectFit : MoviePlayerController::kScalingFill);
}

void UIVideoViewWrapperIos::setFullScreenEnabled(bool enabled)
{
    if (_moviePlayer)
        _moviePlayer->setFullscreen(enabled, true);
}

bool UIVideoViewWrapperIos::isFullScreenEnabled() const
{
    // False when there is no player, whatever setFullScreenEnabled was asked before setURL.
    return _moviePlayer && _moviePlayer->isFullscreen();
}

std::string UIVideoViewWrapperIos::fullPathFromRelativePath(const std::string& relativePath)
{
    return FileUtils::getInstance()->fullPathForFilename(relativePath);
}

void UIVideoViewWrapperIos::videoFinished()
{
    if (!_videoPlayer || !_moviePlayer)
        return;
    // stop() sets kStopped before it posts the finished notice, so only an end reached through
    // finishPlayback reports COMPLETED.
    if (_moviePlayer->playbackState() != MoviePlayerController::kStopped)
        _videoPlayer->onPlayEvent(VideoPlayer::COMPLETED);
}

void UIVideoViewWrapperIos::playStateChange()
{
    if (!_videoPlayer || !_moviePlayer)
        return;
    // kInterrupted and kSeekingForward are passed over, so the owner hears only of playing, paused
    // and stopped.
    switch (_moviePlayer->playbackState()) {
    case MoviePlayerController::kPlaying:
        _videoPlayer->onPlayEvent(VideoPlayer::PLAYING);
        break;
    case MoviePlayerController::kPaused:
        _videoPlayer->onPlayEvent(VideoPlayer::PAUSED);
        break;
    case MoviePlayerController::kStopped:
        _videoPlayer->onPlayEvent(VideoPlayer::STOPPED);
        break;
    default:
        break;
    }
}

} // namespace calyx
