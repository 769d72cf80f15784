#include "fixtures/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "engine/audio/AudioDecoder.h"
#include "engine/audio/Mp4Tables.h"
#include "engine/audio/openal/CDAudioFileData.h"
#include "engine/audio/openal/StreamPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

using namespace calyx;
using calyx::audio::AudioDecoder;
using calyx::test::LogCapture;
using calyx::test::OpenLimitsScope;
using calyx::test::TempDir;

namespace {

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Everything from the decoder's position on.
std::vector<int16_t> readRest(AudioDecoder& decoder)
{
    std::vector<int16_t> all;
    std::vector<int16_t> slice(size_t(1000 * decoder.channels()));
    for (;;) {
        int64_t got = decoder.read(slice.data(), 1000);
        if (got <= 0)
            break;
        all.insert(all.end(), slice.begin(), slice.begin() + got * decoder.channels());
    }
    return all;
}

// The 32-bit big-endian field `offset` bytes into the first `chunk` chunk,
// overwritten.
std::string patchChunkField(std::string bytes, const char* chunk, size_t offset, uint32_t value)
{
    size_t at = bytes.find(chunk);
    if (at == std::string::npos)
        return {};
    for (int i = 0; i < 4; ++i)
        bytes[at + 8 + offset + size_t(i)] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// An IMA4 QuickTime movie of packets (64 frames in 34 bytes) rewritten the
// older way, counting single frames: one time-to-sample run of duration 1,
// a constant sample size of 1, chunks of frames. Empty when a table is missing.
std::string asFrameCounted(std::string mov)
{
    auto get32 = [&mov](size_t at) {
        return (uint32_t(uint8_t(mov[at])) << 24) | (uint32_t(uint8_t(mov[at + 1])) << 16)
            | (uint32_t(uint8_t(mov[at + 2])) << 8) | uint32_t(uint8_t(mov[at + 3]));
    };
    auto put32 = [&mov](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mov[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    size_t stts = mov.find("stts"), stsz = mov.find("stsz"), stsc = mov.find("stsc");
    if (stts == std::string::npos || stsz == std::string::npos || stsc == std::string::npos || get32(stts + 8) != 1)
        return {};
    const uint32_t frames = get32(stts + 12) * 64;
    put32(stts + 12, frames);
    put32(stts + 16, 1);
    put32(stsz + 8, 1);
    put32(stsz + 12, frames);
    for (uint32_t i = 0, runs = get32(stsc + 8); i < runs; ++i)
        put32(stsc + 16 + 12 * i, get32(stsc + 16 + 12 * i) * 64);
    return mov;
}

// A file's bytes, read from the disk.
class FileBytes final : public audio::ByteSource {
public:
    explicit FileBytes(const std::string& path)
        : _file(std::fopen(path.c_str(), "rb"))
    {
        if (_file && fseeko(_file, 0, SEEK_END) == 0)
            _size = ftello(_file);
    }
    ~FileBytes() override
    {
        if (_file)
            std::fclose(_file);
    }
    size_t read(uint8_t* out, size_t n) override { return _file ? std::fread(out, 1, n, _file) : 0; }
    bool seekTo(int64_t offset) override
    {
        return _file && offset >= 0 && offset <= _size && fseeko(_file, offset, SEEK_SET) == 0;
    }
    int64_t position() const override { return _file ? int64_t(ftello(_file)) : 0; }
    int64_t size() const override { return _size; }

private:
    FILE* _file;
    int64_t _size = -1;
};

} // namespace

// Each bad file is refused with exactly one log line naming it and the
// reason, and the converting reader hands out nothing.
TEST(AudioDecoder, RefusesBadFilesWithOneLogLine)
{
    TempDir dir;
    ASSERT_TRUE(test::writeTone(dir.path() + "good.m4a", "aac", 2, 22050, 0.5));
    ASSERT_TRUE(test::writeTone(dir.path() + "good.ogg", "libvorbis", 1, 22050, 0.5));
    ASSERT_TRUE(test::writeTone(dir.path() + "good.aiff", "pcm_s16be", 1, 22050, 0.5));
    ASSERT_TRUE(test::writeTone(dir.path() + "six.flac", "flac", 6, 22050, 0.2));
    ASSERT_TRUE(test::writeSilentVideo(dir.path() + "video.mp4"));
    const std::string m4a = readBytes(dir.path() + "good.m4a");
    std::string ogg = readBytes(dir.path() + "good.ogg");
    for (size_t i = 200; i < ogg.size(); i += 3)
        ogg[i] = char(ogg[i] ^ 0x5A);
    // 2^31 frames at 22050 Hz: about 27 hours announced over half a second of data.
    const std::string hours = patchChunkField(readBytes(dir.path() + "good.aiff"), "COMM", 2, 0x7FFFFFFFu);
    ASSERT_FALSE(hours.empty());
    // Sample tables that declare 89 million one-byte samples over half a
    // second of data: indexed, they would take gigabytes.
    const std::string tables = test::withOverstatedSampleTables(m4a, 89'000'000);
    ASSERT_FALSE(tables.empty());

    struct Case {
        const char* name;
        std::string bytes; // empty: the file is already there
        const char* reason;
    } cases[] = {
        { "cut.m4a", m4a.substr(0, m4a.size() / 3), "" },
        { "corrupt.ogg", ogg, "" },
        { "text.mp3", "this is not a sound at all, only some text in a file", "not a sound file" },
        { "image.m4a", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x01'), "not a sound file" },
        { "empty.caf", "", "" },
        { "six.flac", "", "6 channels" },
        { "video.mp4", "", "no audio stream" },
        { "hours.aiff", hours, "announces" },
        { "tables.m4a", tables, "sample tables promise" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path() + c.name;
        if (!c.bytes.empty() || std::string(c.name) == "empty.caf")
            path = dir.write(c.name, c.bytes);
        LogCapture log;
        ALsizei size = 0;
        ALenum format = 0;
        ALsizei rate = 0;
        void* data = CDConvertAudioFileData(path, &size, &format, &rate);
        EXPECT_EQ(data, nullptr);
        std::free(data);
        ASSERT_EQ(log.count(), 1u);
        EXPECT_TRUE(log.contains(path)) << log.lines()[0];
        EXPECT_TRUE(log.contains(c.reason)) << log.lines()[0];
    }
}

// An MP4 container whose sample tables promise more samples than its bytes
// can hold is refused before it is indexed, as an effect and as music, with
// the one line naming the file and what its tables promise: whichever of the
// tables overstates, and whichever of its tracks (a sound track counting
// single frames may declare more of them than bytes, within a bound).
TEST(AudioDecoder, RefusesSampleTablesBeyondTheFile)
{
    TempDir dir;
    ASSERT_TRUE(test::writeTone(dir.path() + "one.m4a", "aac", 1, 44100, 1.0));
    const std::string m4a = readBytes(dir.path() + "one.m4a");
    ASSERT_TRUE(test::writeTone(dir.path() + "ima4.mov", "adpcm_ima_qt", 1, 22050, 1.0));
    const std::string ima4 = readBytes(dir.path() + "ima4.mov");
    // QuickTime's AAC: the description's boxes are a "wave" box holding the
    // format, the decoder's configuration ("esds") and an end.
    ASSERT_TRUE(test::writeTone(dir.path() + "aac.mov", "aac", 2, 22050, 1.0));
    const std::string aac = readBytes(dir.path() + "aac.mov");
    ASSERT_NE(aac.find("wave"), std::string::npos);
    ASSERT_NE(aac.find("esds"), std::string::npos);
    struct Case {
        const char* name;
        std::string bytes;
        bool taken;
    } cases[] = {
        { "all.m4a", test::withOverstatedSampleTables(m4a, 89'000'000), false },
        { "sizes.m4a", test::withOverstatedSampleTables(m4a, 89'000'000, "stsz"), false },
        { "times.m4a", test::withOverstatedSampleTables(m4a, 89'000'000, "stts"), false },
        { "chunks.m4a", test::withOverstatedSampleTables(m4a, 89'000'000, "stsc"), false },
        { "frames.mov", test::withOverstatedSampleTables(asFrameCounted(ima4), 89'000'000, "stts stsc"), false },
        { "ima4.mov", ima4, true },
        // More frames than bytes, as such a file has.
        { "counted.mov", asFrameCounted(ima4), true },
        { "aac.mov", aac, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const std::string path = dir.write(c.name, c.bytes);
        {
            LogCapture log;
            ALsizei size = 0;
            ALenum format = 0;
            ALsizei rate = 0;
            void* data = CDLoadAudioFileData(path, &size, &format, &rate);
            EXPECT_EQ(data != nullptr, c.taken);
            std::free(data);
            EXPECT_EQ(log.count(), c.taken ? 0u : 1u);
            if (!c.taken && log.count() == 1) {
                EXPECT_TRUE(log.contains(path)) << log.lines()[0];
                EXPECT_TRUE(log.contains("sample tables promise")) << log.lines()[0];
            }
        }
        if (c.taken) {
            // Music reads what effects read, through the streaming decoder.
            EXPECT_NE(AudioDecoder::openFile(path), nullptr);
            continue;
        }
        LogCapture log;
        audio::StreamPlayer music(path);
        EXPECT_FALSE(music.valid());
        ASSERT_EQ(log.count(), 1u);
        EXPECT_TRUE(log.contains("sample tables promise")) << log.lines()[0];
    }
}

// A metadata key table has the demuxer make room for every key it declares
// before reading one: a table that declares more keys than its box holds is
// refused, wherever it lies; one that holds its keys is taken.
TEST(AudioDecoder, RefusesMetadataKeysBeyondTheirBox)
{
    using test::mp4::be, test::mp4::box, test::mp4::full, test::mp4::within;
    TempDir dir;
    ASSERT_TRUE(test::writeTone(dir.path() + "one.m4a", "aac", 1, 44100, 1.0));
    const std::string m4a = readBytes(dir.path() + "one.m4a");
    const std::string twoKeys = full("keys", be(2, 4) + box("mdta", "title") + box("mdta", "artist"));
    const struct {
        const char* name;
        std::string bytes;
        std::string why;
    } cases[] = {
        { "keys.m4a", m4a + within("udta/meta", twoKeys), "" },
        { "overstated.m4a", m4a + within("udta/meta", full("keys", be(30'000'000, 4) + box("mdta", "title"))),
            "its metadata key table declares 30000000 entries, more than its box holds" },
        { "top-level.m4a", m4a + full("keys", be(30'000'000, 4)),
            "its metadata key table declares 30000000 entries, more than its box holds" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileBytes bytes(dir.write(c.name, c.bytes));
        EXPECT_EQ(audio::checkMp4Tables(bytes), c.why);
    }
}

// Tables that each stay within the file can still have the demuxer index
// more than the decoder may hold: every track counts, sound, video or other,
// its samples in the track's tables or in fragments, at what an index entry
// costs, more with composition offsets and again for each edit, and so do
// the track itself and the fragment index, an item and a record for each
// track in every fragment, even an empty one. The whole file's index is held
// against the decoder's budget before it is opened, the tables counted
// wherever the demuxer reads them for the track, and so are the records it
// keeps for each encrypted sample and for each data reference.
TEST(AudioDecoder, HoldsTheIndexOfAllTracksToTheDecodersBudget)
{
    TempDir dir;
    using Track = test::Mp4Track;
    using Tracks = std::vector<Track>;
    auto many = [](size_t count, Track track) { return Tracks(count, track); };
    Tracks movie = many(5, { .samples = 1'100'000 });
    movie.resize(10, { .handler = "vide", .samples = 1'100'000 });
    struct Case {
        const char* name;
        Tracks tracks;
        uint64_t spare; // more media data, for tracks whose edits repeat it
        bool taken;
        uint32_t emptyFragments = 0;
    } cases[] = {
        { "many.m4a", many(16, { .samples = 1u << 20 }), 0, false },
        { "four.m4a", many(4, { .samples = 8u << 20 }), 0, false },
        { "near.m4a", { { .samples = 10'450'000 } }, 0, true },
        { "past.m4a", { { .samples = 10'600'000 } }, 0, false },
        { "near-fragments.m4a", { { .samples = 10'450'000 } }, 0, true, 5'000 },
        { "past-fragments.m4a", { { .samples = 10'450'000 } }, 0, false, 10'000 },
        { "sound.mp4", many(5, { .samples = 1'100'000 }), 0, true },
        { "movie.mp4", movie, 0, false },
        { "plain.m4a", { { .samples = 8'000'000 } }, 0, true },
        { "offsets.m4a", { { .samples = 8'000'000, .offsets = true } }, 0, false },
        { "edit.m4a", { { .samples = 4'000'000, .edits = 1 } }, 4'000'000, true },
        { "edits.m4a", { { .samples = 4'000'000, .edits = 2 } }, 4'000'000, false },
        { "fragment.mp4", { { .samples = 7'000'000, .fragment = true } }, 0, true },
        { "fragments.mp4", many(2, { .samples = 4'300'000, .fragment = true }), 0, false },
        // Tables after a sample description's fields are the track's own.
        { "near-in-wave.m4a", { { .samples = 10'450'000, .tablesIn = "wave" } }, 0, true },
        { "four-in-wave.m4a", many(4, { .samples = 8u << 20, .tablesIn = "wave" }), 0, false },
        { "four-in-description.mp4", many(4, { .handler = "vide", .samples = 8u << 20, .tablesIn = "" }), 0, false },
        // An encryption record for every sample a sample encryption box
        // declares, though the file holds nothing for them.
        { "encrypted.m4a", { { .samples = 1000, .encrypted = 100'000 } }, 0, true },
        { "more-encrypted.m4a", { { .samples = 1000, .encrypted = 600'000 } }, 0, false },
        // A data reference kept for every entry its table declares, each
        // entry twelve bytes of the file.
        { "references.m4a", many(2, { .samples = 1000, .dataReferences = 1'000'000 }), 0, true },
        { "more-references.m4a", many(2, { .samples = 1000, .dataReferences = 1'200'000 }), 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + c.name;
        ASSERT_TRUE(test::writeMp4Tracks(path, c.tracks, c.spare, c.emptyFragments));
        FileBytes bytes(path);
        const std::string why = audio::checkMp4Tables(bytes);
        if (c.taken) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_TRUE(why.starts_with("its sample tables promise ")) << why;
        EXPECT_TRUE(why.ends_with("more than the decoder's 256 MiB")) << why;
    }
}

// Tracks and fragments cost the demuxer time as well as memory, whatever
// they hold: a decoder probed for each track, an item and a record for each
// track in every fragment, and for each track run a look through the
// fragments a segment index named past it. A file whose work would keep the
// script waiting is refused like one whose index is too large, naming its
// tracks and fragments; a file of a few tracks and many fragments is taken.
// They count wherever the demuxer finds them, in the boxes it looks into
// and in a movie box under another name.
TEST(AudioDecoder, HoldsTracksAndFragmentsToTheDecodersBudgetAndTime)
{
    TempDir dir;
    using File = test::FragmentedMp4;
    struct Case {
        const char* name;
        File file;
        const char* over; // the limit it passes, or nothing
    } cases[] = {
        // A tone beside 998 empty tracks and 20,000 or 40,000 empty fragments.
        { "empty-fragments.m4a", { .tracks = 999, .toneFrames = 14553, .fragments = 20'000 }, "256 MiB" },
        { "more-empty-fragments.m4a", { .tracks = 999, .toneFrames = 14553, .fragments = 40'000 }, "256 MiB" },
        { "tracks.m4a", { .tracks = 120, .toneFrames = 100 }, nullptr },
        { "more-tracks.m4a", { .tracks = 130, .toneFrames = 100 }, "1000 ms" },
        { "fragments.m4a", { .toneFrames = 100, .fragments = 400'000 }, nullptr },
        { "more-fragments.m4a", { .toneFrames = 100, .fragments = 420'000 }, "1000 ms" },
        { "records.m4a", { .tracks = 50, .toneFrames = 100, .fragments = 26'000 }, nullptr },
        { "more-records.m4a", { .tracks = 50, .toneFrames = 100, .fragments = 28'000 }, "1000 ms" },
        { "two-tracks.m4a", { .tracks = 2, .fragments = 10'000, .fragmentFrames = 64 }, nullptr },
        { "indexed.m4a", { .tracks = 2, .fragments = 12'000, .fragmentFrames = 4, .indexed = true }, nullptr },
        { "more-indexed.m4a", { .tracks = 2, .fragments = 16'000, .fragmentFrames = 4, .indexed = true }, "1000 ms" },
        // 40,000 empty fragments beside 100 tracks, wherever the demuxer
        // finds them: after the movie, after the last track's description
        // fields, in boxes there, in the track, in the movie's metadata.
        { "after.m4a", { .tracks = 100, .toneFrames = 14553, .fragments = 40'000 }, "256 MiB" },
        { "description.m4a", { .tracks = 100, .toneFrames = 14553, .fragments = 40'000, .fragmentsIn = "stsd" },
            "256 MiB" },
        { "wave.m4a", { .tracks = 100, .toneFrames = 14553, .fragments = 40'000, .fragmentsIn = "stsd/wave" },
            "256 MiB" },
        { "scheme.m4a", { .tracks = 100, .toneFrames = 14553, .fragments = 40'000, .fragmentsIn = "stsd/sinf/schi" },
            "256 MiB" },
        { "reference.m4a", { .tracks = 100, .toneFrames = 14553, .fragments = 40'000, .fragmentsIn = "trak/tref" },
            "256 MiB" },
        { "items.m4a", { .tracks = 100, .toneFrames = 14553, .fragments = 40'000, .fragmentsIn = "udta/meta/ilst" },
            "256 MiB" },
        // 999 tracks in a movie under another name.
        { "hoov.m4a", { .tracks = 999, .toneFrames = 14553, .movieBox = "hoov" }, "256 MiB" },
        { "free.m4a", { .tracks = 999, .toneFrames = 14553, .movieBox = "free" }, "256 MiB" },
        { "few-in-wave.m4a", { .tracks = 2, .toneFrames = 100, .fragments = 1'000, .fragmentsIn = "stsd/wave" },
            nullptr },
        // Fragments whose track fragment headers each look for their
        // defaults among 40,000 or 60,000 others.
        { "defaults.m4a", { .toneFrames = 100, .fragments = 20'000, .fragmentFrames = 1, .strayTrackDefaults = 40'000 },
            nullptr },
        { "more-defaults.m4a",
            { .toneFrames = 100, .fragments = 20'000, .fragmentFrames = 1, .strayTrackDefaults = 60'000 }, "1000 ms" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, test::fragmentedMp4(c.file));
        FileBytes bytes(path);
        const std::string why = audio::checkMp4Tables(bytes);
        if (!c.over) {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_TRUE(why.starts_with("its sample tables promise ")) << why;
        EXPECT_NE(why.find(" in " + std::to_string(c.file.tracks) + " track"), std::string::npos) << why;
        EXPECT_TRUE(why.ends_with(std::string("more than the decoder's ") + c.over)) << why;
    }
}

// Opening a file is held to a budget measured while the demuxer spends it,
// up to the first samples: a second of the opening thread's work, and
// 224 MiB more memory. Structures the table check does not model are
// stopped there, each with one line naming the budget it passed, little
// past it: a chapter track named four times, whose chapters the demuxer
// makes again for each naming, looking for each among all it has (it seeks
// to the one title every time: half a minute of work unchecked); a table of
// metadata keys alike but for their ends, each set by an item, each looked
// for among those set before it (reads alone: a quarter of a minute);
// pictures named as chapters, each read whole (320 MB). The same
// structures, a few of each, play. Each file that passes a budget is given
// room in the other (a busy machine reads 320 MB in more than a second of
// the thread's time), so it is refused by the budget it was made for.
TEST(AudioDecoder, OpeningIsHeldToItsTimeAndMemoryBudgets)
{
    constexpr int kRoomySeconds = 60;
    TempDir dir;
    struct Case {
        const char* name;
        test::ChapteredMov chapters;
        uint32_t keys = 0;
        const char* passed = nullptr; // the budget it passes, or nothing
    } cases[] = {
        { "named.mov", { .chapters = 60'000, .named = 4 }, 0, "time budget of 1000 ms" },
        { "keys.mov", {}, 10'000, "time budget of 1000 ms" },
        { "pictures.mov", { .pictures = 8, .pictureBytes = 40'000'000 }, 0, "memory budget of 224 MiB" },
        { "chapters.mov", { .chapters = 3, .titleLetters = 10, .named = 2 } },
        { "few-keys.mov", {}, 20 },
        { "few-pictures.mov", { .pictures = 2, .pictureBytes = 1000 } },
    };
    auto cpuSeconds = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + c.name;
        if (c.keys)
            dir.write(c.name, test::metadataKeysMov(c.keys, 200));
        else
            ASSERT_TRUE(test::writeChapteredMov(path, c.chapters));
        const bool memoryCase = c.passed && std::string(c.passed).starts_with("memory");
        OpenLimitsScope limits(
            memoryCase ? OpenLimitsScope::timeRaised(kRoomySeconds) : OpenLimitsScope::memoryRaised(64));
        LogCapture log;
        const double before = cpuSeconds();
        auto decoder = AudioDecoder::openFile(path);
        const double spent = cpuSeconds() - before;
        if (!c.passed) {
            ASSERT_NE(decoder, nullptr) << (log.count() ? log.lines()[0] : "");
            EXPECT_EQ(readRest(*decoder).size(), test::kMovToneFrames);
            continue;
        }
        EXPECT_EQ(decoder, nullptr);
        ASSERT_EQ(log.count(), 1u);
        EXPECT_TRUE(log.contains(path + " not played: opening it took more than the decoder's " + c.passed))
            << log.lines()[0];
        // Stopped little past the budget it passed.
        EXPECT_LT(spent, memoryCase ? kRoomySeconds : 2.5);
    }
}

// A few bytes can hold minutes of sound: decoding a sound whole after its
// opening is held to the decoder's budget again, its own buffer aside. A
// sound whose decoding passes it is refused with one line naming the
// budget, little past it, whatever the bound of a whole sound; the same
// sound, short, is decoded whole under the same budget. The memory budget
// is given room, so that the time budget is the one reached.
TEST(AudioDecoder, WholeDecodeIsHeldToTheDecodersBudget)
{
    TempDir dir;
    const std::string silence = dir.write("silence.flac", test::constantFlac(8192)); // 1 GiB of sound in 123 kB
    const std::string blip = dir.write("blip.flac", test::constantFlac(4));
    OpenLimitsScope limits({ 150'000'000, uint64_t(64) << 30 });
    constexpr size_t kBound = size_t(1) << 31;
    auto cpuSeconds = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };

    auto decoder = AudioDecoder::openFile(blip);
    ASSERT_NE(decoder, nullptr);
    size_t bytes = 0;
    int16_t* data = decoder->readAll(kBound, &bytes);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(bytes, 4u * 32768 * 4);
    std::free(data);

    decoder = AudioDecoder::openFile(silence);
    ASSERT_NE(decoder, nullptr);
    LogCapture log;
    const double before = cpuSeconds();
    EXPECT_EQ(decoder->readAll(kBound, &bytes), nullptr);
    EXPECT_LT(cpuSeconds() - before, 5.0);
    EXPECT_EQ(bytes, 0u);
    ASSERT_EQ(log.count(), 1u);
    EXPECT_TRUE(log.contains(silence + " not played: decoding it took more than the decoder's time budget of 150 ms"))
        << log.lines()[0];
}

// The WAV readers walk the chunks before the sound data up to a bound: a
// file with more is refused with one line by the effects' reader and the
// music's alike, however cheap each chunk is to skip.
TEST(AudioDecoder, WavChunksAreWalkedUpToABound)
{
    TempDir dir;
    const std::string payload(4000, '\x10');
    struct Case {
        uint32_t emptyChunks;
        bool taken;
    } cases[] = { { 0, true }, { uint32_t(audio::kMaxWavChunks) - 2, true },
        { uint32_t(audio::kMaxWavChunks) - 1, false }, { 100'000, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptyChunks);
        const std::string path = dir.write(
            "c" + std::to_string(c.emptyChunks) + ".wav", test::wavAfterEmptyChunks(c.emptyChunks, payload));
        LogCapture log;
        ALsizei size = 0;
        ALenum format = 0;
        ALsizei rate = 0;
        void* data = CDLoadPcmFileData(path, &size, &format, &rate);
        EXPECT_EQ(data != nullptr, c.taken);
        if (data) {
            EXPECT_EQ(size_t(size), payload.size());
        }
        std::free(data);
        auto decoder = AudioDecoder::openFile(path);
        EXPECT_EQ(decoder != nullptr, c.taken);
        if (decoder) {
            EXPECT_EQ(readRest(*decoder).size(), payload.size() / 2);
        }
        ASSERT_EQ(log.count(), c.taken ? 0u : 2u);
        for (const std::string& line : log.lines())
            EXPECT_NE(
                line.find(path + " not played: it has more than 1024 chunks before its sound data"), std::string::npos)
                << line;
    }
}

// A cut file whose header is intact plays the part that is there.
TEST(AudioDecoder, CutStreamGivesThePartPresent)
{
    TempDir dir;
    ASSERT_TRUE(test::writeTone(dir.path() + "whole.mp3", "libmp3lame", 1, 22050, 1.0));
    const std::string mp3 = readBytes(dir.path() + "whole.mp3");
    auto decoder = AudioDecoder::openBytes(
        std::vector<uint8_t>(mp3.begin(), mp3.begin() + std::ptrdiff_t(mp3.size() / 2)), "half.mp3");
    ASSERT_NE(decoder, nullptr);
    double frames = double(readRest(*decoder).size());
    EXPECT_GT(frames, 22050 * 0.35);
    EXPECT_LT(frames, 22050 * 0.65);
}

// Music loops by seeking back: the start decodes to the same samples every
// time, and a seek into the middle leaves the rest of the sound to read (to
// the sample for lossless formats). Bytes in memory read as the file does.
TEST(AudioDecoder, SeeksBackToTheSameSamplesAndIntoTheMiddle)
{
    TempDir dir;
    struct Case {
        const char* name;
        const char* encoder;
        int rate;
        int64_t slack; // frames a seek into the middle may land off
    } cases[] = {
        { "s.flac", "flac", 22050, 0 },
        { "s.wav", "pcm_s16le", 22050, 0 },
        { "s.caf", "adpcm_ima_qt", 22050, 64 },
        { "s.m4a", "aac", 22050, 1100 },
        { "s.aac", "aac", 22050, 2100 },
        { "s.mp3", "libmp3lame", 22050, 1200 },
        { "s.ogg", "libvorbis", 22050, 1100 },
        { "s.opus", "libopus", 48000, 1100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path() + c.name;
        ASSERT_TRUE(test::writeTone(path, c.encoder, 2, c.rate, 1.0));
        auto decoder = AudioDecoder::openFile(path);
        ASSERT_NE(decoder, nullptr);
        ASSERT_EQ(decoder->channels(), 2);
        ASSERT_EQ(decoder->sampleRate(), c.rate);
        EXPECT_NEAR(double(decoder->announcedFrames()), c.rate, c.slack + 1100.0);
        std::vector<int16_t> first = readRest(*decoder);
        ASSERT_NEAR(double(first.size() / 2), c.rate, c.slack + 600.0);
        ASSERT_TRUE(decoder->seek(0));
        EXPECT_EQ(readRest(*decoder), first);
        ASSERT_TRUE(decoder->seek(0)); // after the end as well as before it
        EXPECT_EQ(readRest(*decoder), first);

        const int64_t middle = c.rate / 2;
        ASSERT_TRUE(decoder->seek(middle));
        std::vector<int16_t> rest = readRest(*decoder);
        EXPECT_NEAR(double(rest.size() / 2), double(first.size() / 2 - size_t(middle)), double(c.slack));
        if (c.slack == 0) {
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), first.begin() + middle * 2));
        }

        std::string bytes = readBytes(path);
        auto inMemory = AudioDecoder::openBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.name);
        ASSERT_NE(inMemory, nullptr);
        EXPECT_EQ(readRest(*inMemory), first);
    }
}

// The budget bounds what a whole decode may hold; a sound past it is refused
// rather than cut, whether its header says so or not.
TEST(AudioDecoder, WholeDecodeKeepsToItsBudget)
{
    TempDir dir;
    std::string path = dir.path() + "s.aiff";
    ASSERT_TRUE(test::writeTone(path, "pcm_s16be", 1, 22050, 1.0));
    // The same second of sound with a header that announces 100 frames.
    std::string understated = dir.write("under.aiff", patchChunkField(readBytes(path), "COMM", 2, 100));
    struct Case {
        const std::string& file;
        size_t budget;
        bool taken;
    } cases[] = {
        { path, 22050 * 2 + 64, true },
        { path, 22050 * 2, true },
        { path, 22050, false },
        { understated, 22050 * 2, true },
        { understated, 22050, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " within " + std::to_string(c.budget));
        auto decoder = AudioDecoder::openFile(c.file);
        ASSERT_NE(decoder, nullptr);
        LogCapture log;
        size_t bytes = 0;
        int16_t* data = decoder->readAll(c.budget, &bytes);
        EXPECT_EQ(data != nullptr, c.taken);
        EXPECT_EQ(bytes, c.taken ? size_t(22050 * 2) : 0u);
        EXPECT_EQ(log.count(), c.taken ? 0u : 1u);
        std::free(data);
    }
}
