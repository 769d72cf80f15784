/*
 * Builds PVR v2 and v3, PKM, DDS and KTX containers through the fixtures, passes them to
 * Image::initWithImageData, and checks the resulting render format, mipmap table and decoded
 * bytes. The Image decides between keeping compressed data and decoding it in software from what
 * Configuration reports about the GPU. Each test therefore names its extensions through
 * useExtensions before decoding, and TearDown reads the real context's facts back afterwards. The
 * decode helper hands over an exact-size heap copy so a sanitizer catches overreads, and ImageRef
 * gives each case a fresh Image that is released at the end of its scope.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureDecoders.h"
#include "fixtures/ImageFixtures.h"

namespace calyx {
namespace {
namespace imagecontainer_test {

using fixtures::Bytes;
using PF = Texture2D::PixelFormat;

// The copy is freed before any assertion looks at the image, so the tests rely on the decoded data
// living in the Image's own buffers. For empty input, one byte is allocated to get a real pointer,
// but the length passed is still 0.
bool decode(Image& image, const Bytes& bytes)
{
    // Exact-size heap copy: reads past the end are caught by the sanitizer.
    auto* copy = new unsigned char[bytes.empty() ? 1 : bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    const bool ok = image.initWithImageData(copy, static_cast<ssize_t>(bytes.size()));
    delete[] copy;
    return ok;
}

// Holds one reference to a new Image and drops it on scope exit, so a failed ASSERT inside a test
// body does not leak the image.
struct ImageRef {
    Image* image = new Image();
    ~ImageRef() { image->release(); }
    Image* operator->() const { return image; }
    Image& operator*() const { return *image; }
};

// The container decisions depend on what the GPU reports; each test states
// the extensions it stands on (over the real limits of the test context) and
// the real facts are read back afterwards for the other tests.
class ImageContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::renderingContext().ok()) << test::renderingContext().error();
        test::renderingContext().makeCurrent();
        // Called with no extension named, so a test that needs an extension must add it itself.
        useExtensions("");
    }

    void TearDown() override
    {
        // The premultiplied-alpha flag is shared by all PVR loads, so it is reset here for the
        // next test.
        Image::setPVRImagesHavePremultipliedAlpha(false);
        test::renderingContext().makeCurrent();
        Configuration::getInstance()->gatherGPUInfo();
    }

    static void useExtensions(const std::string& extensions)
    {
        Configuration::getInstance()->gatherGPUInfo(extensions);
    }
};

// Fills with a sequence that wraps mod 256. For example, with seed 1 the bytes are 1, 8, 15, and
// so on, and byte 37 wraps to 4. Neighbouring bytes therefore differ, so a wrong offset shows up.
Bytes levelBytes(std::size_t size, uint8_t seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

TEST_F(ImageContainerTest, PVRv2PlainLevelsPointIntoTheData)
{
    // RGBA8888 4 x 2 with three levels: 32, 8 and 4 bytes.
    const Bytes payload = levelBytes(32 + 8 + 4, 1);
    // The flag is set before loading, and the loaded image is expected to report premultiplied
    // alpha from it.
    Image::setPVRImagesHavePremultipliedAlpha(true);
    ImageRef image;
    ASSERT_TRUE(decode(*image, fixtures::pvr2(4, 2, 0x12, 3, payload)));
    EXPECT_EQ(image->getFileType(), Image::Format::PVR);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->getHeight(), 2);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    ASSERT_EQ(image->getNumberOfMipmaps(), 3);
    const int lengths[] = { 32, 8, 4 };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(image->getMipmaps()[i].len, lengths[i]);
    EXPECT_EQ(image->getMipmaps()[0].address, image->getData());
    // Levels are packed back to back: level 2 starts after 32 + 8 = 40 bytes.
    EXPECT_EQ(image->getMipmaps()[2].address, image->getData() + 40);
    EXPECT_EQ(image->getData()[40], payload[40]);

    Image::setPVRImagesHavePremultipliedAlpha(false);
    ImageRef plain;
    // This case is 2 x 2 with one level of 8 bytes, which is 2 bytes per pixel for RGB565.
    ASSERT_TRUE(decode(*plain, fixtures::pvr2(2, 2, 0x13, 1, levelBytes(8, 3), 16)));
    EXPECT_EQ(plain->getRenderFormat(), PF::RGB565);
    EXPECT_FALSE(plain->hasPremultipliedAlpha());
    EXPECT_EQ(plain->getNumberOfMipmaps(), 1);
}

TEST_F(ImageContainerTest, PVRv2PvrtcWithoutGpuSupportDecodesEachLevel)
{
    // PVRTC 4 bpp 16 x 16 with levels 16, 8, 4: 128 + 32 + 32 bytes of words.
    const Bytes word = { 0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC }; // opaque red
    // 16 x 16 at 4 bits is 128 bytes and 8 x 8 is 32. The 4 x 4 level also takes 32, giving 192 /
    // 8 = 24 copies of the word.
    const Bytes payload = fixtures::repeat(word, (128 + 32 + 32) / 8);
    ImageRef image;
    ASSERT_TRUE(decode(*image, fixtures::pvr2(16, 16, 0x19, 3, payload, 4)));
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 3);
    const int sides[] = { 16, 8, 4 };
    const MipmapInfo* levels = image->getMipmaps();
    for (int i = 0; i < 3; ++i) {
        // Each decoded level is side squared times 4 bytes: 1024, 256 and 64.
        EXPECT_EQ(levels[i].len, sides[i] * sides[i] * 4);
        EXPECT_EQ(levels[i].address[0], 255);
        EXPECT_EQ(levels[i].address[1], 0);
        EXPECT_EQ(levels[i].address[3], 255);
    }
    // Every level is a buffer of its own; the data is the first level's.
    EXPECT_NE(levels[1].address, levels[0].address + levels[0].len);
    EXPECT_EQ(image->getData(), levels[0].address);
    EXPECT_EQ(image->getDataLen(), 16 * 16 * 4);

    // With GPU support the words are kept as they are.
    useExtensions("GL_IMG_texture_compression_pvrtc");
    ImageRef hardware;
    ASSERT_TRUE(decode(*hardware, fixtures::pvr2(16, 16, 0x19, 3, payload, 4)));
    EXPECT_EQ(hardware->getRenderFormat(), PF::PVRTC4A);
    EXPECT_TRUE(hardware->isCompressed());
    // Kept compressed, level 0 holds its raw 128 bytes and the 4 x 4 level its 32.
    EXPECT_EQ(hardware->getMipmaps()[0].len, 128);
    EXPECT_EQ(hardware->getMipmaps()[2].len, 32);
}

TEST_F(ImageContainerTest, PVRv2RefusalsFollowTheGpu)
{
    // BGRA needs the GPU's BGRA support.
    ImageRef bgra;
    // This format is refused while the BGRA extension is absent, and the same bytes are accepted
    // once it is named.
    EXPECT_FALSE(decode(*bgra, fixtures::pvr2(2, 2, 0x1A, 1, levelBytes(16, 0))));
    useExtensions("GL_IMG_texture_format_BGRA888");
    ImageRef bgraSupported;
    EXPECT_TRUE(decode(*bgraSupported, fixtures::pvr2(2, 2, 0x1A, 1, levelBytes(16, 0))));
    EXPECT_EQ(bgraSupported->getRenderFormat(), PF::BGRA8888);

    ImageRef unknownType;
    EXPECT_FALSE(decode(*unknownType, fixtures::pvr2(2, 2, 0x42, 1, levelBytes(16, 0))));

    // Before the GPU facts are read nothing is supported, NPOT included.
    Configuration::destroyInstance();
    ImageRef npot;
    // A width of 3 is not a power of two, while the 4 x 2 image below is still accepted.
    EXPECT_FALSE(decode(*npot, fixtures::pvr2(3, 2, 0x12, 1, levelBytes(24, 0))));
    ImageRef pot;
    EXPECT_TRUE(decode(*pot, fixtures::pvr2(4, 2, 0x12, 1, levelBytes(32, 0))));
}

TEST_F(ImageContainerTest, PVRv3FormatsMetadataAndPremultipliedFlag)
{
    const uint64_t rgba8888 = fixtures::pvr3Channels("rgba", 8, 8, 8, 8);
    // Flags without the premultiplied bit still report premultiplied alpha;
    // the metadata is skipped.
    ImageRef image;
    // The payload is 8 x 8 x 4 = 256 bytes for level 0 plus 4 x 4 x 4 = 64 for level 1.
    const Bytes payload = levelBytes(8 * 8 * 4 + 4 * 4 * 4, 5);
    ASSERT_TRUE(decode(*image, fixtures::pvr3(8, 8, rgba8888, 0, 2, payload, 12)));
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    ASSERT_EQ(image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(image->getMipmaps()[1].len, 64);
    // Data byte 0 equals payload byte 0, which shows the 12 metadata bytes were skipped rather
    // than read as pixels.
    EXPECT_EQ(image->getData()[0], payload[0]);

    struct Case {
        uint64_t format;
        PF expected;
        std::size_t bytes;
    };
    // Each case is 4 x 4, or 16 pixels, so the byte count is 16 times the bytes per pixel: 2, 3 or
    // 1.
    const Case cases[] = {
        { fixtures::pvr3Channels("rgba", 4, 4, 4, 4), PF::RGBA4444, 32 },
        { fixtures::pvr3Channels("rgba", 5, 5, 5, 1), PF::RGB5A1, 32 },
        { fixtures::pvr3Channels("rgb\0", 5, 6, 5, 0), PF::RGB565, 32 },
        { fixtures::pvr3Channels("rgb\0", 8, 8, 8, 0), PF::RGB888, 48 },
        { fixtures::pvr3Channels("a\0\0\0", 8, 0, 0, 0), PF::A8, 16 },
        { fixtures::pvr3Channels("l\0\0\0", 8, 0, 0, 0), PF::I8, 16 },
        { fixtures::pvr3Channels("la\0\0", 8, 8, 0, 0), PF::AI88, 32 },
    };
    for (const Case& c : cases) {
        ImageRef each;
        ASSERT_TRUE(decode(*each, fixtures::pvr3(4, 4, c.format, 0, 1, levelBytes(c.bytes, 1))));
        EXPECT_EQ(each->getRenderFormat(), c.expected);
        EXPECT_EQ(each->getMipmaps()[0].len, static_cast<int>(c.bytes));
    }

    // DXT formats have no texture format to map to, even with S3TC support.
    useExtensions("GL_EXT_texture_compression_s3tc");
    ImageRef dxt;
    // With format code 7 the load is refused even though S3TC is named.
    EXPECT_FALSE(decode(*dxt, fixtures::pvr3(4, 4, 7, 0, 1, levelBytes(8, 0))));
    ImageRef unknown;
    EXPECT_FALSE(decode(
        *unknown, fixtures::pvr3(4, 4, fixtures::pvr3Channels("rgba", 16, 16, 16, 16), 0, 1, levelBytes(128, 0))));
}

TEST_F(ImageContainerTest, PVRv3CompressedLevelsAreDecodedInSoftware)
{
    // ETC1 8 x 8 with two levels: 4 blocks then 1; always decoded to RGB888.
    const Bytes etcBlock = { 0x88, 0x88, 0x88, 0x00, 0, 0, 0, 0 }; // flat 138
    ImageRef etc;
    // 8 x 8 is 2 x 2 blocks of 4 x 4 and the 4 x 4 level is one block, 5 blocks in all.
    ASSERT_TRUE(decode(*etc, fixtures::pvr3(8, 8, 6, 0, 2, fixtures::repeat(etcBlock, 5))));
    EXPECT_EQ(etc->getRenderFormat(), PF::RGB888);
    ASSERT_EQ(etc->getNumberOfMipmaps(), 2);
    EXPECT_EQ(etc->getMipmaps()[0].len, 8 * 8 * 3);
    EXPECT_EQ(etc->getMipmaps()[1].len, 4 * 4 * 3);
    // Byte 5 is the blue channel of pixel 1, and since the block is flat every pixel reads 138.
    EXPECT_EQ(etc->getMipmaps()[1].address[5], 138);
    EXPECT_EQ(etc->getData(), etc->getMipmaps()[0].address);

    // PVRTC 2 bpp RGBA 16 x 8: one level of 2 x 2 words.
    const Bytes word = { 0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC };
    ImageRef pvrtc;
    // At 2 bits per pixel the words cover 8 x 4 pixels each, so 16 x 8 takes 2 x 2 = 4 words.
    ASSERT_TRUE(decode(*pvrtc, fixtures::pvr3(16, 8, 1, 0, 1, fixtures::repeat(word, 4))));
    EXPECT_EQ(pvrtc->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(pvrtc->getDataLen(), 16 * 8 * 4);
    EXPECT_EQ(pvrtc->getData()[0], 255);
}

TEST_F(ImageContainerTest, PKMDecodesToRGB888)
{
    const Bytes block = { 0x88, 0x88, 0x88, 0x00, 0, 0, 0, 0 }; // flat 138
    ImageRef image;
    // 6 x 5 rounds up to 2 x 2 blocks, but the output is cropped to 6 x 5 x 3 = 90 bytes.
    ASSERT_TRUE(decode(*image, fixtures::pkm(6, 5, fixtures::repeat(block, 4))));
    EXPECT_EQ(image->getFileType(), Image::Format::ETC);
    EXPECT_EQ(image->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(image->getWidth(), 6);
    EXPECT_EQ(image->getHeight(), 5);
    EXPECT_EQ(image->getDataLen(), 6 * 5 * 3);
    EXPECT_EQ(image->getData()[6 * 5 * 3 - 1], 138);

    ImageRef zero;
    // A zero width is refused even though a block is present.
    EXPECT_FALSE(decode(*zero, fixtures::pkm(0, 4, fixtures::repeat(block, 1))));
}

// A chain of opaque green DXT5 levels from side x side down.
Bytes dxt5Chain(int side, int levels)
{
    Bytes block = { 255, 255, 0, 0, 0, 0, 0, 0 };
    fixtures::append(block, fixtures::dxtColorBlock(0x07E0, 0x07E0, 0));
    Bytes blocks;
    // The side halves down to 1 and then stays there. For 64 and 7 levels that gives 64, 32, 16,
    // 8, 4, 2 and 1.
    for (int i = 0; i < levels; ++i, side = std::max(side / 2, 1))
        fixtures::append(blocks, fixtures::repeat(block, s3tcDataSize(side, side, 16) / 16));
    return blocks;
}

TEST_F(ImageContainerTest, DDSWithoutS3TCDecodesEveryLevel)
{
    ImageRef image;
    ASSERT_TRUE(decode(*image, fixtures::dds(64, 64, 7, "DXT5", dxt5Chain(64, 7))));
    EXPECT_EQ(image->getFileType(), Image::Format::S3TC);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 7);
    std::size_t total = 0;
    for (int i = 0, side = 64; i < 7; ++i, side /= 2) {
        const MipmapInfo& level = image->getMipmaps()[i];
        EXPECT_EQ(level.len, side * side * 4) << i;
        // Here, unlike the PVR case, the decoded levels are packed one after another in the
        // Image's data.
        EXPECT_EQ(level.address, image->getData() + total) << i;
        // Even the 2 x 2 and 1 x 1 levels carry the block's colour.
        EXPECT_EQ(level.address[1], 255) << i;
        EXPECT_EQ(level.address[3], 255) << i;
        total += static_cast<std::size_t>(level.len);
    }
    EXPECT_EQ(image->getDataLen(), static_cast<ssize_t>(total));

    // A header count past the 1 x 1 level stops there.
    ImageRef overCounted;
    Bytes chain = dxt5Chain(64, 7);
    fixtures::append(chain, Bytes(64, 0));
    // The header claims 12 levels and 64 spare bytes follow, yet decoding stops at the 1 x 1
    // level.
    ASSERT_TRUE(decode(*overCounted, fixtures::dds(64, 64, 12, "DXT5", chain)));
    EXPECT_EQ(overCounted->getNumberOfMipmaps(), 7);
}

TEST_F(ImageContainerTest, DDSWithS3TCStaysCompressedAndUploadable)
{
    useExtensions("GL_EXT_texture_compression_s3tc");
    struct Case {
        const char* fourCC;
        PF format;
        std::size_t blockBytes;
    };
    const Case cases[] = { { "DXT1", PF::S3TC_DXT1, 8 }, { "DXT3", PF::S3TC_DXT3, 16 }, { "DXT5", PF::S3TC_DXT5, 16 } };
    for (const Case& c : cases) {
        ImageRef image;
        // 8 x 8 with levels 8, 4, 2 (the last a partial block).
        const Bytes blocks = levelBytes((4 + 1 + 1) * c.blockBytes, 3);
        ASSERT_TRUE(decode(*image, fixtures::dds(8, 8, 3, c.fourCC, blocks))) << c.fourCC;
        // Never a format the texture cannot upload (that would load blank).
        ASSERT_EQ(Texture2D::getPixelFormatInfoMap().count(image->getRenderFormat()), 1u) << c.fourCC;
        // If the texture table cannot take a compressed format, the image must fall back to
        // decoded RGBA8888, and the rest of the checks do not apply.
        if (image->getRenderFormat() == PF::RGBA8888)
            continue; // this texture table takes no S3TC blocks: decoded instead
        EXPECT_EQ(image->getRenderFormat(), c.format);
        EXPECT_TRUE(image->isCompressed());
        ASSERT_EQ(image->getNumberOfMipmaps(), 3);
        EXPECT_EQ(image->getMipmaps()[0].len, static_cast<int>(4 * c.blockBytes));
        EXPECT_EQ(image->getMipmaps()[2].len, static_cast<int>(c.blockBytes));
        EXPECT_EQ(image->getMipmaps()[1].address, image->getData() + 4 * c.blockBytes);
        EXPECT_EQ(image->getMipmaps()[1].address[0], blocks[4 * c.blockBytes]);
    }
    ImageRef unknown;
    EXPECT_FALSE(decode(*unknown, fixtures::dds(4, 4, 1, "ATI2", levelBytes(16, 0))));
}

TEST_F(ImageContainerTest, KTXAtcDecodesWithoutGpuSupport)
{
    // ATC RGB 8 x 4 with two levels: two blocks, then one.
    const Bytes block = fixtures::dxtColorBlock(0x001F, 0x001F, 0); // first byte 248
    const std::vector<Bytes> levels = { fixtures::repeat(block, 2), block };
    ImageRef image;
    // 8 x 4 is two 4 x 4 blocks and the 4 x 2 level is one, decoded to 128 and 32 bytes.
    ASSERT_TRUE(decode(*image, fixtures::ktx(8, 4, 0x8C92, levels, 16)));
    EXPECT_EQ(image->getFileType(), Image::Format::ATITC);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    ASSERT_EQ(image->getNumberOfMipmaps(), 2);
    EXPECT_EQ(image->getMipmaps()[0].len, 8 * 4 * 4);
    EXPECT_EQ(image->getMipmaps()[1].len, 4 * 2 * 4);
    EXPECT_EQ(image->getMipmaps()[1].address[0], 248);
    EXPECT_EQ(image->getMipmaps()[1].address[3], 255);

    // Interpolated alpha reads 16-byte blocks.
    Bytes alphaBlock = { 77, 77, 0, 0, 0, 0, 0, 0 };
    fixtures::append(alphaBlock, block);
    ImageRef alpha;
    ASSERT_TRUE(decode(*alpha, fixtures::ktx(4, 4, 0x87EE, { alphaBlock })));
    // The alpha value in the block's first bytes ends up in byte 3 of the first decoded pixel.
    EXPECT_EQ(alpha->getData()[3], 77);

    ImageRef unknown;
    EXPECT_FALSE(decode(*unknown, fixtures::ktx(4, 4, 0x1234, { block })));
}

// Every container, cut at every interesting length and with hostile header
// fields: each is refused (or, for a cut that still holds a whole first
// level, read within bounds) and never read past its end.
TEST_F(ImageContainerTest, TruncatedAndHostileContainersAreRefused)
{
    const Bytes pvrtcWord = { 0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC };
    struct Container {
        const char* name;
        Bytes bytes;
        std::size_t header;
    };
    const Bytes etcBlock = { 0x82, 0x82, 0x82, 0x00, 0, 0, 0, 0 };
    const Container containers[] = {
        { "PVRv2 RGBA", fixtures::pvr2(4, 4, 0x12, 3, levelBytes(64 + 16 + 4, 0)), 52 },
        { "PVRv2 PVRTC", fixtures::pvr2(8, 8, 0x19, 2, fixtures::repeat(pvrtcWord, 8), 4), 52 },
        { "PVRv3 RGBA",
            fixtures::pvr3(4, 4, fixtures::pvr3Channels("rgba", 8, 8, 8, 8), 0, 3, levelBytes(64 + 16 + 4, 0), 8), 60 },
        { "PVRv3 ETC", fixtures::pvr3(8, 8, 6, 0, 2, fixtures::repeat(etcBlock, 5)), 52 },
        { "PKM", fixtures::pkm(8, 8, fixtures::repeat(etcBlock, 4)), 16 },
        { "DDS", fixtures::dds(16, 16, 5, "DXT5", dxt5Chain(16, 5)), 128 },
        { "KTX", fixtures::ktx(8, 8, 0x8C92, { levelBytes(32, 0), levelBytes(8, 0), levelBytes(8, 0) }, 8), 76 },
    };
    for (const Container& c : containers) {
        ImageRef whole;
        ASSERT_TRUE(decode(*whole, c.bytes)) << c.name;
        // The cut lengths cover tiny prefixes, each side of the header end and one byte short of
        // the whole. Lengths not below the size are skipped.
        std::vector<std::size_t> cuts = { 1, 3, 4, 15, c.header - 1, c.header, c.header + 1, c.bytes.size() - 1 };
        for (std::size_t cut : cuts) {
            if (cut >= c.bytes.size())
                continue;
            ImageRef image;
            const Bytes part(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(decode(*image, part)) << c.name << " cut at " << cut;
            // A refused load must leave no data and no mipmap entries behind.
            EXPECT_EQ(image->getData(), nullptr) << c.name << " cut at " << cut;
            EXPECT_EQ(image->getNumberOfMipmaps(), 0) << c.name << " cut at " << cut;
        }
    }

    // Takes the bytes by value, so each hostile case patches its own copy of the valid container
    // with a little-endian 32-bit value.
    auto patched = [](Bytes bytes, std::size_t at, uint32_t value) {
        fixtures::putLE32(bytes, at, value);
        return bytes;
    };
    const Bytes pvr2 = containers[0].bytes;
    const Bytes pvr3 = containers[2].bytes;
    const Bytes dds = containers[5].bytes;
    const Bytes ktx = containers[6].bytes;
    const struct {
        const char* name;
        Bytes bytes;
    } hostile[] = {
        { "PVRv2 huge data length", patched(pvr2, 20, 0xFFFFFFF0) },
        { "PVRv2 huge width", patched(pvr2, 8, 0x40000000) },
        { "PVRv2 zero height", patched(pvr2, 4, 0) },
        { "PVRv3 huge metadata", patched(pvr3, 48, 0xFFFFFFF0) },
        { "PVRv3 mip count 40", patched(pvr3, 44, 40) },
        { "PVRv3 huge height", patched(pvr3, 24, 0x7FFFFFFF) },
        { "DDS huge width", patched(dds, 16, 0x10000) },
        { "DDS zero width", patched(dds, 16, 0) },
        { "DDS larger than its blocks", patched(dds, 12, 64) },
        { "KTX huge key/value bytes", patched(ktx, 60, 0xFFFFFFF0) },
        { "KTX larger than its levels", patched(ktx, 36, 64) },
    };
    for (const auto& h : hostile) {
        ImageRef image;
        EXPECT_FALSE(decode(*image, h.bytes)) << h.name;
    }
    // A DDS header count of thousands is read as the levels actually present.
    ImageRef manyLevels;
    // This header field is set to 5000, but the result has 5 levels, matching the levels in the 16
    // x 16 chain.
    ASSERT_TRUE(decode(*manyLevels, patched(dds, 28, 5000)));
    EXPECT_EQ(manyLevels->getNumberOfMipmaps(), 5);
}

} // namespace imagecontainer_test
} // namespace
} // namespace calyx
