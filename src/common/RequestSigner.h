#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace calyx::common {

// The key the program shares with the maker's server: 31 ASCII bytes.
inline constexpr char kSigningKey[] = "qil-request-signing-key-2026/v1";

// Base64 as the maker's server writes it: the standard alphabet with '='
// padding, a line feed after every 72 output characters (also when the text
// ends right there) and one more line feed at the end of every encoding.
std::string base64EncodeLines(const void* bytes, size_t count);
// Decodes Base64, skipping every character outside the alphabet (line feeds
// and '=' included); a last group cut short gives the bytes it completes.
std::string base64DecodeLenient(const char* text, size_t length);

// The same two into caller buffers: zeroes `buffer`, copies at most size - 1
// bytes of the result so it stays zero-terminated, and answers the count
// copied (0 for a null buffer or size 0).
size_t base64EncodeToBuffer(const void* bytes, size_t count, char* buffer, size_t size);
size_t base64DecodeToBuffer(const char* text, char* buffer, size_t size);

// Signs request bodies for the maker's server and checks its signed replies.
// A signature is Base64 of SHA-1 over the text followed by the shared key
// (28 characters and a line feed). A signed body is Base64 of
// "<text>@<signature>"; a signed reply's "data" member has the same form.
class RequestSigner {
public:
    static RequestSigner* getInstance();

    std::string base64Encode(const void* bytes, size_t count) const { return base64EncodeLines(bytes, count); }
    // The decoded text up to its first zero byte.
    std::string base64Decode(const char* text, size_t length) const;
    // Base64 of the keyed digest of `text`.
    std::string digestBase64(const std::string& text) const;
    // The signed body for `text`.
    std::string sign(const std::string& text) const;
    // The non-empty pieces of `text` between characters of `delimiters`.
    static std::vector<std::string> split(const std::string& text, const std::string& delimiters);
    // The payload of a signed reply when its signature holds (*accepted set
    // true), else "error" (*accepted false) with a log line saying why. The
    // payload ends at the last '@' (a signature never holds one), so payloads
    // may contain '@'; an empty payload or signature is refused. The
    // signature is compared in constant time and holds when its first 25
    // characters or more match the expected one.
    std::string verify(const std::string& text, bool* accepted) const;

private:
    RequestSigner() = default;
};

} // namespace calyx::common
