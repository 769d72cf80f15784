/*
 * Keeps one process-wide audio manager behind a recursive mutex. The manager is created lazily by
 * sharedManager, or on a worker thread by initAsynchronously, and deleted by end, which first
 * waits for that worker. It maps its mode to an audio-session category and to whether background
 * music may play. It owns the effects engine and two long-sound channels, with channel 0 serving
 * as the music, and passes mute and enable changes to all of them. Session interruptions detach
 * the engine's OpenAL context and later restore it, and the resign and become-active handlers stop
 * channels and later replay those marked system-paused.
 */
#include "engine/audio/openal/CDAudioManager.h"

#include "engine/audio/NotificationCenter.h"
#include "engine/base/Log.h"

#include <AL/alc.h>

#include <mutex>

namespace calyx {

namespace {
// Recursive because the constructor takes this lock again while sharedManager already holds it.
std::recursive_mutex g_managerLock;
CDAudioManager* g_sharedManager = nullptr;
// Moves from Uninitialised to Initialising (only through initAsynchronously), then to Initialised,
// and back to Uninitialised in end.
int g_managerState = kAMStateUninitialised;
// Read only once g_configured has been set by configure or initAsynchronously.
int g_configuredMode = kAMM_FxPlusMusicIfNoOtherAudio;
bool g_configured = false;
std::thread g_initThread;

void joinInitThread()
{
    // Joining a thread from itself throws, so a call made on the worker thread skips the join.
    if (g_initThread.joinable() && g_initThread.get_id() != std::this_thread::get_id())
        g_initThread.join();
}
} // namespace

CDAudioManager* CDAudioManager::sharedManager()
{
    bool created = false;
    CDAudioManager* manager;
    {
        std::lock_guard lock(g_managerLock);
        if (!g_sharedManager) {
            int mode = g_configured ? g_configuredMode : kAMM_FxPlusMusicIfNoOtherAudio;
            g_sharedManager = new CDAudioManager(mode);
            // Set here on both the synchronous path and the worker-thread path.
            g_managerState = kAMStateInitialised;
            created = true;
        }
        manager = g_sharedManager;
    }
    // Posted outside the lock: an observer may well ask for the manager.
    if (created)
        audio::NotificationCenter::defaultCenter().postNotification(audio::kCDN_AudioManagerInitialised);
    return manager;
}

CDAudioManager* CDAudioManager::existingManager()
{
    std::lock_guard lock(g_managerLock);
    return g_sharedManager;
}

void CDAudioManager::configure(int mode)
{
    std::lock_guard lock(g_managerLock);
    g_configuredMode = mode;
    g_configured = true;
}

int CDAudioManager::sharedManagerState()
{
    std::lock_guard lock(g_managerLock);
    return g_managerState;
}

void CDAudioManager::initAsynchronously(int mode)
{
    std::lock_guard lock(g_managerLock);
    // A call while a manager exists or is being made returns without storing the new mode.
    if (g_managerState != kAMStateUninitialised)
        return;
    g_managerState = kAMStateInitialising;
    g_configuredMode = mode;
    g_configured = true;
    // Assigning to a still-joinable std::thread terminates the program, so a finished earlier
    // worker is joined first.
    joinInitThread();
    // The worker only runs sharedManager, so the initialised notification is posted on the worker
    // thread.
    g_initThread = std::thread([] { CDAudioManager::sharedManager(); });
}

void CDAudioManager::end()
{
    // Joined before taking the lock, because the worker's sharedManager needs that lock to finish.
    // After this, no late creation can follow the reset below.
    joinInitThread();
    CDAudioManager* manager;
    {
        std::lock_guard lock(g_managerLock);
        manager = g_sharedManager;
        // Cleared under the lock, so existingManager already answers null while the old manager is
        // being deleted.
        g_sharedManager = nullptr;
        g_managerState = kAMStateUninitialised;
    }
    delete manager;
}

void CDAudioManager::deliverPendingEvents()
{
    // Uses existingManager so that polling once per frame never creates a manager.
    if (existingManager())
        audio::StreamPlayer::deliverAllPendingEvents();
}

CDAudioManager::CDAudioManager(int mode)
{
    {
        std::lock_guard lock(g_managerLock);
        // Only logged; the second instance is still built.
        if (g_sharedManager)
            logMessage("Attempted to allocate a second instance of a singleton.");
    }
    audio::AudioSession::sharedInstance().setDelegate(this);
    setMode(mode);
    soundEngine_ = std::make_unique<CDSoundEngine>();
    // Indexed by tAudioSourceChannel: kASC_Left is 0 and kASC_Right is 1.
    for (int i = 0; i < 2; ++i)
        audioSourceChannels.push_back(std::make_unique<CDLongAudioSource>());
    // A non-owning alias of channel 0, which the vector owns.
    backgroundMusic_ = audioSourceChannels[kASC_Left].get();
    backgroundMusic_->setBackgroundMusic(true);
    backgroundMusic_->setDelegate(this);
    // Removed again in the destructor through removeObserver(this).
    audio::NotificationCenter::defaultCenter().addObserver(
        this, audio::kCDN_BadAlContext, [this] { badAlContextHandler(); });
}

CDAudioManager::~CDAudioManager()
{
    stopBackgroundMusic();
    audio::NotificationCenter::defaultCenter().removeObserver(this);
    // The players' OpenAL objects live in the engine's context, so they go first.
    if (soundEngine_ && soundEngine_->openALContext() && alcGetCurrentContext() != soundEngine_->openALContext())
        alcMakeContextCurrent(soundEngine_->openALContext());
    // Cleared before the vector frees the source it points to.
    backgroundMusic_ = nullptr;
    audioSourceChannels.clear();
    soundEngine_.reset();
    // The session is deactivated only after the engine has torn down its OpenAL objects.
    audioSessionSetActive(false);
    audio::AudioSession& session = audio::AudioSession::sharedInstance();
    // A delegate that someone else installed after this manager is left in place.
    if (session.delegate() == this)
        session.setDelegate(nullptr);
}

void CDAudioManager::setMode(int mode)
{
    _mode = mode;
    const char* category;
    // Example: mode 3 picks the playback category with music allowed; mode 2, while another
    // application is playing, picks ambient with music off.
    switch (mode) {
    case kAMM_FxOnly:
        category = audio::AudioSession::kCategoryAmbient;
        willPlayBackgroundMusic_ = false;
        break;
    case kAMM_FxPlusMusic:
        category = audio::AudioSession::kCategorySoloAmbient;
        willPlayBackgroundMusic_ = true;
        break;
    case kAMM_MediaPlayback:
        category = audio::AudioSession::kCategoryPlayback;
        willPlayBackgroundMusic_ = true;
        break;
    case kAMM_PlayAndRecord:
        category = audio::AudioSession::kCategoryPlayAndRecord;
        willPlayBackgroundMusic_ = true;
        break;
    default:
        // Mode 2 and anything unknown: keep out of the way of the user's own music.
        if (isOtherAudioPlaying()) {
            category = audio::AudioSession::kCategoryAmbient;
            willPlayBackgroundMusic_ = false;
        } else {
            category = audio::AudioSession::kCategorySoloAmbient;
            willPlayBackgroundMusic_ = true;
        }
        break;
    }
    // Stored even when the session refuses the category, since the result of
    // audioSessionSetCategory is dropped.
    _audioSessionCategory = category;
    audioSessionSetCategory(category);
}

bool CDAudioManager::isOtherAudioPlaying() const
{
    return audio::AudioSession::sharedInstance().isOtherAudioPlaying();
}

bool CDAudioManager::audioSessionSetCategory(const std::string& category)
{
    return audio::AudioSession::sharedInstance().setCategory(category);
}

bool CDAudioManager::audioSessionSetActive(bool active)
{
    if (!audio::AudioSession::sharedInstance().setActive(active))
        return false;
    // Changes only when the session accepted the change, so it reflects the last successful call.
    _audioSessionActive = active;
    return true;
}

void CDAudioManager::setMute(bool mute)
{
    // An unchanged value returns early, so the engine and channels are not touched again.
    if (mute == _mute)
        return;
    _mute = mute;
    soundEngine_->setMute(mute);
    for (auto& channel : audioSourceChannels)
        channel->setMute(mute);
}

void CDAudioManager::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    soundEngine_->setEnabled(enabled);
    for (auto& channel : audioSourceChannels)
        channel->setEnabled(enabled);
}

CDLongAudioSource* CDAudioManager::audioSourceForChannel(int channel) const
{
    // Example: with two channels, 2 or -1 answers null.
    if (channel < 0 || channel >= int(audioSourceChannels.size()))
        return nullptr;
    return audioSourceChannels[size_t(channel)].get();
}

CDLongAudioSource* CDAudioManager::audioSourceLoad(const std::string& filePath, int channel)
{
    CDLongAudioSource* source = audioSourceForChannel(channel);
    if (source)
        source->load(filePath);
    return source;
}

bool CDAudioManager::isBackgroundMusicPlaying() const
{
    return backgroundMusic_ && backgroundMusic_->isPlaying();
}

bool CDAudioManager::isDeviceMuted() const
{
    // An empty route string counts as muted.
    return audio::AudioSession::sharedInstance().audioRoute().empty();
}

void CDAudioManager::preloadBackgroundMusic(const std::string& filePath)
{
    backgroundMusic_->load(filePath);
}

void CDAudioManager::playBackgroundMusic(const std::string& filePath, bool loop)
{
    backgroundMusic_->load(filePath);
    backgroundMusic_->setNumberOfLoops(loop ? -1 : 0);
    // When muted, or when the mode forbids music, the file is still loaded and its loop count set;
    // it is just not started.
    if (willPlayBackgroundMusic_ && !_mute)
        backgroundMusic_->play();
}

void CDAudioManager::stopBackgroundMusic()
{
    if (backgroundMusic_)
        backgroundMusic_->stop();
}

void CDAudioManager::pauseBackgroundMusic()
{
    backgroundMusic_->pause();
}

void CDAudioManager::resumeBackgroundMusic()
{
    // Only music whose paused flag is set plays on; stopped music stays stopped.
    if (willPlayBackgroundMusic_ && !_mute && backgroundMusic_->paused())
        backgroundMusic_->resume();
}

void CDAudioManager::rewindBackgroundMusic()
{
    backgroundMusic_->rewind();
}

void CDAudioManager::setBackgroundMusicCompletionListener(const void* listener, std::function<void()> selector)
{
    backgroundMusicCompletionListener = listener;
    backgroundMusicCompletionSelector = std::move(selector);
}

void CDAudioManager::cdAudioSourceDidFinishPlaying(CDLongAudioSource*)
{
    if (backgroundMusicCompletionSelector) {
        // The listener may replace itself while being called.
        std::function<void()> selector = backgroundMusicCompletionSelector;
        selector();
    }
}

void CDAudioManager::beginInterruption()
{
    audioSessionInterrupted();
}

void CDAudioManager::endInterruption()
{
    audioSessionResumed();
}

void CDAudioManager::audioSessionInterrupted()
{
    // A second interruption before a resume is ignored, and audioSessionResumed acts only after an
    // interruption.
    if (_interrupted)
        return;
    _interrupted = true;
    audioSessionSetActive(false);
    // Releases the current context so OpenAL holds nothing during the interruption; alGetError
    // discards any error this leaves behind.
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void CDAudioManager::audioSessionResumed()
{
    if (!_interrupted)
        return;
    _interrupted = false;
    audio::AudioSession& session = audio::AudioSession::sharedInstance();
    bool active = audioSessionSetActive(true);
    // Up to 10 more tries, half a second apart, so a refusing session can block this thread for
    // about 5 seconds. The context below is restored whether or not activation succeeded.
    for (int attempt = 0; !active && attempt < 10; ++attempt) {
        session.sleep(0.5);
        active = audioSessionSetActive(true);
    }
    if (!alcGetCurrentContext() && soundEngine_->openALContext()) {
        alcMakeContextCurrent(soundEngine_->openALContext());
        alGetError();
    }
}

void CDAudioManager::badAlContextHandler()
{
    // Reached through the kCDN_BadAlContext notice that playSound posts. Outside an interruption,
    // or when a context is already current, nothing happens.
    if (_interrupted && !alcGetCurrentContext())
        audioSessionResumed();
}

void CDAudioManager::applicationWillTerminate()
{
    stopBackgroundMusic();
}

void CDAudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    _resignBehavior = resignBehavior;
    _isObservingAppEvents = autoHandle;
}

void CDAudioManager::applicationWillResignActive()
{
    _resigned = true;
    // Drops to ambient while inactive; applicationDidBecomeActive brings back the mode's category
    // through setMode.
    audioSessionSetCategory(audio::AudioSession::kCategoryAmbient);
    for (auto& channel : audioSourceChannels) {
        // kAMRBStop stops every channel without marking it, so none restarts. kAMRBStopPlay marks
        // only the playing channels and saves their positions. kAMRBDoNothing leaves every channel
        // as it is.
        if (_resignBehavior == kAMRBStop) {
            channel->stop();
        } else if (_resignBehavior == kAMRBStopPlay && channel->isPlaying()) {
            channel->setSystemPaused(true);
            channel->setSystemPauseLocation(channel->audioSourcePlayer()->currentTime());
            channel->stop();
        }
    }
}

void CDAudioManager::applicationDidBecomeActive()
{
    if (!_resigned)
        return;
    _resigned = false;
    // Reapplies the mode, which for mode 2 checks again whether other audio is playing.
    setMode(_mode);
    for (auto& channel : audioSourceChannels) {
        if (!channel->systemPaused())
            continue;
        // play clears systemPaused, so each marked channel restarts only once.
        channel->audioSourcePlayer()->setCurrentTime(channel->systemPauseLocation());
        channel->play();
    }
}

} // namespace calyx
