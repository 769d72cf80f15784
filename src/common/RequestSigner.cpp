#include "common/RequestSigner.h"

#include "common/Sha1Digest.h"
#include "engine/base/Log.h"

// libb64's headers declare plain C functions without saying so.
extern "C" {
#include <b64/cdecode.h>
#include <b64/cencode.h>
}

#include <cstring>

namespace calyx::common {

namespace {

static_assert(sizeof(kSigningKey) - 1 == 31, "the signing key is 31 bytes");

// Signatures whose first characters match this far are accepted (the
// server's rule: a signature sent without its line feed still holds).
constexpr int kSignatureMatch = 25;
// libb64 takes int lengths: larger texts go through in pieces of this size
// (a multiple of 3 and of the 54 bytes of a line, so pieces join seamlessly).
constexpr size_t kPiece = size_t(54) << 20;

// Runs `step` (input offset, length as int, output offset) over [0, count)
// in pieces libb64 takes, answering the sum of the counts it answers.
template <typename Step> size_t inPieces(size_t count, Step step)
{
    size_t written = 0;
    for (size_t done = 0; done < count;) {
        const size_t take = count - done < kPiece ? count - done : kPiece;
        written += static_cast<size_t>(step(done, static_cast<int>(take), written));
        done += take;
    }
    return written;
}

size_t copyToBuffer(const std::string& text, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    std::memset(buffer, 0, size);
    const size_t count = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), count);
    return count;
}

} // namespace

std::string base64EncodeLines(const void* bytes, size_t count)
{
    const auto* in = static_cast<const char*>(bytes);
    std::string out;
    // Four characters for every three bytes, a line feed for every 54, the
    // padding and the final line feed.
    out.resize((count + 2) / 3 * 4 + count / 54 + 2);
    base64_encodestate state;
    base64_init_encodestate(&state);
    size_t written = inPieces(count, [&](size_t done, int take, size_t at) {
        return base64_encode_block(in + done, take, out.data() + at, &state);
    });
    written += static_cast<size_t>(base64_encode_blockend(out.data() + written, &state));
    out.resize(written);
    return out;
}

std::string base64DecodeLenient(const char* text, size_t length)
{
    std::string out;
    if (!text)
        return out;
    out.resize(length / 4 * 3 + 3);
    base64_decodestate state;
    base64_init_decodestate(&state);
    const size_t written = inPieces(length, [&](size_t done, int take, size_t at) {
        return base64_decode_block(text + done, take, out.data() + at, &state);
    });
    out.resize(written);
    return out;
}

size_t base64EncodeToBuffer(const void* bytes, size_t count, char* buffer, size_t size)
{
    return copyToBuffer(base64EncodeLines(bytes, count), buffer, size);
}

size_t base64DecodeToBuffer(const char* text, char* buffer, size_t size)
{
    return copyToBuffer(base64DecodeLenient(text, text ? std::strlen(text) : 0), buffer, size);
}

RequestSigner* RequestSigner::getInstance()
{
    static RequestSigner* instance = new RequestSigner();
    return instance;
}

std::string RequestSigner::base64Decode(const char* text, size_t length) const
{
    std::string decoded = base64DecodeLenient(text, length);
    const size_t zero = decoded.find('\0');
    if (zero != std::string::npos)
        decoded.resize(zero);
    return decoded;
}

std::string RequestSigner::digestBase64(const std::string& text) const
{
    unsigned char digest[Sha1Digest::kSize];
    keyedDigest(text.data(), text.size(), kSigningKey, sizeof(kSigningKey) - 1, digest, sizeof(digest));
    return base64EncodeLines(digest, sizeof(digest));
}

std::string RequestSigner::sign(const std::string& text) const
{
    // The body ends at its first zero byte, as the server reads it.
    const std::string body = text.substr(0, text.find('\0'));
    const std::string message = body + "@" + digestBase64(body);
    return base64Encode(message.data(), message.size());
}

std::vector<std::string> RequestSigner::split(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string RequestSigner::verify(const std::string& text, bool* accepted) const
{
    auto refuse = [accepted](const char* why) {
        logMessage("RequestSigner: signed reply refused: %s", why);
        if (accepted)
            *accepted = false;
        return std::string("error");
    };
    const std::string decoded = base64Decode(text.data(), text.size());
    const size_t at = decoded.rfind('@');
    if (at == std::string::npos)
        return refuse("no '@' between payload and signature");
    const std::string payload = decoded.substr(0, at);
    const std::string signature = decoded.substr(at + 1);
    if (payload.empty() || signature.empty())
        return refuse("empty payload or signature");

    // Every position of the expected text is looked at whatever matches, so
    // the time taken does not tell how much of a forged signature was right.
    const std::string expected = digestBase64(payload);
    unsigned matching = 1;
    int count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char given = i < signature.size() ? static_cast<unsigned char>(signature[i]) : 0;
        const unsigned char want = static_cast<unsigned char>(expected[i]);
        const unsigned same = (static_cast<unsigned>(given ^ want) - 1u) >> 31; // 1 when equal
        const unsigned inRange = i < signature.size() ? 1u : 0u;
        matching &= same & inRange;
        count += static_cast<int>(matching);
    }
    if (count < kSignatureMatch)
        return refuse("wrong signature");
    if (accepted)
        *accepted = true;
    return payload;
}

} // namespace calyx::common
