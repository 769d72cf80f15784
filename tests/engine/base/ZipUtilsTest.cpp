/*
 * Tests the inflate helpers for zlib, gzip and CCZ input, built by fixture helpers that compress
 * or wrap a generated payload. Two local wrappers call the library with the out pointer preset to
 * a non-null sentinel, take the result into a std::free owner, and check that a failure leaves the
 * pointer null. Cases cover growth past the first buffer, truncated and corrupted streams,
 * signature checks, CCZ header and declared-length rules, and enciphered CCZ. The CCZ key is
 * process-wide state: setCCZKeyWords changes it for every later call, and the last test sets it
 * back to zero.
 */
#include "engine/base/ZipUtils.h"

#include "fixtures/CompressedFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>

using namespace calyx;
using calyx::test::Bytes;

namespace {

// The inflate results are released through std::free by this deleter.
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Owned = std::unique_ptr<unsigned char, FreeDeleter>;

// Returns the inflated bytes, or an empty vector when the call reports length 0; hint is passed
// through as the starting buffer size.
Bytes inflated(const Bytes& input, ssize_t hint = kInflateFirstBufferSize)
{
    // The sentinel 1 lets the check below see that a failing call wrote null into out rather than
    // leaving it untouched.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    const ssize_t length = inflateMemoryWithHint(input.data(), static_cast<ssize_t>(input.size()), &out, hint);
    // Taking ownership before the branch frees the buffer on both the early return and the normal
    // path.
    Owned owner(out);
    if (length == 0) {
        EXPECT_EQ(out, nullptr);
        return {};
    }
    return Bytes(out, out + length);
}

// Returns what inflateCCZData returns, -1 on failure, and copies the bytes into result only on
// success when a result is asked for.
int unpackCCZ(const Bytes& input, Bytes* result = nullptr)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    const int length = inflateCCZData(input.data(), static_cast<ssize_t>(input.size()), &out);
    Owned owner(out);
    if (length < 0)
        EXPECT_EQ(out, nullptr);
    else if (result != nullptr)
        *result = Bytes(out, out + length);
    return length;
}

} // namespace

TEST(Inflate, ZlibAndGzipGrowPastTheFirstBuffer)
{
    // 3 MiB of output: the 256 KiB buffer doubles four times.
    const Bytes payload = test::patternBytes(3 * 1024 * 1024 + 17, true);
    for (const Bytes& input : { test::zlibBytes(payload), test::gzipBytes(payload) }) {
        EXPECT_EQ(inflated(input), payload);
        // A starting hint of one byte must still yield the whole payload.
        EXPECT_EQ(inflated(input, 1), payload);
        // The call without a hint is checked for its length, and its last byte is read to catch a
        // short buffer.
        unsigned char* out = nullptr;
        EXPECT_EQ(inflateMemory(input.data(), static_cast<ssize_t>(input.size()), &out),
            static_cast<ssize_t>(payload.size()));
        Owned owner(out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[payload.size() - 1], payload.back());
    }
}

TEST(Inflate, CorruptAndTruncatedInputFailsCleanly)
{
    const Bytes payload = test::patternBytes(300000, true);
    const Bytes zlib = test::zlibBytes(payload);
    const Bytes gzip = test::gzipBytes(payload);
    for (const Bytes* whole : { &zlib, &gzip }) {
        // Exact-size cuts: header only, mid-stream, trailer missing its last byte.
        for (size_t keep :
            { size_t { 0 }, size_t { 1 }, size_t { 2 }, size_t { 10 }, whole->size() / 2, whole->size() - 1 }) {
            SCOPED_TRACE(keep);
            EXPECT_TRUE(inflated(Bytes(whole->begin(), whole->begin() + keep)).empty());
        }
        Bytes flipped = *whole;
        flipped[flipped.size() - 3] ^= 0x55; // checksum of the trailer
        EXPECT_TRUE(inflated(flipped).empty());
    }
    // Pattern bytes made with false are used as incompressible data; with no valid header they
    // must still be refused.
    Bytes garbage = test::patternBytes(4096, false);
    EXPECT_TRUE(inflated(garbage).empty());

    // inflateMemoryToBuffer returns zlib status codes: Z_DATA_ERROR for a 7-byte cut and
    // Z_STREAM_ERROR for null input. On error out is reset from the sentinel to null and length
    // from 99 to 0; the whole stream returns Z_OK with the full length.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    ssize_t length = 99;
    EXPECT_EQ(inflateMemoryToBuffer(zlib.data(), 7, &out, &length, 64), Z_DATA_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(inflateMemoryToBuffer(nullptr, 7, &out, &length, 64), Z_STREAM_ERROR);
    EXPECT_EQ(inflateMemoryToBuffer(zlib.data(), static_cast<ssize_t>(zlib.size()), &out, &length, 64), Z_OK);
    Owned owner(out);
    EXPECT_EQ(length, static_cast<ssize_t>(payload.size()));
}

TEST(Inflate, SignatureChecks)
{
    // The gzip signature is the two bytes 0x1F 0x8B. One byte or a null pointer is refused.
    const Bytes gz = { 0x1F, 0x8B };
    EXPECT_TRUE(isGZipData(gz.data(), 2));
    EXPECT_FALSE(isGZipData(gz.data(), 1));
    EXPECT_FALSE(isGZipData(nullptr, 2));

    // The CCZ check needs at least 16 bytes, and the fourth byte must be '!' or 'p'; any other
    // byte there fails.
    Bytes ccz = test::toBytes("CCZ!............");
    EXPECT_TRUE(isCCZData(ccz.data(), 16));
    EXPECT_FALSE(isCCZData(ccz.data(), 15));
    ccz[3] = 'p';
    EXPECT_TRUE(isCCZData(ccz.data(), 16));
    ccz[3] = 'x';
    EXPECT_FALSE(isCCZData(ccz.data(), 16));
}

TEST(CCZ, PlainContainerHeaderRules)
{
    const Bytes payload = test::patternBytes(70000, true);
    Bytes result;
    // Per the trace, fields are kind, compression type and version. Plain '!' containers pass with
    // type 0 and version 0 or 2, but fail with version 3 or type 1. Kind 'x' fails, and 'p'
    // headers with version 1 or type 1 fail here.
    struct {
        test::CCZFields fields;
        bool ok;
    } cases[] = {
        { { '!', 0, 0 }, true },
        { { '!', 0, 2 }, true },
        { { '!', 0, 3 }, false },
        { { '!', 1, 0 }, false },
        { { 'x', 0, 0 }, false },
        { { 'p', 0, 1 }, false },
        { { 'p', 1, 0 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.fields.kind) + " type " + std::to_string(c.fields.compressionType) + " version "
            + std::to_string(c.fields.version));
        const int length = unpackCCZ(test::cczBytes(payload, c.fields), &result);
        EXPECT_EQ(length, c.ok ? static_cast<int>(payload.size()) : -1);
        if (c.ok) {
            EXPECT_EQ(result, payload);
        }
    }
}

TEST(CCZ, DeclaredLengthMustMatchAndShortInputIsRefused)
{
    const Bytes payload = test::patternBytes(5000, true);
    // Builds a plain container whose header carries the given length in place of the real one.
    auto declared = [&](uint32_t length) {
        test::CCZFields fields;
        fields.declaredLength = length;
        fields.declareLength = true;
        return test::cczBytes(payload, fields);
    };
    EXPECT_EQ(unpackCCZ(declared(5000)), 5000);
    EXPECT_EQ(unpackCCZ(declared(5001)), -1); // fewer bytes than declared
    EXPECT_EQ(unpackCCZ(declared(4999)), -1); // more bytes than declared
    // Every mismatch fails, whether the declared length is short, long, zero or the largest 32-bit
    // value.
    EXPECT_EQ(unpackCCZ(declared(0)), -1);
    EXPECT_EQ(unpackCCZ(declared(0xFFFFFFFFu)), -1);
    EXPECT_EQ(unpackCCZ(declared(0x7FFFFFFFu)), -1); // more than the stream can hold

    Bytes whole = declared(5000);
    // Cuts inside the 16-byte header, right after it, or one byte short of the end all fail.
    for (size_t keep : { size_t { 0 }, size_t { 3 }, size_t { 12 }, size_t { 15 }, size_t { 16 }, whole.size() - 1 })
        EXPECT_EQ(unpackCCZ(Bytes(whole.begin(), whole.begin() + keep)), -1) << keep;
    // A null input with a nonzero length returns -1, here also with a null out argument.
    EXPECT_EQ(inflateCCZData(nullptr, 40, nullptr), -1);

    // An empty payload is a valid container of length 0.
    EXPECT_EQ(unpackCCZ(test::cczBytes({}, {})), 0);
}

TEST(CCZ, EncipheredContainersFollowTheKey)
{
    const uint32_t keyA[4] = { 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u };
    const uint32_t keyB[4] = { 1, 2, 3, 4 };
    // Incompressible and long enough that the strided words and the keystream
    // wrap-around are both used; an odd size leaves a tail of one byte.
    const Bytes big = test::patternBytes(150001, false, 7);
    const Bytes small = test::patternBytes(1000, true, 3);
    test::CCZFields enciphered;
    enciphered.kind = 'p';
    enciphered.version = 0;

    const Bytes bigA = test::cczBytes(big, enciphered, keyA);
    const Bytes smallA = test::cczBytes(small, enciphered, keyA);
    const Bytes bigB = test::cczBytes(big, enciphered, keyB);
    // Guards the premise of the comment above, so a change to the fixture cannot make bigA too
    // short to reach those paths.
    ASSERT_GT((bigA.size() - 12) / 4, 512u + 64u * 512u);

    setCCZKeyWords(keyA[0], keyA[1], keyA[2], keyA[3]);
    Bytes result;
    // Keeps a copy so the test can show that deciphering leaves the caller's buffer as it was.
    const Bytes before = bigA;
    EXPECT_EQ(unpackCCZ(bigA, &result), static_cast<int>(big.size()));
    EXPECT_EQ(result, big);
    EXPECT_EQ(bigA, before); // the input is left as it was
    EXPECT_EQ(unpackCCZ(smallA, &result), static_cast<int>(small.size()));
    EXPECT_EQ(result, small);
    // A container enciphered under another key fails with -1; it does not return wrong bytes.
    EXPECT_EQ(unpackCCZ(bigB), -1);

    // A new key takes effect on the next buffer.
    setCCZKeyWords(keyB[0], keyB[1], keyB[2], keyB[3]);
    EXPECT_EQ(unpackCCZ(bigB, &result), static_cast<int>(big.size()));
    EXPECT_EQ(result, big);
    EXPECT_EQ(unpackCCZ(smallA), -1);
    // Resets the process-wide key so later tests do not inherit keyB.
    setCCZKeyWords(0, 0, 0, 0);
}
