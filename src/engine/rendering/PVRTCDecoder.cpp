/*
 * Decodes PVRTC-compressed textures in 4-bit or 2-bit mode into packed RGBA bytes. Each 8-byte
 * word holds 32 bits of modulation data and a colour word with two colours, A and B, and the words
 * sit in Morton (twiddled) order over a power-of-two word grid. decodePVRTC works in passes: it
 * first reads every word's colours and a per-pixel weight of B, then in 2-bit mode fills the
 * unstored checkerboard pixels from their neighbours, and finally blends the four surrounding
 * words' colours bilinearly for each output pixel and mixes A and B by that pixel's weight.
 * pvrtcDataSize returns the number of bytes decodePVRTC reads from its input.
 */
#include <algorithm>
#include <vector>

#include "engine/rendering/BlockDecoding.h"
#include "engine/rendering/TextureDecoders.h"

namespace calyx {

namespace {

// A word's colour widened to 5 bits per colour channel and 4 bits of alpha.
struct Color5 {
    int r, g, b, a;
};

// The top bits are repeated into the low ones so that the full 3-bit value maps to the full 5-bit
// value: 7 gives 31, 4 gives 18, 0 gives 0.
int widen3to5(int v)
{
    return (v << 2) | (v >> 1);
}

// 15 gives 31 and 8 gives 17.
int widen4to5(int v)
{
    return (v << 1) | (v >> 3);
}

// Colour A: bits 1-15 of the colour word (bit 15 opaque: RGB 5:5:4;
// translucent: ARGB 3:4:4:3).
Color5 colorA(uint32_t word)
{
    // Bit 0 is not part of colour A; it is the word's mode flag. In the translucent form, the 3
    // alpha bits are doubled to the 4-bit scale, so 7 becomes 14.
    const int c = static_cast<int>(word & 0xFFFF);
    if (c & 0x8000)
        return { (c >> 10) & 0x1F, (c >> 5) & 0x1F, widen4to5((c >> 1) & 0xF), 0xF };
    return { widen4to5((c >> 8) & 0xF), widen4to5((c >> 4) & 0xF), widen3to5((c >> 1) & 0x7), ((c >> 12) & 0x7) << 1 };
}

// Colour B: bits 16-31 (bit 31 opaque: RGB 5:5:5; translucent: ARGB 3:4:4:4).
Color5 colorB(uint32_t word)
{
    // Colour B uses all 16 bits, so its blue keeps 5 bits when opaque, where colour A has only 4.
    const int c = static_cast<int>(word >> 16);
    if (c & 0x8000)
        return { (c >> 10) & 0x1F, (c >> 5) & 0x1F, c & 0x1F, 0xF };
    return { widen4to5((c >> 8) & 0xF), widen4to5((c >> 4) & 0xF), widen4to5(c & 0xF), ((c >> 12) & 0x7) << 1 };
}

// 0 and 1 give 1, and 5 gives 8.
unsigned nextPowerOfTwo(unsigned v)
{
    unsigned p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Index of word (x, y) in Morton order: y takes the lower bit of each pair;
// the bits of the longer side beyond the shorter one follow in plain order.
unsigned twiddle(unsigned x, unsigned y, unsigned wordsWide, unsigned wordsHigh)
{
    // For a grid 4 words wide and 2 high the loop runs once; word (3, 1) then gets 1|2 = 3 from
    // the interleaved low bits, and the leftover x bit 1 lands at bit 2, giving 7, the last of the
    // 8 words.
    const unsigned minDim = std::min(wordsWide, wordsHigh);
    unsigned result = 0;
    unsigned srcBit = 1;
    unsigned dstBit = 1;
    unsigned shift = 0;
    while (srcBit < minDim) {
        if (y & srcBit)
            result |= dstBit;
        if (x & srcBit)
            result |= dstBit << 1;
        srcBit <<= 1;
        dstBit <<= 2;
        ++shift;
    }
    const unsigned rest = (wordsHigh < wordsWide ? x : y) >> shift;
    return result | (rest << (2 * shift));
}

struct GridSize {
    unsigned wordsWide;
    unsigned wordsHigh;
};

// Grids are powers of two so the twiddled index never leaves the data.
GridSize gridFor(int width, int height, bool twoBitMode)
{
    // Each side has at least 2 words; a 20 by 6 image in 4-bit mode needs 5 by 2 words and gets an
    // 8 by 2 grid, while in 2-bit mode its 20 pixels give 3 words, rounded up to 4.
    const unsigned blockWidth = twoBitMode ? 8 : 4;
    const unsigned w = static_cast<unsigned>(std::max(width, 1));
    const unsigned h = static_cast<unsigned>(std::max(height, 1));
    return { nextPowerOfTwo(std::max((w + blockWidth - 1) / blockWidth, 2u)),
        nextPowerOfTwo(std::max((h + 3) / 4, 2u)) };
}

// Weights of colour B in eighths for the 2-bit modulation values 0 to 3: 0, 3/8, 5/8 and all of B.
constexpr int kWeights[4] = { 0, 3, 5, 8 };

} // namespace

// The 8 by 2 grid above gives 128 bytes.
std::size_t pvrtcDataSize(int width, int height, bool twoBitMode)
{
    const GridSize grid = gridFor(width, height, twoBitMode);
    return static_cast<std::size_t>(grid.wordsWide) * grid.wordsHigh * 8;
}

void decodePVRTC(const uint8_t* blocks, int width, int height, uint8_t* out, bool twoBitMode)
{
    // On rejected input, out is left untouched.
    if (blocks == nullptr || out == nullptr || width <= 0 || height <= 0)
        return;
    const GridSize grid = gridFor(width, height, twoBitMode);
    const int blockWidth = twoBitMode ? 8 : 4;
    const int blockHeight = 4;
    const int fullWidth = static_cast<int>(grid.wordsWide) * blockWidth;
    const int fullHeight = static_cast<int>(grid.wordsHigh) * blockHeight;
    const std::size_t wordCount = static_cast<std::size_t>(grid.wordsWide) * grid.wordsHigh;

    std::vector<Color5> colorsA(wordCount);
    std::vector<Color5> colorsB(wordCount);
    // Per pixel of the whole grid: the weight of colour B in eighths (-1 until
    // interpolated), and whether the pixel is punched through.
    std::vector<int> weights(static_cast<std::size_t>(fullWidth) * fullHeight);
    std::vector<uint8_t> punch(weights.size(), 0);
    // 2-bit mode: how the unstored pixels of each word are interpolated
    // (0 none, 1 from four neighbours, 2 vertically, 3 horizontally).
    std::vector<uint8_t> fillMode(wordCount, 0);

    for (unsigned wy = 0; wy < grid.wordsHigh; ++wy) {
        for (unsigned wx = 0; wx < grid.wordsWide; ++wx) {
            // The grid is walked in row order, and twiddle finds where each word is stored.
            const uint8_t* word
                = blocks + static_cast<std::size_t>(twiddle(wx, wy, grid.wordsWide, grid.wordsHigh)) * 8;
            uint32_t modulation = blockdecoding::readLE32(word);
            const uint32_t colors = blockdecoding::readLE32(word + 4);
            const std::size_t index = static_cast<std::size_t>(wy) * grid.wordsWide + wx;
            colorsA[index] = colorA(colors);
            colorsB[index] = colorB(colors);
            const bool modeFlag = (colors & 1) != 0;
            const int x0 = static_cast<int>(wx) * blockWidth;
            const int y0 = static_cast<int>(wy) * blockHeight;
            auto at
                = [&](int x, int y) -> std::size_t { return static_cast<std::size_t>(y0 + y) * fullWidth + x0 + x; };

            // Two bits per pixel are taken from the lowest bits upward, in row order. With the
            // flag set, values 0 and 3 are pure A and pure B, 1 and 2 are halfway, and 2 also
            // makes the pixel fully transparent.
            if (!twoBitMode) {
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 4; ++x) {
                        const int value = static_cast<int>(modulation & 3);
                        modulation >>= 2;
                        if (modeFlag) {
                            weights[at(x, y)] = value == 0 ? 0 : value == 3 ? 8 : 4;
                            punch[at(x, y)] = value == 2 ? 1 : 0;
                        } else {
                            weights[at(x, y)] = kWeights[value];
                        }
                    }
                }
            } else if (!modeFlag) {
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        weights[at(x, y)] = (modulation & 1) ? 8 : 0;
                        modulation >>= 1;
                    }
                }
            } else {
                // The first stored value's low bit chooses the fill of the
                // unstored pixels; that bit then takes the value of its
                // neighbour so the stored value stays two bits.
                uint8_t mode = 1;
                if (modulation & 1) {
                    mode = (modulation & (1u << 20)) ? 3 : 2;
                    if (modulation & (1u << 21))
                        modulation |= 1u << 20;
                    else
                        modulation &= ~(1u << 20);
                }
                if (modulation & 2)
                    modulation |= 1;
                else
                    modulation &= ~1u;
                fillMode[index] = mode;
                // The 16 pixels with x^y even are stored at two bits each, which uses all 32
                // modulation bits.
                for (int y = 0; y < 4; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        if (((x ^ y) & 1) == 0) {
                            weights[at(x, y)] = kWeights[modulation & 3];
                            modulation >>= 2;
                        } else {
                            weights[at(x, y)] = -1;
                        }
                    }
                }
            }
        }
    }

    if (twoBitMode) {
        // Coordinates wrap around the grid, so x = -1 reads the last column.
        auto weightAt = [&](int x, int y) {
            x = (x + fullWidth) % fullWidth;
            y = (y + fullHeight) % fullHeight;
            return weights[static_cast<std::size_t>(y) * fullWidth + x];
        };
        // The fill writes into a copy so that it only ever reads the stored weights.
        std::vector<int> filled = weights;
        for (int y = 0; y < fullHeight; ++y) {
            for (int x = 0; x < fullWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * fullWidth + x;
                if (weights[i] >= 0)
                    continue;
                const int mode = fillMode[static_cast<std::size_t>(y / blockHeight) * grid.wordsWide + x / blockWidth];
                // Neighbours of an unstored pixel are stored pixels (the
                // checkerboard runs across word edges).
                const int up = std::max(weightAt(x, y - 1), 0);
                const int down = std::max(weightAt(x, y + 1), 0);
                const int left = std::max(weightAt(x - 1, y), 0);
                const int right = std::max(weightAt(x + 1, y), 0);
                // Halves and quarters round to nearest: up 3 and down 8 give 6, and four
                // neighbours 0, 3, 5, 8 give 4.
                if (mode == 2)
                    filled[i] = (up + down + 1) / 2;
                else if (mode == 3)
                    filled[i] = (left + right + 1) / 2;
                else
                    filled[i] = (up + down + left + right + 2) / 4;
            }
        }
        weights.swap(filled);
    }

    // Word colours sit at word centres and are blended bilinearly between the
    // four words around each pixel; the grid wraps at its edges.
    const int area = blockWidth * blockHeight;
    // A blended channel sums four weights that add up to area, so it ranges from 0 to area*31;
    // this maps the range to 0..255 with rounding, and with area 16 the top value 496 gives 255.
    auto toByte5 = [&](int v) { return (v * 255 + area * 31 / 2) / (area * 31); };
    auto toByte4 = [&](int v) { return (v * 255 + area * 15 / 2) / (area * 15); };
    for (int y = 0; y < height && y < fullHeight; ++y) {
        // Shifting by half a word blends between word centres, and adding fullHeight keeps the
        // value non-negative before the modulo. In 4-bit mode with fullHeight 8, row 0 gets fy 6,
        // so it blends word rows 1 and 0 equally.
        const int fy = y - blockHeight / 2 + fullHeight;
        const int topWord = (fy / blockHeight) % static_cast<int>(grid.wordsHigh);
        const int bottomWord = (topWord + 1) % static_cast<int>(grid.wordsHigh);
        const int oy = fy % blockHeight;
        for (int x = 0; x < width && x < fullWidth; ++x) {
            const int fx = x - blockWidth / 2 + fullWidth;
            const int leftWord = (fx / blockWidth) % static_cast<int>(grid.wordsWide);
            const int rightWord = (leftWord + 1) % static_cast<int>(grid.wordsWide);
            const int ox = fx % blockWidth;
            const std::size_t p = static_cast<std::size_t>(topWord) * grid.wordsWide + leftWord;
            const std::size_t q = static_cast<std::size_t>(topWord) * grid.wordsWide + rightWord;
            const std::size_t r = static_cast<std::size_t>(bottomWord) * grid.wordsWide + leftWord;
            const std::size_t s = static_cast<std::size_t>(bottomWord) * grid.wordsWide + rightWord;
            // The four weights add up to area; at ox 1, oy 2 in a 4 by 4 word they are 6, 2, 6 and
            // 2.
            const int wp = (blockWidth - ox) * (blockHeight - oy);
            const int wq = ox * (blockHeight - oy);
            const int wr = (blockWidth - ox) * oy;
            const int ws = ox * oy;
            auto blend = [&](const std::vector<Color5>& c, int Color5::*channel) {
                return c[p].*channel * wp + c[q].*channel * wq + c[r].*channel * wr + c[s].*channel * ws;
            };
            const int a[4] = { toByte5(blend(colorsA, &Color5::r)), toByte5(blend(colorsA, &Color5::g)),
                toByte5(blend(colorsA, &Color5::b)), toByte4(blend(colorsA, &Color5::a)) };
            const int b[4] = { toByte5(blend(colorsB, &Color5::r)), toByte5(blend(colorsB, &Color5::g)),
                toByte5(blend(colorsB, &Color5::b)), toByte4(blend(colorsB, &Color5::a)) };
            const std::size_t pixel = static_cast<std::size_t>(y) * fullWidth + x;
            // Every weight is 0..8 by now; a = 200, b = 40 and w = 3 give (1000 + 120) / 8 = 140,
            // truncated.
            const int w = weights[pixel];
            // The output is packed at the image width, while the weights are indexed with the
            // padded grid width.
            uint8_t* o = out + (static_cast<std::size_t>(y) * width + x) * 4;
            for (int ch = 0; ch < 4; ++ch)
                o[ch] = static_cast<uint8_t>((a[ch] * (8 - w) + b[ch] * w) / 8);
            // Only the alpha is cleared; the colour channels keep their blended values.
            if (punch[pixel])
                o[3] = 0;
        }
    }
}

} // namespace calyx
