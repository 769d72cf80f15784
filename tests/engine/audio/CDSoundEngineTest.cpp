/*
 * Tests the OpenAL sound engine, which plays effects from numbered buffer slots through a pool of
 * sources split into groups. Also tested are the buffer manager that maps files to slots and the
 * sound-source object handed to clients. Each fixture test builds its own engine and loads one
 * second of a mono 16-bit tone into slot 0, which most tests play. TearDown drains the autorelease
 * pool before destroying the engine. The tests cover how a group picks a source, the codes
 * playSound returns on refusal, buffer bookkeeping, mute and gain, pause and resume, unloading,
 * the manager's id reuse and byte bound, and playing without a current context.
 */
#include "fixtures/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "engine/audio/NotificationCenter.h"
#include "engine/audio/openal/CDBufferManager.h"
#include "engine/audio/openal/CDSoundEngine.h"
#include "engine/audio/openal/CDSoundSource.h"
#include "engine/base/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <AL/alc.h>

#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

using namespace calyx;
using calyx::test::TempDir;

namespace {

class CDSoundEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<CDSoundEngine>();
        ASSERT_TRUE(engine->functioning());
        // One second of a quiet mono 16-bit tone in slot 0.
        std::vector<short> pcm(22050);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = short((i % 50) * 100);
        // 22050 samples × 2 bytes = 44100 bytes at 22050 Hz, exactly one second, so slot 0's
        // duration reads back as 1.0 s.
        ASSERT_TRUE(engine->loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, ALsizei(pcm.size() * 2), 22050));
    }
    void TearDown() override
    {
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        engine.reset();
    }

    // Reads a source's state straight from OpenAL, bypassing the engine; it stays 0 if the query
    // sets nothing.
    ALint state(ALuint source) const
    {
        ALint s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        return s;
    }

    std::unique_ptr<CDSoundEngine> engine;
};

} // namespace

TEST_F(CDSoundEngineTest, StartsWithAFullPoolInOneGroup)
{
    // A new engine puts its whole source pool in one group, has a table of 64 buffer slots and
    // makes its own context current.
    EXPECT_EQ(engine->sourceTotal(), CD_MAX_SOURCES);
    EXPECT_EQ(engine->sourceGroupTotal(), 1);
    EXPECT_EQ(engine->bufferTotal(), 64);
    EXPECT_TRUE(engine->getGainWorks());
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
}

// Consecutive sounds rotate through the group; the 33rd takes the first
// source again and cuts off its sound.
TEST_F(CDSoundEngineTest, InterruptibleGroupRotatesAndReusesTheOldestSource)
{
    std::vector<ALuint> ids;
    for (int i = 0; i < 32; ++i)
        ids.push_back(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true));
    // 32 calls give 32 distinct sources, all still playing, since the one-second tone has not
    // ended.
    EXPECT_EQ(std::set<ALuint>(ids.begin(), ids.end()).size(), 32u);
    for (ALuint id : ids)
        ASSERT_EQ(state(id), AL_PLAYING);
    // The 33rd call wraps to ids[0] while it still plays, because the default group may cut off
    // its sounds. The tone restarts, so the offset is under a quarter second (5512 samples) rather
    // than wherever the old play had reached.
    ALuint again = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    EXPECT_EQ(again, ids[0]);
    EXPECT_EQ(state(again), AL_PLAYING);
    ALint offset = -1;
    alGetSourcei(again, AL_SAMPLE_OFFSET, &offset);
    EXPECT_LT(offset, 22050 / 4); // restarted, not carried on
}

TEST_F(CDSoundEngineTest, NonInterruptibleGroupRefusesWhenEverySourcePlays)
{
    int groups[] = { 2, 30 };
    // Groups of 2 and 30 sources. Group 0 is made non-interruptible, so a third sound with both
    // sources playing gets kCDSoundNoSource instead of cutting one off.
    ASSERT_TRUE(engine->defineSourceGroups(groups, 2));
    engine->setSourceGroupNonInterruptible(0, true);
    ALuint a = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ALuint b = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_NE(a, b);
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true), kCDSoundNoSource);
    EXPECT_EQ(state(a), AL_PLAYING);
    EXPECT_EQ(state(b), AL_PLAYING);
    // A source that has stopped is free again.
    engine->stopSound(b);
    // The stopped source is chosen again: a non-interruptible group takes a source that is not
    // playing.
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true), b);
    // The other group is untouched by the first one's sounds.
    ALuint c = engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(CDSoundEngineTest, HeldSourceIsNeverChosenUntilReleased)
{
    int groups[] = { 3 };
    ASSERT_TRUE(engine->defineSourceGroups(groups, 1));
    CDSoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    // retain keeps the source alive past the pool drain. While it is retained, playSound never
    // gives out its id, even though the group has only three sources and non-looping plays rotate
    // through them.
    held->retain();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(held->durationInSeconds(), 1.0f);
    EXPECT_TRUE(held->play());
    EXPECT_TRUE(held->isPlaying());

    for (int i = 0; i < 10; ++i)
        EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), held->sourceId());
    EXPECT_TRUE(held->isPlaying());

    // Regrouping keeps it held.
    ASSERT_TRUE(engine->defineSourceGroups(groups, 1));
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), held->sourceId());

    ALuint heldId = held->sourceId();
    // After release, three plays through the group of three reach the freed id again.
    held->release();
    std::set<ALuint> seen;
    for (int i = 0; i < 3; ++i)
        seen.insert(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false));
    EXPECT_TRUE(seen.count(heldId));
}

TEST_F(CDSoundEngineTest, RefusalsAnswerTheEffectCodes)
{
    // kCDSoundRefused answers a request the engine will not serve: an empty, negative or
    // out-of-range slot, an unknown group, a silenced group or a disabled engine. kCDSoundNoSource
    // answers a valid request with no source to give, and real ids compare below both.
    EXPECT_EQ(engine->playSound(1, 0, 1, 0, 1, false), kCDSoundRefused); // empty slot
    EXPECT_EQ(engine->playSound(-1, 0, 1, 0, 1, false), kCDSoundRefused);
    EXPECT_EQ(engine->playSound(500, 0, 1, 0, 1, false), kCDSoundRefused);
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), kCDSoundRefused); // no such group

    ALuint playing = engine->playSound(0, 0, 1, 0, 1, true);
    // Passing true stops what the group is playing and refuses new sounds, while
    // sourceGroupEnabled reports true; passing false lets it play again.
    engine->setSourceGroupEnabled(0, true); // silences
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_EQ(state(playing), AL_STOPPED);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDSoundRefused);
    engine->setSourceGroupEnabled(0, false);
    EXPECT_LT(engine->playSound(0, 0, 1, 0, 1, false), kCDSoundRefused);

    playing = engine->playSound(0, 0, 1, 0, 1, true);
    // Disabling the whole engine likewise stops the playing sound and refuses new ones until it is
    // enabled again.
    engine->setEnabled(false);
    EXPECT_EQ(state(playing), AL_STOPPED);
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDSoundRefused);
    engine->setEnabled(true);

    // An empty group has nothing to give.
    int groups[] = { 0, 32 };
    ASSERT_TRUE(engine->defineSourceGroups(groups, 2));
    // A group of size 0 is accepted but yields kCDSoundNoSource, and no sound source can be made
    // from it.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDSoundNoSource);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
}

TEST_F(CDSoundEngineTest, SourceGroupsThatOverrunThePoolAreRefused)
{
    // 20 + 13 = 33 sources is more than the pool holds, and a negative size is refused too. Either
    // failure leaves the single default group in place.
    int tooMany[] = { 20, 13 };
    EXPECT_FALSE(engine->defineSourceGroups(tooMany, 2));
    int negative[] = { -1 };
    EXPECT_FALSE(engine->defineSourceGroups(negative, 1));
    EXPECT_EQ(engine->sourceGroupTotal(), 1);

    ValueVector counts { Value(4), Value("many"), Value(2.0f) };
    // Entries are read as counts: 4, then the string, then 2.0f as 2. That gives three groups,
    // where group 1 is empty and group 2 can play.
    ASSERT_TRUE(engine->defineSourceGroups(counts));
    EXPECT_EQ(engine->sourceGroupTotal(), 3);
    EXPECT_EQ(engine->playSound(0, 1, 1, 0, 1, false), kCDSoundNoSource); // "many" counts as 0
    EXPECT_LT(engine->playSound(0, 2, 1, 0, 1, false), kCDSoundRefused);
}

TEST_F(CDSoundEngineTest, DurationsFollowTheFormat)
{
    // 88200 bytes at 44100 Hz, with duration = bytes / (channels × bytes per sample) / rate. For
    // example, stereo16 gives 88200 / 4 / 44100 = 0.5 s, and mono8 gives 88200 / 1 / 44100 = 2 s.
    std::vector<char> bytes(88200, 0);
    struct Case {
        ALenum format;
        float seconds;
    } cases[] = { { AL_FORMAT_MONO8, 2.0f }, { AL_FORMAT_MONO16, 1.0f }, { AL_FORMAT_STEREO8, 1.0f },
        { AL_FORMAT_STEREO16, 0.5f } };
    for (const Case& c : cases) {
        // Slot 3 is reloaded each round, and every query reflects the latest format, so a new load
        // replaces the earlier buffer.
        ASSERT_TRUE(engine->loadBufferFromData(3, bytes.data(), c.format, 88200, 44100));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(3), c.seconds);
        EXPECT_EQ(engine->bufferSizeInBytes(3), 88200);
        EXPECT_EQ(engine->bufferFrequencyInHertz(3), 44100);
    }
    // Queries on an empty slot or a negative id answer -1.
    EXPECT_EQ(engine->bufferDurationInSeconds(4), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(-1), -1);
    // Bytes OpenAL refuses fail the slot.
    EXPECT_FALSE(engine->loadBufferFromData(4, bytes.data(), AL_FORMAT_MONO16, 88200, 0));
    EXPECT_FALSE(engine->validateBufferId(4));
    EXPECT_FALSE(engine->loadBufferFromData(5, nullptr, AL_FORMAT_MONO16, 10, 44100));
    EXPECT_FALSE(engine->loadBufferFromData(CD_MAX_BUFFERS, bytes.data(), AL_FORMAT_MONO16, 2, 44100));
}

TEST_F(CDSoundEngineTest, MuteRemembersTheMasterGain)
{
    // A master gain set while muted is stored without reaching the listener, whose gain stays 0.
    // Unmuting applies the gain last stored, whether it was set before or during the mute.
    engine->setMute(true);
    engine->setMasterGain(0.3f);
    ALfloat listener = -1;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_EQ(listener, 0.0f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.3f);

    engine->setMasterGain(0.5f);
    engine->setMute(true);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMute(false);
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(listener, 0.5f);
}

TEST_F(CDSoundEngineTest, PauseAndResumeAllLeaveStoppedSoundsAlone)
{
    ALuint looping = engine->playSound(0, 0, 1, 0, 1, true);
    ALuint stopped = engine->playSound(0, 0, 1, 0, 1, true);
    // pauseAllSounds leaves a stopped source stopped, so resumeAllSounds does not start it again.
    engine->stopSound(stopped);
    engine->pauseAllSounds();
    EXPECT_EQ(state(looping), AL_PAUSED);
    EXPECT_EQ(state(stopped), AL_STOPPED);
    engine->resumeAllSounds();
    EXPECT_EQ(state(looping), AL_PLAYING);
    EXPECT_EQ(state(stopped), AL_STOPPED);
    // Ids that name nothing are ignored.
    engine->stopSound(0xFFFFFF);
    engine->resumeSound(kCDSoundRefused);
    // No OpenAL error is left pending after calls on ids that name nothing.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(CDSoundEngineTest, UnloadStopsAndDetachesThePlayers)
{
    ALuint source = engine->playSound(0, 0, 1, 0, 1, true);
    // Unloading a slot in use stops each source playing it and detaches the buffer (AL_BUFFER
    // reads 0), since OpenAL will not delete a buffer still attached to a source. The slot then
    // refuses plays, and 64, one past the default table, cannot be unloaded.
    ASSERT_TRUE(engine->unloadBuffer(0));
    EXPECT_EQ(state(source), AL_STOPPED);
    ALint attached = -1;
    alGetSourcei(source, AL_BUFFER, &attached);
    EXPECT_EQ(attached, 0);
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kCDSoundRefused);
    EXPECT_FALSE(engine->unloadBuffer(64));
}

// The buffer manager hands out ids in order, grows the engine's table past
// 64 files and reuses freed ids last-released-first; a file that fails keeps
// its id for the next one.
TEST_F(CDSoundEngineTest, BufferManagerGrowsTheTableAndReusesIds)
{
    TempDir dir;
    std::string tone = dir.path() + "tone.wav";
    ASSERT_TRUE(test::writeTone(tone, "pcm_s16le", 1, 8000, 0.05));
    CDBufferManager manager(engine.get());
    std::vector<std::string> names;
    for (int i = 0; i < 65; ++i) {
        names.push_back(dir.path() + "t" + std::to_string(i) + ".wav");
        // Hard links give 65 distinct paths to the same tone, so each counts as its own file, and
        // ids come out 0 to 64 in order.
        ASSERT_EQ(::link(tone.c_str(), names.back().c_str()), 0);
        ASSERT_EQ(manager.bufferForFile(names.back(), true), i);
    }
    // Needing a 65th slot grows the engine's table from 64 to 80.
    EXPECT_EQ(engine->bufferTotal(), 80);
    // With false, the manager only looks up a loaded file, answering -1 for one it has not loaded.
    EXPECT_EQ(manager.bufferForFile(names[3], false), 3);
    EXPECT_EQ(manager.bufferForFile(dir.path() + "other.wav", false), -1);

    manager.releaseBufferForFile(names[10]);
    manager.releaseBufferForFile(names[20]);
    EXPECT_FALSE(engine->validateBufferId(10));
    // Ids 10 then 20 were freed. The missing file takes 20, the last freed, and gives it back on
    // failure, as does the bad name, so the next two loads get 20 then 10.
    EXPECT_EQ(manager.bufferForFile(dir.path() + "missing.wav", true), -1); // takes 20, gives it back
    EXPECT_EQ(manager.bufferForFile(names[0] + "x", true), -1);
    EXPECT_EQ(manager.bufferForFile(names[20], true), 20);
    EXPECT_EQ(manager.bufferForFile(names[10], true), 10);
    // Once no freed id is left, a new file takes the next id after 64. When that load fails the id
    // is not used up, so the same file gets 65 once the link exists.
    EXPECT_EQ(manager.bufferForFile(dir.path() + "t65.wav", true), -1);
    ASSERT_EQ(::link(tone.c_str(), (dir.path() + "t65.wav").c_str()), 0);
    EXPECT_EQ(manager.bufferForFile(dir.path() + "t65.wav", true), 65);
}

// The effects loaded hold no more than the manager's bound: loading past
// it unloads those used least recently that no source plays or keeps, and
// when the effects in use leave no room the file is refused with a line.
TEST_F(CDSoundEngineTest, BufferManagerHoldsItsEffectsWithinItsBound)
{
    TempDir dir;
    const std::string tone = dir.path() + "tone.wav";
    // 0.5 s at 8000 Hz of mono 16-bit samples is 8000 bytes. Two files hold 16,000, and a third
    // would pass the 20,000 bound.
    ASSERT_TRUE(test::writeTone(tone, "pcm_s16le", 1, 8000, 0.5)); // 8,000 bytes of samples
    std::vector<std::string> names;
    for (const char* name : { "a.wav", "b.wav", "c.wav", "d.wav" }) {
        names.push_back(dir.path() + name);
        ASSERT_EQ(::link(tone.c_str(), names.back().c_str()), 0);
    }
    CDBufferManager manager(engine.get());
    manager.setMaxBytes(20'000); // room for two
    auto loaded = [&](int i) { return manager.bufferForFile(names[size_t(i)], false) != -1; };
    const int a = manager.bufferForFile(names[0], true);
    const int b = manager.bufferForFile(names[1], true);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(manager.heldBytes(), 16'000u);

    // a plays (looping), b is idle: c takes b's room, then b takes a's
    // room once a is stopped, a being used least recently.
    const ALuint playing = engine->playSound(a, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_LT(playing, kCDSoundRefused);
    // Loading c must make room. a is playing so it stays, while b is idle and is unloaded.
    EXPECT_GE(manager.bufferForFile(names[2], true), 0);
    EXPECT_TRUE(loaded(0));
    EXPECT_FALSE(loaded(1));
    EXPECT_TRUE(loaded(2));
    engine->stopSound(playing);
    // With a stopped, loading b again unloads a, the least recently used idle effect, leaving
    // 16,000 bytes held.
    EXPECT_GE(manager.bufferForFile(names[1], true), 0);
    EXPECT_FALSE(loaded(0));
    EXPECT_EQ(manager.heldBytes(), 16'000u);

    // A source kept for a client counts as in use; with b playing too, d
    // finds no room: refused, nothing unloaded.
    CDSoundSource* kept = engine->soundSourceForSound(manager.bufferForFile(names[2], false), 0);
    ASSERT_NE(kept, nullptr);
    ASSERT_LT(engine->playSound(manager.bufferForFile(names[1], false), 0, 1.0f, 0.0f, 1.0f, true), kCDSoundRefused);
    {
        test::LogCapture log;
        EXPECT_EQ(manager.bufferForFile(names[3], true), -1);
        ASSERT_EQ(log.count(), 1u);
        // Sizes in the line are whole KiB rounded down: 8000 / 1024 = 7.8 gives 7, and 16000 /
        // 1024 = 15.6 gives 15.
        EXPECT_TRUE(log.contains(names[3] + " not loaded: its 7 KiB beside the 15 KiB of the effects in use"))
            << log.lines()[0];
    }
    EXPECT_TRUE(loaded(1));
    EXPECT_TRUE(loaded(2));
    EXPECT_EQ(manager.heldBytes(), 16'000u);
}

TEST_F(CDSoundEngineTest, SoundSourceControlsItsOwnSource)
{
    CDSoundSource* s = engine->soundSourceForSound(0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pitch(), 1.0f);
    EXPECT_EQ(s->pan(), 0.0f);
    EXPECT_FALSE(s->looping());
    s->setGain(0.4f);
    // Muting does not lose the gain: 0.4 set before the mute is still reported, and 0.6 set while
    // muted is what gain() gives after unmuting.
    s->setMute(true);
    EXPECT_FLOAT_EQ(s->gain(), 0.4f);
    s->setGain(0.6f);
    s->setMute(false);
    EXPECT_FLOAT_EQ(s->gain(), 0.6f);
    s->setEnabled(false);
    // A disabled sound source refuses to play until it is enabled again.
    EXPECT_FALSE(s->play());
    s->setEnabled(true);
    EXPECT_TRUE(s->play());
    EXPECT_TRUE(s->pause());
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->lastError(), AL_NO_ERROR);
    // The engine going first leaves a source whose calls do nothing.
    s->retain();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    engine.reset();
    EXPECT_FALSE(s->play());
    s->release();
}

TEST(CDSoundEngineStartup, PlaysWithoutAContextPostBadContext)
{
    CDSoundEngine engine;
    ASSERT_TRUE(engine.functioning());
    std::vector<short> pcm(100, 0);
    ASSERT_TRUE(engine.loadBufferFromData(0, pcm.data(), AL_FORMAT_MONO16, 200, 8000));
    int posted = 0;
    audio::NotificationCenter::defaultCenter().addObserver(&posted, audio::kCDN_BadAlContext, [&] { ++posted; });
    // With no current context, playSound answers kCDSoundNoSource and posts kCDN_BadAlContext
    // once. The engine's context is made current again afterwards so the process is left with it
    // current.
    alcMakeContextCurrent(nullptr);
    EXPECT_EQ(engine.playSound(0, 0, 1, 0, 1, false), kCDSoundNoSource);
    EXPECT_EQ(posted, 1);
    audio::NotificationCenter::defaultCenter().removeObserver(&posted);
    alcMakeContextCurrent(engine.openALContext());
}
