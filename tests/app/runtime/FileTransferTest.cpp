/*
 * Tests parseTransferMessage on the two transfer message types, FileSendProtos and
 * FileSendComplete. Hand-built byte buffers are parsed, and each one that parses is written back
 * and compared byte for byte with its expected encoding. Other tests read parsed values and their
 * presence flags, the type names, the required-field rule of IsInitialized, MergeFrom, and a null
 * buffer.
 */
#include "app/runtime/FileTransfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Joins buffers to build cases, such as a minimal message with bytes appended; a is taken by
// value, so the named constants stay unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Writes each byte as two lowercase hex digits and a space, so a failed comparison shows which
// byte differs; 0xac becomes "ac ".
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // c is unsigned char, so the shift works on 0..255 with no sign extension, and the index
        // stays within the 16 digits.
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// Turns the expected bytes into a std::string so they go through hex the same way
// SerializeAsString's output does.
std::string asString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// clang-format off
// Every field present: name "a.png", piece -1 (ten-byte varint), count 3,
// size 300, zip, time 5, change 2, checksum "md", original size 1.
const Bytes kFullSend = {0x0a, 5, 'a', '.', 'p', 'n', 'g',
                         0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01,
                         0x18, 3,
                         0x20, 0xac, 0x02,
                         0x28, 1,
                         0x30, 5,
                         0x38, 2,
                         0x42, 2, 'm', 'd',
                         0x48, 1};
// The same fields in another order.
const Bytes kShuffledSend = {0x48, 1,
                             0x42, 2, 'm', 'd',
                             0x28, 1,
                             0x0a, 5, 'a', '.', 'p', 'n', 'g',
                             0x38, 2,
                             0x18, 3,
                             0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01,
                             0x30, 5,
                             0x20, 0xac, 0x02};
// Only the required fields, all zero but the name "x".
const Bytes kMinimalSend = {0x0a, 1, 'x', 0x10, 0, 0x18, 0, 0x20, 0, 0x28, 0};
// kMinimalSend with its 0x20 pair left out; the case using it expects the parse to fail.
const Bytes kMissingSize = {0x0a, 1, 'x', 0x10, 0, 0x18, 0, 0x28, 0};
// kMinimalSend with its last value set to 2 instead of 0; the case expects the parse to fail
// because that required value stays unset.
const Bytes kBadRequiredEnum = {0x0a, 1, 'x', 0x10, 0, 0x18, 0, 0x20, 0, 0x28, 2};
// Placed both before and after kMinimalSend in a case, so skipping must work on each side of known
// fields.
const Bytes kUnknownFields = {0x78, 7,                                       // 15: varint
                              0xa2, 0x01, 2, 'z', 'z',                       // 20: bytes
                              0x81, 0x01, 1, 2, 3, 4, 5, 6, 7, 8,            // 16: fixed64
                              0x8d, 0x01, 1, 2, 3, 4};                       // 17: fixed32

// File "f", result 4, error code -2 (ten-byte varint).
const Bytes kFullComplete = {0x0a, 1, 'f', 0x10, 4,
                             0x18, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};

// clang-format on

enum class Kind { Send, Complete };

// One parse case: which message type to use, the input, whether it should parse, and the bytes
// expected back.
struct WireCase {
    const char* name;
    Kind kind;
    Bytes input;
    bool parses;
    Bytes reserialised; // what the parsed message writes back (checked when it parses)
};

TEST(FileTransferTest, WireRoundTrip)
{
    const WireCase cases[] = {
        { "all fields", Kind::Send, kFullSend, true, kFullSend },
        { "any field order, written in number order", Kind::Send, kShuffledSend, true, kFullSend },
        { "required fields only", Kind::Send, kMinimalSend, true, kMinimalSend },
        { "missing required field", Kind::Send, kMissingSize, false, {} },
        { "required enum out of range stays unset", Kind::Send, kBadRequiredEnum, false, {} },
        { "optional enum out of range dropped", Kind::Send, kMinimalSend + Bytes { 0x38, 3 }, true, kMinimalSend },
        { "unknown fields skipped and dropped", Kind::Send, kUnknownFields + kMinimalSend + kUnknownFields, true,
            kMinimalSend },
        { "zero tag ends the message", Kind::Send, kMinimalSend + Bytes { 0x00, 0x42, 1, 'q' }, true, kMinimalSend },
        { "end-group tag ends the message", Kind::Send, kMinimalSend + Bytes { 0x0c, 0x42, 1, 'q' }, true,
            kMinimalSend },
        { "truncated varint", Kind::Send, Bytes(kFullSend.begin(), kFullSend.begin() + 12), false, {} },
        { "string longer than the buffer", Kind::Send, Bytes { 0x0a, 0x7f, 'a' }, false, {} },
        { "empty buffer", Kind::Send, {}, false, {} },
        { "complete: all fields", Kind::Complete, kFullComplete, true, kFullComplete },
        { "complete: result out of range", Kind::Complete, Bytes { 0x0a, 1, 'f', 0x10, 5, 0x18, 0 }, false, {} },
        { "complete: missing error code", Kind::Complete, Bytes { 0x0a, 1, 'f', 0x10, 0 }, false, {} },
    };
    // Each case parses into a new message, so no case sees fields left over from another.
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written;
        bool parsed = false;
        if (c.kind == Kind::Send) {
            runtime::FileSendProtos message;
            parsed = calyx::parseTransferMessage(message, c.input.data(), c.input.size());
            if (parsed) {
                EXPECT_TRUE(message.IsInitialized());
                // The reported size is compared with the expected length separately from the
                // written bytes, so a size count that disagrees with the encoder fails here.
                EXPECT_EQ(message.ByteSizeLong(), c.reserialised.size());
                written = message.SerializeAsString();
            }
        } else {
            runtime::FileSendComplete message;
            parsed = calyx::parseTransferMessage(message, c.input.data(), c.input.size());
            if (parsed)
                written = message.SerializeAsString();
        }
        // ASSERT returns from the whole test, so a case that parses when it should not, or the
        // reverse, stops the cases after it.
        ASSERT_EQ(parsed, c.parses);
        if (parsed) {
            EXPECT_EQ(hex(written), hex(asString(c.reserialised)));
        }
    }
}

TEST(FileTransferTest, ParsedValuesAndPresence)
{
    runtime::FileSendProtos send;
    ASSERT_TRUE(calyx::parseTransferMessage(send, kFullSend.data(), kFullSend.size()));
    EXPECT_EQ(send.file_name(), "a.png");
    EXPECT_EQ(send.piece_index(), -1);
    EXPECT_EQ(send.content_size(), 300u);
    EXPECT_EQ(send.compression(), runtime::FileSendProtos::COMPRESSION_ZIP);
    EXPECT_EQ(send.change_kind(), runtime::FileSendProtos::CHANGE_REMOVED);
    EXPECT_EQ(send.checksum(), "md");

    // A later parse starts from a clear message; an out-of-range value is not
    // present, so its default shows.
    const Bytes badOptional = kMinimalSend + Bytes { 0x38, 3 };
    ASSERT_TRUE(calyx::parseTransferMessage(send, badOptional.data(), badOptional.size()));
    // kFullSend set the checksum on this same message; its absence now shows the second parse does
    // not keep earlier fields.
    EXPECT_FALSE(send.has_change_kind());
    EXPECT_FALSE(send.has_checksum());
    EXPECT_EQ(send.change_kind(), runtime::FileSendProtos::CHANGE_MODIFIED);

    runtime::FileSendComplete complete;
    const Bytes badResult = { 0x0a, 1, 'f', 0x10, 5, 0x18, 0 };
    // The error code after the rejected result is still read, so the failure comes from the
    // required result staying unset, not from stopping at the bad byte.
    EXPECT_FALSE(calyx::parseTransferMessage(complete, badResult.data(), badResult.size()));
    EXPECT_FALSE(complete.has_result());
    EXPECT_TRUE(complete.has_error_code());
}

TEST(FileTransferTest, TypeNamesInitialisationAndMerge)
{
    runtime::FileSendProtos send;
    runtime::FileSendComplete complete;
    EXPECT_EQ(send.GetTypeName(), "runtime.FileSendProtos");
    EXPECT_EQ(complete.GetTypeName(), "runtime.FileSendComplete");

    send.set_file_name("n");
    send.set_piece_index(1);
    send.set_piece_count(2);
    send.set_content_size(3);
    // Four fields are set but compression is not, and the message counts as incomplete until it
    // is.
    EXPECT_FALSE(send.IsInitialized());
    send.set_compression(runtime::FileSendProtos::COMPRESSION_NONE);
    EXPECT_TRUE(send.IsInitialized());

    // Merging copies only what the source holds.
    runtime::FileSendProtos target;
    target.set_checksum("keep");
    target.set_piece_count(9);
    // send has no checksum, so target keeps "keep"; piece_count is present in send, so 9 becomes
    // 2.
    target.MergeFrom(send);
    EXPECT_EQ(target.checksum(), "keep");
    EXPECT_EQ(target.piece_count(), 2);
    EXPECT_EQ(target.file_name(), "n");
    EXPECT_TRUE(target.IsInitialized());

    complete.set_file_name("f");
    complete.set_result(runtime::FileSendComplete::RESULT_SUCCESS);
    // A name and a result are not enough: error_code is also required before the message counts as
    // complete.
    EXPECT_FALSE(complete.IsInitialized());
    complete.set_error_code(0);
    EXPECT_TRUE(complete.IsInitialized());
}

TEST(FileTransferTest, NullBufferIsRefused)
{
    runtime::FileSendComplete complete;
    // A null pointer with a nonzero length must be refused rather than read.
    EXPECT_FALSE(calyx::parseTransferMessage(complete, nullptr, 4));
}

} // namespace
