#pragma once

#include "engine/math/Geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace calyx {

// The engine object that owns a video view: it hears play events.
class VideoPlayer {
public:
    enum EventType { PLAYING = 0, PAUSED = 1, STOPPED = 2, COMPLETED = 3 };
    virtual ~VideoPlayer() = default;
    virtual void onPlayEvent(int event) = 0;
};

// A movie player laid over the platform view. On this platform it decodes and
// shows nothing: it keeps what it was asked (source, frame, scaling, full
// screen, position) and runs the playback states, posting a state-change
// notice on every change and a finished notice when playback ends.
class MoviePlayerController {
public:
    enum PlaybackState { kStopped = 0, kPlaying = 1, kPaused = 2, kInterrupted = 3, kSeekingForward = 4 };
    enum SourceType { kSourceFile = 1, kSourceStreaming = 2 };
    enum ScalingMode { kScalingNone = 0, kScalingAspectFit = 1, kScalingAspectFill = 2, kScalingFill = 3 };

    MoviePlayerController(const std::string& url, int sourceType)
        : _url(url)
        , _sourceType(sourceType)
    {
    }

    const std::string& url() const { return _url; }
    int sourceType() const { return _sourceType; }
    int playbackState() const { return _state; }
    void play() { setState(kPlaying); }
    void pause() { setState(kPaused); }
    // Stopping ends playback: a state change, then the finished notice.
    void stop();
    // The movie reached its end (what decoding would report).
    void finishPlayback();
    void setCurrentPlaybackTime(float seconds) { _currentTime = seconds; }
    float currentPlaybackTime() const { return _currentTime; }
    void setFullscreen(bool fullscreen, bool animated);
    bool isFullscreen() const { return _fullscreen; }
    void setScalingMode(int mode) { _scalingMode = mode; }
    int scalingMode() const { return _scalingMode; }
    void setControlStyle(int style) { _controlStyle = style; }
    int controlStyle() const { return _controlStyle; }
    void setAllowsAirPlay(bool allows) { _allowsAirPlay = allows; }
    bool allowsAirPlay() const { return _allowsAirPlay; }
    // The player's view.
    const Rect& viewFrame() const { return _viewFrame; }
    void setViewFrame(const Rect& frame) { _viewFrame = frame; }
    bool isViewHidden() const { return _viewHidden; }
    void setViewHidden(bool hidden) { _viewHidden = hidden; }
    bool isViewInSuperview() const { return _inSuperview; }
    void setViewInSuperview(bool in) { _inSuperview = in; }

    // Observers of the two notices (empty: not observed).
    std::function<void()> onStateChange;
    std::function<void()> onFinished;

private:
    void setState(int state);

    std::string _url;
    int _sourceType;
    int _state = kStopped;
    float _currentTime = 0.0f;
    bool _fullscreen = false;
    int _scalingMode = kScalingAspectFit;
    int _controlStyle = 0;
    bool _allowsAirPlay = true;
    Rect _viewFrame;
    bool _viewHidden = false;
    bool _inSuperview = false;
};

// Plays a movie in a player over the platform view and reports its playback
// changes to the owner. Every operation but setURL does nothing without a
// player. Main thread only.
class UIVideoViewWrapperIos {
public:
    explicit UIVideoViewWrapperIos(VideoPlayer* owner);
    ~UIVideoViewWrapperIos();
    UIVideoViewWrapperIos(const UIVideoViewWrapperIos&) = delete;
    UIVideoViewWrapperIos& operator=(const UIVideoViewWrapperIos&) = delete;

    void setFrame(int left, int top, int width, int height);
    // Kind 1: a streamed URL; any other kind: a file path resolved by FileUtils.
    void setURL(int videoSource, const std::string& videoUrl);
    void play();
    void pause();
    void resume();
    void stop();
    void seekTo(float seconds);
    void setVisible(bool visible);
    void setKeepRatioEnabled(bool enabled);
    void setFullScreenEnabled(bool enabled);
    bool isFullScreenEnabled() const;
    static std::string fullPathFromRelativePath(const std::string& relativePath);

    MoviePlayerController* moviePlayer() const { return _moviePlayer.get(); }

    // Notice handlers.
    void videoFinished();
    void playStateChange();

private:
    void dropPlayer();

    int _left = 0;
    int _top = 0;
    int _width = 0;
    int _height = 0;
    bool _keepRatioEnabled = false;
    VideoPlayer* _videoPlayer = nullptr;
    std::unique_ptr<MoviePlayerController> _moviePlayer;
};

} // namespace calyx
