/*
 * Decodes S3TC block-compressed images (DXT1, DXT3, DXT5) into tightly packed RGBA bytes, four per
 * pixel and width times four per row, and computes how many bytes a compressed level takes. Each
 * 4x4 block is handled on its own. Its alpha half, when present, comes first and is decoded
 * through the shared block helpers. Its colour half is then turned into a four-entry palette, from
 * which every pixel picks an entry by a 2-bit index.
 */
#include "engine/rendering/TextureDecoders.h"

#include <algorithm>

#include "engine/rendering/BlockDecoding.h"

namespace calyx {

namespace {

// Expands RGB565 to bytes R, G, B. Red and blue are widened by x 8 without
// bit replication, so white 0xFFFF decodes to 248, 255, 248 where a GPU gives
// 255; with the x 21 / 64 interpolation below, software-decoded colours sit
// up to 11 levels below hardware-decoded ones.
void expand565(uint16_t color, uint8_t* rgb)
{
    const unsigned r = (color >> 11) & 0x1F;
    const unsigned g = (color >> 5) & 0x3F;
    const unsigned b = color & 0x1F;
    rgb[0] = static_cast<uint8_t>(r * 8);
    rgb[1] = static_cast<uint8_t>(g * 4 + g / 16);
    rgb[2] = static_cast<uint8_t>(b * 8);
}

// DXT3 and DXT5 pass alwaysFourColors, so only DXT1 blocks with c0 <= c1 get the three-colour mode
// with transparent black at index 3.
void decodeColorBlock(const uint8_t* block, bool alwaysFourColors, uint8_t palette[4][4], uint32_t* indices)
{
    const uint16_t c0 = blockdecoding::readLE16(block);
    const uint16_t c1 = blockdecoding::readLE16(block + 2);
    *indices = blockdecoding::readLE32(block + 4);

    expand565(c0, palette[0]);
    expand565(c1, palette[1]);
    palette[0][3] = 255;
    palette[1][3] = 255;
    if (alwaysFourColors || c0 > c1) {
        for (int ch = 0; ch < 3; ++ch) {
            // The x 21 / 64 stands in for a third. For endpoints 248 and 0 it gives 496 * 21 / 64
            // = 162, three levels under 165.
            palette[2][ch] = static_cast<uint8_t>((2 * palette[0][ch] + palette[1][ch]) * 21 / 64);
            palette[3][ch] = static_cast<uint8_t>((palette[0][ch] + 2 * palette[1][ch]) * 21 / 64);
        }
        palette[2][3] = 255;
        palette[3][3] = 255;
    } else {
        for (int ch = 0; ch < 3; ++ch)
            palette[2][ch] = static_cast<uint8_t>((palette[0][ch] + palette[1][ch]) / 2);
        palette[2][3] = 255;
        std::fill(palette[3], palette[3] + 4, 0);
    }
}

} // namespace

void decodeS3TC(const uint8_t* blocks, uint8_t* out, int width, int height, S3TCDecodeFlag mode)
{
    // Returns without writing anything on null pointers or a non-positive size.
    if (blocks == nullptr || out == nullptr || width <= 0 || height <= 0)
        return;
    // With an alpha half each block is 16 bytes, alpha first and colour at offset 8.
    const bool hasAlphaBlock = mode != S3TCDecodeFlag::DXT1;
    // Partial blocks at the right and bottom edges are stored whole; only
    // their pixels inside the level are written.
    const int blocksWide = (width + 3) / 4;
    const int blocksHigh = (height + 3) / 4;
    const uint8_t* block = blocks;

    for (int by = 0; by < blocksHigh; ++by) {
        for (int bx = 0; bx < blocksWide; ++bx) {
            uint8_t alphas[16];
            bool overrideAlpha = false;
            if (mode == S3TCDecodeFlag::DXT3) {
                blockdecoding::explicitAlpha(block, alphas);
                overrideAlpha = true;
            } else if (mode == S3TCDecodeFlag::DXT5) {
                blockdecoding::interpolatedAlpha(block, alphas);
                overrideAlpha = true;
            }
            const uint8_t* colorBlock = hasAlphaBlock ? block + 8 : block;

            uint8_t palette[4][4];
            uint32_t indices = 0;
            decodeColorBlock(colorBlock, hasAlphaBlock, palette, &indices);

            // A 4x6 level has two block rows; the second writes min(4, 6 - 4) = 2 rows.
            const int rows = std::min(4, height - by * 4);
            const int columns = std::min(4, width - bx * 4);
            for (int y = 0; y < rows; ++y) {
                // Casting the row number to size_t before multiplying by width keeps large images
                // from overflowing int.
                uint8_t* row = out + (static_cast<std::size_t>(by * 4 + y) * width + bx * 4) * 4;
                for (int x = 0; x < columns; ++x) {
                    const int i = y * 4 + x;
                    // The pixel indices run row-major within the block, with pixel 0 in the lowest
                    // two bits.
                    const uint8_t* c = palette[(indices >> (2 * i)) & 3];
                    row[x * 4 + 0] = c[0];
                    row[x * 4 + 1] = c[1];
                    row[x * 4 + 2] = c[2];
                    row[x * 4 + 3] = overrideAlpha ? alphas[i] : c[3];
                }
            }
            block += hasAlphaBlock ? 16 : 8;
        }
    }
}

std::size_t s3tcDataSize(int width, int height, int blockBytes)
{
    // A dimension of 0 counts as 1, so every level takes at least one block. For example, 5x3 with
    // 8-byte blocks gives 2 * 1 * 8 = 16 bytes.
    const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
    const std::size_t h = static_cast<std::size_t>(std::max(height, 1));
    return ((w + 3) / 4) * ((h + 3) / 4) * static_cast<std::size_t>(blockBytes);
}

} // namespace calyx
