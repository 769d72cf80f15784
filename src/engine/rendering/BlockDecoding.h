#pragma once

#include <cstdint>

// Pieces shared by the S3TC and ATC decoders (internal to the rendering module).
namespace calyx::blockdecoding {

inline uint16_t readLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t readLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLE64(const uint8_t* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

// 8 bytes of 4-bit alphas, pixel 0 in the lowest bits; each value x 17.
inline void explicitAlpha(const uint8_t* block, uint8_t alphas[16])
{
    const uint64_t bits = readLE64(block);
    for (int i = 0; i < 16; ++i)
        alphas[i] = static_cast<uint8_t>(((bits >> (4 * i)) & 0xF) * 17);
}

// Two end alphas then 48 bits of 3-bit indices, pixel 0 lowest.
inline void interpolatedAlpha(const uint8_t* block, uint8_t alphas[16])
{
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    unsigned table[8] = { a0, a1, 0, 0, 0, 0, 0, 0 };
    if (a0 > a1) {
        for (unsigned k = 1; k <= 6; ++k)
            table[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (unsigned k = 1; k <= 4; ++k)
            table[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        alphas[i] = static_cast<uint8_t>(table[(bits >> (3 * i)) & 7]);
}

} // namespace calyx::blockdecoding
