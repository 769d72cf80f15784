#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calyx::extension {

// MD5 digests of downloaded assets, as lower-case hexadecimal.
std::string md5Hex(const std::string& bytes);
// Empty when the file cannot be read.
std::optional<std::string> md5HexOfFile(const std::string& path);

// Whether a manifest's "md5" text is an MD5 digest (32 hexadecimal digits).
// Manifests may carry any text there that changes with the content; only a
// digest can be checked against the file.
bool isMd5Digest(std::string_view text);

// True when `expected` is not a digest, or is the digest of the file.
bool fileMatchesDigest(const std::string& path, std::string_view expected);

} // namespace calyx::extension
