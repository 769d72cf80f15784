// Sound: the first play of an effect that is not cached yet (decode, upload
// to OpenAL, start a source), for the own WAV reader and for the converting
// reader (Ogg Vorbis); and the per-frame cost of the music pump while a
// stream plays. Figures: plays per second with the decoded bytes per second;
// pumps per second with the seconds of music the stream played meanwhile.

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/audio/openal/StreamPlayer.h"

#include "support/SoundFiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes a one-second 44.1 kHz tone; answers its path.
std::string tone(const char* name, const char* encoder, int channels)
{
    std::string path = (fs::temp_directory_path() / name).string();
    calyx::test::writeTone(path, encoder, channels, 44100, 1.0, 440.0, 0.4);
    return path;
}

void chooseSilentOutput()
{
    // Benchmarks must run without a sound card; a choice made outside wins.
    setenv("ALSOFT_DRIVERS", "null", 0);
}

void BM_FirstPlayOfUncachedEffect(benchmark::State& state)
{
    chooseSilentOutput();
    bool ogg = state.range(0) == 1;
    std::string path
        = ogg ? tone("calyx-bench-effect.ogg", "libvorbis", 1) : tone("calyx-bench-effect.wav", "pcm_s16le", 1);
    auto* audio = CalyxSound::SimpleAudioEngine::getInstance();
    unsigned int refused = 0;
    for (auto _ : state) {
        unsigned int id = audio->playEffect(path.c_str());
        if (id >= CalyxSound::SimpleAudioEngine::kEffectRefused)
            ++refused;
        state.PauseTiming();
        audio->unloadEffect(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 44100 * 2);
    state.counters["refused"] = double(refused);
    CalyxSound::SimpleAudioEngine::end();
    fs::remove(path);
}
BENCHMARK(BM_FirstPlayOfUncachedEffect)->Arg(0)->Arg(1)->ArgNames({ "ogg" })->Unit(benchmark::kMicrosecond);

void BM_MusicPumpPerFrame(benchmark::State& state)
{
    chooseSilentOutput();
    std::string path = tone("calyx-bench-music.ogg", "libvorbis", 2);
    // The facade brings up OpenAL; the player is driven by hand like a frame loop would.
    CalyxSound::SimpleAudioEngine::getInstance()->getEffectsVolume();
    calyx::audio::StreamPlayer::setAutomaticPumping(false);
    {
        calyx::audio::StreamPlayer player(path);
        player.setNumberOfLoops(-1);
        player.play();
        double before = player.currentTime();
        for (auto _ : state)
            player.pump();
        state.counters["played_seconds"] = player.currentTime() - before;
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    calyx::audio::StreamPlayer::setAutomaticPumping(true);
    CalyxSound::SimpleAudioEngine::end();
    fs::remove(path);
}
BENCHMARK(BM_MusicPumpPerFrame)->Unit(benchmark::kNanosecond);

} // namespace
