#include "fixtures/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/openal/CDAudioFileData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace calyx;
using calyx::audio::AudioDecoder;
using calyx::test::LogCapture;
using calyx::test::TempDir;

namespace decoder_module_test {

// FFmpeg's libraries that this process has mapped.
int ffmpegLibrariesMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    std::string last;
    while (std::getline(maps, line)) {
        size_t slash = line.find_last_of('/');
        std::string file = slash == std::string::npos ? "" : line.substr(slash + 1);
        bool ffmpeg = file.rfind("libavcodec.so", 0) == 0 || file.rfind("libavformat.so", 0) == 0
            || file.rfind("libavutil.so", 0) == 0 || file.rfind("libswresample.so", 0) == 0;
        if (ffmpeg && file != last)
            ++count;
        last = file;
    }
    return count;
}

// A second of a 440 Hz tone, 16-bit mono PCM.
std::string wavTone()
{
    std::string payload;
    for (int i = 0; i < 22050; ++i) {
        auto v = int16_t(8000 * std::sin(2 * M_PI * 440 * i / 22050.0));
        payload.push_back(char(v & 0xFF));
        payload.push_back(char((v >> 8) & 0xFF));
    }
    return test::wavBytes(1, 1, 22050, 16, payload);
}

const std::string kSeedM4a = std::string(CALYX_AUDIO_SEEDS) + "/tone.m4a";

} // namespace decoder_module_test

using namespace decoder_module_test;

// Plain WAV sounds, as effects and as music, are read without the decoder
// module: the process maps no FFmpeg library until the first compressed sound
// is opened, which loads them.
TEST(DecoderModule, LoadedWhenTheFirstCompressedSoundIsOpened)
{
    AudioDecoder::setModulePath(""); // the default places
    ASSERT_FALSE(AudioDecoder::moduleLoaded());
    ASSERT_EQ(ffmpegLibrariesMapped(), 0);

    TempDir dir;
    const std::string wav = dir.write("tone.wav", wavTone());
    ALsizei size = 0;
    ALenum format = 0;
    ALsizei rate = 0;
    void* effect = CDLoadAudioFileData(wav, &size, &format, &rate);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(size, 22050 * 2);
    std::free(effect);
    // Music reads the same file through the streaming decoder.
    auto music = AudioDecoder::openFile(wav);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->announcedFrames(), 22050);
    std::vector<int16_t> samples(22050);
    EXPECT_EQ(music->read(samples.data(), 22050), 22050);
    EXPECT_EQ(std::memcmp(samples.data(), wavTone().data() + 44, 22050 * 2), 0);
    EXPECT_FALSE(AudioDecoder::moduleLoaded());
    EXPECT_EQ(ffmpegLibrariesMapped(), 0);

    auto compressed = AudioDecoder::openFile(kSeedM4a);
    ASSERT_NE(compressed, nullptr);
    EXPECT_GT(compressed->read(samples.data(), 1000), 0);
    EXPECT_TRUE(AudioDecoder::moduleLoaded());
    EXPECT_GE(ffmpegLibrariesMapped(), 3);
}

// Without the module a compressed sound is refused, the first with one line
// saying why and the rest quietly; WAV sounds still play.
TEST(DecoderModule, MissingModuleRefusesCompressedSoundsWithOneLine)
{
    if (AudioDecoder::moduleLoaded())
        GTEST_SKIP() << "the module is loaded already in this process";
    TempDir dir;
    AudioDecoder::setModulePath(dir.path() + "libcalyx_audio_ffmpeg.so");
    {
        LogCapture log;
        EXPECT_EQ(AudioDecoder::openFile(kSeedM4a), nullptr);
        ALsizei size = 0;
        ALenum format = 0;
        ALsizei rate = 0;
        EXPECT_EQ(CDLoadAudioFileData(kSeedM4a, &size, &format, &rate), nullptr);
        EXPECT_EQ(AudioDecoder::openFile(kSeedM4a), nullptr);
        ASSERT_EQ(log.count(), 1u);
        EXPECT_TRUE(log.contains(kSeedM4a)) << log.lines()[0];
        EXPECT_TRUE(log.contains("decoder cannot be loaded")) << log.lines()[0];
    }
    EXPECT_NE(AudioDecoder::openFile(dir.write("tone.wav", wavTone())), nullptr);
    EXPECT_EQ(ffmpegLibrariesMapped(), 0);
    AudioDecoder::setModulePath("");
}
