/*
 * Runs the base64 decoder in two ways. A table of inputs goes through a helper that sizes both
 * buffers exactly and captures standard error. The allocating variant is checked on good input, on
 * failing input (a message on standard output and a null result pointer), and on one very large
 * padded input that tests the size of the buffer it allocates.
 */
#include "engine/base/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace calyx;

namespace {

struct Decoded {
    int errors;
    std::string bytes;
    std::string stderrText;
};

Decoded decode(const std::string& input)
{
    // Exact-size input and output, so over-reads and over-writes show up
    // under the address sanitizer.
    std::vector<unsigned char> in(input.begin(), input.end());
    // Three bytes per four characters of input, whitespace and padding included. The 12-character
    // "QUJD\nRE\r\nVG" gets 9 bytes, room for its 6 decoded bytes, and the empty input gets none.
    std::vector<unsigned char> out(input.size() * 3 / 4);
    // The preset is never a real length, and the bytes below are cut at whatever the decoder
    // leaves here. So every case, errors included, depends on the decoder writing the length.
    unsigned int length = 12345;
    testing::internal::CaptureStderr();
    const int errors = base64Decode(in.data(), static_cast<unsigned int>(in.size()), out.data(), &length);
    // Only the first length bytes of out count as decoded output. The rest of the buffer is
    // ignored.
    Decoded result { errors, std::string(out.begin(), out.begin() + length), testing::internal::GetCapturedStderr() };
    return result;
}

} // namespace

TEST(Base64, DecodeTable)
{
    struct {
        std::string input;
        int errors;
        std::string bytes, stderrText;
    } cases[] = {
        { "QUJD", 0, "ABC", "" },
        { "QQ==", 0, "A", "" },
        { "QUI=", 0, "AB", "" },
        { "QUJDREVG", 0, "ABCDEF", "" },
        { "QUJD\nRE\r\nVG", 0, "ABCDEF", "" },
        { std::string("QU\0JD", 5), 0, "ABC", "" },
        { "QUJD=QUJD", 0, "ABC", "" }, // the first '=' ends the input
        { "", 0, "", "" },
        { "====", 0, "", "" },
        { "+/+/", 0, "\xFB\xFF\xBF", "" },
        { "Q===", 1, "", "base64Decode: encoding incomplete: at least 2 bits missing" },
        { "QUJDR===", 1, "ABC", "base64Decode: encoding incomplete: at least 2 bits missing" },
        { "QUJ", 1, "", "base64 encoding incomplete: at least 6 bits truncated" },
        { "QUJDQQ", 1, "ABC", "base64 encoding incomplete: at least 12 bits truncated" },
        { "QUJDR", 1, "ABC", "base64 encoding incomplete: at least 18 bits truncated" },
    };
    // Each case is traced by its printed input, so embedded NULs and line breaks stay readable
    // when a case fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const Decoded d = decode(c.input);
        EXPECT_EQ(d.errors, c.errors);
        EXPECT_EQ(d.bytes, c.bytes);
        EXPECT_EQ(d.stderrText, c.stderrText);
    }
}

TEST(Base64, AllocReportsErrorsOnStandardOutput)
{
    const std::string good = "SGVsbG8sIHdvcmxkIQ==";
    unsigned char* out = nullptr;
    const int length = base64DecodeAlloc(
        reinterpret_cast<const unsigned char*>(good.data()), static_cast<unsigned int>(good.size()), &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), "Hello, world!");
    std::free(out);

    // A non-null sentinel, so the expectation below shows that a failed decode writes null rather
    // than leaving the pointer untouched.
    out = reinterpret_cast<unsigned char*>(1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int failed = base64DecodeAlloc(reinterpret_cast<const unsigned char*>("QUJ"), 3, &out);
    const std::string errText = testing::internal::GetCapturedStderr();
    // On failure the allocating form prints its own line on standard output. The decoder's stderr
    // message is the same as in the table's "QUJ" case.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Base64Utils: error decoding");
    EXPECT_EQ(errText, "base64 encoding incomplete: at least 6 bits truncated");
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(out, nullptr);
}

TEST(Base64, AllocHoldsLargePaddedInputs)
{
    // At this size a buffer sized in single precision is two bytes short of
    // the decoded text; the sanitizer build would catch the overrun.
    const size_t groups = 16752222;
    // The input is 16752222 groups of "QUJD" plus one '=', 67008889 characters in all.
    std::string input;
    input.reserve(groups * 4 + 1);
    for (size_t i = 0; i < groups; ++i)
        input += "QUJD";
    input += "=";
    unsigned char* out = nullptr;
    const int length = base64DecodeAlloc(
        reinterpret_cast<const unsigned char*>(input.data()), static_cast<unsigned int>(input.size()), &out);
    ASSERT_NE(out, nullptr);
    // The lone '=' ends the input, so only whole groups count: 16752222 * 3 = 50256666 bytes.
    EXPECT_EQ(length, static_cast<int>(groups * 3));
    // The last byte checks that the final group was written into the allocated buffer.
    EXPECT_EQ(out[length - 1], 'C');
    std::free(out);
}
