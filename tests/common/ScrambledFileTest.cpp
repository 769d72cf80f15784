#include "common/ScrambledFile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "support/LogCapture.h"
#include "support/NonFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace calyx;
using namespace calyx::common;
using calyx::test::TempDir;

namespace {

// A fresh writable folder for the shared file utilities, and a fixed offset
// byte while the test runs.
class ScrambledFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calyx::platform::setStoragePaths({ bundle.path(), writable.path() });
        FileUtils::destroyInstance();
    }
    void TearDown() override
    {
        setScrambleRandomSource({});
        FileUtils::destroyInstance();
        calyx::platform::setStoragePaths({});
    }
    void fixOffset(uint32_t raw)
    {
        setScrambleRandomSource([raw] { return raw; });
    }
    std::string raw(const std::string& name) const { return TempDir::read(writable.path() + name); }

    TempDir bundle;
    TempDir writable;
};

TEST_F(ScrambledFileTest, GoldenLayoutWithOffsetFifteen)
{
    // Built by hand from the format: r, big-endian length, then each byte
    // XORed with key byte (r + i) % 16 — with r = 15 the key wraps to byte 0.
    fixOffset(15);
    saveScrambledFile("AB", "golden.o", 2);
    const std::string expected
        = std::string("\x0f\x00\x00\x00\x02", 5) + char('A' ^ kScrambleKey[15]) + char('B' ^ kScrambleKey[0]);
    EXPECT_EQ(raw("golden.o"), expected);
    EXPECT_EQ(loadScrambledFile("golden.o"), "AB");
}

TEST_F(ScrambledFileTest, KeyPositionRestartsEveryBlock)
{
    // The raw value's low 7 bits reduced modulo 126: 0x80 + 127 -> 127 % 126 = 1.
    fixOffset(0x80 + 127);
    std::string text(450, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7 + 3);
    saveScrambledFile(text.data(), "blocks.o", static_cast<int32_t>(text.size()));
    const std::string bytes = raw("blocks.o");
    ASSERT_EQ(bytes.size(), 5u + 450u);
    EXPECT_EQ(std::string(bytes, 0, 5), std::string("\x01\x00\x00\x01\xc2", 5));
    for (size_t i : { 0u, 200u, 400u })
        EXPECT_EQ(char(bytes[5 + i] ^ text[i]), kScrambleKey[1]) << "data byte " << i;
    EXPECT_EQ(char(bytes[5 + 199] ^ text[199]), kScrambleKey[(1 + 199) % 16]);
    EXPECT_EQ(loadScrambledFile("blocks.o"), text);
}

TEST_F(ScrambledFileTest, RoundTripsAndFreshOffsets)
{
    // Empty text: a 5-byte file that reads back empty.
    saveScrambledFile("", "empty.o", 0);
    EXPECT_EQ(raw("empty.o").size(), 5u);
    EXPECT_EQ(loadScrambledFile("empty.o"), "");
    // A zero byte inside the text survives.
    saveScrambledFile("0\0", "zero.o", 2);
    EXPECT_EQ(loadScrambledFile("zero.o"), std::string("0\0", 2));
    // Each write draws a new offset; both files read back.
    fixOffset(3);
    saveScrambledFile("version 121", "a.o", 11);
    fixOffset(77);
    saveScrambledFile("version 121", "b.o", 11);
    EXPECT_NE(raw("a.o"), raw("b.o"));
    EXPECT_EQ(loadScrambledFile("a.o"), "version 121");
    EXPECT_EQ(loadScrambledFile("b.o"), "version 121");
    // A rewrite replaces the file completely and leaves no temporary behind.
    saveScrambledFile("x", "a.o", 1);
    EXPECT_EQ(loadScrambledFile("a.o"), "x");
    EXPECT_EQ(raw("a.o.tmp"), "");
    // Offsets drawn from the system source stay within 0..125.
    setScrambleRandomSource({});
    for (int i = 0; i < 50; ++i) {
        saveScrambledFile("r", "r.o", 1);
        EXPECT_LE(static_cast<unsigned char>(raw("r.o")[0]), 125);
    }
}

TEST_F(ScrambledFileTest, HostileFiles)
{
    test::LogCapture log;
    EXPECT_EQ(loadScrambledFile("missing.o"), "");
    // Shorter than the header: nothing read past the data.
    for (const std::string& cut : { std::string(), std::string("\x05", 1), std::string("\x05\x00\x00\x00", 4) }) {
        writable.write("short.o", cut);
        EXPECT_EQ(loadScrambledFile("short.o"), "") << cut.size() << " bytes";
    }
    EXPECT_TRUE(log.contains("shorter than its header"));
    // A length field promising far more than the file holds: all the data.
    fixOffset(0);
    saveScrambledFile("hello", "huge.o", 5);
    std::string bytes = raw("huge.o");
    bytes.replace(1, 4, "\xff\xff\xff\xff");
    writable.write("huge.o", bytes);
    EXPECT_EQ(loadScrambledFile("huge.o"), "hello");
    // A plain file that was never scrambled reads as meaningless bytes of the
    // length its "header" promises, never more than it holds.
    writable.write("plain.o", std::string("\x00\x00\x00\x00\x03plain", 10));
    EXPECT_EQ(loadScrambledFile("plain.o").size(), 3u);
}

TEST_F(ScrambledFileTest, BadWritesLeaveTheOldFile)
{
    test::LogCapture log;
    saveScrambledFile("keep", "keep.o", 4);
    saveScrambledFile("x", "keep.o", -1);
    saveScrambledFile(nullptr, "keep.o", 3);
    saveScrambledFile("x", "", 1);
    saveScrambledFile("x", nullptr, 1);
    saveScrambledFile("x", "no/such/folder/f.o", 1);
    EXPECT_EQ(loadScrambledFile("keep.o"), "keep");
    EXPECT_TRUE(log.contains("saveScrambledFile: refused"));
    EXPECT_TRUE(log.contains("cannot write"));
    EXPECT_EQ(loadScrambledFile("no/such/folder/f.o"), "");
}

// Anything but a regular file at a scrambled file's name ("Saila.o",
// "NoIsrev.o" and the scripts' own are read at every launch) is never opened
// or waited on: it is moved aside with one line, and the next save puts a
// file there.
TEST_F(ScrambledFileTest, NoFileAtTheNameIsReadAndItIsSetAside)
{
    for (const test::NonFile& thing : test::kNonFiles) {
        SCOPED_TRACE(thing.kind);
        const std::string path = writable.path() + "Saila.o";
        ASSERT_TRUE(thing.make(path));
        test::LogCapture log;
        EXPECT_EQ(loadScrambledFile("Saila.o"), "");
        EXPECT_EQ(log.lines(),
            std::vector<std::string> { "loadScrambledFile: " + path + " is " + thing.kind
                + ", not a regular file; moved to " + path + ".unreadable" });
        EXPECT_TRUE(test::standsAt(path + ".unreadable"));
        saveScrambledFile("hero", "Saila.o", 4);
        EXPECT_EQ(loadScrambledFile("Saila.o"), "hero");
        std::filesystem::remove_all(path + ".unreadable");
        std::filesystem::remove(path);
    }
}

// A link planted at "<name>.tmp" (where older players wrote before renaming)
// to a file outside, or to a name outside where nothing is yet: the save
// never writes through it, removes it with a line, and keeps its file.
TEST_F(ScrambledFileTest, ALinkAtTheTemporaryNameIsNeverWrittenThrough)
{
    const TempDir outside;
    const std::string target = outside.write("target", "do not touch");
    for (const char* name : { "Saila.o", "NoIsrev.o" }) {
        for (const std::string& to : { target, outside.path() + "made" }) {
            SCOPED_TRACE(std::string(name) + " to " + to);
            const std::string temp = writable.path() + name + ".tmp";
            ASSERT_EQ(symlink(to.c_str(), temp.c_str()), 0);
            test::LogCapture log;
            saveScrambledFile("121", name, 3);
            EXPECT_EQ(loadScrambledFile(name), "121");
            EXPECT_EQ(TempDir::read(target), "do not touch");
            EXPECT_FALSE(test::standsAt(outside.path() + "made"));
            EXPECT_FALSE(test::standsAt(temp));
            EXPECT_EQ(log.lines(),
                std::vector<std::string> { "saveScrambledFile: removed " + temp
                    + " (a link left at a temporary name; never written through)" });
            // The file itself is a file of its own, not the link renamed.
            struct stat info;
            ASSERT_EQ(lstat((writable.path() + name).c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
        }
    }
}

} // namespace
