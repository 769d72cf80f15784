#include "fixtures/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "engine/audio/AudioSession.h"
#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/audio/openal/CDAudioManager.h"
#include "engine/audio/openal/CDSoundSource.h"
#include "engine/audio/openal/SimpleAudioEnginePlatform.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/FileUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

using namespace calyx;
using calyx::test::LogCapture;
using calyx::test::OpenLimitsScope;
using calyx::test::TempDir;
using Facade = CalyxSound::SimpleAudioEngine;

namespace {

class SimpleAudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio::AudioSession::sharedInstance().reset();
        platform::setDeviceProfile(platform::DeviceProfile {});
        effect = dir.path() + "pop.wav";
        music = dir.path() + "tune.flac";
        ASSERT_TRUE(test::writeTone(effect, "pcm_s16le", 1, 22050, 1.0));
        ASSERT_TRUE(test::writeTone(music, "flac", 2, 22050, 3.0));
        audio = Facade::getInstance();
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override
    {
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        Facade::end();
        audio::AudioSession::sharedInstance().reset();
    }

    static ALint state(unsigned int source)
    {
        ALint s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        return s;
    }

    TempDir dir;
    std::string effect;
    std::string music;
    Facade* audio = nullptr;
};

} // namespace

TEST_F(SimpleAudioEngineTest, VolumesAreClamped)
{
    struct Case {
        float in;
        float out;
    } cases[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { NAN, 1.0f }, { 0.25f, 0.25f }, { 1.0f, 1.0f }, { 0.0f, 0.0f } };
    for (const Case& c : cases) {
        audio->setEffectsVolume(c.in);
        EXPECT_FLOAT_EQ(audio->getEffectsVolume(), c.out);
        EXPECT_FLOAT_EQ(calyx::SimpleAudioEngine::sharedEngine()->soundEngine()->masterGain(), c.out);
        audio->setBackgroundMusicVolume(c.in);
        EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), c.out);
    }
}

TEST_F(SimpleAudioEngineTest, EffectsPlayOnDistinctSourcesOrAreRefused)
{
    EXPECT_EQ(audio->playEffect((dir.path() + "missing.wav").c_str()), Facade::kEffectRefused);
    EXPECT_EQ(audio->playEffect(nullptr), Facade::kEffectRefused);
    EXPECT_EQ(audio->playEffect(dir.write("broken.wav", "RIFF\x10\0\0\0WAVEfmt ").c_str()), Facade::kEffectRefused);

    unsigned int first = audio->playEffect(effect.c_str());
    unsigned int second = audio->playEffect(effect.c_str(), true, 1.5f, -0.5f, 0.5f);
    ASSERT_LT(first, Facade::kEffectRefused);
    ASSERT_LT(second, Facade::kEffectRefused);
    EXPECT_NE(first, second);
    ALfloat pitch = 0, gain = 0, position[3] = {};
    ALint looping = 0;
    alGetSourcef(second, AL_PITCH, &pitch);
    alGetSourcef(second, AL_GAIN, &gain);
    alGetSourcefv(second, AL_POSITION, position);
    alGetSourcei(second, AL_LOOPING, &looping);
    EXPECT_EQ(pitch, 1.5f);
    EXPECT_EQ(gain, 0.5f);
    EXPECT_EQ(position[0], -0.5f);
    EXPECT_EQ(looping, AL_TRUE);

    // The platform form plays at pitch 1, pan 0, gain 1.
    ALuint plain = calyx::SimpleAudioEngine::sharedEngine()->playEffect(effect, false);
    alGetSourcef(plain, AL_PITCH, &pitch);
    alGetSourcef(plain, AL_GAIN, &gain);
    alGetSourcefv(plain, AL_POSITION, position);
    EXPECT_EQ(pitch, 1.0f);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(position[0], 0.0f);

    audio->pauseEffect(second);
    EXPECT_EQ(state(second), AL_PAUSED);
    audio->resumeEffect(second);
    EXPECT_EQ(state(second), AL_PLAYING);
    audio->stopEffect(second);
    EXPECT_EQ(state(second), AL_STOPPED);
    audio->stopEffect(Facade::kEffectRefused); // ignored

    audio->unloadEffect(effect.c_str());
    EXPECT_EQ(state(first), AL_STOPPED);
    audio->preloadEffect(effect.c_str());
    EXPECT_LT(audio->playEffect(effect.c_str()), Facade::kEffectRefused);
}

// A container whose tracks, each within the file, would together have the
// decoder index more than it may hold is refused before it is opened: played
// or preloaded as an effect and played as music, with one line each time.
// So is one whose sound track sits beside hundreds of empty tracks and
// thousands of empty fragments, each of which the demuxer would index, and
// one that passes the decoder's memory budget while it is opened (pictures
// named as chapters, each read whole).
TEST_F(SimpleAudioEngineTest, ContainersIndexedPastTheDecodersBudgetAreRefused)
{
    const std::string tracks = dir.path() + "tracks.m4a";
    ASSERT_TRUE(test::writeMp4Tracks(tracks, std::vector<test::Mp4Track>(16, { .samples = 1u << 20 })));
    const std::string fragments
        = dir.write("fragments.m4a", test::fragmentedMp4({ .tracks = 999, .toneFrames = 14553, .fragments = 20'000 }));
    const std::string pictures = dir.path() + "pictures.mov";
    ASSERT_TRUE(test::writeChapteredMov(pictures, { .pictures = 8, .pictureBytes = 40'000'000 }));
    struct Case {
        const std::string& file;
        const char* why;
    } cases[] = {
        { tracks, "its sample tables promise 16777216 samples" },
        { fragments, "its sample tables promise 91 samples in 999 tracks and 20000 fragments, an index of " },
        { pictures, "opening it took more than the decoder's memory budget of 224 MiB" },
    };
    // The memory case is given time to reach its budget on a loaded machine.
    OpenLimitsScope limits(OpenLimitsScope::timeRaised(60));
    for (const Case& c : cases) {
        const std::function<void()> ways[] = {
            [&] { EXPECT_EQ(audio->playEffect(c.file.c_str()), Facade::kEffectRefused); },
            [&] { audio->preloadEffect(c.file.c_str()); },
            [&] {
                audio->playBackgroundMusic(c.file.c_str(), true);
                EXPECT_FALSE(audio->isBackgroundMusicPlaying());
            },
        };
        for (const auto& way : ways) {
            LogCapture log;
            way();
            ASSERT_EQ(log.count(), 1u);
            EXPECT_TRUE(log.contains(c.file)) << log.lines()[0];
            EXPECT_TRUE(log.contains(c.why)) << log.lines()[0];
        }
    }
    EXPECT_LT(audio->playEffect(effect.c_str()), Facade::kEffectRefused);
}

// A refused file is remembered with its stamp: played again unchanged it is
// refused at once with the same line, until it changes. A file refused
// while it opened is refused as music too; one refused only as an effect
// (longer than a sound loaded whole may be, found out by decoding it, or
// decoding it passed the budget first) still plays as music. The time
// budget is lowered to keep the test short, and the memory budget given
// room.
TEST_F(SimpleAudioEngineTest, RefusedFilesAreRefusedAtOnceUntilTheyChange)
{
    const std::string keys = dir.write("keys.mov", test::metadataKeysMov(10'000, 200));
    // 275 MB of sound in 31 kB, its length not announced.
    const std::string silence = dir.write("silence.flac", test::constantFlac(2100, false));
    OpenLimitsScope limits({ 200'000'000, uint64_t(64) << 30 });
    auto cpuSeconds = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    struct Case {
        const std::string& file;
        bool music;
    } cases[] = { { keys, false }, { silence, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string line;
        double first = 0;
        for (int round = 0; round < 4; ++round) {
            LogCapture log;
            const double before = cpuSeconds();
            EXPECT_EQ(audio->playEffect(c.file.c_str()), Facade::kEffectRefused);
            const double spent = cpuSeconds() - before;
            ASSERT_EQ(log.count(), 1u);
            if (round == 0) {
                line = log.lines()[0];
                first = spent;
            } else {
                EXPECT_EQ(log.lines()[0], line);
                EXPECT_LT(spent, first / 10);
            }
        }
        EXPECT_TRUE(
            line.ends_with(c.music ? " not played: it is longer than a sound loaded whole may be"
                                   : " not played: opening it took more than the decoder's time budget of 200 ms")
            || (c.music
                && line.ends_with(" not played: decoding it took more than the decoder's time budget of 200 ms")))
            << line;
        {
            LogCapture log;
            audio->playBackgroundMusic(c.file.c_str(), false);
            EXPECT_EQ(audio->isBackgroundMusicPlaying(), c.music);
            EXPECT_EQ(log.count(), c.music ? 0u : 1u);
            audio->stopBackgroundMusic();
        }
        // Changed (here only its times), it is tried anew.
        std::filesystem::last_write_time(c.file, std::filesystem::last_write_time(c.file) + std::chrono::seconds(1));
        LogCapture log;
        const double before = cpuSeconds();
        audio->preloadEffect(c.file.c_str());
        EXPECT_GT(cpuSeconds() - before, first / 4);
        EXPECT_EQ(log.count(), 1u);
    }
    EXPECT_LT(audio->playEffect(effect.c_str()), Facade::kEffectRefused);
}

TEST_F(SimpleAudioEngineTest, FilesResolveAlongTheSearchPaths)
{
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    std::vector<std::string> saved = files->getSearchPaths();
    files->addSearchPath(dir.path(), true);
    EXPECT_LT(audio->playEffect("pop.wav"), Facade::kEffectRefused);
    audio->playBackgroundMusic("tune.flac", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    files->setSearchPaths(saved);
}

// What the application shell does when the game goes to the background and
// comes back.
TEST_F(SimpleAudioEngineTest, PauseAndResumeEverythingForTheLifecycle)
{
    audio->playBackgroundMusic(music.c_str(), true);
    unsigned int looping = audio->playEffect(effect.c_str(), true);
    unsigned int stopped = audio->playEffect(effect.c_str(), true);
    audio->stopEffect(stopped);
    ASSERT_TRUE(audio->isBackgroundMusicPlaying());

    audio->pauseBackgroundMusic();
    audio->pauseAllEffects();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(state(looping), AL_PAUSED);

    audio->resumeBackgroundMusic();
    audio->resumeAllEffects();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(state(looping), AL_PLAYING);
    EXPECT_EQ(state(stopped), AL_STOPPED);

    audio->stopAllEffects();
    EXPECT_EQ(state(looping), AL_STOPPED);
}

TEST_F(SimpleAudioEngineTest, StopWithOrWithoutReleaseIsTheSame)
{
    for (bool release : { true, false }) {
        audio->playBackgroundMusic(music.c_str(), false);
        ASSERT_TRUE(audio->isBackgroundMusicPlaying());
        audio->stopBackgroundMusic(release);
        EXPECT_FALSE(audio->isBackgroundMusicPlaying());
        audio->resumeBackgroundMusic();
        EXPECT_FALSE(audio->isBackgroundMusicPlaying());
        // Preloading the stopped file does not start it either.
        audio->preloadBackgroundMusic(music.c_str());
        EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    }
    audio->rewindBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_TRUE(audio->willPlayBackgroundMusic());
}

TEST_F(SimpleAudioEngineTest, MuteAndDisableReachEffectsAndMusic)
{
    calyx::SimpleAudioEngine* platform = calyx::SimpleAudioEngine::sharedEngine();
    audio->setEffectsVolume(0.6f);
    platform->setMute(true);
    EXPECT_TRUE(platform->audioManager()->mute());
    ALfloat listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    audio->playBackgroundMusic(music.c_str(), true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    platform->setMute(false);
    EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 0.6f);

    platform->setEnabled(false);
    EXPECT_EQ(audio->playEffect(effect.c_str()), Facade::kEffectRefused);
    platform->setEnabled(true);
    EXPECT_LT(audio->playEffect(effect.c_str()), Facade::kEffectRefused);

    CDSoundSource* kept = platform->soundSourceForFile(effect);
    ASSERT_NE(kept, nullptr);
    EXPECT_FLOAT_EQ(kept->durationInSeconds(), 1.0f);
    EXPECT_EQ(platform->soundSourceForFile(dir.path() + "missing.wav"), nullptr);
}

TEST_F(SimpleAudioEngineTest, EndStartsAfresh)
{
    calyx::SimpleAudioEngine* platform = calyx::SimpleAudioEngine::sharedEngine();
    platform->setMute(true);
    audio->playBackgroundMusic(music.c_str(), true);
    Facade::end();
    EXPECT_EQ(CDAudioManager::existingManager(), nullptr);
    audio = Facade::getInstance();
    EXPECT_FALSE(calyx::SimpleAudioEngine::sharedEngine()->mute());
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_LT(audio->playEffect(effect.c_str()), Facade::kEffectRefused);
}
