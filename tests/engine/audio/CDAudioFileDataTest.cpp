#include "AudioFixtures.h"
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

} // namespace

// Every kind of file the engine may meet, with the format and rate it must
// arrive in. 8-bit data of the PCM reader stays 8-bit; the converting reader
// always hands out 16-bit.
TEST(CDAudioFileData, DecodesEachFormatToTheExpectedLayout)
{
    TempDir dir;
    struct Case {
        const char* name;
        int format;
        int channels;
        ALenum expected;
        ALsizei bytesPerFrame;
    } cases[] = {
        { "m8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, AL_FORMAT_MONO8, 1 },
        { "m16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, AL_FORMAT_MONO16, 2 },
        { "s8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, AL_FORMAT_STEREO8, 2 },
        { "s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, AL_FORMAT_STEREO16, 4 },
        { "UPPER.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, AL_FORMAT_MONO8, 1 },
        { "noextension", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, AL_FORMAT_STEREO8, 2 },
        { "s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 2, AL_FORMAT_STEREO16, 4 },
        { "m16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, AL_FORMAT_MONO16, 2 },
        { "m24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, AL_FORMAT_MONO16, 2 },
        { "s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, AL_FORMAT_STEREO16, 4 },
        { "s.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, AL_FORMAT_STEREO16, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path() + c.name;
        ASSERT_TRUE(test::writeTone(path, c.format, c.channels, 22050, 0.5));
        Decoded d;
        decode(path, d);
        ASSERT_NE(d.data, nullptr);
        EXPECT_EQ(d.format, c.expected);
        EXPECT_EQ(d.rate, 22050);
        EXPECT_EQ(d.size % c.bytesPerFrame, 0);
        EXPECT_NEAR(double(d.size / c.bytesPerFrame), 11025.0, 600.0); // lossy codecs pad a little
    }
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
        Decoded d;
        decode(dir.write("bad.wav", c.bytes), d);
        EXPECT_EQ(d.data, nullptr);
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
    ASSERT_TRUE(test::writeTone(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, 22050, 0.1));
    Decoded d;
    decode(path, d);
    EXPECT_EQ(d.data, nullptr);
}
