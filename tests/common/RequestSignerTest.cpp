/*
 * Checks the digest, Base64 and signing helpers against fixed expected outputs, then checks that
 * verify accepts or refuses replies. A small hex helper and a sha1 wrapper turn raw digest bytes
 * into comparable text. The signing tests depend on one shared RequestSigner instance, whose key
 * is the 31-byte key named in the comment inside SignedBodiesMatchTheServerForm. The reply cases
 * are built from that instance's own digestBase64 and base64Encode, so a signature change that
 * keeps both sides consistent still passes those cases.
 */
#include "common/RequestSigner.h"
#include "common/Sha1Digest.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace calyx::common;

namespace {

std::string hex(const unsigned char* bytes, size_t count)
{
    // Each byte becomes two lowercase characters, high nibble first; for example 0xa9 gives 'a'
    // then '9'.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string sha1(const std::string& text)
{
    unsigned char out[20];
    // Calls keyedDigest with a zero-length key, so the published plain SHA-1 vectors below apply
    // to the 20 bytes it writes into out.
    keyedDigest(text.data(), text.size(), "", 0, out, sizeof(out));
    return hex(out, sizeof(out));
}

TEST(RequestSignerTest, Sha1MatchesPublishedVectors)
{
    // The FIPS 180 examples.
    EXPECT_EQ(sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(
        sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // One million 'a' bytes pass through many 64-byte blocks in a single call.
    EXPECT_EQ(sha1(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Fed in uneven pieces across block borders: the same digest.
    Sha1Digest digest;
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Splits the 56-byte message into pieces of 3, 50 and 3 bytes.
    digest.update(text.data(), 3);
    digest.update(text.data() + 3, 50);
    digest.update(text.data() + 53, text.size() - 53);
    unsigned char out[20] = {};
    digest.final(out, sizeof(out));
    EXPECT_EQ(hex(out, 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // Too small an output buffer is left alone.
    unsigned char small[19] = {};
    // A 19-byte buffer cannot hold the 20-byte digest, so the zero-filled buffer is expected to
    // stay all zeros.
    keyedDigest("abc", 3, "", 0, small, sizeof(small));
    EXPECT_EQ(hex(small, 19), std::string(38, '0'));
}

TEST(RequestSignerTest, Sha1DigestStartsOverAfterClear)
{
    Sha1Digest digest;
    digest.update("xyz", 3);
    // Clearing discards "xyz", so only "abc" goes into the digest.
    digest.clear();
    digest.update("abc", 3);
    unsigned char out[20] = {};
    digest.final(out, sizeof(out));
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The message has ended: more bytes and a second final change nothing.
    digest.update("abc", 3);
    unsigned char again[20] = {};
    digest.final(again, sizeof(again));
    EXPECT_EQ(hex(again, 20), std::string(40, '0'));
}

TEST(RequestSignerTest, SignedBodiesMatchTheServerForm)
{
    // Computed independently with Python's hashlib and base64 (lines of 72
    // characters and a final line feed) over the same 31-byte key.
    RequestSigner* signer = RequestSigner::getInstance();
    // The digest is 20 bytes, which is 28 Base64 characters plus the trailing line feed, 29
    // characters in all.
    EXPECT_EQ(signer->digestBase64(""), "FUJ2KFN5Eo7g+X2ocjWTHzGOKdM=\n");
    EXPECT_EQ(signer->sign(""), "QEZVSjJLRk41RW83ZytYMm9jaldUSHpHT0tkTT0K\n");
    // The lengths below fit a body, then '@', then the 29-character digest: 24 + 1 + 29 = 54 bytes
    // gives 72 characters and no padding. With 25 bytes the total is 55, which is 76 characters,
    // so 4 of them go on a second line.
    EXPECT_EQ(signer->sign("{\"a\":1}"), "eyJhIjoxfUAzYlN3cGR3dnFOR3c0M2VsZG5QTGdvRzZuV0E9Cg==\n");
    // M of 54 bytes: exactly 72 characters, then the line break and the final line feed.
    EXPECT_EQ(signer->sign(std::string(24, 'x')),
        "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4QHB2Y0dES0kvaG5lSGY3dTlHNUZBR0gyR1Arcz0K\n\n");
    // 55 bytes: the 73rd character starts the second line.
    EXPECT_EQ(signer->sign(std::string(25, 'x')),
        "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eEB0dGRrMzlpcDFHeG5ySHppbTdlUEtEQkR1Y3M9\nCg==\n");
}

TEST(RequestSignerTest, Base64BuffersAndLenientDecoding)
{
    char buffer[8];
    // "YWJjZGVm\n" needs 9 characters plus a terminator; the 8-byte buffer takes 7 characters and
    // the terminator, and the call returns 7.
    EXPECT_EQ(base64EncodeToBuffer("abcdef", 6, buffer, sizeof(buffer)), 7u); // "YWJjZGVm\n" cut to 7
    EXPECT_STREQ(buffer, "YWJjZGV");
    // Characters outside the alphabet ('\n', '=', '*') are skipped, leaving "YWJjZGVm", which
    // decodes to 6 bytes.
    EXPECT_EQ(base64DecodeToBuffer("YW\nJj=ZG*Vm", buffer, sizeof(buffer)), 6u);
    EXPECT_STREQ(buffer, "abcdef");
    // 12 characters decode to 9 bytes; only 7 fit before the terminator.
    EXPECT_EQ(base64DecodeToBuffer("YWJjZGVmZ2hp", buffer, sizeof(buffer)), 7u); // 9 bytes cut to 7
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(base64DecodeToBuffer("YWJjZGVm", buffer, 0), 0u);
    EXPECT_EQ(base64DecodeLenient("YWJjZA", 6), "abcd"); // unpadded tail
    // base64Decode returns its text only up to the first zero byte in the decoded data.
    EXPECT_EQ(RequestSigner::getInstance()->base64Decode("YQBi", 4), "a"); // ends at the zero byte
    const std::string big(100000, '\xfe');
    // 100000 bytes of 0xfe round-trip through line-wrapped encoding and lenient decoding.
    EXPECT_EQ(base64DecodeLenient(
                  base64EncodeLines(big.data(), big.size()).c_str(), base64EncodeLines(big.data(), big.size()).size()),
        big);
    // Empty pieces between repeated or edge separators are dropped.
    EXPECT_EQ(RequestSigner::split("@@a@b@@c@", "@"), (std::vector<std::string> { "a", "b", "c" }));
}

TEST(RequestSignerTest, VerifyAcceptsOnlySoundReplies)
{
    RequestSigner* signer = RequestSigner::getInstance();
    const std::string payload = "{\"ok\":1}";
    const std::string sig = signer->digestBase64(payload);
    auto wrap = [signer](const std::string& m) { return signer->base64Encode(m.data(), m.size()); };
    std::string tenth = sig;
    // Flips index 9 of the signature; the cases below expect verify to refuse this.
    tenth[9] = tenth[9] == 'A' ? 'B' : 'A';
    std::string twentySixth = sig;
    // Flips index 25 of the signature; the cases below expect verify to accept this anyway.
    twentySixth[25] = twentySixth[25] == 'A' ? 'B' : 'A';
    std::string tamperedPayload = wrap(payload + "@" + sig);
    // Changing the third Base64 character alters the decoded payload bytes, so the signature no
    // longer matches.
    tamperedPayload[2] = tamperedPayload[2] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string reply;
        bool accepted;
        std::string answer;
    };
    const Case cases[] = {
        { "signed", wrap(payload + "@" + sig), true, payload },
        { "no final line feed", wrap(payload + "@" + sig.substr(0, 28)), true, payload },
        { "differs after 25", wrap(payload + "@" + twentySixth), true, payload },
        // A payload holding '@' (an e-mail address), fixed vector from Python.
        { "payload with @", "eyJtYWlsIjoiYUBiLmMifUBKM09DUEhTS2YwVHVBdytNU1ZmQUcyamVGQWM9Cg==\n", true,
            "{\"mail\":\"a@b.c\"}" },
        { "tenth character differs", wrap(payload + "@" + tenth), false, "error" },
        { "tampered payload", tamperedPayload, false, "error" },
        { "signature cut short", wrap(payload + "@" + sig.substr(0, 24)), false, "error" },
        { "no @", wrap(payload + sig), false, "error" },
        { "empty payload", wrap("@" + signer->digestBase64("")), false, "error" },
        { "empty signature", wrap(payload + "@"), false, "error" },
        { "not Base64", "!!!! ????", false, "error" },
        { "empty", "", false, "error" },
        { "other key", wrap(payload + "@" + base64EncodeLines("01234567890123456789", 20)), false, "error" },
    };
    calyx::test::LogCapture log;
    for (const Case& c : cases) {
        // Starts from the opposite of the expected flag, so the check proves that verify actually
        // wrote it.
        bool accepted = !c.accepted;
        EXPECT_EQ(signer->verify(c.reply, &accepted), c.answer) << c.name;
        EXPECT_EQ(accepted, c.accepted) << c.name;
    }
    // At least one refusal is expected to log this exact reason.
    EXPECT_TRUE(log.contains("signed reply refused: wrong signature"));
    // A signed body of ours verifies as a reply of the same form.
    bool accepted = false;
    EXPECT_EQ(signer->verify(signer->sign("hello@there"), &accepted), "hello@there");
    EXPECT_TRUE(accepted);
}

} // namespace
