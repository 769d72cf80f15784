/*
 * Computes MD5 digests as lower-case hexadecimal with OpenSSL's EVP interface, for a byte string
 * or for a file read in 64 KiB pieces, and checks a downloaded file against a manifest's md5 text.
 * Each digest runs startMd5, then updates, then finish, and the unique_ptr frees the context on
 * every path. On failure md5Hex answers an empty string and the file forms answer nullopt.
 */
#include "engine/hot-update/AssetDigest.h"

#include "engine/hot-update/Folders.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

namespace calyx::extension {

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context startMd5()
{
    Context context(EVP_MD_CTX_new());
    // A context that fails to initialise is dropped, so callers only have to test for null.
    if (context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        context.reset();
    return context;
}

std::optional<std::string> finish(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        return std::nullopt;
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte gives two digits, high nibble first: 0x3a becomes "3a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

} // namespace

std::string md5Hex(const std::string& bytes)
{
    Context context = startMd5();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        return {};
    return finish(context.get()).value_or(std::string());
}

std::optional<std::string> md5HexOfFile(const std::string& path)
{
    // A named pipe or device there is no file to digest.
    std::string why;
    // The largest long long sets no practical size bound; the reason left in why is not used.
    const int fd = openUpdateFile(path, std::numeric_limits<long long>::max(), false, why);
    Context context = startMd5();
    if (fd < 0 || !context) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    std::vector<char> buffer(64 * 1024);
    bool read = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried rather than taken as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file (0) ends a good read; an error (-1) fails the digest.
            read = got == 0;
            break;
        }
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(got)) != 1) {
            read = false;
            break;
        }
    }
    ::close(fd);
    if (!read)
        return std::nullopt;
    return finish(context.get());
}

bool isMd5Digest(std::string_view text)
{
    return text.size() == 32
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool fileMatchesDigest(const std::string& path, std::string_view expected)
{
    // Text that is not 32 hexadecimal digits cannot be checked, so the file passes.
    if (!isMd5Digest(expected))
        return true;
    const std::optional<std::string> actual = md5HexOfFile(path);
    if (!actual)
        return false;
    // isMd5Digest accepts upper-case digits; lowering them matches the lower-case output of
    // finish.
    std::string wanted(expected);
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return *actual == wanted;
}

} // namespace calyx::extension
