#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/rendering/TGALoader.h"
#include "engine/rendering/TextureDecoders.h"
#include "fixtures/ImageFixtures.h"

namespace calyx {
namespace {

using fixtures::Bytes;
using Rgba = std::array<int, 4>;

Rgba pixelAt(const std::vector<uint8_t>& out, int width, int x, int y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return { out[i], out[i + 1], out[i + 2], out[i + 3] };
}

TEST(S3TCDecoderTest, DXT1ThreeColourModeAveragesAndMakesIndexThreeTransparent)
{
    // c0 (blue) <= c1 (red): index 2 is the average, index 3 transparent black.
    const Bytes block = fixtures::dxtColorBlock(0x001F, 0xF800, 2u | (3u << 2) | (1u << 4));
    std::vector<uint8_t> out(16 * 4, 0x55);
    decodeS3TC(block.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 124, 0, 124, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgba { 0, 0, 0, 0 }));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgba { 248, 0, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (Rgba { 0, 0, 248, 255 }));
}

TEST(S3TCDecoderTest, FourColourPaletteUsesTheTwentyOneSixtyFourthsRule)
{
    const Bytes block = fixtures::dxtColorBlock(0xF800, 0x001F, 0u | (1u << 2) | (2u << 4) | (3u << 6));
    std::vector<uint8_t> out(16 * 4);
    decodeS3TC(block.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 248, 0, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgba { 0, 0, 248, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgba { 162, 0, 81, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (Rgba { 81, 0, 162, 255 }));
    // Green keeps its bit replication: 0x07E0 decodes to 255.
    const Bytes green = fixtures::dxtColorBlock(0x07E0, 0x0000, 0);
    decodeS3TC(green.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 0, 255, 0, 255 }));
}

TEST(S3TCDecoderTest, AlphaBlocksOfDXT3AndDXT5)
{
    // DXT3: nibble 0xF -> 255, 0x8 -> 136.
    Bytes dxt3(8, 0);
    dxt3[0] = 0x8F;
    fixtures::append(dxt3, fixtures::dxtColorBlock(0xFFFF, 0xFFFF, 0));
    std::vector<uint8_t> out(16 * 4);
    decodeS3TC(dxt3.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT3);
    EXPECT_EQ(pixelAt(out, 4, 0, 0)[3], 255);
    EXPECT_EQ(pixelAt(out, 4, 1, 0)[3], 136);
    EXPECT_EQ(pixelAt(out, 4, 2, 0)[3], 0);

    // DXT5 with a0 = a1 = 128: indices 6 and 7 are 0 and 255.
    Bytes dxt5 = { 128, 128, 6 | (7 << 3), 0, 0, 0, 0, 0 };
    fixtures::append(dxt5, fixtures::dxtColorBlock(0xFFFF, 0xFFFF, 0));
    decodeS3TC(dxt5.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT5);
    EXPECT_EQ(pixelAt(out, 4, 0, 0)[3], 0);
    EXPECT_EQ(pixelAt(out, 4, 1, 0)[3], 255);
    EXPECT_EQ(pixelAt(out, 4, 2, 0)[3], 128);

    // a0 > a1: seven-step interpolation, index 2 = (6 a0 + a1) / 7.
    Bytes ramp = { 210, 0, 2, 0, 0, 0, 0, 0 };
    fixtures::append(ramp, fixtures::dxtColorBlock(0, 0, 0));
    decodeS3TC(ramp.data(), out.data(), 4, 4, S3TCDecodeFlag::DXT5);
    EXPECT_EQ(pixelAt(out, 4, 0, 0)[3], 180);
}

TEST(S3TCDecoderTest, BlocksFollowTheStoredRowPitchIncludingPartialBlocks)
{
    const uint16_t colors[4] = { 0xF800, 0x07E0, 0x001F, 0xFFFF };
    Bytes blocks;
    for (uint16_t c : colors)
        fixtures::append(blocks, fixtures::dxtColorBlock(c, 0, 0));

    // 8 x 8: four blocks, one per quadrant (top row of blocks first).
    std::vector<uint8_t> out(8 * 8 * 4, 0);
    decodeS3TC(blocks.data(), out.data(), 8, 8, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 8, 1, 1), (Rgba { 248, 0, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 8, 6, 1), (Rgba { 0, 255, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 8, 1, 6), (Rgba { 0, 0, 248, 255 }));
    EXPECT_EQ(pixelAt(out, 8, 7, 7), (Rgba { 248, 255, 248, 255 }));

    // 6 x 6 is stored as 2 x 2 blocks; the second block of the first row is
    // not mistaken for the start of the next row, and edge pixels are written.
    std::vector<uint8_t> partial(6 * 6 * 4, 0);
    decodeS3TC(blocks.data(), partial.data(), 6, 6, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(partial, 6, 5, 0), (Rgba { 0, 255, 0, 255 }));
    EXPECT_EQ(pixelAt(partial, 6, 0, 5), (Rgba { 0, 0, 248, 255 }));
    EXPECT_EQ(pixelAt(partial, 6, 5, 5), (Rgba { 248, 255, 248, 255 }));

    // A 2 x 2 level takes the top-left pixels of its one block.
    std::vector<uint8_t> tiny(2 * 2 * 4, 0);
    decodeS3TC(blocks.data(), tiny.data(), 2, 2, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(tiny, 2, 1, 1), (Rgba { 248, 0, 0, 255 }));
    EXPECT_EQ(s3tcDataSize(2, 2, 8), 8u);
    EXPECT_EQ(s3tcDataSize(6, 6, 16), 64u);
    EXPECT_EQ(s3tcDataSize(0, 0, 8), 8u);
}

TEST(ATCDecoderTest, PalettesOfBothModes)
{
    // Colour 0 = 0x001F decodes to (248, 4, 0): its middle byte reads bits
    // 4-9, so the top bit of the low field shows as 4. Colour 1 = 0xF800
    // decodes to (0, 0, 248).
    std::vector<uint8_t> out(16 * 4);
    const Bytes plain = fixtures::dxtColorBlock(0x001F, 0xF800, 0u | (1u << 2) | (2u << 4) | (3u << 6));
    decodeATC(plain.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 248, 4, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgba { 162, 2, 81, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgba { 81, 1, 162, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (Rgba { 0, 0, 248, 255 }));

    // Mode flag set: index 0 transparent black, index 1 = c0 - c1 / 4
    // (clamped at 0), then c0, c1. Here c0 = (248, 4, 248), c1 = (248, 0, 128).
    const Bytes flagged = fixtures::dxtColorBlock(
        0x8000 | 0x001F | (0x1F << 10), 0x001F | (0x10 << 11), 0u | (1u << 2) | (2u << 4) | (3u << 6));
    decodeATC(flagged.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 0, 0, 0, 0 }));
    EXPECT_EQ(pixelAt(out, 4, 1, 0), (Rgba { 248 - 62, 4, 248 - 32, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 2, 0), (Rgba { 248, 4, 248, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 3, 0), (Rgba { 248, 0, 128, 255 }));
    // A quarter of colour 1 larger than colour 0 clamps at 0.
    const Bytes clamped = fixtures::dxtColorBlock(0x8000, 0xFFFF, 1u);
    decodeATC(clamped.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 0, 0, 0, 255 }));

    // Explicit alpha as DXT3.
    Bytes explicitAlpha(8, 0);
    explicitAlpha[0] = 0x8F;
    fixtures::append(explicitAlpha, fixtures::dxtColorBlock(0x001F, 0, 0));
    decodeATC(explicitAlpha.data(), out.data(), 4, 4, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
    EXPECT_EQ(pixelAt(out, 4, 0, 0), (Rgba { 248, 4, 0, 255 }));
    EXPECT_EQ(pixelAt(out, 4, 1, 0)[3], 136);
}

TEST(ETC1DecoderTest, IndividualModeBlockInBothPixelSizes)
{
    // Individual mode, bases 0x8 (136) and 0x2 (34), tables 0 (2, 8) and 7
    // (47, 183), no flip: the left two columns use the first sub-block.
    // Pixel (0, 0) has index 3 (-8), every other pixel index 0 (+small).
    const Bytes block = { 0x82, 0x82, 0x82, 0x1C, 0x00, 0x01, 0x00, 0x01 };
    std::vector<uint8_t> rgb(4 * 4 * 3, 0);
    ASSERT_EQ(decodeETC1Image(block.data(), rgb.data(), 4, 4, 3, 12), 0);
    EXPECT_EQ(rgb[0], 128);
    EXPECT_EQ(rgb[3], 138);
    EXPECT_EQ(rgb[2 * 3], 81);
    EXPECT_EQ(rgb[(3 * 4 + 3) * 3 + 2], 81);

    // RGB565 as the byte pair ((G / 4) * 32 + B / 8, (R & 0xF8) + G / 32).
    std::vector<uint8_t> packed(4 * 4 * 2, 0);
    ASSERT_EQ(decodeETC1Image(block.data(), packed.data(), 4, 4, 2, 8), 0);
    EXPECT_EQ(packed[2], static_cast<uint8_t>((138 / 4) * 32 + 138 / 8));
    EXPECT_EQ(packed[3], static_cast<uint8_t>((138 & 0xF8) + 138 / 32));

    // Only the pixels inside the image are written.
    std::vector<uint8_t> small(3 * 3 * 3 + 1, 0xAB);
    ASSERT_EQ(decodeETC1Image(block.data(), small.data(), 3, 3, 3, 9), 0);
    EXPECT_EQ(small.back(), 0xAB);

    std::vector<uint8_t> untouched(64, 0xCD);
    EXPECT_EQ(decodeETC1Image(block.data(), untouched.data(), 4, 4, 4, 16), -1);
    EXPECT_EQ(untouched[0], 0xCD);
}

TEST(ETC1DecoderTest, PKMHeaderValidation)
{
    const Bytes valid = fixtures::pkm(5, 3, {});
    EXPECT_TRUE(isValidPKMHeader(valid.data()));
    EXPECT_EQ(getPKMWidth(valid.data()), 5u);
    EXPECT_EQ(getPKMHeight(valid.data()), 3u);
    EXPECT_EQ(getPKMEncodedWidth(valid.data()), 8u);

    Bytes wider = fixtures::pkm(4, 4, {}, 4); // encoded width 8 for width 4
    EXPECT_FALSE(isValidPKMHeader(wider.data()));
    Bytes format = fixtures::pkm(4, 4, {});
    format[7] = 1;
    EXPECT_FALSE(isValidPKMHeader(format.data()));
    Bytes magic = fixtures::pkm(4, 4, {});
    magic[5] = '1';
    EXPECT_FALSE(isValidPKMHeader(magic.data()));
}

// A PVRTC word: 32 bits of modulation, then colour A (low half) and B.
Bytes pvrtcWord(uint32_t modulation, uint32_t colors)
{
    Bytes word(8);
    fixtures::putLE32(word, 0, modulation);
    fixtures::putLE32(word, 4, colors);
    return word;
}

TEST(PVRTCDecoderTest, UniformWordsDecodeToTheirColours)
{
    struct Case {
        const char* name;
        bool twoBit;
        uint32_t modulation;
        uint32_t colors;
        Rgba expected;
    };
    // Colour A opaque black (0x8000), B opaque white (0xFFFF).
    const Case cases[] = {
        { "4bpp all A", false, 0x00000000, 0xFFFF8000, { 0, 0, 0, 255 } },
        { "4bpp all B", false, 0xFFFFFFFF, 0xFFFF8000, { 255, 255, 255, 255 } },
        { "4bpp 3/8 of B", false, 0x55555555, 0xFFFF8000, { 95, 95, 95, 255 } },
        { "4bpp punch-through", false, 0xAAAAAAAA, 0xFFFF8001, { 127, 127, 127, 0 } },
        { "2bpp all A", true, 0x00000000, 0xFFFF8000, { 0, 0, 0, 255 } },
        { "2bpp all B", true, 0xFFFFFFFF, 0xFFFF8000, { 255, 255, 255, 255 } },
        // Opaque red in both colours, whatever the modulation.
        { "2bpp red", true, 0x12345678, 0xFC00FC00, { 255, 0, 0, 255 } },
        // Translucent colours: A = B = alpha 7/7, white.
        { "4bpp translucent", false, 0x0, 0x7FFF7FFE, { 255, 255, 255, 238 } },
    };
    for (const Case& c : cases) {
        const int width = 16;
        const int height = 8;
        const std::size_t words = pvrtcDataSize(width, height, c.twoBit) / 8;
        const Bytes data = fixtures::repeat(pvrtcWord(c.modulation, c.colors), words);
        std::vector<uint8_t> out(width * height * 4, 0x11);
        decodePVRTC(data.data(), width, height, out.data(), c.twoBit);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(pixelAt(out, width, x, y), c.expected) << c.name << " at " << x << "," << y;
    }
}

TEST(PVRTCDecoderTest, DataSizesKeepTheMinimumGrid)
{
    EXPECT_EQ(pvrtcDataSize(8, 8, false), 32u);
    EXPECT_EQ(pvrtcDataSize(1, 1, false), 32u);
    EXPECT_EQ(pvrtcDataSize(256, 256, false), 256u * 256u / 2u);
    EXPECT_EQ(pvrtcDataSize(16, 8, true), 32u);
    EXPECT_EQ(pvrtcDataSize(256, 256, true), 256u * 256u / 4u);
    // Sides that are no power of two round the grid up, so the twiddled
    // word order never points past the data.
    EXPECT_EQ(pvrtcDataSize(12, 12, false), 4u * 4u * 8u);

    // Distinct words land where the twiddled order puts them: word 1 is the
    // one below word 0 in a 2 x 2 grid.
    Bytes data = pvrtcWord(0, 0x80008000); // black
    fixtures::append(data, pvrtcWord(0, 0xFFFFFFFF)); // white
    fixtures::append(data, pvrtcWord(0, 0x80008000));
    fixtures::append(data, pvrtcWord(0, 0x80008000));
    std::vector<uint8_t> out(8 * 8 * 4);
    decodePVRTC(data.data(), 8, 8, out.data(), false);
    // Colours blend between word centres; pixel (2, 6) takes word (0, 1)'s
    // colour alone, pixel (6, 2) that of word (1, 0).
    EXPECT_EQ(pixelAt(out, 8, 2, 6), (Rgba { 255, 255, 255, 255 }));
    EXPECT_EQ(pixelAt(out, 8, 6, 2), (Rgba { 0, 0, 0, 255 }));
}

struct TgaDeleter {
    void operator()(TGAImage* tga) const { releaseTGAImage(tga); }
};
using TgaPtr = std::unique_ptr<TGAImage, TgaDeleter>;

TgaPtr loadTga(const Bytes& bytes)
{
    // An exact-size copy, so any read past the end is caught by the sanitizer.
    auto* copy = new uint8_t[bytes.size() == 0 ? 1 : bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    TgaPtr tga(loadTGAFromBuffer(copy, static_cast<ssize_t>(bytes.size())));
    delete[] copy;
    return tga;
}

TEST(TGALoaderTest, TrueColourRowsAreFlippedAndSwizzled)
{
    // 2 x 2, 24-bit BGR, descriptor 0x20: rows come out reversed, R and B swapped.
    const Bytes pixels = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    TgaPtr tga = loadTga(fixtures::tga(2, 2, 2, 24, 0x20, pixels));
    ASSERT_NE(tga, nullptr);
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(tga->flipped, 0);
    const Bytes expected = { 9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4 };
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 12), expected);

    // The identification field is skipped before the pixels.
    TgaPtr withId = loadTga(fixtures::tga(2, 2, 1, 32, 0, { 1, 2, 3, 4, 5, 6, 7, 8 }, "calyx"));
    ASSERT_EQ(withId->status, TGA_OK);
    EXPECT_EQ(Bytes(withId->imageData, withId->imageData + 8), (Bytes { 3, 2, 1, 4, 7, 6, 5, 8 }));
}

TEST(TGALoaderTest, RunLengthPackets)
{
    // 0x83: a run of 4 of the next pixel; 0x01: two raw pixels.
    const Bytes data = { 0x83, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6 };
    TgaPtr tga = loadTga(fixtures::tga(10, 6, 1, 24, 0, data));
    ASSERT_EQ(tga->status, TGA_OK);
    const Bytes expected = { 30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10, 3, 2, 1, 6, 5, 4 };
    EXPECT_EQ(Bytes(tga->imageData, tga->imageData + 18), expected);

    // Data that ends early keeps what was decoded; the rest is zero.
    TgaPtr shortRun = loadTga(fixtures::tga(10, 8, 1, 24, 0, { 0x81, 1, 2, 3 }));
    ASSERT_EQ(shortRun->status, TGA_OK);
    EXPECT_EQ(shortRun->imageData[3], 3);
    EXPECT_EQ(shortRun->imageData[6], 0);
}

TEST(TGALoaderTest, BadHeadersAndDataAreReportedInTheStatus)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int status;
    };
    const Bytes full = fixtures::tga(2, 2, 2, 32, 0, Bytes(16, 7));
    const Case cases[] = {
        { "two bytes", Bytes(2, 0), TGA_ERROR_MEMORY },
        { "no descriptor", Bytes(full.begin(), full.begin() + 17), TGA_ERROR_MEMORY },
        { "colour-mapped", fixtures::tga(1, 2, 2, 8, 0, Bytes(4, 0)), TGA_ERROR_INDEXED_COLOR },
        { "type 7", fixtures::tga(7, 2, 2, 32, 0, Bytes(16, 0)), TGA_ERROR_COMPRESSED_FILE },
        { "missing pixels", Bytes(full.begin(), full.end() - 1), TGA_ERROR_READING_FILE },
        { "depth 12", fixtures::tga(2, 2, 2, 12, 0, Bytes(16, 0)), TGA_ERROR_COMPRESSED_FILE },
        { "zero width", fixtures::tga(2, 0, 2, 32, 0, {}), TGA_ERROR_MEMORY },
        // Sides above 32767 are sizes, not negative numbers; a run-length
        // header far larger than its data could describe is refused.
        { "huge run-length", fixtures::tga(10, 65535, 65535, 32, 0, { 0xFF, 1, 2, 3, 4 }), TGA_ERROR_MEMORY },
        { "huge raw", fixtures::tga(2, 40000, 2, 24, 0, Bytes(30, 0)), TGA_ERROR_READING_FILE },
    };
    for (const Case& c : cases) {
        TgaPtr tga = loadTga(c.bytes);
        ASSERT_NE(tga, nullptr) << c.name;
        EXPECT_EQ(tga->status, c.status) << c.name;
    }
    EXPECT_EQ(loadTGAFromBuffer(nullptr, 10), nullptr);
    releaseTGAImage(nullptr);

    TgaPtr wide = loadTga(fixtures::tga(2, 40000, 1, 8, 0, Bytes(40000, 9)));
    ASSERT_EQ(wide->status, TGA_OK);
    EXPECT_EQ(wide->width, 40000);
}

} // namespace
} // namespace calyx
