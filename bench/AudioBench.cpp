// Sound: the first play of an effect that is not cached yet (decode, upload
// to OpenAL, start a source), for the own WAV reader and for the converting
// reader (Ogg Vorbis); and the per-frame cost of the music pump while a
// stream plays. Figures: plays per second with the decoded bytes per second;
// pumps per second with the seconds of music the stream played meanwhile.
// A three-minute AAC song (44.1 kHz stereo .m4a) as music: the time to its
// first buffer per iteration, then, decoded through to the end a slice at a
// time, the CPU seconds per second of song and the most heap held at once;
// and as an effect decoded whole: songs per second, with the heap it holds.

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/audio/openal/CDAudioFileData.h"
#include "engine/audio/openal/StreamPlayer.h"

#include "fixtures/SoundFiles.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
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

constexpr double kSongSeconds = 180.0;

// The three-minute song, written on first use (a few seconds of encoding).
const std::string& song()
{
    static const std::string path = [] {
        std::string p = (fs::temp_directory_path() / "calyx-bench-song.m4a").string();
        calyx::test::writeSound(p, "aac", 2, 44100, kSongSeconds, [](int64_t i, int c) {
            // A chord that moves, so the encoder has something to do.
            double t = double(i) / 44100.0;
            return float(0.2 * std::sin(2 * M_PI * (220.0 + 20.0 * std::sin(t)) * t)
                + 0.2 * std::sin(2 * M_PI * (c ? 330.0 : 277.0) * t));
        });
        return p;
    }();
    return path;
}

// Bytes malloc has handed out, the large blocks it maps on their own included.
size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_AacSongAsMusic(benchmark::State& state)
{
    const std::string& path = song();
    // A slice as the stream player decodes it: 1/8 second.
    std::vector<int16_t> slice(size_t(44100 / 8 * 2));
    for (auto _ : state) {
        auto decoder = calyx::audio::AudioDecoder::openFile(path);
        if (!decoder) {
            state.SkipWithError("the song was refused");
            return;
        }
        benchmark::DoNotOptimize(decoder->read(slice.data(), 44100 / 8));
    }
    // The whole song through once, outside the timing.
    size_t before = heapInUse();
    size_t peak = before;
    std::clock_t cpu = std::clock();
    int64_t frames = 0;
    {
        auto decoder = calyx::audio::AudioDecoder::openFile(path);
        for (int64_t got; decoder && (got = decoder->read(slice.data(), 44100 / 8)) > 0;) {
            frames += got;
            peak = std::max(peak, heapInUse());
        }
    }
    double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    state.counters["song_s"] = double(frames) / 44100.0;
    state.counters["cpu_per_song_s"] = cpuSeconds / std::max(1.0, double(frames) / 44100.0);
    state.counters["peak_heap_KiB"] = double(peak - before) / 1024.0;
}
BENCHMARK(BM_AacSongAsMusic)->Unit(benchmark::kMillisecond);

void BM_AacSongAsEffect(benchmark::State& state)
{
    const std::string& path = song();
    size_t before = heapInUse();
    size_t held = 0;
    ALsizei bytes = 0;
    for (auto _ : state) {
        ALenum format = 0;
        ALsizei rate = 0;
        void* data = calyx::CDConvertAudioFileData(path, &bytes, &format, &rate);
        if (!data) {
            state.SkipWithError("the song was refused");
            return;
        }
        held = std::max(held, heapInUse() - before);
        std::free(data);
    }
    state.counters["decoded_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["held_per_decoded"] = double(held) / std::max(1.0, double(bytes));
    state.counters["song_s_per_s"]
        = benchmark::Counter(kSongSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AacSongAsEffect)->Unit(benchmark::kMillisecond);

} // namespace
