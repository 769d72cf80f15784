/*
 * Tests the shared audio manager: its singleton lifecycle, how each mode picks the audio session
 * category and whether background music may play, the background-music state machine, muting,
 * interruptions, resign and become-active handling, and tear-down. Every test works on the
 * process-wide AudioSession and device profile. SetUp resets both and writes a short WAV tone and
 * a long Ogg tone into a temporary directory. TearDown ends the manager and restores the default
 * configuration, so the next sharedManager() call builds a fresh one. Playback is followed by
 * polling the music player's position with waitFor, and completion listeners hear of an end only
 * when deliverPendingEvents runs.
 */
#include "fixtures/AudioFixtures.h"
#include "support/TempDir.h"

#include "engine/audio/AudioSession.h"
#include "engine/audio/NotificationCenter.h"
#include "engine/audio/openal/CDAudioManager.h"
#include "engine/platform/device/DeviceProfile.h"

#include <gtest/gtest.h>

#include <AL/alc.h>

using namespace calyx;
using calyx::test::TempDir;
using calyx::test::waitFor;

namespace {

class CDAudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Session and profile are shared by the whole process, so state left by an earlier test
        // would otherwise reach the manager this test builds.
        audio::AudioSession::sharedInstance().reset();
        platform::setDeviceProfile(platform::DeviceProfile {});
        shortTone = dir.path() + "short.wav";
        longTone = dir.path() + "long.ogg";
        // The short tone (0.2 s mono PCM) lets loops and single plays finish within a test; the
        // long one (4 s stereo Vorbis) stays playing while states are checked.
        ASSERT_TRUE(test::writeTone(shortTone, "pcm_s16le", 1, 22050, 0.2));
        ASSERT_TRUE(test::writeTone(longTone, "libvorbis", 2, 22050, 4.0));
    }
    void TearDown() override
    {
        // end() drops the singleton so the next sharedManager() starts fresh. configure then
        // restores the default mode, because EndGivesAFreshManager shows a configured mode is
        // taken up by the next manager built.
        CDAudioManager::end();
        CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
        audio::AudioSession::sharedInstance().reset();
        platform::setDeviceProfile(platform::DeviceProfile {});
    }

    // Playback position in seconds of the player under the music channel. It tells a restart (near
    // 0) from playback that carried on.
    static double position(CDAudioManager* am) { return am->backgroundMusic()->audioSourcePlayer()->currentTime(); }

    TempDir dir;
    std::string shortTone;
    std::string longTone;
};

} // namespace

TEST_F(CDAudioManagerTest, StartsInModeTwoWithTheSessionAndEngine)
{
    int initialised = 0;
    // The observer is added before the first sharedManager() call, which builds the manager and
    // posts the initialised notification. It is removed before the second call, so only that first
    // build is counted.
    audio::NotificationCenter::defaultCenter().addObserver(
        &initialised, audio::kCDN_AudioManagerInitialised, [&] { ++initialised; });
    CDAudioManager* am = CDAudioManager::sharedManager();
    audio::NotificationCenter::defaultCenter().removeObserver(&initialised);
    EXPECT_EQ(initialised, 1);
    EXPECT_EQ(CDAudioManager::sharedManager(), am);
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateInitialised);
    EXPECT_EQ(am->mode(), kAMM_FxPlusMusicIfNoOtherAudio);
    EXPECT_TRUE(am->willPlayBackgroundMusic());
    EXPECT_EQ(audio::AudioSession::sharedInstance().category(), "AVAudioSessionCategorySoloAmbient");
    EXPECT_TRUE(am->soundEngine()->functioning());
    // Only the music channel is marked as background music. The right effects channel is not, and
    // channel number 2 yields null.
    EXPECT_TRUE(am->backgroundMusic()->backgroundMusic());
    EXPECT_FALSE(am->audioSourceForChannel(kASC_Right)->backgroundMusic());
    EXPECT_EQ(am->audioSourceForChannel(2), nullptr);
    EXPECT_FALSE(am->isBackgroundMusicPlaying()); // nothing loaded yet
}

TEST_F(CDAudioManagerTest, ModesChooseCategoryAndMusic)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    struct Case {
        int mode;
        bool otherAudio;
        const char* category;
        bool music;
    } cases[] = {
        { 0, false, "AVAudioSessionCategoryAmbient", false },
        { 1, true, "AVAudioSessionCategorySoloAmbient", true },
        { 2, false, "AVAudioSessionCategorySoloAmbient", true },
        { 2, true, "AVAudioSessionCategoryAmbient", false },
        { 3, true, "AVAudioSessionCategoryPlayback", true },
        { 4, true, "AVAudioSessionCategoryPlayAndRecord", true },
        { 7, true, "AVAudioSessionCategoryAmbient", false },
    };
    // Each row sets whether another application is playing, switches mode, then checks the
    // category and the music gate. Mode 2 appears with both settings: SoloAmbient with music when
    // nothing else plays, Ambient and no music when something does. Mode 7 falls to Ambient with
    // no music.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh profile for each row, so only otherAudioPlaying differs from the default.
        platform::DeviceProfile profile;
        profile.otherAudioPlaying = c.otherAudio;
        platform::setDeviceProfile(profile);
        am->setMode(c.mode);
        EXPECT_EQ(audio::AudioSession::sharedInstance().category(), c.category);
        EXPECT_EQ(am->willPlayBackgroundMusic(), c.music);
    }
}

TEST_F(CDAudioManagerTest, MusicStateMachine)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    CDLongAudioSource* music = am->backgroundMusic();

    am->playBackgroundMusic(longTone, true);
    // Looping is stored as -1 loops on both the channel and its player; a single play stores 0, as
    // the second call shows.
    EXPECT_EQ(music->numberOfLoops(), -1);
    EXPECT_EQ(music->audioSourcePlayer()->numberOfLoops(), -1);
    EXPECT_TRUE(am->isBackgroundMusicPlaying());
    // Waiting until the position passes 0.3 s means the check below (under 0.25 s) can only pass
    // if playing the same file rewinds it.
    ASSERT_TRUE(waitFor([&] { return position(am) > 0.3; }));

    // The same file again restarts it from the beginning.
    am->playBackgroundMusic(longTone, false);
    EXPECT_EQ(music->numberOfLoops(), 0);
    EXPECT_LT(position(am), 0.25);
    EXPECT_TRUE(am->isBackgroundMusicPlaying());

    am->pauseBackgroundMusic();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    // Pause marks the channel paused, which is what lets resume start it again. Stop below leaves
    // no such mark.
    EXPECT_TRUE(music->paused());
    am->resumeBackgroundMusic();
    EXPECT_TRUE(am->isBackgroundMusicPlaying());

    // Stopped is not paused: resume does nothing.
    am->stopBackgroundMusic();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    am->resumeBackgroundMusic();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());

    // Preloading the loaded file rewinds it without starting it.
    am->preloadBackgroundMusic(longTone);
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    EXPECT_LT(position(am), 0.01);

    // Rewinding a loaded file that is not playing starts it from the beginning and clears the
    // stopped state.
    am->rewindBackgroundMusic();
    EXPECT_TRUE(am->isBackgroundMusicPlaying());
    EXPECT_FALSE(music->stopped());
}

TEST_F(CDAudioManagerTest, LoopsAndCompletion)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    int finished = 0;
    // The listener is keyed by this fixture. It runs inside deliverPendingEvents, not at the
    // moment the player ends.
    am->setBackgroundMusicCompletionListener(this, [&] { ++finished; });

    // Endless: still playing after several lengths of the file.
    am->playBackgroundMusic(shortTone, true);
    // 700 ms is more than three lengths of the 0.2 s tone, so a looping channel that stopped after
    // one play would show here.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    CDAudioManager::deliverPendingEvents();
    EXPECT_TRUE(am->isBackgroundMusicPlaying());
    EXPECT_EQ(finished, 0);

    // Once: it ends by itself and the listener hears of it on delivery.
    am->playBackgroundMusic(shortTone, false);
    // The end is seen by polling the player state; the completion event waits in a queue until the
    // next delivery.
    ASSERT_TRUE(waitFor([&] { return !am->isBackgroundMusicPlaying(); }));
    EXPECT_EQ(finished, 0);
    CDAudioManager::deliverPendingEvents();
    EXPECT_EQ(finished, 1);
    // A second delivery finds the event already taken, so the listener is called exactly once per
    // end.
    CDAudioManager::deliverPendingEvents();
    EXPECT_EQ(finished, 1);

    // After the end it plays again from the start.
    am->playBackgroundMusic(shortTone, false);
    EXPECT_TRUE(am->isBackgroundMusicPlaying());
    // A channel that played to its end is restarted from 0 by playing the same file again.
    EXPECT_LT(position(am), 0.1);
}

// Compressed music streams and loops like any other: the position comes back
// round to the start while it plays on, and a single play ends by itself.
TEST_F(CDAudioManagerTest, AacMusicLoopsAndEnds)
{
    std::string song = dir.path() + "song.m4a";
    ASSERT_TRUE(test::writeTone(song, "aac", 2, 22050, 0.5));
    CDAudioManager* am = CDAudioManager::sharedManager();
    int finished = 0;
    am->setBackgroundMusicCompletionListener(this, [&] { ++finished; });

    am->playBackgroundMusic(song, true);
    ASSERT_TRUE(am->isBackgroundMusicPlaying());
    // The tolerance of 50 ms on a 0.5 s tone allows for a little AAC priming and padding in the
    // reported duration.
    EXPECT_NEAR(am->backgroundMusic()->audioSourcePlayer()->duration(), 0.5, 0.05);
    double last = 0;
    bool wrapped = false;
    ASSERT_TRUE(waitFor(
        [&] {
            double now = position(am);
            // A wrap is a drop of more than 0.2 s after the position has passed 0.3 s. For
            // example, last 0.45 then now 0.05 counts, while jitter near the start does not. The
            // wait ends once the position climbs past 0.1 after a wrap, showing playback went on
            // round the loop.
            wrapped = wrapped || (last > 0.3 && now < last - 0.2);
            last = now;
            return wrapped && now > 0.1;
        },
        10.0));
    EXPECT_TRUE(am->isBackgroundMusicPlaying());

    am->playBackgroundMusic(song, false);
    ASSERT_TRUE(waitFor([&] { return !am->isBackgroundMusicPlaying(); }, 10.0));
    CDAudioManager::deliverPendingEvents();
    EXPECT_EQ(finished, 1);
}

TEST_F(CDAudioManagerTest, MutedManagerLoadsButDoesNotPlay)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    am->setMute(true);
    EXPECT_TRUE(am->soundEngine()->mute());
    am->playBackgroundMusic(longTone, true);
    CDLongAudioSource* music = am->backgroundMusic();
    // While muted, the music is loaded and its path recorded but not started, so a later rewind or
    // unmute can use it.
    EXPECT_EQ(music->state(), kLAS_Loaded);
    EXPECT_EQ(music->audioSourceFilePath(), longTone);
    EXPECT_FALSE(am->isBackgroundMusicPlaying());

    music->setVolume(0.4f);
    EXPECT_FLOAT_EQ(music->volume(), 0.4f);
    // The channel keeps its own volume of 0.4 while its player is held at 0. Unmuting below pushes
    // the stored 0.4 to the player.
    EXPECT_EQ(music->audioSourcePlayer()->volume(), 0.0f);
    // Rewinding plays, but a muted channel stays silent.
    am->rewindBackgroundMusic();
    EXPECT_EQ(music->audioSourcePlayer()->volume(), 0.0f);

    am->setMute(false);
    EXPECT_FLOAT_EQ(music->audioSourcePlayer()->volume(), 0.4f);
}

TEST_F(CDAudioManagerTest, OtherApplicationsMusicKeepsOursSilent)
{
    platform::DeviceProfile profile;
    profile.otherAudioPlaying = true;
    // The profile is set before the manager is first built, so mode 2's gate is closed from the
    // start. Pause, resume and replaying the same file must not reopen it.
    platform::setDeviceProfile(profile);
    CDAudioManager* am = CDAudioManager::sharedManager();
    EXPECT_FALSE(am->willPlayBackgroundMusic());
    am->playBackgroundMusic(longTone, true);
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    am->pauseBackgroundMusic();
    am->resumeBackgroundMusic();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    // Playing the loaded file again does not sneak past the gate.
    am->playBackgroundMusic(longTone, true);
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
}

TEST_F(CDAudioManagerTest, MissingMusicPlaysSilently)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    // A file that cannot be found leaves rewind, pause and resume doing nothing and reporting not
    // playing, yet does not block the next good file.
    am->playBackgroundMusic(dir.path() + "missing.mp3", true);
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    am->rewindBackgroundMusic();
    am->pauseBackgroundMusic();
    am->resumeBackgroundMusic();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    // A good file afterwards plays.
    am->playBackgroundMusic(longTone, true);
    EXPECT_TRUE(am->isBackgroundMusicPlaying());
}

TEST_F(CDAudioManagerTest, InterruptionGivesUpAndRestoresTheContext)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    audio::AudioSession& session = audio::AudioSession::sharedInstance();
    std::vector<double> sleeps;
    // Replaces the real sleep between activation retries, so the test records each wait instead of
    // taking it.
    session.setSleepFunction([&](double s) { sleeps.push_back(s); });
    ASSERT_TRUE(am->audioSessionSetActive(true));
    am->playBackgroundMusic(longTone, true);
    ALCcontext* context = am->soundEngine()->openALContext();
    ASSERT_EQ(alcGetCurrentContext(), context);

    // When the interruption begins, the manager gives up the OpenAL context (none is current), the
    // session goes inactive and music stops.
    session.postInterruptionBegan();
    EXPECT_TRUE(am->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(session.isActive());
    EXPECT_FALSE(am->isBackgroundMusicPlaying());

    // The first three activations fail. Each failure is followed by a 0.5 s sleep before the next
    // try, so recovery records three sleeps, then succeeds, restores the same context and restarts
    // the music.
    session.failNextActivations(3);
    session.postInterruptionEnded();
    EXPECT_FALSE(am->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(sleeps, (std::vector<double> { 0.5, 0.5, 0.5 }));
    EXPECT_TRUE(am->isBackgroundMusicPlaying());

    // Activation that never succeeds is tried 11 times in all, then given up.
    sleeps.clear();
    session.postInterruptionBegan();
    session.failNextActivations(100);
    session.postInterruptionEnded();
    // With every activation failing, 11 tries are made with a sleep between each pair, giving 10
    // sleeps. The context is still made current even though the session stays inactive.
    EXPECT_EQ(sleeps.size(), 10u);
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(alcGetCurrentContext(), context);
}

TEST_F(CDAudioManagerTest, InterruptionDoesNotRestartForbiddenMusic)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    am->playBackgroundMusic(longTone, true);
    audio::AudioSession& session = audio::AudioSession::sharedInstance();
    session.postInterruptionBegan();
    // Music playing when the interruption began is not restarted if the mode was switched to
    // effects-only during the interruption.
    am->setMode(kAMM_FxOnly);
    session.postInterruptionEnded();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
}

TEST_F(CDAudioManagerTest, EffectWithoutContextBringsItBackWhileInterrupted)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    // 800 silent 16-bit mono samples: 1600 bytes, loaded at 8000 Hz.
    std::vector<short> pcm(800, 0);
    ASSERT_TRUE(am->soundEngine()->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, 1600, 8000));
    am->audioSessionInterrupted();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // The first playSound finds no current context and answers kCDSoundNoSource. By the time it
    // returns, the interruption has ended and the engine's context is current again. The second
    // call then gets a real source id, which compares below kCDSoundRefused.
    EXPECT_EQ(am->soundEngine()->playSound(0, 0, 1, 0, 1, false), kCDSoundNoSource);
    EXPECT_FALSE(am->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), am->soundEngine()->openALContext());
    EXPECT_LT(am->soundEngine()->playSound(0, 0, 1, 0, 1, false), kCDSoundRefused);
}

TEST_F(CDAudioManagerTest, ResignBehaviourStopsAndResumesPlayingChannels)
{
    CDAudioManager* am = CDAudioManager::sharedManager();
    // With kAMRBStopPlay, resigning stops the playing music, flags it systemPaused and drops the
    // category to Ambient. Becoming active plays the flagged channel again and brings SoloAmbient
    // back.
    am->setResignBehavior(kAMRBStopPlay, true);
    am->playBackgroundMusic(longTone, true);
    am->applicationWillResignActive();
    EXPECT_FALSE(am->isBackgroundMusicPlaying());
    EXPECT_TRUE(am->backgroundMusic()->systemPaused());
    EXPECT_EQ(audio::AudioSession::sharedInstance().category(), "AVAudioSessionCategoryAmbient");
    am->applicationDidBecomeActive();
    EXPECT_TRUE(am->isBackgroundMusicPlaying());
    EXPECT_EQ(audio::AudioSession::sharedInstance().category(), "AVAudioSessionCategorySoloAmbient");
}

TEST_F(CDAudioManagerTest, EndGivesAFreshManager)
{
    CDAudioManager* first = CDAudioManager::sharedManager();
    // Mute set on the first manager does not survive end(). The manager built after configure
    // starts unmuted, in the configured mode, with a working engine.
    first->setMute(true);
    CDAudioManager::end();
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateUninitialised);
    EXPECT_EQ(CDAudioManager::existingManager(), nullptr);
    CDAudioManager::configure(kAMM_FxOnly);
    CDAudioManager* second = CDAudioManager::sharedManager();
    EXPECT_FALSE(second->mute());
    EXPECT_EQ(second->mode(), kAMM_FxOnly);
    EXPECT_TRUE(second->soundEngine()->functioning());
}
