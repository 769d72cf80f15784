/*
 * Tests of Data, a byte buffer that owns its bytes. Moving hands the same pointer over and leaves
 * the source null, while copying allocates new bytes. copy replaces the content, even when it
 * copies from the buffer's own bytes. takeBuffer and takeOwnership pass malloc'd buffers in and
 * out.
 */
#include "engine/base/Data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace calyx;

namespace {

// Returns a malloc'd copy of text without its terminator, sized by strlen, so mallocBytes("taken")
// gives the 5 bytes that takeBuffer is told about.
unsigned char* mallocBytes(const char* text)
{
    const size_t size = std::strlen(text);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size));
    std::memcpy(bytes, text, size);
    return bytes;
}

std::string textOf(const Data& data)
{
    // Builds the string from exactly getSize() bytes, so the buffer needs no terminator.
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

TEST(DataTest, MoveHandsOverTheBytesAndFreesTheTargets)
{
    Data source;
    source.copy(reinterpret_cast<const unsigned char*>("source"), 6);
    const unsigned char* bytes = source.getBytes();

    Data target;
    target.copy(reinterpret_cast<const unsigned char*>("old bytes"), 9);
    // Move assignment must drop the target's nine bytes and adopt the source's pointer itself, as
    // the pointer comparison below checks.
    target = std::move(source);
    EXPECT_EQ(target.getBytes(), bytes);
    EXPECT_EQ(target.getSize(), 6);
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(source.getBytes(), nullptr);
    EXPECT_EQ(source.getSize(), 0);

    Data constructed(std::move(target));
    EXPECT_EQ(constructed.getBytes(), bytes);
    EXPECT_TRUE(target.isNull());

    // Copy construction gives a different pointer to the same text.
    Data copy(constructed);
    EXPECT_NE(copy.getBytes(), constructed.getBytes());
    EXPECT_EQ(textOf(copy), "source");
}

TEST(DataTest, CopyAndTakeBufferNeverLeakOrKeepStaleBytes)
{
    Data data;
    data.copy(reinterpret_cast<const unsigned char*>("abcdef"), 6);

    // A copy of part of its own bytes.
    data.copy(data.getBytes() + 2, 3);
    // The source overlaps the bytes being replaced, so copy must read them before it lets the old
    // buffer go; otherwise "cde" would come from freed memory.
    EXPECT_EQ(textOf(data), "cde");

    // A zero or negative size leaves the data null with no pointer, whatever the source holds.
    for (ssize_t size : { 0, -5 }) {
        data.copy(reinterpret_cast<const unsigned char*>("xyz"), size);
        EXPECT_TRUE(data.isNull()) << size;
        EXPECT_EQ(data.getBytes(), nullptr) << size;
    }

    // Taking a buffer frees the bytes held before (the sanitizer build sees a leak otherwise).
    data.copy(reinterpret_cast<const unsigned char*>("held"), 4);
    data.takeBuffer(mallocBytes("taken"), 5);
    EXPECT_EQ(textOf(data), "taken");
    // Taking back its own buffer must keep the bytes rather than free them before adopting them.
    data.takeBuffer(data.getBytes(), data.getSize());
    EXPECT_EQ(textOf(data), "taken");

    // A real pointer with size 0 is still null data, and is still freed.
    data.takeBuffer(mallocBytes("x"), 0);
    EXPECT_TRUE(data.isNull());
    // The pointer is kept even though isNull reports true, so "null" here means a size of zero.
    EXPECT_NE(data.getBytes(), nullptr);

    ssize_t size = -1;
    data.takeBuffer(mallocBytes("own"), 3);
    // takeOwnership returns the buffer, writes its size and leaves the Data null, so the caller
    // must free the bytes.
    unsigned char* released = data.takeOwnership(&size);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(data.isNull());
    std::free(released);

    EXPECT_TRUE(Data::Empty.isNull());
}

} // namespace
