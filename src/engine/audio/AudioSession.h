#pragma once

#include <functional>
#include <string>
#include <vector>

namespace calyx::audio {

// What the audio session would tell its delegate when the system takes the
// sound away (a call, an alarm) and gives it back.
class AudioSessionDelegate {
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() = 0;
    virtual void endInterruption() = 0;
};

// Something that plays and must pause while the session is interrupted (the
// music players). Told before the delegate when an interruption begins and
// after it when the interruption ends, so that the delegate has given the
// OpenAL context back by then.
class AudioSessionParticipant {
public:
    virtual ~AudioSessionParticipant() = default;
    virtual void sessionInterruptionBegan() = 0;
    virtual void sessionInterruptionEnded() = 0;
};

// The process's audio session: a small local model of the system service
// that decides how the game's sound mixes with other applications. It records
// the category and the active state; whether other audio plays comes from the
// device profile; activation failures, the route and interruptions are driven
// by the host or by tests. Main thread only.
class AudioSession {
public:
    static AudioSession& sharedInstance();

    // The category names the session knows.
    static constexpr const char* kCategoryAmbient = "AVAudioSessionCategoryAmbient";
    static constexpr const char* kCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
    static constexpr const char* kCategoryPlayback = "AVAudioSessionCategoryPlayback";
    static constexpr const char* kCategoryRecord = "AVAudioSessionCategoryRecord";
    static constexpr const char* kCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

    // Answers false (and keeps the old one) for a name that is not one of the above.
    bool setCategory(const std::string& category);
    const std::string& category() const { return _category; }

    // Answers false without a change while failures are injected
    // (failNextActivations); otherwise records the flag.
    bool setActive(bool active);
    bool isActive() const { return _active; }

    // Whether another application plays sound now (the device profile's flag).
    bool isOtherAudioPlaying() const;

    // The output route ("Speaker" at start; "" stands for a muted device).
    const std::string& audioRoute() const { return _route; }
    void setAudioRoute(const std::string& route) { _route = route; }

    // The delegate (not owned; null to clear).
    void setDelegate(AudioSessionDelegate* delegate) { _delegate = delegate; }
    AudioSessionDelegate* delegate() const { return _delegate; }
    void addParticipant(AudioSessionParticipant* participant);
    void removeParticipant(AudioSessionParticipant* participant);

    // Host and test controls.
    // The next count calls of setActive(true) fail.
    void failNextActivations(int count) { _failingActivations = count; }
    // Posts the system's interruption: participants first, then the delegate
    // on begin; the delegate first, then participants on end. An interruption
    // already begun (or not begun) is not begun (ended) twice.
    void postInterruptionBegan();
    void postInterruptionEnded();
    bool interrupted() const { return _interrupted; }
    // How a caller waits between activation retries (a real sleep by default).
    void setSleepFunction(std::function<void(double seconds)> sleep);
    void sleep(double seconds) const;

    // Back to the state at start (category "", inactive, route "Speaker", no
    // delegate, participants, failures or interruption, real sleep).
    void reset();

private:
    AudioSession();

    std::string _category;
    bool _active = false;
    std::string _route;
    AudioSessionDelegate* _delegate = nullptr;
    std::vector<AudioSessionParticipant*> _participants;
    int _failingActivations = 0;
    bool _interrupted = false;
    std::function<void(double)> _sleep;
};

} // namespace calyx::audio
