/*
 * Exercises Image decoding from raw bytes to pixels: signature detection, decoding of PNG, JPEG,
 * TIFF, WebP and TGA into render formats, unwrapping of gzip and compressed containers,
 * premultiplication, loading from files and the decode size limits. Fixture encoders build each
 * input in memory. decode() hands initWithImageData an exact-size heap copy, so any over-read
 * reaches the sanitizer. ImageRef gives each case a fresh Image and releases it at scope end. The
 * limit cases change the static limits through DecodeLimits, which puts the defaults back, and use
 * LogCapture to require exactly one log line per refusal.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureDecoders.h"
#include "fixtures/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace calyx {

// The statistics glyph image, generated at build time.
extern const unsigned char kStatsGlyphImagePng[];

namespace {
namespace imagedecode_test {

using fixtures::Bytes;
using PF = Texture2D::PixelFormat;
using Rgba = std::array<int, 4>;

// Decodes an exact-size heap copy of the bytes, so reads past the end are
// caught by the sanitizer build.
bool decode(Image& image, const Bytes& bytes)
{
    // Empty input still gets a one-byte block so the allocation is never zero-sized, but the
    // length passed on stays 0, so the decoder is told there is nothing to read.
    auto* copy = new unsigned char[bytes.empty() ? 1 : bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    // The copy is freed right after this returns, and every caller reads getData() afterwards, so
    // these checks rely on the Image holding pixels of its own.
    const bool ok = image.initWithImageData(copy, static_cast<ssize_t>(bytes.size()));
    delete[] copy;
    return ok;
}

// Owns one heap Image per case and releases it on scope exit. operator-> reaches its members, and
// image is passed where an Image& is needed.
struct ImageRef {
    Image* image = new Image();
    ~ImageRef() { image->release(); }
    Image* operator->() const { return image; }
};

// Assumes four bytes per pixel in rows of getWidth() pixels, so it only fits RGBA output. For
// example, (0, 1) in a 1-pixel-wide image starts at byte (1 * 1 + 0) * 4 = 4.
Rgba rgbaAt(const Image& image, int x, int y)
{
    const unsigned char* p = image.getData() + (static_cast<std::size_t>(y) * image.getWidth() + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

TEST(ImageDetectTest, MagicBytesPickTheDecoder)
{
    struct Case {
        Bytes bytes;
        Image::Format format;
    };
    // Pads a signature with zeros to a chosen total size, so neighbouring cases can pin the least
    // length the detector accepts.
    auto padded = [](Bytes head, std::size_t size) {
        head.resize(size, 0);
        return head;
    };
    Bytes pvr2 = padded({}, 60);
    // This header is recognised by its tag 44 bytes in, so the 60-byte buffer is zero apart from
    // those four bytes.
    std::memcpy(pvr2.data() + 44, "PVR!", 4);
    Bytes ktx = padded({ 0xAB, 'K', 'T', 'X' }, 70);
    // Pairs of cases pin minimum lengths: the PNG signature needs a ninth byte, and the newer PVR
    // header needs 52 bytes, with 51 giving UNKNOWN. The last buffer matches no signature.
    const Case cases[] = {
        { padded({ 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, 9), Image::Format::PNG },
        { padded({ 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, 8), Image::Format::UNKNOWN },
        { padded({ 0xFF, 0xD8, 0xFF, 0xE0 }, 5), Image::Format::JPG },
        { padded({ 0x49, 0x49, 0x2A, 0x00 }, 5), Image::Format::TIFF },
        { padded({ 0x4D, 0x4D, 0x00, 0x2A }, 5), Image::Format::TIFF },
        { padded({ 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P' }, 13), Image::Format::WEBP },
        { pvr2, Image::Format::PVR },
        { padded({ 'P', 'V', 'R', 3 }, 52), Image::Format::PVR },
        { padded({ 'P', 'V', 'R', 3 }, 51), Image::Format::UNKNOWN },
        { fixtures::pkm(4, 4, {}), Image::Format::ETC },
        { padded({ 'D', 'D', 'S' }, 3), Image::Format::S3TC },
        { ktx, Image::Format::ATITC },
        { padded({ 0, 0, 2 }, 30), Image::Format::UNKNOWN },
    };
    // The cases have no names, so the index is streamed with each failure.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(
            Image::detectFormat(cases[i].bytes.data(), static_cast<ssize_t>(cases[i].bytes.size())), cases[i].format)
            << "case " << i;
}

TEST(ImagePngTest, ColourTypesMapToRenderFormats)
{
    struct Case {
        const char* name;
        fixtures::PngSpec desc;
        PF format;
        bool premultiplied;
        Bytes firstPixel;
    };
    // The RGBA first pixel is expected premultiplied as value * (alpha + 1) >> 8: 200 * 129 >> 8 =
    // 100, 100 * 129 >> 8 = 50, 50 * 129 >> 8 = 25, and alpha stays 128.
    fixtures::PngSpec rgba { 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, { 200, 100, 50, 128, 1, 2, 3, 255 }, {}, {} };
    fixtures::PngSpec rgb { 2, 1, PNG_COLOR_TYPE_RGB, 8, { 10, 20, 30, 40, 50, 60 }, {}, {} };
    fixtures::PngSpec grey { 2, 1, PNG_COLOR_TYPE_GRAY, 8, { 77, 88 }, {}, {} };
    fixtures::PngSpec greyAlpha { 2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, { 77, 128, 88, 255 }, {}, {} };
    // 2-bit grey: 0b11 then 0b01 in the high bits of one byte.
    fixtures::PngSpec grey2 { 2, 1, PNG_COLOR_TYPE_GRAY, 2, { 0xD0 }, {}, {} };
    // Pixel indices 1 then 0 select entries of a two-colour palette, so the first pixel comes out
    // as entry 1, (200, 100, 50).
    fixtures::PngSpec palette { 2, 1, PNG_COLOR_TYPE_PALETTE, 8, { 1, 0 }, { { 0, 0, 0 }, { 200, 100, 50 } }, {} };
    fixtures::PngSpec paletteAlpha = palette;
    // One transparency value per palette entry turns the image into RGBA. Entry 1 gets alpha 128,
    // so it yields the same premultiplied bytes as the RGBA case.
    paletteAlpha.transparency = { 255, 128 };
    // 16-bit samples keep only their high byte: 0x1234, 0xABCD and 0xFF00 give 0x12, 0xAB and
    // 0xFF.
    fixtures::PngSpec rgb16 { 1, 1, PNG_COLOR_TYPE_RGB, 16, { 0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00 }, {}, {} };

    // Every image is one row high. The 2-bit grey sample 0b11 is expected widened to 255, the top
    // of the 8-bit range.
    const Case cases[] = {
        { "RGBA", rgba, PF::RGBA8888, true, { 100, 50, 25, 128 } },
        { "RGB", rgb, PF::RGB888, false, { 10, 20, 30 } },
        { "grey", grey, PF::I8, false, { 77 } },
        { "grey+alpha", greyAlpha, PF::AI88, false, { 77, 128 } },
        { "2-bit grey", grey2, PF::I8, false, { 255 } },
        { "palette", palette, PF::RGB888, false, { 200, 100, 50 } },
        { "palette+tRNS", paletteAlpha, PF::RGBA8888, true, { 100, 50, 25, 128 } },
        { "16-bit", rgb16, PF::RGB888, false, { 0x12, 0xAB, 0xFF } },
    };
    for (const Case& c : cases) {
        ImageRef image;
        // A failed decode stops this case, since the checks below would read data that is not
        // there.
        ASSERT_TRUE(decode(*image.image, fixtures::encodePng(c.desc))) << c.name;
        EXPECT_EQ(image->getFileType(), Image::Format::PNG) << c.name;
        EXPECT_EQ(image->getRenderFormat(), c.format) << c.name;
        EXPECT_EQ(image->getWidth(), c.desc.width) << c.name;
        EXPECT_EQ(image->getHeight(), 1) << c.name;
        EXPECT_EQ(image->hasPremultipliedAlpha(), c.premultiplied) << c.name;
        // The length must be width times the expected bytes per pixel, the size of firstPixel, so
        // row padding or an extra channel fails here.
        EXPECT_EQ(image->getDataLen(), static_cast<ssize_t>(c.desc.width * c.firstPixel.size())) << c.name;
        EXPECT_EQ(Bytes(image->getData(), image->getData() + c.firstPixel.size()), c.firstPixel) << c.name;
    }
}

TEST(ImagePngTest, InterlacedFilesDecodeWhole)
{
    // Every byte is distinct modulo 256 (i * 3), so a pass written to the wrong row or column
    // would change the compared bytes.
    Bytes pixels(5 * 5 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 3);
    ImageRef image;
    // The trailing true in the spec asks the encoder for an interlaced file, and the whole 75-byte
    // result must equal the source pixels.
    ASSERT_TRUE(decode(*image.image, fixtures::encodePng({ 5, 5, PNG_COLOR_TYPE_RGB, 8, pixels, {}, {}, true })));
    EXPECT_EQ(Bytes(image->getData(), image->getData() + image->getDataLen()), pixels);
}

TEST(ImagePngTest, CompressedWrappersAreUndoneFirst)
{
    const Bytes png = fixtures::encodePng({ 3, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(18, 9), {}, {} });
    // Both wrappers must be removed before detection, because the result has to report PNG and the
    // inner 3 x 2 size.
    for (const Bytes& wrapped : { fixtures::gzip(png), fixtures::ccz(png) }) {
        ImageRef image;
        ASSERT_TRUE(decode(*image.image, wrapped));
        EXPECT_EQ(image->getFileType(), Image::Format::PNG);
        EXPECT_EQ(image->getWidth(), 3);
        EXPECT_EQ(image->getHeight(), 2);
    }
    // A gzip stream that is cut short is refused.
    Bytes cut = fixtures::gzip(png);
    // Keeping half the gzip stream leaves the inflated PNG incomplete.
    cut.resize(cut.size() / 2);
    ImageRef broken;
    EXPECT_FALSE(decode(*broken.image, cut));
}

TEST(ImageJpegTest, ColourAndGreyscale)
{
    ImageRef colour;
    Bytes red;
    for (int i = 0; i < 16 * 16; ++i)
        red.insert(red.end(), { 220, 30, 40 });
    // JPEG is lossy, so colour values are compared within a tolerance rather than exactly.
    ASSERT_TRUE(decode(*colour.image, fixtures::encodeJpeg(16, 16, 3, red)));
    EXPECT_EQ(colour->getFileType(), Image::Format::JPG);
    EXPECT_EQ(colour->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(colour->getDataLen(), 16 * 16 * 3);
    EXPECT_FALSE(colour->hasPremultipliedAlpha());
    EXPECT_NEAR(colour->getData()[0], 220, 4);
    EXPECT_NEAR(colour->getData()[1], 30, 4);

    ImageRef grey;
    // A one-component JPEG maps to I8 with one byte per pixel, so 8 x 4 gives 32 bytes.
    ASSERT_TRUE(decode(*grey.image, fixtures::encodeJpeg(8, 4, 1, Bytes(32, 99))));
    EXPECT_EQ(grey->getRenderFormat(), PF::I8);
    EXPECT_EQ(grey->getWidth(), 8);
    EXPECT_EQ(grey->getHeight(), 4);
    EXPECT_EQ(grey->getDataLen(), 32);
    EXPECT_NEAR(grey->getData()[31], 99, 2);
}

TEST(ImageTiffTest, BothByteOrdersDecodeToPremultipliedRGBA)
{
    test::TempDir dir;
    const Bytes rgba = { 200, 100, 50, 128, 0, 255, 0, 255 };
    for (bool bigEndian : { false, true }) {
        ImageRef image;
        // The same pixels are written little- and big-endian, and both must decode to the same
        // premultiplied first pixel, 200 * 129 >> 8 = 100.
        ASSERT_TRUE(decode(*image.image, fixtures::encodeTiff(dir.path(), 2, 1, 4, rgba, bigEndian)));
        EXPECT_EQ(image->getFileType(), Image::Format::TIFF);
        EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
        EXPECT_EQ(image->getDataLen(), 8);
        EXPECT_TRUE(image->hasPremultipliedAlpha());
        const Rgba first = rgbaAt(*image.image, 0, 0);
        EXPECT_NEAR(first[0], 100, 1);
        EXPECT_NEAR(first[1], 50, 1);
        EXPECT_EQ(first[3], 128);
        EXPECT_EQ(rgbaAt(*image.image, 1, 0), (Rgba { 0, 255, 0, 255 }));
    }
    ImageRef rgb;
    // A three-sample TIFF still decodes to four bytes per pixel, with alpha filled as 255, which
    // is why rgbaAt works on it.
    ASSERT_TRUE(decode(*rgb.image, fixtures::encodeTiff(dir.path(), 1, 2, 3, { 1, 2, 3, 4, 5, 6 }, true)));
    EXPECT_EQ(rgbaAt(*rgb.image, 0, 1), (Rgba { 4, 5, 6, 255 }));

    // A TIFF whose header opens but whose pixels are gone is a failure, not
    // an image without pixels.
    Bytes cut = fixtures::encodeTiff(dir.path(), 64, 64, 4, Bytes(64 * 64 * 4, 7), false);
    // Only the 8-byte header is kept, so everything it points to lies past the end.
    Bytes headerOnly(cut.begin(), cut.begin() + 8);
    ImageRef broken;
    EXPECT_FALSE(decode(*broken.image, headerOnly));
    // A refused TIFF leaves no pixel buffer behind.
    EXPECT_EQ(broken->getData(), nullptr);
    // So is one whose directory promises more rows than its strips hold: the
    // rows that cannot be read are not left blank (a 300-byte file of this
    // kind once cost seconds, every row of a huge image tried in turn).
    Bytes shortStrips
        = fixtures::withTiffSize(fixtures::encodeTiff(dir.path(), 4, 4, 4, Bytes(4 * 4 * 4, 9), false), 4000, 4000);
    // Rows per strip of 256 over 4000 rows gives 16 strips (4000 / 256 rounded up), and the 4 x 4
    // file holds only one of them.
    fixtures::setTiffField(shortStrips, 278, 256); // rows per strip: 16 strips, one present
    ImageRef unread;
    EXPECT_FALSE(decode(*unread.image, shortStrips));
    EXPECT_EQ(unread->getData(), nullptr);
}

TEST(ImageWebpTest, DecodesPremultipliedLikePng)
{
    const Bytes rgba = { 200, 100, 50, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 255 };
    ImageRef image;
    // The lossless encoder keeps the source bytes exactly, so only premultiplication can change
    // them.
    ASSERT_TRUE(decode(*image.image, fixtures::encodeWebpLossless(2, 2, rgba)));
    EXPECT_EQ(image->getFileType(), Image::Format::WEBP);
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(image->getDataLen(), 16);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    const Rgba first = rgbaAt(*image.image, 0, 0);
    EXPECT_NEAR(first[0], 100, 1);
    EXPECT_NEAR(first[1], 50, 1);
    EXPECT_EQ(first[3], 128);
    // An opaque pixel is unchanged by premultiplying: 10 * 256 >> 8 = 10.
    EXPECT_EQ(rgbaAt(*image.image, 1, 0), (Rgba { 10, 20, 30, 255 }));
}

TEST(ImageDecodeTest, BrokenLibraryFilesAreRefused)
{
    test::TempDir dir;
    const Bytes png = fixtures::encodePng({ 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(256, 3), {}, {} });
    const Bytes jpeg = fixtures::encodeJpeg(8, 8, 3, Bytes(192, 5));
    const Bytes webp = fixtures::encodeWebpLossless(8, 8, Bytes(256, 9));
    const Bytes tiff = fixtures::encodeTiff(dir.path(), 8, 8, 3, Bytes(192, 1), false);
    for (const Bytes* file : { &png, &jpeg, &webp, &tiff }) {
        // 5, 9 and 13 bytes match the least lengths detectFormat accepts for JPEG and TIFF, PNG
        // and WebP. Half and all-but-one cut into the body.
        for (std::size_t keep :
            { std::size_t { 5 }, std::size_t { 9 }, std::size_t { 13 }, file->size() / 2, file->size() - 1 }) {
            Bytes cut(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(keep));
            ImageRef image;
            decode(*image.image, cut); // the answer may be either; the reads must stay inside
            // Whatever decode answered, an Image without data must also report a zero length.
            if (image->getData() == nullptr) {
                EXPECT_EQ(image->getDataLen(), 0);
            }
        }
    }
    // Cut in the middle of the pixel data, PNG and WebP fail outright.
    for (const Bytes* file : { &png, &webp }) {
        // Half of each file cuts into its pixel data.
        Bytes cut(file->begin(), file->begin() + static_cast<std::ptrdiff_t>(file->size() / 2));
        ImageRef image;
        EXPECT_FALSE(decode(*image.image, cut));
    }
    ImageRef garbage;
    // Forty bytes of one repeated value match no signature.
    EXPECT_FALSE(decode(*garbage.image, Bytes(40, 0x5A)));
    ImageRef empty;
    // A null pointer or a zero length is refused before anything is read.
    EXPECT_FALSE(empty->initWithImageData(nullptr, 10));
    EXPECT_FALSE(empty->initWithImageData(png.data(), 0));
}

TEST(ImageDecodeTest, RawDataCopiesExactlyTheImage)
{
    const Bytes pixels(2 * 3 * 4, 42);
    ImageRef image;
    // Zero width or zero height is refused even with enough bytes.
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 24, 0, 3, 8, false));
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 24, 2, 0, 8, false));
    // A buffer shorter than width x height x 4 is refused, not over-read.
    EXPECT_FALSE(image->initWithRawData(pixels.data(), 23, 2, 3, 8, false));
    // The final true marks the pixels as already premultiplied. The call must copy them, so the
    // Image's pointer differs from the source.
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 24, 2, 3, 8, true));
    EXPECT_EQ(image->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(image->getDataLen(), 24);
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_NE(image->getData(), pixels.data());
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_FALSE(image->isCompressed());
    EXPECT_EQ(image->getBitPerPixel(), 32);
}

TEST(ImageDecodeTest, PremultiplyUsesAlphaPlusOneShiftedDown)
{
    // Alpha plus one shifted down 8: 200 * 129 >> 8 = 100 and 255 * 129 >> 8 = 128. Alpha 0 zeroes
    // the pixel (255 * 1 >> 8 = 0), and alpha 255 leaves it unchanged (255 * 256 >> 8 = 255).
    const Bytes pixels = { 200, 100, 255, 128, 255, 255, 255, 0, 255, 10, 0, 255 };
    ImageRef image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 12, 3, 1, 8, false));
    image->premultiplyAlpha();
    EXPECT_TRUE(image->hasPremultipliedAlpha());
    EXPECT_EQ(rgbaAt(*image.image, 0, 0), (Rgba { 100, 50, 128, 128 }));
    EXPECT_EQ(rgbaAt(*image.image, 1, 0), (Rgba { 0, 0, 0, 0 }));
    EXPECT_EQ(rgbaAt(*image.image, 2, 0), (Rgba { 255, 10, 0, 255 }));
}

TEST(ImageDecodeTest, TgaIsTheFallback)
{
    struct Case {
        uint8_t type;
        uint8_t depth;
        PF format;
    };
    // Type 10 is given run-length data below, and types 2 and 3 are given raw bytes of the
    // declared depth.
    const Case cases[] = { { 2, 32, PF::RGBA8888 }, { 2, 24, PF::RGB888 }, { 10, 24, PF::RGB888 }, { 3, 8, PF::I8 } };
    for (const Case& c : cases) {
        // The expected length is 4 x 2 pixels times depth / 8 bytes, for example 4 * 2 * 3 = 24
        // for 24-bit.
        const std::size_t bytes = 4u * 2u * (c.depth / 8u);
        // 0x87 is a run header: high bit set and count 7 + 1 = 8, so one 3-byte pixel fills all 4
        // x 2 pixels.
        const Bytes data = c.type == 10 ? Bytes { 0x87, 1, 2, 3 } : Bytes(bytes, 7);
        ImageRef image;
        ASSERT_TRUE(decode(*image.image, fixtures::tga(c.type, 4, 2, c.depth, 0, data))) << int(c.type);
        EXPECT_EQ(image->getFileType(), Image::Format::TGA);
        EXPECT_EQ(image->getRenderFormat(), c.format);
        EXPECT_EQ(image->getDataLen(), static_cast<ssize_t>(bytes));
        EXPECT_FALSE(image->hasPremultipliedAlpha());
    }

    // 16-bit pixels are stored A1 R5 G5 B5 and come out packed R5 G5 B5 A1.
    const Bytes stored = { 0x00, 0xFC, 0x1F, 0x00 }; // opaque red; transparent blue
    ImageRef packed;
    ASSERT_TRUE(decode(*packed.image, fixtures::tga(2, 2, 1, 16, 0, stored)));
    EXPECT_EQ(packed->getRenderFormat(), PF::RGB5A1);
    uint16_t first = 0;
    uint16_t second = 0;
    std::memcpy(&first, packed->getData(), 2);
    std::memcpy(&second, packed->getData() + 2, 2);
    // Stored 0xFC00 has A = 1 and R = 31, which repacks as R << 11 | A = 0xF801. Stored 0x001F is
    // B = 31 and A = 0, which repacks as B << 1 = 0x003E.
    EXPECT_EQ(first, 0xF801);
    EXPECT_EQ(second, 0x003E);

    ImageRef grey16;
    // A 16-bit grey TGA is refused.
    EXPECT_FALSE(decode(*grey16.image, fixtures::tga(3, 1, 1, 16, 0, { 1, 2 })));
    ImageRef truncated;
    // A 4 x 4 32-bit image needs 64 bytes of pixels, and only 10 are given.
    EXPECT_FALSE(decode(*truncated.image, fixtures::tga(2, 4, 4, 32, 0, Bytes(10, 0))));
}

TEST(ImageDecodeTest, FilesAreReadThroughFileUtils)
{
    test::TempDir dir;
    const Bytes png = fixtures::encodePng({ 2, 2, PNG_COLOR_TYPE_GRAY, 8, { 1, 2, 3, 4 }, {}, {} });
    // The PNG is written to disk so it is read through the file path rather than from memory.
    const std::string path = dir.write("pic.png", std::string(png.begin(), png.end()));
    ImageRef image;
    ASSERT_TRUE(image->initWithImageFile(path));
    EXPECT_EQ(image->getFilePath(), path);
    EXPECT_EQ(image->getRenderFormat(), PF::I8);

    ImageRef threadSafe;
    // The thread-safe loader reads the same file, and 2 x 2 grey gives 4 bytes.
    ASSERT_TRUE(threadSafe->initWithImageFileThreadSafe(path));
    EXPECT_EQ(threadSafe->getDataLen(), 4);

    ImageRef missing;
    EXPECT_FALSE(missing->initWithImageFile(dir.path() + "absent.png"));
    const std::string empty = dir.write("empty.png", "");
    // An empty file is refused like a missing one. The same ImageRef can be reused because both
    // calls fail.
    EXPECT_FALSE(missing->initWithImageFileThreadSafe(empty));
}

TEST(ImageDecodeTest, TheStatisticsDigitsImageIsAPngOfTheAnsweredLength)
{
    // The reported length must exceed 8 bytes before the data is decoded at all.
    ASSERT_GT(fpsDigitsImageLength(), 8u);
    ImageRef image;
    // The generated bytes are passed directly, with no exact-size copy, because only the reported
    // length is trusted here.
    ASSERT_TRUE(image->initWithImageData(kStatsGlyphImagePng, static_cast<ssize_t>(fpsDigitsImageLength())));
    EXPECT_EQ(image->getFileType(), Image::Format::PNG);
    EXPECT_GT(image->getWidth(), 0);
    // One byte short is a broken PNG: the length is the whole file.
    ImageRef cut;
    EXPECT_FALSE(cut->initWithImageData(kStatsGlyphImagePng, static_cast<ssize_t>(fpsDigitsImageLength() - 1)));
}

// Sets the decode limits for one case and puts the defaults back after it.
struct DecodeLimits {
    DecodeLimits(int side, uint64_t bytes) { Image::setDecodeLimits(side, bytes); }
    // The destructor restores the defaults even when an assertion leaves the case early, so tight
    // static limits never carry into later cases.
    ~DecodeLimits() { Image::setDecodeLimits(Image::kDefaultMaxDecodeSide, Image::kDefaultMaxDecodedBytes); }
};

TEST(ImageLimitsTest, EveryDecoderChecksTheDeclaredSizeBeforeDecoding)
{
    test::TempDir dir;
    const Bytes rgba(8 * 8 * 4, 0x80);
    const Bytes blocks8(32, 0x5A); // 8 x 8 pixels of 8-byte blocks
    const Bytes blocks16(64, 0x5A); // ... of 16-byte blocks
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        { "PNG", fixtures::encodePng({ 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, {}, {} }) },
        { "JPEG", fixtures::encodeJpeg(8, 8, 3, Bytes(192, 7)) },
        { "TIFF", fixtures::encodeTiff(dir.path(), 8, 8, 4, rgba, false) },
        { "WebP", fixtures::encodeWebpLossless(8, 8, rgba) },
        { "PVR v2", fixtures::pvr2(8, 8, 0x12, 0, rgba) },
        { "PVR v3", fixtures::pvr3(8, 8, fixtures::pvr3Channels("rgba", 8, 8, 8, 8), 0, 1, rgba) },
        { "PKM", fixtures::pkm(8, 8, blocks8) },
        { "DDS", fixtures::dds(8, 8, 1, "DXT5", blocks16) },
        { "KTX", fixtures::ktx(8, 8, 0x8C92, { blocks8 }) },
        { "TGA", fixtures::tga(2, 8, 8, 32, 0, rgba) },
        { "TGA run-length", fixtures::tga(10, 8, 8, 32, 0, { 0x80 | 63, 1, 2, 3, 4 }) },
        { "gzip around PNG", fixtures::gzip(fixtures::encodePng({ 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba, {}, {} })) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ImageRef within;
            // Each file first decodes under the defaults, so a refusal under the tighter limits
            // below can only come from the limit.
            EXPECT_TRUE(decode(*within.image, c.file)) << "8 x 8 is within the default limits";
        }
        // Four pixels a side is less than 8. 100 bytes is less than 8 x 8 x 4 = 256, and the
        // message rounds 100 bytes down to 0 MiB.
        for (const auto& [side, bytes, limit] :
            { std::tuple<int, uint64_t, const char*> {
                  4, Image::kDefaultMaxDecodedBytes, "over the limit of 4 pixels a side" },
                { 16384, 100, "over the limit of 16384 pixels a side and 0 MiB" } }) {
            DecodeLimits limits(side, bytes);
            // The capture is made after the limits are set, so only lines from this decode are
            // counted.
            test::LogCapture log;
            ImageRef image;
            EXPECT_FALSE(decode(*image.image, c.file));
            EXPECT_EQ(image->getData(), nullptr);
            ASSERT_EQ(log.count(), 1u) << "one line for the refusal";
            // The line must give the declared size and the limit it broke, which shows the size
            // was read before any pixels were decoded.
            EXPECT_NE(log.lines()[0].find("image data is 8 x 8 pixels, " + std::string(limit)), std::string::npos)
                << log.lines()[0];
        }
    }
}

TEST(ImageLimitsTest, HugeHeadersAreRefusedBeforeAnythingIsDecoded)
{
    test::TempDir dir;
    const Bytes png = fixtures::encodePng({ 2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(16, 1), {}, {} });
    const Bytes tiff = fixtures::encodeTiff(dir.path(), 2, 2, 3, Bytes(12, 1), false);
    const struct {
        const char* name;
        Bytes file;
        const char* size;
    } cases[] = {
        // Under the side limit, but 1.4 GB of pixels; decoded it took a second.
        { "TIFF of 16387 x 10106", fixtures::withTiffSize(tiff, 16387, 10106), "16387 x 10106" },
        { "TIFF of 16000 x 16000", fixtures::withTiffSize(tiff, 16000, 16000), "16000 x 16000" },
        { "PNG of 16384 x 16384", fixtures::withPngSize(png, 16384, 16384), "16384 x 16384" },
        { "PNG of 16385 x 1", fixtures::withPngSize(png, 16385, 1), "16385 x 1" },
    };
    // Each header declares a size over a limit: 16000 x 16000 x 4 is about 977 MiB and 16384 x
    // 16384 x 4 is 1 GiB, both over 256 MiB, and 16385 is one past the side limit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // The file is loaded from disk so the log line can be checked for the quoted path.
        const std::string path = dir.write("huge.img", std::string(c.file.begin(), c.file.end()));
        ImageRef image;
        // The file names no format, so the format must come from its bytes.
        EXPECT_FALSE(image->initWithImageFile(path));
        EXPECT_EQ(image->getData(), nullptr);
        ASSERT_EQ(log.count(), 1u);
        const std::string line = log.lines()[0];
        EXPECT_NE(line.find("\"" + path + "\" is " + c.size
                      + " pixels, over the limit of 16384 pixels a side and "
                        "256 MiB decoded"),
            std::string::npos)
            << line;
    }
}

TEST(ImageLimitsTest, WrappersInflatingPastTheBudgetAreRefusedWhileInflating)
{
    DecodeLimits limits(16384, 1000); // the wrappers may hold 1000 bytes and 1 MiB of headers
    // 2 MiB of zeros compresses to very little, so only the inflated size can break the limit.
    const Bytes zeros(2 << 20, 0);
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        { "gzip", fixtures::gzip(zeros), "the gzip stream inflates past 1 MiB" },
        { "compressed container", fixtures::ccz(zeros), "declares more than 1 MiB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        ImageRef image;
        EXPECT_FALSE(decode(*image.image, c.file));
        ASSERT_EQ(log.count(), 1u);
        // The gzip stream is stopped while inflating, but the container is refused on the size it
        // declares.
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
    }
}

TEST(ImageLimitsTest, EachFailureIsOneLineNamingTheFile)
{
    test::TempDir dir;
    const Bytes png = fixtures::encodePng({ 4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(64, 1), {}, {} });
    const struct {
        const char* name;
        std::string file; // empty: no file
        const char* reason;
    } cases[] = {
        { "missing", "", "the file is missing, unreadable or empty" },
        { "empty", " ", "the file is missing, unreadable or empty" },
        { "cut PNG", std::string(png.begin(), png.begin() + 40), "corrupt or unsupported PNG data" },
        { "not an image", std::string(64, 'x'), "not a PNG, JPEG, TIFF, WebP, PVR, PKM, DDS, KTX or TGA image" },
        { "broken gzip", std::string("\x1f\x8b\x08\x00garbage", 11), "the gzip stream is corrupt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "case.img";
        // The file is removed first, so the missing case sees no file left by the case before it.
        std::remove(path.c_str());
        if (!c.file.empty())
            dir.write("case.img", c.file == " " ? "" : c.file);
        test::LogCapture log;
        ImageRef image;
        EXPECT_FALSE(image->initWithImageFile(path));
        ASSERT_EQ(log.count(), 1u);
        // Every refusal names the file in quotes, whatever its reason.
        EXPECT_NE(log.lines()[0].find("\"" + path + "\""), std::string::npos) << log.lines()[0];
        EXPECT_NE(log.lines()[0].find(c.reason), std::string::npos) << log.lines()[0];
    }
}

} // namespace imagedecode_test
} // namespace
} // namespace calyx
