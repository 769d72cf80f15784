#pragma once

#include <cstddef>
#include <cstdint>

namespace calyx::common {

// The SHA-1 hash (FIPS 180): feed bytes with update, take the 20-byte digest
// with final. The byte count is 64 bits wide, so any message length works.
class Sha1Digest {
public:
    static constexpr size_t kSize = 20;

    Sha1Digest();
    ~Sha1Digest() { clear(); }
    Sha1Digest(const Sha1Digest&) = delete;
    Sha1Digest& operator=(const Sha1Digest&) = delete;

    void update(const void* bytes, size_t count);
    // Writes the digest (big-endian words) when `size` is at least 20;
    // otherwise writes nothing. Ends the message: call clear (or make a new
    // digest) before hashing another.
    void final(unsigned char* output, size_t size);
    // Zeroes the whole state (chaining words, buffered bytes and count).
    void clear();

private:
    void block(const unsigned char* bytes);

    uint32_t _state[5];
    unsigned char _buffer[64];
    size_t _buffered = 0;
    uint64_t _total = 0;
};

// SHA-1 over `data` followed by `key`; writes the 20-byte digest into
// `output` when `outputSize` is at least 20, else nothing.
void keyedDigest(const void* data, size_t dataLength, const void* key, size_t keyLength, unsigned char* output,
                 size_t outputSize);

} // namespace calyx::common
