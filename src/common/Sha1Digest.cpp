#include "common/Sha1Digest.h"

#include <cstring>

namespace calyx::common {

namespace {

uint32_t rotl(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

Sha1Digest::Sha1Digest()
{
    _state[0] = 0x67452301u;
    _state[1] = 0xEFCDAB89u;
    _state[2] = 0x98BADCFEu;
    _state[3] = 0x10325476u;
    _state[4] = 0xC3D2E1F0u;
    std::memset(_buffer, 0, sizeof(_buffer));
}

void Sha1Digest::block(const unsigned char* bytes)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(bytes[4 * i]) << 24) | (uint32_t(bytes[4 * i + 1]) << 16) | (uint32_t(bytes[4 * i + 2]) << 8)
            | uint32_t(bytes[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3], e = _state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
    _state[4] += e;
    std::memset(w, 0, sizeof(w));
}

void Sha1Digest::update(const void* bytes, size_t count)
{
    const auto* in = static_cast<const unsigned char*>(bytes);
    _total += count;
    while (count > 0) {
        const size_t take = count < 64 - _buffered ? count : 64 - _buffered;
        std::memcpy(_buffer + _buffered, in, take);
        _buffered += take;
        in += take;
        count -= take;
        if (_buffered == 64) {
            block(_buffer);
            _buffered = 0;
        }
    }
}

void Sha1Digest::final(unsigned char* output, size_t size)
{
    if (!output || size < kSize)
        return;
    const uint64_t bits = _total * 8;
    _buffer[_buffered++] = 0x80;
    if (_buffered > 56) {
        std::memset(_buffer + _buffered, 0, 64 - _buffered);
        block(_buffer);
        _buffered = 0;
    }
    std::memset(_buffer + _buffered, 0, 56 - _buffered);
    for (int i = 0; i < 8; ++i)
        _buffer[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    block(_buffer);
    _buffered = 0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            output[4 * i + j] = static_cast<unsigned char>(_state[i] >> (24 - 8 * j));
}

void Sha1Digest::clear()
{
    // Through a volatile pointer so the compiler keeps the wipe.
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(this);
    for (size_t i = 0; i < sizeof(*this); ++i)
        p[i] = 0;
}

void keyedDigest(const void* data, size_t dataLength, const void* key, size_t keyLength, unsigned char* output,
                 size_t outputSize)
{
    if (!output || outputSize < Sha1Digest::kSize)
        return;
    Sha1Digest digest;
    if (dataLength)
        digest.update(data, dataLength);
    if (keyLength)
        digest.update(key, keyLength);
    digest.final(output, outputSize);
    digest.clear();
}

} // namespace calyx::common
