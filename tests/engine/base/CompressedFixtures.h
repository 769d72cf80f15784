#pragma once

// Builders of compressed buffers for the zip-helper tests: zlib and gzip
// streams, and "CCZ!"/"CCZp" containers laid out byte by byte.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace calyx::test {

using Bytes = std::vector<unsigned char>;

inline Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Deterministic bytes: compressible (a small alphabet) or close to random.
inline Bytes patternBytes(size_t size, bool compressible, uint32_t seed = 1)
{
    Bytes bytes(size);
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i]
            = compressible ? static_cast<unsigned char>('a' + (state >> 28)) : static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// A deflate stream: windowBits 15 gives a zlib wrapper, -15 a raw stream.
inline Bytes deflateBytes(const Bytes& payload, int windowBits)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&stream, payload.size()));
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

inline Bytes zlibBytes(const Bytes& payload)
{
    return deflateBytes(payload, 15);
}

inline void appendLittleEndian32(Bytes& bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
}

inline void appendBigEndian(Bytes& bytes, uint32_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A one-member gzip file: 10-byte header, raw deflate, CRC-32 and size trailer.
inline Bytes gzipBytes(const Bytes& payload)
{
    Bytes out = { 0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3 };
    const Bytes raw = deflateBytes(payload, -15);
    out.insert(out.end(), raw.begin(), raw.end());
    appendLittleEndian32(out, static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
    appendLittleEndian32(out, static_cast<uint32_t>(payload.size()));
    return out;
}

struct CCZFields {
    char kind = '!'; // '!' plain, 'p' enciphered
    uint16_t compressionType = 0;
    uint16_t version = 2;
    uint32_t declaredLength = 0; // 0: the payload's size
    bool declareLength = false; // use declaredLength even when it is 0
};

// Keystream of the enciphered variant: 1024 zero words through Corrected Block
// TEA, written out from its definition for the tests.
inline std::vector<uint32_t> cczKeyStream(const uint32_t key[4])
{
    std::vector<uint32_t> v(1024, 0);
    const uint32_t n = 1024;
    uint32_t rounds = 6 + 52 / n, sum = 0, z = v[n - 1], y;
    while (rounds-- > 0) {
        sum += 0x9E3779B9u;
        const uint32_t e = (sum >> 2) & 3;
        for (uint32_t p = 0; p < n; ++p) {
            y = v[(p + 1) % n];
            const uint32_t mx = (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            z = v[p] += mx;
        }
    }
    return v;
}

// XORs the words from byte 12 on with the keystream: all of the first 512
// words, then every 64th, the keystream index wrapping at 1024.
inline void cczApplyKeyStream(Bytes& container, const uint32_t key[4])
{
    const std::vector<uint32_t> stream = cczKeyStream(key);
    const size_t words = (container.size() - 12) / 4;
    size_t k = 0;
    for (size_t i = 0; i < words; i = i < 512 ? i + 1 : i + 64) {
        unsigned char* at = container.data() + 12 + 4 * i;
        uint32_t word = at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t { at[3] } << 24);
        word ^= stream[k];
        k = (k + 1) % 1024;
        for (int b = 0; b < 4; ++b)
            at[b] = static_cast<unsigned char>(word >> (8 * b));
    }
}

inline Bytes cczBytes(const Bytes& payload, const CCZFields& fields = {}, const uint32_t* key = nullptr)
{
    Bytes out = { 'C', 'C', 'Z', static_cast<unsigned char>(fields.kind) };
    appendBigEndian(out, fields.compressionType, 2);
    appendBigEndian(out, fields.version, 2);
    appendBigEndian(out, 0, 4);
    const uint32_t declared = fields.declareLength || fields.declaredLength != 0
        ? fields.declaredLength
        : static_cast<uint32_t>(payload.size());
    appendBigEndian(out, declared, 4);
    const Bytes stream = zlibBytes(payload);
    out.insert(out.end(), stream.begin(), stream.end());
    if (key != nullptr)
        cczApplyKeyStream(out, key);
    return out;
}

} // namespace calyx::test
