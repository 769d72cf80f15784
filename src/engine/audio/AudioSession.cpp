/*
 * Keeps the process-wide session state in one lazily built object: category, active flag, route,
 * delegate, a participant list, injected activation failures and an interruption flag, with
 * sleeping routed through a replaceable function. Interruption posts fan out over a copy of the
 * participant list, each participant still registered at its turn being told, so that callbacks
 * may add or remove participants without invalidating the walk.
 */
#include "engine/audio/AudioSession.h"

#include "engine/platform/device/DeviceProfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace calyx::audio {

namespace {
// Non-positive, NaN and infinite durations are ignored, so a bad retry delay never blocks the
// thread.
void realSleep(double seconds)
{
    if (seconds > 0 && std::isfinite(seconds))
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
} // namespace

AudioSession& AudioSession::sharedInstance()
{
    // A function-local static: built once, on the first call.
    static AudioSession session;
    return session;
}

AudioSession::AudioSession()
{
    // Building through reset() keeps the state at start and the state after reset() the same.
    reset();
}

void AudioSession::reset()
{
    _category.clear();
    _active = false;
    _route = "Speaker";
    _delegate = nullptr;
    _participants.clear();
    _failingActivations = 0;
    _interrupted = false;
    _sleep = realSleep;
}

bool AudioSession::setCategory(const std::string& category)
{
    // Matched by content against the known names; any other string leaves the old category in
    // place.
    static const char* const known[]
        = { kCategoryAmbient, kCategorySoloAmbient, kCategoryPlayback, kCategoryRecord, kCategoryPlayAndRecord };
    for (const char* name : known) {
        if (category == name) {
            _category = category;
            return true;
        }
    }
    return false;
}

bool AudioSession::setActive(bool active)
{
    // For example, after failNextActivations(2) the first two setActive(true) calls answer false
    // and the third succeeds; setActive(false) never uses up a failure.
    if (active && _failingActivations > 0) {
        --_failingActivations;
        return false;
    }
    _active = active;
    return true;
}

bool AudioSession::isOtherAudioPlaying() const
{
    return platform::deviceProfile().otherAudioPlaying;
}

void AudioSession::addParticipant(AudioSessionParticipant* participant)
{
    // Null and a participant already present are ignored, so each one is told once per post.
    if (participant && std::find(_participants.begin(), _participants.end(), participant) == _participants.end())
        _participants.push_back(participant);
}

void AudioSession::removeParticipant(AudioSessionParticipant* participant)
{
    // Removes every copy; removing one not present changes nothing.
    std::erase(_participants, participant);
}

void AudioSession::postInterruptionBegan()
{
    if (_interrupted)
        return;
    _interrupted = true;
    // A participant may leave while being told, so walk a copy.
    std::vector<AudioSessionParticipant*> told = _participants;
    for (AudioSessionParticipant* p : told) {
        // One removed by an earlier participant's callback is skipped; one added during the walk
        // is not told this time.
        if (std::find(_participants.begin(), _participants.end(), p) != _participants.end())
            p->sessionInterruptionBegan();
    }
    if (_delegate)
        _delegate->beginInterruption();
}

void AudioSession::postInterruptionEnded()
{
    if (!_interrupted)
        return;
    _interrupted = false;
    if (_delegate)
        _delegate->endInterruption();
    std::vector<AudioSessionParticipant*> told = _participants;
    for (AudioSessionParticipant* p : told) {
        if (std::find(_participants.begin(), _participants.end(), p) != _participants.end())
            p->sessionInterruptionEnded();
    }
}

void AudioSession::setSleepFunction(std::function<void(double seconds)> sleep)
{
    // An empty function puts the real sleep back, so _sleep is never empty when sleep() calls it.
    _sleep = sleep ? std::move(sleep) : std::function<void(double)>(realSleep);
}

void AudioSession::sleep(double seconds) const
{
    _sleep(seconds);
}

} // namespace calyx::audio
