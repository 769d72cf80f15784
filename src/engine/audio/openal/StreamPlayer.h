#pragma once

#include "engine/audio/AudioSession.h"

#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace calyx::audio {

class AudioDecoder;

class StreamPlayer;

// What a StreamPlayer tells its owner, always on the main thread.
class StreamPlayerDelegate {
public:
    virtual ~StreamPlayerDelegate() = default;
    // The last loop played to its end.
    virtual void audioPlayerDidFinishPlaying(StreamPlayer* player, bool successfully) = 0;
    // The audio session was interrupted while this player played; it is paused.
    virtual void audioPlayerBeginInterruption(StreamPlayer*) { }
    // The interruption that paused this player ended; it stays paused until played.
    virtual void audioPlayerEndInterruption(StreamPlayer*) { }
};

// Plays one long sound file without decoding it whole: the file is decoded a
// slice at a time into a short queue of OpenAL buffers on an OpenAL source of
// its own (outside the effects' pool). A pump refills the queue; by default a
// small background thread pumps every live player, touching nothing but
// OpenAL and the player, so a slow frame never starves the music.
//
// The controls are called on the main thread, which must have the OpenAL
// context current when the player is created (the sound engine's context).
// Finishing is reported on the main thread by deliverPendingEvents.
class StreamPlayer : public AudioSessionParticipant {
public:
    // Opens the file (any format AudioDecoder reads, one or two channels).
    // A file that cannot be opened gives a player that plays nothing (the
    // reason is logged): valid() is false and play() answers false.
    explicit StreamPlayer(const std::string& path);
    ~StreamPlayer() override;
    StreamPlayer(const StreamPlayer&) = delete;
    StreamPlayer& operator=(const StreamPlayer&) = delete;

    bool valid() const { return _valid; }
    const std::string& path() const { return _path; }

    // Fills the queue so that play starts at once. False for an invalid player.
    bool prepareToPlay();
    // Plays from the current position; after the end was reached, from the start.
    bool play();
    void pause();
    // Stops playing; the position is kept (a later play continues there).
    void stop();
    bool isPlaying() const;

    // Seconds from the start of the file; setting it keeps the player playing
    // or not, and starts the loop count afresh.
    double currentTime() const;
    void setCurrentTime(double seconds);
    // The length the file announces; 0 when it announces none.
    double duration() const;

    float volume() const;
    void setVolume(float volume);
    // How often the file repeats after the first play: -1 endlessly, 0 once.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);

    // Not owned; null to clear.
    void setDelegate(StreamPlayerDelegate* delegate) { _delegate = delegate; }
    StreamPlayerDelegate* delegate() const { return _delegate; }

    // Decodes into the buffers OpenAL has played, requeues them, restarts a
    // source that ran dry and notes the end. Cheap when nothing is due; any
    // thread.
    void pump();
    // Tells the delegate that playback finished, when it did since the last call.
    // Main thread.
    void deliverPendingEvents();

    // Every live player's deliverPendingEvents. Main thread.
    static void deliverAllPendingEvents();
    // Whether the background thread pumps the players (on by default). With
    // it off, whoever owns the players calls pump() often enough (at least
    // every 100 ms).
    static void setAutomaticPumping(bool automatic);

    void sessionInterruptionBegan() override;
    void sessionInterruptionEnded() override;

    // Slices in the queue and frames per slice (1/8 second at the file's rate).
    static constexpr int kQueueLength = 4;

private:
    enum class State { Stopped, Playing, Paused };

    // All with _mutex held.
    int64_t decodeInto(ALuint buffer);
    void queueAvailable();
    void clearQueue();
    void seekTo(int64_t frame);
    void pumpLocked();

    std::string _path;
    bool _valid = false;
    std::unique_ptr<AudioDecoder> _decoder;
    int _channels = 0;
    int _sampleRate = 0;
    int64_t _totalFrames = 0;
    int64_t _framesPerSlice = 0;
    ALenum _format = 0;
    ALuint _source = 0;
    ALuint _buffers[kQueueLength] {};
    std::vector<int16_t> _pcm;

    // The queue as OpenAL holds it: buffer ids and the file frame each starts at.
    ALuint _queued[kQueueLength] {};
    int64_t _queuedStart[kQueueLength] {};
    int _queueHead = 0;
    int _queueCount = 0;
    std::vector<ALuint> _free;

    int64_t _decodeFrame = 0;
    int _loopsPlayed = 0;
    int _numberOfLoops = 0;
    float _volume = 1.0f;
    bool _ended = false;
    State _state = State::Stopped;
    bool _interruptedWhilePlaying = false;

    mutable std::mutex _mutex;
    std::atomic<bool> _finishedPending { false };
    StreamPlayerDelegate* _delegate = nullptr;
};

} // namespace calyx::audio
