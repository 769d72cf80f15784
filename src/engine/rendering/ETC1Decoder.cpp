/*
 * Decodes ETC1-compressed image data into RGB888 or RGB565 pixel rows, and reads the fields of a
 * PKM header. Each 8-byte block is read big-endian into two 32-bit words. The high word holds the
 * two base colours, the two table codewords and the diff and flip bits; the low word holds the
 * pixel indices. decodeETC1Image walks the blocks row by row, decodes each into a 4 x 4 scratch
 * array and copies out only the pixels inside the image.
 */
#include <algorithm>
#include <cstring>

#include "engine/rendering/TextureDecoders.h"

namespace calyx {

namespace {

// Each sub-block picks a row by its 3-bit codeword, and each pixel picks a column by its 2-bit
// index. The chosen value is added to every channel of the base colour.
constexpr int kModifierTable[8][4] = {
    { 2, 8, -2, -8 },
    { 5, 17, -5, -17 },
    { 9, 29, -9, -29 },
    { 13, 42, -13, -42 },
    { 18, 60, -18, -60 },
    { 24, 80, -24, -80 },
    { 33, 106, -33, -106 },
    { 47, 183, -47, -183 },
};

inline uint8_t clampByte(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Widens 4 bits to 8 by repeating the nibble: 0xA becomes 0xAA (170), so 0 and 15 map to 0 and
// 255.
inline int expand4(int v)
{
    return (v << 4) | v;
}

// Widens 5 bits to 8 by repeating the top bits below: 31 becomes 255, and 16 becomes 128 + 4 =
// 132.
inline int expand5(int v)
{
    return (v << 3) | (v >> 2);
}

// Reads a 3-bit two's-complement value: 0..3 stay as they are and 4..7 become -4..-1, so 6 becomes
// -2.
inline int signed3(int v)
{
    return (v & 4) ? v - 8 : v;
}

// Decodes one 8-byte block into a 4 x 4 RGB array (row-major).
void decodeBlock(const uint8_t* block, uint8_t rgb[4][4][3])
{
    const uint32_t high = (static_cast<uint32_t>(block[0]) << 24) | (static_cast<uint32_t>(block[1]) << 16)
        | (static_cast<uint32_t>(block[2]) << 8) | block[3];
    const uint32_t low = (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16)
        | (static_cast<uint32_t>(block[6]) << 8) | block[7];
    const bool differential = (high & 2) != 0;
    const bool flipped = (high & 1) != 0;

    int base[2][3];
    for (int ch = 0; ch < 3; ++ch) {
        const int byte = static_cast<int>((high >> (24 - 8 * ch)) & 0xFF);
        if (differential) {
            const int first = byte >> 3;
            // The second colour is the first plus a signed offset, wrapped to five bits by the
            // mask: a first value of 30 with an offset of +3 gives 1.
            const int second = (first + signed3(byte & 7)) & 0x1F;
            base[0][ch] = expand5(first);
            base[1][ch] = expand5(second);
        } else {
            base[0][ch] = expand4(byte >> 4);
            base[1][ch] = expand4(byte & 0xF);
        }
    }
    // Sub-block 0's codeword comes from bits 5-7, and sub-block 1's from bits 2-4.
    const int table[2] = { static_cast<int>((high >> 5) & 7), static_cast<int>((high >> 2) & 7) };

    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Pixels are numbered down columns (bit = x * 4 + y), so the pixel at x 1, y 2 uses
            // bit 6 of both index halves.
            const int bit = x * 4 + y;
            // The index's high bit comes from the upper 16 bits of the low word, and its low bit
            // from the lower 16 bits.
            const int index = static_cast<int>((((low >> (16 + bit)) & 1) << 1) | ((low >> bit) & 1));
            // With flip set, the block splits into top and bottom halves; otherwise it splits into
            // left and right halves.
            const int sub = flipped ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0);
            const int delta = kModifierTable[table[sub]][index];
            for (int ch = 0; ch < 3; ++ch)
                rgb[y][x][ch] = clampByte(base[sub][ch] + delta);
        }
    }
}

} // namespace

int decodeETC1Image(
    const uint8_t* blocks, uint8_t* out, unsigned width, unsigned height, int pixelSize, unsigned stride)
{
    // Only 3-byte RGB and 2-byte RGB565 output are handled; any other size returns -1 without
    // writing anything.
    if (pixelSize != 2 && pixelSize != 3)
        return -1;
    const unsigned blocksWide = (width + 3) / 4;
    const unsigned blocksHigh = (height + 3) / 4;
    uint8_t rgb[4][4][3];

    for (unsigned by = 0; by < blocksHigh; ++by) {
        for (unsigned bx = 0; bx < blocksWide; ++bx) {
            decodeBlock(blocks + (static_cast<std::size_t>(by) * blocksWide + bx) * 8, rgb);
            // by * 4 is below height in every block row, so the subtraction stays positive: a
            // 6-pixel-high image gives 4 rows, then 2.
            const unsigned yEnd = std::min(4u, height - by * 4);
            const unsigned xEnd = std::min(4u, width - bx * 4);
            for (unsigned y = 0; y < yEnd; ++y) {
                // stride is the output row length in bytes, so padded rows are allowed; each
                // block's columns start bx * 4 pixels in.
                uint8_t* q = out + static_cast<std::size_t>(by * 4 + y) * stride
                    + static_cast<std::size_t>(bx) * 4 * pixelSize;
                for (unsigned x = 0; x < xEnd; ++x, q += pixelSize) {
                    const uint8_t r = rgb[y][x][0];
                    const uint8_t g = rgb[y][x][1];
                    const uint8_t b = rgb[y][x][2];
                    if (pixelSize == 3) {
                        q[0] = r;
                        q[1] = g;
                        q[2] = b;
                    } else {
                        // RGB565 is written low byte first: q[0] holds green's low three bits
                        // above blue's five, and q[1] holds red's five above green's high three.
                        q[0] = static_cast<uint8_t>((g / 4) * 32 + b / 8);
                        q[1] = static_cast<uint8_t>((r & 0xF8) + g / 32);
                    }
                }
            }
        }
    }
    return 0;
}

std::size_t etc1DataSize(unsigned width, unsigned height)
{
    // Counts whole blocks, so a 5 x 3 image takes 2 x 1 blocks, which is 16 bytes.
    return static_cast<std::size_t>((width + 3) / 4) * ((height + 3) / 4) * 8;
}

namespace {

unsigned readBE16(const uint8_t* p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

} // namespace

// Requires the magic text, a zero 16-bit field at offset 6, and encoded sizes that round the real
// ones up by fewer than four pixels, such as 13 x 7 encoded as 16 x 8.
bool isValidPKMHeader(const uint8_t* header)
{
    if (header == nullptr || std::memcmp(header, "PKM 10", 6) != 0)
        return false;
    if (readBE16(header + 6) != 0)
        return false;
    const unsigned encodedWidth = getPKMEncodedWidth(header);
    const unsigned encodedHeight = getPKMEncodedHeight(header);
    const unsigned width = getPKMWidth(header);
    const unsigned height = getPKMHeight(header);
    return encodedWidth >= width && encodedWidth - width < 4 && encodedHeight >= height && encodedHeight - height < 4;
}

// Big-endian 16-bit fields at offsets 8, 10, 12 and 14 hold the encoded width and height, then the
// real width and height.
unsigned getPKMEncodedWidth(const uint8_t* header)
{
    return readBE16(header + 8);
}

unsigned getPKMEncodedHeight(const uint8_t* header)
{
    return readBE16(header + 10);
}

unsigned getPKMWidth(const uint8_t* header)
{
    return readBE16(header + 12);
}

unsigned getPKMHeight(const uint8_t* header)
{
    return readBE16(header + 14);
}

} // namespace calyx
