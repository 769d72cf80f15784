// One effect played by a script, heard: a child process whose OpenAL writes
// its mix to a WAV file plays a 440 Hz tone through cc.AudioEngine; the test
// reads the file back and finds silence, the tone for its length at its
// pitch, and silence again.

#include "script/generated/BindingsFixture.h"
#include "support/WaveOutputChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace calyx::test {
namespace {

constexpr const char* kFolderVariable = "CALYX_TEST_SCRIPT_WAVE_DIR";
constexpr double kToneSeconds = 0.4;
constexpr double kToneFrequency = 440.0;

// A 16-bit mono PCM WAV of a sine tone.
std::string toneWav(int rate, double seconds, double frequency, double amplitude)
{
    std::string bytes;
    auto put = [&bytes](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    bytes += "RIFF";
    put(36 + frames * 2, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // mono
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
        put(static_cast<uint32_t>(static_cast<int16_t>(std::lround(v * 32767))) & 0xFFFF, 2);
    }
    return bytes;
}

class AudioWaveBindings : public BindingsFixture { };

// Runs in the child: the script plays the tone once, between two silences.
TEST_F(AudioWaveBindings, DISABLED_ChildScenario)
{
    const char* folder = std::getenv(kFolderVariable);
    if (!folder)
        GTEST_SKIP() << "run by AudioWaveBindings.AnEffectPlayedByAScriptIsHeard";
    const std::string tone = std::string(folder) + "tone.wav";
    auto wait = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    // Preloading opens the output.
    ASSERT_EQ(run("var audio = cc.AudioEngine.getInstance(); audio.preloadEffect('" + tone + "'); true"), "true");
    wait(0.4);
    ASSERT_EQ(run("var id = audio.playEffect('" + tone + "'); typeof id === 'number' && id !== 0xFEEDBAB"), "true");
    wait(0.9);
    // Ending closes the output, which completes the file.
    ASSERT_EQ(run("cc.AudioEngine.end(); true"), "true");
}

TEST_F(AudioWaveBindings, AnEffectPlayedByAScriptIsHeard)
{
    game.write("tone.wav", toneWav(44100, kToneSeconds, kToneFrequency, 0.5));
    const std::string output = game.path() + "mix.wav";
    ASSERT_EQ(
        runWithWaveOutput(game, output, "AudioWaveBindings.DISABLED_ChildScenario", kFolderVariable, game.path()), 0)
        << "the child scenario failed";

    WaveMix mix;
    ASSERT_TRUE(readWaveMix(output, mix));
    ASSERT_EQ(mix.rate, 44100);

    // The first channel in 20 ms windows: sounding or silent.
    const int rate = mix.rate;
    const size_t window = static_cast<size_t>(rate / 50);
    std::vector<bool> sounding;
    for (size_t start = 0; start + window <= mix.frames(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double v = mix.samples[i * static_cast<size_t>(mix.channels)];
            sum += v * v;
        }
        sounding.push_back(std::sqrt(sum / static_cast<double>(window)) > 0.02);
    }
    // Silence, one run of sound, silence.
    size_t first = sounding.size();
    size_t last = 0;
    for (size_t w = 0; w < sounding.size(); ++w) {
        if (sounding[w]) {
            first = std::min(first, w);
            last = w;
        }
    }
    ASSERT_LT(first, sounding.size()) << "nothing was heard";
    EXPECT_GE(first, 5u) << "sound before the effect was played";
    EXPECT_LT(last + 5, sounding.size()) << "no silence after the effect";
    for (size_t w = first; w <= last; ++w)
        EXPECT_TRUE(sounding[w]) << "a gap in the effect at window " << w;
    const double heard = static_cast<double>(last - first + 1) / 50.0;
    EXPECT_NEAR(heard, kToneSeconds, 0.06);

    // Its pitch: rising zero crossings over the sounding part.
    int crossings = 0;
    const size_t begin = (first + 1) * window;
    const size_t end = last * window;
    for (size_t i = begin + 1; i < end; ++i) {
        const float before = mix.samples[(i - 1) * static_cast<size_t>(mix.channels)];
        const float now = mix.samples[i * static_cast<size_t>(mix.channels)];
        if (before < 0 && now >= 0)
            ++crossings;
    }
    const double frequency = crossings / (static_cast<double>(end - begin) / rate);
    EXPECT_NEAR(frequency, kToneFrequency, kToneFrequency * 0.03);
}

} // namespace
} // namespace calyx::test
