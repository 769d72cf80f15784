/*
 * Computes SHA-1 through libcrypto's EVP interface: the constructor calls clear to start a
 * message, update feeds bytes, and final writes the 20-byte digest once. keyedDigest hashes the
 * data followed by the key with one such digest.
 */
#include "common/Sha1Digest.h"

#include "engine/base/Log.h"

#include <openssl/evp.h>

namespace calyx::common {

Sha1Digest::Sha1Digest()
    : _context(EVP_MD_CTX_new())
{
    clear();
}

Sha1Digest::~Sha1Digest()
{
    EVP_MD_CTX_free(_context); // wipes the state before freeing it
}

void Sha1Digest::clear()
{
    // Set first so that a null context or a failed init leaves update and final doing nothing.
    _ended = true;
    if (!_context)
        return;
    EVP_MD_CTX_reset(_context);
    if (EVP_DigestInit_ex(_context, EVP_sha1(), nullptr) == 1)
        _ended = false;
    else
        logMessage("Sha1Digest: libcrypto has no SHA-1");
}

void Sha1Digest::update(const void* bytes, size_t count)
{
    if (_ended || count == 0)
        return;
    EVP_DigestUpdate(_context, bytes, count);
}

void Sha1Digest::final(unsigned char* output, size_t size)
{
    if (_ended || !output || size < kSize)
        return;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Ended before finishing, so even a failed finish needs clear before the next message; on
    // failure the output is left as it was.
    _ended = true;
    if (EVP_DigestFinal_ex(_context, digest, &length) != 1 || length != kSize)
        return;
    for (size_t i = 0; i < kSize; ++i)
        output[i] = digest[i];
}

void keyedDigest(
    const void* data, size_t dataLength, const void* key, size_t keyLength, unsigned char* output, size_t outputSize)
{
    if (!output || outputSize < Sha1Digest::kSize)
        return;
    Sha1Digest digest;
    digest.update(data, dataLength);
    digest.update(key, keyLength);
    digest.final(output, outputSize);
}

} // namespace calyx::common
