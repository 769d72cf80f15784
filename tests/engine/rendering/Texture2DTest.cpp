/*
 * Tests Texture2D in two layers: plain byte conversions between pixel formats that need no GL,
 * then uploads and draws through the shared headless context of RenderingTestSupport. The GL tests
 * upload small textures of one colour, draw them over white with premultiplied blending and
 * compare the centre pixel, so a wrong format, channel order or alpha shows up as a wrong colour.
 * Texture2DTest::TearDown puts the process-wide default alpha format back to AUTO, so that tests
 * which change it leave later ones unaffected. Refusals are checked through initWith* returning
 * false, and one through the logged message.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "support/LogCapture.h"

namespace calyx::test {
namespace {

using PF = Texture2D::PixelFormat;

// ---- conversions (no GL) ----

std::vector<std::uint8_t> convert(PF from, PF to, const std::vector<std::uint8_t>& in, PF* produced)
{
    // The converter writes a buffer pointer and its length here; when no rule applies it answers
    // the input pointer itself, as the next test shows.
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    *produced = Texture2D::convertDataToFormat(in.data(), static_cast<ssize_t>(in.size()), from, to, &out, &outLen);
    std::vector<std::uint8_t> result(out, out + outLen);
    // Only a newly made buffer is freed; deleting in.data() would free the vector's own storage.
    if (out != in.data())
        delete[] out;
    return result;
}

// Copies the value in host byte order, the layout GL reads 16-bit texels from, so expectations can
// be written as packed values; on a little-endian host 0xF81F gives { 0x1F, 0xF8 }.
std::vector<std::uint8_t> word(std::uint16_t value)
{
    std::uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    return { bytes[0], bytes[1] };
}

// Worked cases: I8 0xA0 to RGBA4444 keeps the high nibble 0xA for each colour and alpha 15, giving
// 0xAAAF; RGB888 { 0xFF, 0, 0xFF } to RGB565 puts five red bits at 11 to 15 (0xF800) and five blue
// bits at 0 to 4 (0x1F); grey 141 from (100, 150, 200) fits weights 0.299, 0.587 and 0.114: 29.9 +
// 88.05 + 22.8 = 140.75.
TEST(Texture2DConversionTest, EachRuleProducesItsLayout)
{
    // One source texel, its target format and the exact bytes expected back.
    struct Case {
        PF from, to;
        std::vector<std::uint8_t> in, out;
    } cases[] = {
        { PF::I8, PF::RGBA8888, { 90 }, { 90, 90, 90, 255 } },
        { PF::I8, PF::RGB565, { 0xFF }, word(0xFFFF) },
        { PF::I8, PF::AI88, { 7 }, { 7, 255 } },
        { PF::I8, PF::RGBA4444, { 0xA0 }, word(0xAAAF) },
        { PF::I8, PF::RGB5A1, { 0xFF }, word(0xFFFF) },
        { PF::AI88, PF::RGBA8888, { 30, 40 }, { 30, 30, 30, 40 } },
        { PF::AI88, PF::A8, { 30, 40 }, { 40 } },
        { PF::AI88, PF::I8, { 30, 40 }, { 30 } },
        { PF::AI88, PF::RGBA4444, { 0xF0, 0x30 }, word(0xFFF3) },
        { PF::AI88, PF::RGB5A1, { 0xFF, 0x7F }, word(0xFFFE) },
        { PF::RGB888, PF::RGBA8888, { 1, 2, 3 }, { 1, 2, 3, 255 } },
        { PF::RGB888, PF::RGB565, { 0xFF, 0, 0xFF }, word(0xF81F) },
        { PF::RGB888, PF::I8, { 100, 150, 200 }, { 141 } },
        { PF::RGB888, PF::AI88, { 100, 150, 200 }, { 141, 255 } },
        // Alpha becomes 15: the source has none.
        { PF::RGB888, PF::RGBA4444, { 0x10, 0x20, 0x30 }, word(0x123F) },
        { PF::RGB888, PF::RGB5A1, { 0, 0xFF, 0 }, word(0x07C1) },
        { PF::RGBA8888, PF::RGB888, { 1, 2, 3, 4 }, { 1, 2, 3 } },
        { PF::RGBA8888, PF::A8, { 1, 2, 3, 4 }, { 4 } },
        { PF::RGBA8888, PF::AI88, { 100, 150, 200, 9 }, { 141, 9 } },
        { PF::RGBA8888, PF::RGBA4444, { 0x10, 0x20, 0x30, 0x40 }, word(0x1234) },
        // Bit 0 is the alpha bit of RGB5A1.
        { PF::RGBA8888, PF::RGB5A1, { 0xFF, 0, 0, 0x80 }, word(0xF801) },
        { PF::RGBA8888, PF::RGB5A1, { 0xFF, 0, 0, 0x7F }, word(0xF800) },
    };
    // produced starts as NONE, so a path that never reports its format fails the second check.
    for (const Case& c : cases) {
        PF produced = PF::NONE;
        EXPECT_EQ(convert(c.from, c.to, c.in, &produced), c.out)
            << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
        EXPECT_EQ(produced, c.to);
    }
}

// Same-format, AUTO, compressed and unlisted pairs must all come back untouched: the source
// format, the same pointer and the same length.
TEST(Texture2DConversionTest, UnlistedPairsAnswerTheInputUnchanged)
{
    const std::vector<std::uint8_t> rgb { 1, 2, 3, 4, 5, 6 };
    struct Case {
        PF from, to;
    } cases[] = { { PF::RGB888, PF::A8 }, { PF::I8, PF::A8 }, { PF::RGB888, PF::AUTO }, { PF::RGB888, PF::RGB888 },
        { PF::RGBA4444, PF::RGBA8888 }, { PF::RGBA8888, PF::BGRA8888 }, { PF::RGBA8888, PF::PVRTC4 } };
    for (const Case& c : cases) {
        unsigned char* out = nullptr;
        ssize_t outLen = 0;
        EXPECT_EQ(Texture2D::convertDataToFormat(rgb.data(), 6, c.from, c.to, &out, &outLen), c.from);
        EXPECT_EQ(out, rgb.data());
        EXPECT_EQ(outLen, 6);
    }
}

// ---- uploads (GL) ----

class Texture2DTest : public RenderingTest {
protected:
    // The default alpha format is global, so every test starts and ends with AUTO.
    void TearDown() override { Texture2D::setDefaultAlphaPixelFormat(PF::AUTO); }

    // Draws the texture over a white surface with premultiplied blending and
    // answers the colour in the middle of the drawn square.
    GLTestContext::Pixel drawOverWhite(Texture2D* texture)
    {
        // With GL_ONE, GL_ONE_MINUS_SRC_ALPHA the result is src + dst x (1 - a), which for a white
        // surface is the c + 255 x (1 - a) used by the expected values.
        renderingContext().clear(1, 1, 1, 1);
        ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        texture->drawInRect(Rect(8, 8, 32, 32));
        // Back to plain overwrite so later draws in the same test are not blended.
        ccGLBlendFunc(GL_ONE, GL_ZERO);
        // The centre of the 32 x 32 square drawn from (8, 8).
        return pixel(24, 24);
    }

    // Answers an image the caller releases, filled with one RGBA colour at 8 bits a component.
    static Image* rgbaImage(int width, int height, Color4B color)
    {
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = color.r;
            pixels[i + 1] = color.g;
            pixels[i + 2] = color.b;
            pixels[i + 3] = color.a;
        }
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        return image;
    }
};

// RGBA4444 0x4208 gives nibbles 4, 2, 0, 8, so 68, 34, 0 with alpha 136; over white each channel
// gains 119, giving 187, 153, 119. A8 64 draws black at alpha 64: 255 - 64 = 191. RGB5A1 0x07C0
// has its alpha bit clear, so white shows through.
TEST_F(Texture2DTest, EveryUploadFormatDrawsItsColour)
{
    // Each case is a 4 x 4 texture of one texel value; the expected colour is
    // the texel over white: c + 255 x (1 - a).
    struct Case {
        PF format;
        std::vector<std::uint8_t> texel;
        int r, g, b;
    } cases[] = {
        { PF::RGBA8888, { 200, 100, 50, 255 }, 200, 100, 50 },
        { PF::RGB888, { 10, 20, 30 }, 10, 20, 30 },
        { PF::RGB565, word(0xF81F), 255, 0, 255 },
        { PF::RGBA4444, word(0x4208), 187, 153, 119 },
        { PF::RGB5A1, word(0xF801), 255, 0, 0 },
        { PF::RGB5A1, word(0x07C0), 255, 255, 255 },
        { PF::A8, { 64 }, 191, 191, 191 },
        { PF::I8, { 77 }, 77, 77, 77 },
        { PF::AI88, { 40, 128 }, 167, 167, 167 },
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data;
        // 16 copies fill the 4 x 4 texture.
        for (int i = 0; i < 16; ++i)
            data.insert(data.end(), c.texel.begin(), c.texel.end());
        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(data.data(), static_cast<ssize_t>(data.size()), c.format, 4, 4, Size(4, 4)))
            << static_cast<int>(c.format);
        EXPECT_EQ(texture->getPixelFormat(), c.format);
        EXPECT_TRUE(texture->getContentSizeInPixels().equals(Size(4, 4)));
        EXPECT_TRUE(sameColor(drawOverWhite(texture), c.r, c.g, c.b, 3)) << static_cast<int>(c.format);
        texture->release();
    }
}

// RGB565 expectations come from truncation: 100 >> 3 = 12, and 12 x 255 / 31 is about 99; 200 >> 3
// = 25 gives about 206. RGBA4444 keeps nibbles 6, 9, 12, which scale to 102, 153, 204; tolerance 5
// covers the rounding.
TEST_F(Texture2DTest, ImagesConvertToTheRequestedOrDefaultFormat)
{
    Image* image = rgbaImage(4, 4, Color4B(100, 150, 200, 255));
    struct Case {
        PF requested;
        PF uploaded;
        int r, g, b;
    } cases[] = {
        { PF::AUTO, PF::RGBA8888, 100, 150, 200 }, { PF::RGB565, PF::RGB565, 99, 150, 206 },
        { PF::I8, PF::I8, 141, 141, 141 }, { PF::AI88, PF::AI88, 141, 141, 141 },
        { PF::RGBA4444, PF::RGBA4444, 102, 153, 204 }, { PF::RGB888, PF::RGB888, 100, 150, 200 },
        { PF::BGRA8888, PF::RGBA8888, 100, 150, 200 }, // no rule: the image's own format
    };
    for (const Case& c : cases) {
        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithImage(image, c.requested)) << static_cast<int>(c.requested);
        EXPECT_EQ(texture->getPixelFormat(), c.uploaded);
        EXPECT_EQ(texture->hasPremultipliedAlpha(), image->hasPremultipliedAlpha());
        EXPECT_TRUE(sameColor(drawOverWhite(texture), c.r, c.g, c.b, 5)) << static_cast<int>(c.requested);
        texture->release();
    }

    // initWithImage without a format falls back to this default.
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithImage(image));
    EXPECT_EQ(texture->getPixelFormat(), PF::RGBA4444);
    EXPECT_STREQ(texture->getStringForFormat(), "RGBA4444");
    texture->release();
    image->release();
}

// The expected alignment is the largest of 8, 4, 2 and 1 that divides the row length in bytes:
// three RGBA8888 texels are 12 bytes, giving 4; three RGB888 texels are 9 bytes, giving 1; two
// RGBA8888 texels are 8 bytes, giving 8.
TEST_F(Texture2DTest, UnpackAlignmentFollowsTheRowLength)
{
    struct Case {
        PF format;
        int width;
        GLint alignment;
    } cases[] = { { PF::RGBA8888, 3, 4 }, { PF::RGB888, 3, 1 }, { PF::RGB565, 2, 4 }, { PF::RGBA8888, 2, 8 },
        { PF::A8, 2, 2 } };
    for (const Case& c : cases) {
        // Four bytes a texel covers every format listed, so the buffer is never short.
        std::vector<std::uint8_t> data(static_cast<size_t>(c.width) * 4 * 2);
        auto* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithData(data.data(), static_cast<ssize_t>(data.size()), c.format, c.width, 2,
            Size(static_cast<float>(c.width), 2)));
        GLint alignment = 0;
        // Read straight from GL, since the upload leaves its choice in place.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << static_cast<int>(c.format) << " " << c.width;
        texture->release();
    }
}

TEST_F(Texture2DTest, RefusedUploadsAnswerFalse)
{
    std::vector<std::uint8_t> data(64, 0);
    MipmapInfo level { data.data(), 64 };
    struct Case {
        const char* what;
        int levels;
        PF format;
        int width, height;
        int len;
    } cases[] = {
        { "no level", 0, PF::RGBA8888, 4, 4, 64 },
        { "format without a row", 1, PF::ETC, 4, 4, 64 },
        { "auto", 1, PF::AUTO, 4, 4, 64 },
        { "compressed family the GPU lacks", 1, PF::PVRTC4, 4, 4, 64 },
        { "data shorter than the pixels", 1, PF::RGBA8888, 4, 4, 63 },
        { "empty size", 1, PF::RGBA8888, 0, 4, 64 },
    };
    // The PVRTC case only tests a missing family if this GPU really lacks PVRTC.
    ASSERT_FALSE(Configuration::getInstance()->supportsPVRTC());
    for (const Case& c : cases) {
        // One level record is reused; 63 is one byte short of 4 x 4 x 4.
        level.len = c.len;
        Texture2D texture;
        EXPECT_FALSE(texture.initWithMipmaps(&level, c.levels, c.format, c.width, c.height)) << c.what;
    }

    // An image exactly as large as the GPU allows uploads; one pixel more does not.
    const int maxSize = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(maxSize, 0);
    // Tests both sides of the limit: width == maxSize must upload and maxSize + 1 must not.
    for (int width : { maxSize, maxSize + 1 }) {
        Image* image = rgbaImage(width, 1, Color4B(1, 2, 3, 4));
        auto* texture = new Texture2D();
        EXPECT_EQ(texture->initWithImage(image), width == maxSize) << width;
        texture->release();
        image->release();
    }
    // A null image is refused rather than dereferenced.
    EXPECT_FALSE(Texture2D().initWithImage(nullptr));
}

TEST_F(Texture2DTest, SubRectanglesAndFilteringChangeTheTexture)
{
    const std::uint8_t red[4] = { 255, 0, 0, 255 };
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 16; ++i)
        data.insert(data.end(), red, red + 4);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(data.data(), 64, PF::RGBA8888, 4, 4, Size(4, 4)));

    // The texture records its filtering mode, so only the first of two alias requests reaches GL.
    texture->setAliasTexParameters();
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_NEAREST);
    // A second alias request finds aliasing on and leaves GL alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    texture->setAliasTexParameters();
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR);
    // Nearest filtering again, so the quarter edges stay sharp for the pixel checks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

    const std::uint8_t green[16] = { 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255 };
    ASSERT_TRUE(texture->updateWithData(green, 2, 2, 2, 2));
    // 3 + 2 = 5 texels exceed the width of 4, so nothing is written.
    EXPECT_FALSE(texture->updateWithData(green, 3, 3, 2, 2)); // reaches outside

    // Data rows 2-3, columns 2-3: the lower right quarter of the drawn square.
    renderingContext().clear(0, 0, 0, 1);
    texture->drawInRect(Rect(0, 0, 32, 32));
    EXPECT_TRUE(sameColor(pixel(24, 8), 0, 255, 0));
    EXPECT_TRUE(sameColor(pixel(8, 24), 255, 0, 0));
    EXPECT_TRUE(sameColor(pixel(24, 24), 255, 0, 0));

    texture->setAntiAliasTexParameters();
    GLint magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    EXPECT_EQ(magFilter, GL_LINEAR);

    // After the GL texture is released the name reads 0 and updates are refused.
    texture->releaseGLTexture();
    EXPECT_EQ(texture->getName(), 0u);
    EXPECT_FALSE(texture->updateWithData(green, 0, 0, 2, 2));
    texture->release();
}

TEST_F(Texture2DTest, TextRendersIntoATexture)
{
    auto* texture = new Texture2D();
    // An empty font name with size 20; text comes back as premultiplied RGBA8888 unless a default
    // alpha format is set.
    ASSERT_TRUE(texture->initWithString("Hi", "", 20));
    EXPECT_GT(texture->getPixelsWide(), 0);
    EXPECT_GT(texture->getPixelsHigh(), 0);
    EXPECT_EQ(texture->getPixelFormat(), PF::RGBA8888);
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    texture->release();

    // The default alpha format also sets the format of text textures.
    Texture2D::setDefaultAlphaPixelFormat(PF::AI88);
    texture = new Texture2D();
    ASSERT_TRUE(texture->initWithString("Hi", "", 20));
    EXPECT_EQ(texture->getPixelFormat(), PF::AI88);
    texture->release();

    FontDefinition badAlignment;
    badAlignment._fontSize = 12;
    // The alignment is cast from 3; this, empty text and null text each make initWithString return
    // false.
    badAlignment._alignment = static_cast<TextHAlignment>(3);
    Texture2D refused;
    EXPECT_FALSE(refused.initWithString("Hi", badAlignment));
    EXPECT_FALSE(refused.initWithString("", "", 12));
    EXPECT_FALSE(refused.initWithString(nullptr, "", 12));

    // A line wider than the largest texture (yet within the renderer's own
    // bound) is refused before it is drawn.
    const int maxSize = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(maxSize, 0);
    // maxSize / 48 W's at size 64 make the line the existing comment describes.
    const std::string wide(static_cast<size_t>(maxSize / 48), 'W');
    // Collects log output while alive, so the refusal message, which names maxSize, can be
    // checked.
    LogCapture log;
    EXPECT_FALSE(refused.initWithString(wide.c_str(), "", 64));
    EXPECT_TRUE(
        log.contains("pixels is larger than the largest texture (" + std::to_string(maxSize) + " pixels a side)"));
}

} // namespace
} // namespace calyx::test
