/*
 * Streams a sound file through OpenAL by decoding it a slice at a time into a ring of kQueueLength
 * buffers queued on the player's own source. Each player's state sits under its own mutex. A
 * shared registry lists the live players; while automatic pumping is on and at least one player
 * exists, a thread sweeps them every 10 ms. Each sweep recycles played buffers, refills the queue,
 * restarts a starved source and rewinds at the end. The end is flagged atomically and reported to
 * the delegate only when the main thread delivers pending events.
 */
#include "engine/audio/openal/StreamPlayer.h"

#include "engine/audio/AudioDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace calyx::audio {

namespace {

// The live players and the thread that pumps them. Kept on the heap for the
// life of the process so that a thread still running at exit never sees it
// destroyed.
struct PumpRegistry {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<StreamPlayer*> players;
    std::thread thread;
    bool stopping = false;
    // Cleared by setAutomaticPumping(false); while it is false, no thread is started even as
    // players register.
    bool automatic = true;
};

PumpRegistry& registry()
{
    static auto* r = new PumpRegistry;
    return *r;
}

void pumpLoop()
{
    PumpRegistry& r = registry();
    // The registry lock is held through each sweep and released only inside the wait. So once
    // unregisterPlayer returns, the thread can no longer be inside that player's pump, which the
    // destructor relies on.
    std::unique_lock lock(r.mutex);
    while (!r.stopping) {
        for (StreamPlayer* p : r.players)
            p->pump();
        // Wakes every 10 ms, or at once when stopThread sets stopping and notifies; the predicate
        // also catches a notify sent before the wait began.
        r.wake.wait_for(lock, std::chrono::milliseconds(10), [&r] { return r.stopping; });
    }
}

// Both with r.mutex held by the caller's lock.
void startThreadLocked(PumpRegistry& r)
{
    // Starts a thread only when pumping is automatic, some player is registered and no thread runs
    // yet, so repeated registrations never start a second one.
    if (r.automatic && !r.players.empty() && !r.thread.joinable()) {
        r.stopping = false;
        r.thread = std::thread(pumpLoop);
    }
}

void stopThread(PumpRegistry& r, std::unique_lock<std::mutex>& lock)
{
    if (!r.thread.joinable())
        return;
    r.stopping = true;
    r.wake.notify_all();
    // The thread is moved out and the lock dropped before joining. The pump loop must reacquire
    // the registry mutex to see stopping and leave, so joining with the lock held would deadlock.
    std::thread t = std::move(r.thread);
    lock.unlock();
    t.join();
    lock.lock();
    // Reset after the join so that a later startThreadLocked begins with a loop that runs.
    r.stopping = false;
}

void registerPlayer(StreamPlayer* p)
{
    PumpRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.players.push_back(p);
    startThreadLocked(r);
}

void unregisterPlayer(StreamPlayer* p)
{
    PumpRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    std::erase(r.players, p);
    // The thread stops with the last player and starts again with the next registration.
    if (r.players.empty())
        stopThread(r, lock);
}

} // namespace

StreamPlayer::StreamPlayer(const std::string& path)
    : _path(path)
{
    _decoder = AudioDecoder::openFile(path);
    if (_decoder) {
        _channels = _decoder->channels();
        _sampleRate = _decoder->sampleRate();
        _totalFrames = _decoder->announcedFrames();
        // At least 1024 frames, or an eighth of a second: 44100 Hz gives 5512 frames per slice,
        // and 8000 Hz gives 1024.
        _framesPerSlice = std::max<int64_t>(1024, _sampleRate / 8);
        // Any channel count other than one is treated as stereo; samples are 16-bit, matching the
        // int16 _pcm buffer.
        _format = _channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        // Clears any earlier error so that the checks below see only the generation calls.
        alGetError();
        alGenSources(1, &_source);
        if (alGetError() == AL_NO_ERROR) {
            alGenBuffers(kQueueLength, _buffers);
            if (alGetError() == AL_NO_ERROR) {
                _valid = true;
            } else {
                // Buffer generation failed, so the source made just before is deleted and the
                // player stays invalid.
                alDeleteSources(1, &_source);
                _source = 0;
            }
        } else {
            _source = 0;
        }
        alGetError();
    }
    // An invalid player drops its decoder and registers nowhere, which is why the destructor and
    // the controls return early on !_valid.
    if (!_valid) {
        _decoder.reset();
        return;
    }
    // Music is not placed in space: keep it centred whatever the listener does.
    alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(_source, AL_GAIN, _volume);
    alGetError();
    // Holds one slice of interleaved samples, frames times channels: 5512 × 2 = 11024 int16
    // values.
    _pcm.resize(size_t(_framesPerSlice * _channels));
    _free.reserve(kQueueLength);
    for (ALuint b : _buffers)
        _free.push_back(b);
    AudioSession::sharedInstance().addParticipant(this);
    // Registered last, once the source, buffers and free list are set up, since the pump thread
    // may call pump as soon as this returns; a Stopped player returns at once.
    registerPlayer(this);
}

StreamPlayer::~StreamPlayer()
{
    if (!_valid)
        return;
    // Unregistered first so the pump thread is done with this player before its OpenAL objects go.
    unregisterPlayer(this);
    AudioSession::sharedInstance().removeParticipant(this);
    std::lock_guard lock(_mutex);
    alSourceStop(_source);
    // Detaching the buffers from the stopped source lets OpenAL delete them, since buffers still
    // queued on a source cannot be deleted.
    alSourcei(_source, AL_BUFFER, 0);
    alDeleteSources(1, &_source);
    alDeleteBuffers(kQueueLength, _buffers);
    alGetError();
}

int64_t StreamPlayer::decodeInto(ALuint buffer)
{
    bool rewound = false;
    for (;;) {
        // A file found corrupt part way ends where it broke (the decoder logs it).
        int64_t got = _decoder->read(_pcm.data(), _framesPerSlice);
        if (got > 0) {
            // The byte count is frames × channels × 2 bytes: 5512 stereo frames give 22048 bytes.
            alBufferData(buffer, _format, _pcm.data(), ALsizei(got * _channels * 2), _sampleRate);
            return got;
        }
        // The end of the file: another round when loops remain. A file that
        // yields nothing right after a rewind has nothing to loop.
        if (rewound || !(_numberOfLoops < 0 || _loopsPlayed < _numberOfLoops))
            return 0;
        // With _numberOfLoops set to 2, the file ends three times: _loopsPlayed goes to 1, then to
        // 2, and the third end returns 0.
        ++_loopsPlayed;
        if (!_decoder->seek(0))
            return 0;
        _decodeFrame = 0;
        rewound = true;
    }
}

void StreamPlayer::queueAvailable()
{
    // _ended stops further decoding until seekTo or setNumberOfLoops clears it; a failed decode
    // leaves the buffer in _free.
    while (!_ended && !_free.empty()) {
        ALuint buffer = _free.back();
        int64_t start = _decodeFrame;
        int64_t got = decodeInto(buffer);
        if (got <= 0) {
            _ended = true;
            break;
        }
        // A loop may have begun inside decodeInto.
        if (_decodeFrame == 0)
            start = 0;
        _decodeFrame += got;
        _free.pop_back();
        alSourceQueueBuffers(_source, 1, &buffer);
        // The ring slot after the last queued entry: head 3 with 2 queued gives slot (3 + 2) % 4 =
        // 1.
        int slot = (_queueHead + _queueCount) % kQueueLength;
        _queued[slot] = buffer;
        // Kept so that currentTime can turn OpenAL's offset within the queue back into a file
        // position.
        _queuedStart[slot] = start;
        ++_queueCount;
    }
    alGetError();
}

void StreamPlayer::clearQueue()
{
    alSourceStop(_source);
    // Detaching from the stopped source unqueues every buffer at once. All of them go back to
    // _free, oldest first, and the ring restarts at slot 0.
    alSourcei(_source, AL_BUFFER, 0);
    alGetError();
    while (_queueCount > 0) {
        _free.push_back(_queued[_queueHead]);
        _queueHead = (_queueHead + 1) % kQueueLength;
        --_queueCount;
    }
    _queueHead = 0;
}

void StreamPlayer::seekTo(int64_t frame)
{
    // Clamped to the range 0 through the announced length when a length is known, so -5 becomes 0.
    // The decoder's answer to the seek is not checked.
    frame = std::max<int64_t>(frame, 0);
    if (_totalFrames > 0)
        frame = std::min(frame, _totalFrames);
    _decoder->seek(frame);
    _decodeFrame = frame;
    // A seek starts the loop count over and lets decoding resume after the end.
    _loopsPlayed = 0;
    _ended = false;
}

bool StreamPlayer::prepareToPlay()
{
    if (!_valid)
        return false;
    std::lock_guard lock(_mutex);
    // Filled only when empty, so repeated calls decode nothing more.
    if (_queueCount == 0)
        queueAvailable();
    return true;
}

bool StreamPlayer::play()
{
    if (!_valid)
        return false;
    std::lock_guard lock(_mutex);
    if (_state == State::Playing)
        return true;
    if (_queueCount == 0) {
        // After the end, with the queue drained, play starts over from frame 0. If refilling still
        // queues nothing, play answers false and the state stays as it was.
        if (_ended)
            seekTo(0);
        queueAvailable();
        if (_queueCount == 0)
            return false;
    }
    alGetError();
    alSourcePlay(_source);
    // The state becomes Playing only when OpenAL accepted the play.
    bool started = alGetError() == AL_NO_ERROR;
    if (started)
        _state = State::Playing;
    return started;
}

void StreamPlayer::pause()
{
    if (!_valid)
        return;
    std::lock_guard lock(_mutex);
    if (_state != State::Playing)
        return;
    alSourcePause(_source);
    alGetError();
    _state = State::Paused;
}

void StreamPlayer::stop()
{
    // Behaves as pause: the queue and the decode position stay, so play continues where it left
    // off.
    pause();
}

bool StreamPlayer::isPlaying() const
{
    std::lock_guard lock(_mutex);
    return _state == State::Playing;
}

double StreamPlayer::currentTime() const
{
    if (!_valid)
        return 0.0;
    std::lock_guard lock(_mutex);
    // With nothing queued, as after a seek while not playing or after the end, the decode position
    // is the current one.
    if (_queueCount == 0)
        return double(_decodeFrame) / _sampleRate;
    ALint offset = 0;
    alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    alGetError();
    // OpenAL counts the sample offset from the oldest buffer still queued, which is the head. A
    // head starting at 11024 with offset 500 at 44100 Hz gives 11524 / 44100 ≈ 0.261 s.
    return double(_queuedStart[_queueHead] + offset) / _sampleRate;
}

void StreamPlayer::setCurrentTime(double seconds)
{
    if (!_valid)
        return;
    std::lock_guard lock(_mutex);
    if (!std::isfinite(seconds))
        seconds = 0.0;
    clearQueue();
    // 2.5 s at 44100 Hz becomes frame 110250. A player that is not playing keeps an empty queue
    // until play or prepareToPlay refills it.
    seekTo(int64_t(seconds * _sampleRate));
    if (_state == State::Playing) {
        queueAvailable();
        alSourcePlay(_source);
        alGetError();
    }
}

double StreamPlayer::duration() const
{
    // A file that announces no length gives 0 here too.
    return _valid ? double(_totalFrames) / _sampleRate : 0.0;
}

float StreamPlayer::volume() const
{
    std::lock_guard lock(_mutex);
    return _volume;
}

void StreamPlayer::setVolume(float volume)
{
    std::lock_guard lock(_mutex);
    _volume = volume;
    if (_valid) {
        // The stored value stays as given; only OpenAL gets it raised to 0 when negative, so
        // volume() can report -0.5 while the gain is 0.
        alSourcef(_source, AL_GAIN, std::max(0.0f, volume));
        alGetError();
    }
}

int StreamPlayer::numberOfLoops() const
{
    std::lock_guard lock(_mutex);
    return _numberOfLoops;
}

void StreamPlayer::setNumberOfLoops(int loops)
{
    std::lock_guard lock(_mutex);
    _numberOfLoops = loops;
    // The queue may already hold the file's end; more loops mean more to decode.
    if (_ended && (loops < 0 || _loopsPlayed < loops))
        _ended = false;
}

void StreamPlayer::pump()
{
    if (!_valid)
        return;
    std::lock_guard lock(_mutex);
    pumpLocked();
}

void StreamPlayer::pumpLocked()
{
    if (_state != State::Playing)
        return;
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    // Recycles each buffer OpenAL has finished, oldest first, matching the ring head. An unqueue
    // error stops the loop early, and the rest are retried on the next pump.
    for (; processed > 0 && _queueCount > 0; --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            break;
        _free.push_back(buffer);
        _queueHead = (_queueHead + 1) % kQueueLength;
        --_queueCount;
    }
    queueAvailable();

    ALint state = AL_PLAYING;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    alGetError();
    if (state == AL_PLAYING)
        return;
    if (_queueCount > 0) {
        // Ran dry before the pump came round: carry on where it stopped.
        alSourcePlay(_source);
        alGetError();
        return;
    }
    // The queue is empty and the file has ended, so playback is over. The player stops, rewinds to
    // frame 0 and flags the finish for the main thread instead of calling the delegate from the
    // pump thread.
    if (_ended) {
        _state = State::Stopped;
        clearQueue();
        seekTo(0);
        _finishedPending = true;
    }
}

void StreamPlayer::deliverPendingEvents()
{
    // exchange reads and clears the flag in one step, so a finish set by the pump thread is
    // reported once; with no delegate, it is dropped.
    if (_finishedPending.exchange(false) && _delegate)
        _delegate->audioPlayerDidFinishPlaying(this, true);
}

void StreamPlayer::deliverAllPendingEvents()
{
    PumpRegistry& r = registry();
    std::vector<StreamPlayer*> players;
    {
        std::lock_guard lock(r.mutex);
        // Copied so the delegates run without the registry lock; creating or destroying a player
        // from a delegate takes that lock and would otherwise deadlock.
        players = r.players;
    }
    // A delegate may replace players while being told, so check each one is
    // still alive before touching it.
    for (StreamPlayer* p : players) {
        bool alive;
        {
            std::lock_guard lock(r.mutex);
            alive = std::find(r.players.begin(), r.players.end(), p) != r.players.end();
        }
        if (alive)
            p->deliverPendingEvents();
    }
}

void StreamPlayer::setAutomaticPumping(bool automatic)
{
    PumpRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    r.automatic = automatic;
    // Turning it off joins the thread, so once this returns no background pump is running. Turning
    // it on starts a thread only if players exist.
    if (automatic)
        startThreadLocked(r);
    else
        stopThread(r, lock);
}

void StreamPlayer::sessionInterruptionBegan()
{
    bool wasPlaying;
    {
        std::lock_guard lock(_mutex);
        wasPlaying = _state == State::Playing;
        // Only a playing player is paused and reported; the flag remembers this for the end of the
        // interruption.
        if (wasPlaying) {
            alSourcePause(_source);
            alGetError();
            _state = State::Paused;
        }
        _interruptedWhilePlaying = wasPlaying;
    }
    // The delegate is called after the lock is released, so it may call back into this player
    // without deadlocking.
    if (wasPlaying && _delegate)
        _delegate->audioPlayerBeginInterruption(this);
}

void StreamPlayer::sessionInterruptionEnded()
{
    bool wasPlaying;
    {
        std::lock_guard lock(_mutex);
        wasPlaying = _interruptedWhilePlaying;
        // Cleared so that each interruption's end is reported at most once; the player is not
        // resumed here.
        _interruptedWhilePlaying = false;
    }
    if (wasPlaying && _delegate)
        _delegate->audioPlayerEndInterruption(this);
}

} // namespace calyx::audio
