#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace calyx::common {

// The SHA-1 hash (FIPS 180) through libcrypto: feed bytes with update, take
// the 20-byte digest with final.
class Sha1Digest {
public:
    static constexpr size_t kSize = 20;

    Sha1Digest();
    ~Sha1Digest();
    Sha1Digest(const Sha1Digest&) = delete;
    Sha1Digest& operator=(const Sha1Digest&) = delete;

    void update(const void* bytes, size_t count);
    // Writes the digest when `size` is at least 20; otherwise writes nothing.
    // Ends the message: call clear (or make a new digest) before hashing
    // another.
    void final(unsigned char* output, size_t size);
    // Starts a new message, wiping the state of the previous one.
    void clear();

private:
    evp_md_ctx_st* _context;
    bool _ended = false;
};

// SHA-1 over `data` followed by `key`; writes the 20-byte digest into
// `output` when `outputSize` is at least 20, else nothing.
void keyedDigest(
    const void* data, size_t dataLength, const void* key, size_t keyLength, unsigned char* output, size_t outputSize);

} // namespace calyx::common
