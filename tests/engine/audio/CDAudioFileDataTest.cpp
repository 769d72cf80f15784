#include "fixtures/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "engine/audio/openal/CDAudioFileData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace calyx;
using calyx::test::TempDir;

namespace {

struct Decoded {
    void* data = nullptr;
    ALsizei size = -1;
    ALenum format = 0;
    ALsizei rate = 0;
    ~Decoded() { std::free(data); }
};

void decode(const std::string& path, Decoded& out)
{
    out.data = CDLoadAudioFileData(path, &out.size, &out.format, &out.rate);
}

// Decodes `path` and checks the layout it arrives in and its length in
// frames (half a second, give or take `slack`).
void checkDecoded(const std::string& path, ALenum format, ALsizei bytesPerFrame, ALsizei rate, double slack)
{
    Decoded d;
    decode(path, d);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.format, format);
    EXPECT_EQ(d.rate, rate);
    EXPECT_EQ(d.size % bytesPerFrame, 0);
    EXPECT_NEAR(double(d.size / bytesPerFrame), rate * 0.5, slack);
}

} // namespace

// Every kind of file the engine may meet, with the format and rate it must
// arrive in. 8-bit data of the PCM reader stays 8-bit; the converting reader
// always hands out 16-bit. Lossy codecs add a little priming and padding;
// raw ADTS streams carry no note of either, so up to two codec frames more.
TEST(CDAudioFileData, DecodesEachFormatToTheExpectedLayout)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* encoder;
        int channels;
        ALenum expected;
        ALsizei bytesPerFrame;
        int rate = 22050;
        double slack = 600.0;
        const char* muxer = nullptr;
    } cases[] = {
        { "m8.wav", "pcm_u8", 1, AL_FORMAT_MONO8, 1 },
        { "m16.wav", "pcm_s16le", 1, AL_FORMAT_MONO16, 2 },
        { "s8.wav", "pcm_u8", 2, AL_FORMAT_STEREO8, 2 },
        { "s16.wav", "pcm_s16le", 2, AL_FORMAT_STEREO16, 4 },
        { "UPPER.WAV", "pcm_u8", 1, AL_FORMAT_MONO8, 1 },
        { "noextension", "pcm_u8", 2, AL_FORMAT_STEREO8, 2, 22050, 600.0, "wav" },
        { "s8.aiff", "pcm_s8", 2, AL_FORMAT_STEREO16, 4 },
        { "m16.aif", "pcm_s16be", 1, AL_FORMAT_MONO16, 2 },
        { "float.aifc", "pcm_f32be", 2, AL_FORMAT_STEREO16, 4 },
        { "m.flac", "flac", 1, AL_FORMAT_MONO16, 2 },
        { "m24.flac", "flac24", 1, AL_FORMAT_MONO16, 2 },
        { "s.ogg", "libvorbis", 2, AL_FORMAT_STEREO16, 4 },
        { "s.opus", "libopus", 2, AL_FORMAT_STEREO16, 4, 48000 },
        { "s.mp3", "libmp3lame", 2, AL_FORMAT_STEREO16, 4 },
        { "s.m4a", "aac", 2, AL_FORMAT_STEREO16, 4 },
        { "m.mp4", "aac", 1, AL_FORMAT_MONO16, 2 },
        { "s.aac", "aac", 2, AL_FORMAT_STEREO16, 4, 22050, 2100.0 },
        { "pcm.caf", "pcm_s16le", 2, AL_FORMAT_STEREO16, 4 },
        { "ima4.caf", "adpcm_ima_qt", 1, AL_FORMAT_MONO16, 2 },
        { "alac.caf", "alac", 2, AL_FORMAT_STEREO16, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path() + c.name;
        ASSERT_TRUE(test::writeTone(path, c.encoder, c.channels, c.rate, 0.5, 440.0, 0.5, c.muxer));
        checkDecoded(path, c.expected, c.bytesPerFrame, c.rate, c.slack);
    }
    // AAC in CAF is written by hand (FFmpeg's muxer takes none).
    std::string aacCaf = dir.path() + "aac.caf";
    ASSERT_TRUE(test::writeAacCaf(aacCaf, 2, 22050, 0.5));
    checkDecoded(aacCaf, AL_FORMAT_STEREO16, 4, 22050, 2100.0);
}

TEST(CDAudioFileData, PcmReaderKeepsTheStoredBytes)
{
    TempDir dir;
    std::string payload = { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::string path = dir.write("raw.wav", test::wavBytes(1, 2, 8000, 16, payload));
    Decoded d;
    decode(path, d);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.format, AL_FORMAT_STEREO16);
    EXPECT_EQ(d.rate, 8000);
    ASSERT_EQ(d.size, 8);
    EXPECT_EQ(std::memcmp(d.data, payload.data(), 8), 0);
}

TEST(CDAudioFileData, RefusesWhatThePcmReaderCannotTake)
{
    TempDir dir;
    std::string fourFrames(16, '\x10');
    std::string good = test::wavBytes(1, 1, 8000, 16, fourFrames);
    std::string rifx = good;
    rifx[3] = 'X';
    struct Case {
        const char* why;
        std::string bytes;
    } cases[] = {
        { "24-bit", test::wavBytes(1, 1, 8000, 24, std::string(12, '\x10')) },
        { "3 channels", test::wavBytes(1, 3, 8000, 16, std::string(12, '\x10')) },
        { "float samples", test::wavBytes(3, 1, 8000, 32, fourFrames) },
        { "big-endian RIFX", rifx },
        { "truncated in the RIFF header", good.substr(0, 10) },
        { "truncated in the fmt chunk", good.substr(0, 28) },
        { "no data chunk", good.substr(0, 36) },
        { "empty data chunk", test::wavBytes(1, 1, 8000, 16, "") },
        { "zero sample rate", test::wavBytes(1, 1, 0, 16, fourFrames) },
        { "not a sound", "this is a text file, not a sound" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::LogCapture log;
        Decoded d;
        std::string path = dir.write("bad.wav", c.bytes);
        decode(path, d);
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(log.count(), 1u);
        EXPECT_TRUE(log.contains(path));
    }
    Decoded missing;
    decode(dir.path() + "missing.wav", missing);
    EXPECT_EQ(missing.data, nullptr);
    Decoded missingOgg;
    decode(dir.path() + "missing.ogg", missingOgg);
    EXPECT_EQ(missingOgg.data, nullptr);
}

// A data chunk that claims more than the file holds (a cut download) gives
// the whole frames that are there, never bytes from past the end.
TEST(CDAudioFileData, OverlongDataChunkGivesTheFramesPresent)
{
    TempDir dir;
    std::string payload(7, '\x20'); // three 16-bit mono frames and a stray byte
    Decoded d;
    decode(dir.write("cut.wav", test::wavBytes(1, 1, 8000, 16, payload, 1u << 30)), d);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.size, 6);
}

TEST(CDAudioFileData, ConverterRefusesMoreThanTwoChannels)
{
    TempDir dir;
    std::string path = dir.path() + "three.flac";
    ASSERT_TRUE(test::writeTone(path, "flac", 3, 22050, 0.1));
    Decoded d;
    decode(path, d);
    EXPECT_EQ(d.data, nullptr);
}
