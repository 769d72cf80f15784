#include "AudioFixtures.h"
#include "support/TempDir.h"
#include "support/WaveOutputChild.h"

#include "engine/audio/SimpleAudioEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using calyx::test::runWithWaveOutput;
using calyx::test::TempDir;

namespace {

constexpr const char* kChildFolderVariable = "CALYX_TEST_WAVE_DIR";

// RMS of the mix between two times, over every channel.
double rms(const std::vector<float>& samples, int channels, int rate, double from, double to)
{
    size_t begin = size_t(std::max(0.0, from) * rate) * size_t(channels);
    size_t end = std::min(samples.size(), size_t(to * rate) * size_t(channels));
    if (end <= begin)
        return -1.0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(end - begin));
}

} // namespace

// Runs in a child process whose OpenAL writes its mix to a WAV file: plays
// music and overlapping effects with pauses and stops between.
TEST(AudioWaveOutput, DISABLED_ChildScenario)
{
    const char* folder = std::getenv(kChildFolderVariable);
    if (!folder)
        GTEST_SKIP() << "run by AudioWaveOutput.PlaysWhereSoundWasAndIsSilentElsewhere";
    std::string dir = folder;
    CalyxSound::SimpleAudioEngine* audio = CalyxSound::SimpleAudioEngine::getInstance();
    audio->preloadEffect((dir + "effect.wav").c_str()); // opens the output
    auto wait = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };

    wait(0.3);
    audio->playBackgroundMusic((dir + "music.ogg").c_str(), true);
    wait(0.6);
    audio->pauseBackgroundMusic();
    wait(0.6);
    audio->resumeBackgroundMusic();
    unsigned int a = audio->playEffect((dir + "effect.wav").c_str());
    wait(0.2);
    unsigned int b = audio->playEffect((dir + "effect.wav").c_str());
    EXPECT_NE(a, b);
    wait(0.6);
    audio->stopBackgroundMusic();
    audio->stopAllEffects();
    wait(0.5);
    CalyxSound::SimpleAudioEngine::end(); // closes the output, which completes the file
}

TEST(AudioWaveOutput, PlaysWhereSoundWasAndIsSilentElsewhere)
{
    TempDir dir;
    ASSERT_TRUE(calyx::test::writeTone(dir.path() + "music.ogg", "libvorbis", 2, 44100, 2.0, 440.0, 0.3));
    ASSERT_TRUE(calyx::test::writeNoise(dir.path() + "effect.wav", "pcm_s16le", 1, 44100, 1.0, 0.6));
    std::string output = dir.path() + "mix.wav";
    ASSERT_EQ(
        runWithWaveOutput(dir, output, "AudioWaveOutput.DISABLED_ChildScenario", kChildFolderVariable, dir.path()), 0)
        << "the child scenario failed";

    calyx::test::WaveMix mix;
    ASSERT_TRUE(calyx::test::readWaveMix(output, mix));
    ASSERT_EQ(mix.rate, 44100);

    // The mix in 50 ms windows, each silent, sounding or in between (a step
    // fell inside it). A busy machine may move the steps a little in the
    // file, so the test reads the shape of the output rather than exact times:
    // silence, music, silence (paused), music with both effects (louder),
    // silence (stopped).
    struct Run {
        bool sound;
        int windows;
        std::vector<double> levels;
    };
    std::vector<Run> runs;
    const double window = 0.05;
    for (double t = 0; t + window <= double(mix.frames()) / mix.rate; t += window) {
        double level = rms(mix.samples, mix.channels, mix.rate, t, t + window);
        if (level > 0.002 && level < 0.03)
            continue;
        bool sound = level >= 0.03;
        if (runs.empty() || runs.back().sound != sound)
            runs.push_back(Run { sound, 0, {} });
        ++runs.back().windows;
        runs.back().levels.push_back(level);
    }
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_FALSE(runs[0].sound);
    EXPECT_TRUE(runs[1].sound);
    EXPECT_FALSE(runs[2].sound);
    EXPECT_TRUE(runs[3].sound);
    EXPECT_FALSE(runs[4].sound);
    // Nominal lengths 0.6 s (music), 0.6 s (paused), 0.8 s (music and effects).
    EXPECT_GE(runs[1].windows * window, 0.3);
    EXPECT_GE(runs[2].windows * window, 0.3);
    EXPECT_GE(runs[3].windows * window, 0.4);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Music and two effects together are louder than the music alone.
    EXPECT_GT(median(runs[3].levels), median(runs[1].levels) * 1.3);
}

// Runs in a child process whose OpenAL writes its mix to a WAV file: plays
// one AAC effect once.
TEST(AudioWaveOutput, DISABLED_ChildAacEffect)
{
    const char* folder = std::getenv(kChildFolderVariable);
    if (!folder)
        GTEST_SKIP() << "run by AudioWaveOutput.AacEffectIsHeardAtItsPitch";
    const std::string effect = std::string(folder) + "effect.m4a";
    CalyxSound::SimpleAudioEngine* audio = CalyxSound::SimpleAudioEngine::getInstance();
    audio->preloadEffect(effect.c_str()); // opens the output
    auto wait = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    wait(0.3);
    EXPECT_LT(audio->playEffect(effect.c_str()), CalyxSound::SimpleAudioEngine::kEffectRefused);
    wait(0.9);
    CalyxSound::SimpleAudioEngine::end(); // closes the output, which completes the file
}

// A compressed effect reaches the speakers whole and at its pitch: the mix
// sounds for the tone's length, and its zero crossings give its frequency.
TEST(AudioWaveOutput, AacEffectIsHeardAtItsPitch)
{
    constexpr double kSeconds = 0.4;
    constexpr double kFrequency = 880.0;
    TempDir dir;
    ASSERT_TRUE(calyx::test::writeTone(dir.path() + "effect.m4a", "aac", 1, 22050, kSeconds, kFrequency, 0.5));
    std::string output = dir.path() + "mix.wav";
    ASSERT_EQ(
        runWithWaveOutput(dir, output, "AudioWaveOutput.DISABLED_ChildAacEffect", kChildFolderVariable, dir.path()), 0)
        << "the child scenario failed";
    calyx::test::WaveMix mix;
    ASSERT_TRUE(calyx::test::readWaveMix(output, mix));
    ASSERT_EQ(mix.rate, 44100);

    // 20 ms windows: sounding or silent; one run of sound between silences.
    const double window = 0.02;
    size_t first = 0, last = 0, windows = 0;
    bool heard = false;
    for (double t = 0; t + window <= double(mix.frames()) / mix.rate; t += window, ++windows) {
        if (rms(mix.samples, mix.channels, mix.rate, t, t + window) > 0.02) {
            first = heard ? first : windows;
            last = windows;
            heard = true;
        }
    }
    ASSERT_TRUE(heard) << "nothing was heard";
    EXPECT_GE(first, 5u) << "sound before the effect was played";
    EXPECT_LT(last + 5, windows) << "no silence after the effect";
    EXPECT_NEAR(double(last - first + 1) * window, kSeconds, 0.06);

    // Rising zero crossings of the first channel inside the sounding part.
    const size_t begin = size_t(double(first + 1) * window * mix.rate);
    const size_t end = size_t(double(last) * window * mix.rate);
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const float before = mix.samples[(i - 1) * size_t(mix.channels)];
        const float now = mix.samples[i * size_t(mix.channels)];
        crossings += before < 0 && now >= 0;
    }
    EXPECT_NEAR(crossings / (double(end - begin) / mix.rate), kFrequency, kFrequency * 0.03);
}
