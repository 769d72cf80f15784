#include "fixtures/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/WaveOutputChild.h"

#include "engine/audio/SimpleAudioEngineFacade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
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

namespace {

// The sounds of the format table: one tone of kToneSeconds at kToneFrequency
// per kind of file a game may ship.
constexpr double kToneSeconds = 0.4;
constexpr double kToneFrequency = 880.0;
constexpr double kGapSeconds = 0.35;

struct ToneFile {
    const char* name;
    const char* encoder; // nullptr: written by hand (writeToneFile)
    int channels;
    int rate;
};

constexpr ToneFile kToneFiles[] = {
    { "tone.wav", "pcm_s16le", 2, 22050 },
    { "tone.aiff", "pcm_s16be", 1, 22050 },
    { "tone.aifc", "pcm_f32be", 2, 22050 },
    { "tone.flac", "flac", 1, 22050 },
    { "tone.ogg", "libvorbis", 2, 22050 },
    { "tone.opus", "libopus", 2, 48000 },
    { "tone.mp3", "libmp3lame", 2, 22050 },
    { "tone.m4a", "aac", 2, 22050 },
    { "tone.mp4", "aac", 1, 22050 },
    { "tone.aac", "aac", 2, 22050 },
    { "pcm.caf", "pcm_s16le", 2, 22050 },
    { "ima4.caf", "adpcm_ima_qt", 1, 22050 },
    { "alac.caf", "alac", 2, 22050 },
    { "aac.caf", nullptr, 2, 22050 },
    { "fragments.m4a", nullptr, 1, 25000 },
};

// Writes one file of the table: through its encoder, or by hand, AAC in CAF
// or PCM in an MP4 of two tracks and 10,000 fragments (a frame in each).
bool writeToneFile(const std::string& path, const ToneFile& file)
{
    if (file.encoder)
        return calyx::test::writeTone(path, file.encoder, file.channels, file.rate, kToneSeconds, kToneFrequency);
    if (path.ends_with(".caf"))
        return calyx::test::writeAacCaf(path, file.channels, file.rate, kToneSeconds, kToneFrequency);
    constexpr uint32_t kFragments = 10'000;
    const auto frames = uint32_t(std::lround(kToneSeconds * file.rate));
    const std::string bytes = calyx::test::fragmentedMp4({ .tracks = 2,
        .rate = uint32_t(file.rate),
        .frequency = kToneFrequency,
        .fragments = kFragments,
        .fragmentFrames = frames / kFragments });
    std::ofstream out(path, std::ios::binary);
    return bool(out.write(bytes.data(), std::streamsize(bytes.size())));
}

} // namespace

// Runs in a child process whose OpenAL writes its mix to a WAV file: plays
// every file of the format table as an effect, then as music, one at a time.
TEST(AudioWaveOutput, DISABLED_ChildPlaysEachFormat)
{
    const char* folder = std::getenv(kChildFolderVariable);
    if (!folder)
        GTEST_SKIP() << "run by AudioWaveOutput.EachFormatIsHeardAtItsPitchAsEffectAndAsMusic";
    CalyxSound::SimpleAudioEngine* audio = CalyxSound::SimpleAudioEngine::getInstance();
    auto wait = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    const std::string first = std::string(folder) + kToneFiles[0].name;
    audio->preloadEffect(first.c_str()); // opens the output
    wait(kGapSeconds);
    for (const ToneFile& file : kToneFiles) {
        SCOPED_TRACE(file.name);
        const std::string path = std::string(folder) + file.name;
        EXPECT_LT(audio->playEffect(path.c_str()), CalyxSound::SimpleAudioEngine::kEffectRefused);
        wait(kToneSeconds + kGapSeconds);
        audio->playBackgroundMusic(path.c_str(), false);
        EXPECT_TRUE(audio->isBackgroundMusicPlaying());
        wait(kToneSeconds + kGapSeconds);
        audio->stopBackgroundMusic();
    }
    CalyxSound::SimpleAudioEngine::end(); // closes the output, which completes the file
}

// Every kind of file reaches the speakers whole and at its pitch, as an
// effect and as music: the mix has one run of sound per play, each as long
// as the tone, and the zero crossings of each give its frequency.
TEST(AudioWaveOutput, EachFormatIsHeardAtItsPitchAsEffectAndAsMusic)
{
    TempDir dir;
    for (const ToneFile& file : kToneFiles) {
        const std::string path = dir.path() + file.name;
        ASSERT_TRUE(writeToneFile(path, file)) << file.name;
    }
    const std::string output = dir.path() + "mix.wav";
    ASSERT_EQ(runWithWaveOutput(
                  dir, output, "AudioWaveOutput.DISABLED_ChildPlaysEachFormat", kChildFolderVariable, dir.path()),
        0)
        << "the child scenario failed";
    calyx::test::WaveMix mix;
    ASSERT_TRUE(calyx::test::readWaveMix(output, mix));
    ASSERT_EQ(mix.rate, 44100);

    // Runs of sounding 20 ms windows; a dip of a window or two inside a tone
    // (a codec's frame edge) does not split it.
    const double window = 0.02;
    struct Run {
        size_t first, last;
    };
    std::vector<Run> runs;
    const size_t windows = size_t(double(mix.frames()) / mix.rate / window);
    for (size_t w = 0; w < windows; ++w) {
        if (rms(mix.samples, mix.channels, mix.rate, double(w) * window, double(w + 1) * window) <= 0.02)
            continue;
        if (!runs.empty() && w <= runs.back().last + 3)
            runs.back().last = w;
        else
            runs.push_back({ w, w });
    }
    const size_t plays = 2 * std::size(kToneFiles);
    ASSERT_EQ(runs.size(), plays);
    for (size_t i = 0; i < plays; ++i) {
        SCOPED_TRACE(testing::Message() << kToneFiles[i / 2].name << (i % 2 ? " as music" : " as an effect"));
        const Run& run = runs[i];
        EXPECT_NEAR(double(run.last - run.first + 1) * window, kToneSeconds, 0.06);
        const size_t begin = size_t(double(run.first + 1) * window * mix.rate);
        const size_t end = size_t(double(run.last) * window * mix.rate);
        int crossings = 0;
        for (size_t s = begin + 1; s < end; ++s) {
            const float before = mix.samples[(s - 1) * size_t(mix.channels)];
            const float now = mix.samples[s * size_t(mix.channels)];
            crossings += before < 0 && now >= 0;
        }
        EXPECT_NEAR(crossings / (double(end - begin) / mix.rate), kToneFrequency, kToneFrequency * 0.03);
    }
}
