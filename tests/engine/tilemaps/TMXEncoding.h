/*
 * Produces TMX layer payloads inside the tests. littleEndian packs each GID as four bytes, low
 * byte first, and deflateBytes compresses those bytes into a zlib or gzip stream. base64 turns
 * either result into text, padding with "=". zlib failures show up as non-fatal gtest expectation
 * failures, not as exceptions.
 */
#pragma once

// Layer data as TMX files carry it, written by the tests themselves: GIDs as
// little-endian bytes, zlib or gzip streams, base64 text.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace calyx::test {

inline std::string base64(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Casting through uint8_t keeps chars above 127 from sign-extending into the high bits.
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(n >> shift) & 63];
    }
    // One byte left gives two characters and "==": "M" (0x4D) gives 19 and 16, so "TQ==".
    if (i + 1 == bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        out += std::string() + alphabet[n >> 18] + alphabet[(n >> 12) & 63] + "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += std::string() + alphabet[n >> 18] + alphabet[(n >> 12) & 63] + alphabet[(n >> 6) & 63] + "=";
    }
    return out;
}

inline std::string littleEndian(const std::vector<uint32_t>& gids)
{
    std::string bytes;
    for (uint32_t gid : gids) {
        // GID 0x01020304 becomes the bytes 04 03 02 01.
        for (int b = 0; b < 4; ++b)
            bytes += char((gid >> (8 * b)) & 0xFF);
    }
    return bytes;
}

// windowBits 15 writes a zlib stream, 31 a gzip one.
inline std::string deflateBytes(const std::string& bytes, int windowBits)
{
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocators.
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound covers these settings, and the extra 32 bytes give the single Z_FINISH call
    // room to end the stream.
    std::string out(deflateBound(&stream, uLong(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trims the buffer to what deflate actually wrote.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace calyx::test
