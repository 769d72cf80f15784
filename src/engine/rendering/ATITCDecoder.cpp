#include <algorithm>

#include "engine/rendering/BlockDecoding.h"
#include "engine/rendering/TextureDecoders.h"

namespace calyx {

namespace {

// Colour 0 holds the mode flag in its top bit and 5-bit fields below it. The
// middle byte is built from bits 4-9 (plus bits 8-9), which widens the 5-bit
// field to six bits the way colour 1's six-bit field is widened.
void expandColor0(uint16_t c, uint8_t* out)
{
    out[0] = static_cast<uint8_t>((c & 0x1F) * 8);
    out[1] = static_cast<uint8_t>(((c >> 4) & 0x3F) * 4 + ((c >> 8) & 0x3));
    out[2] = static_cast<uint8_t>(((c >> 10) & 0x1F) * 8);
}

void expandColor1(uint16_t c, uint8_t* out)
{
    out[0] = static_cast<uint8_t>((c & 0x1F) * 8);
    out[1] = static_cast<uint8_t>(((c >> 5) & 0x3F) * 4 + ((c >> 9) & 0x3));
    out[2] = static_cast<uint8_t>(((c >> 11) & 0x1F) * 8);
}

} // namespace

void decodeATC(const uint8_t* blocks, uint8_t* out, int width, int height, ATITCDecodeFlag mode)
{
    if (blocks == nullptr || out == nullptr || width <= 0 || height <= 0)
        return;
    const bool hasAlphaBlock = mode != ATITCDecodeFlag::ATC_RGB;
    // Partial blocks at the right and bottom edges are stored whole; only
    // their pixels inside the level are written.
    const int blocksWide = (width + 3) / 4;
    const int blocksHigh = (height + 3) / 4;
    const uint8_t* block = blocks;

    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            uint8_t alphas[16];
            if (mode == ATITCDecodeFlag::ATC_EXPLICIT_ALPHA)
                blockdecoding::explicitAlpha(block, alphas);
            else if (mode == ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA)
                blockdecoding::interpolatedAlpha(block, alphas);
            const uint8_t* colorBlock = hasAlphaBlock ? block + 8 : block;

            const uint16_t c0 = blockdecoding::readLE16(colorBlock);
            const uint16_t c1 = blockdecoding::readLE16(colorBlock + 2);
            const uint32_t indices = blockdecoding::readLE32(colorBlock + 4);

            uint8_t col0[3];
            uint8_t col1[3];
            expandColor0(c0, col0);
            expandColor1(c1, col1);
            uint8_t palette[4][4];
            if ((c0 & 0x8000) == 0) {
                for (int ch = 0; ch < 3; ++ch) {
                    palette[0][ch] = col0[ch];
                    palette[1][ch] = static_cast<uint8_t>((2 * col0[ch] + col1[ch]) * 21 / 64);
                    palette[2][ch] = static_cast<uint8_t>((col0[ch] + 2 * col1[ch]) * 21 / 64);
                    palette[3][ch] = col1[ch];
                }
                for (auto& entry : palette)
                    entry[3] = 255;
            } else {
                std::fill(palette[0], palette[0] + 4, 0);
                for (int ch = 0; ch < 3; ++ch) {
                    // Clamped: a quarter of colour 1 may exceed colour 0.
                    palette[1][ch] = static_cast<uint8_t>(std::max(0, col0[ch] - col1[ch] / 4));
                    palette[2][ch] = col0[ch];
                    palette[3][ch] = col1[ch];
                }
                palette[1][3] = palette[2][3] = palette[3][3] = 255;
            }

            const int rows = std::min(4, height - by * 4);
            const int columns = std::min(4, width - bx * 4);
            for (int y = 0; y < rows; ++y) {
                uint8_t* row = out + (static_cast<std::size_t>(by * 4 + y) * width + bx * 4) * 4;
                for (int x = 0; x < columns; ++x) {
                    const int i = y * 4 + x;
                    const uint8_t* c = palette[(indices >> (2 * i)) & 3];
                    row[x * 4 + 0] = c[0];
                    row[x * 4 + 1] = c[1];
                    row[x * 4 + 2] = c[2];
                    row[x * 4 + 3] = hasAlphaBlock ? alphas[i] : c[3];
                }
            }
            block += hasAlphaBlock ? 16 : 8;
        }
    }
}

} // namespace calyx
