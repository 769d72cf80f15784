/*
 * Checks Image::saveToFile. A PNG keeps alpha as straight alpha unless RGB is asked for, the
 * lower-cased file name picks PNG or JPEG, and a failed save returns false and leaves no file.
 * Each case builds a premultiplied RGBA image from raw data, writes it into a TempDir, reads the
 * bytes back with fileBytes, and usually decodes them again with initWithImageData to compare
 * pixels. isPng and isJpeg look only at leading signature bytes, and exists uses stat to see
 * whether anything was left at a path.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/rendering/Image.h"
#include "fixtures/ImageFixtures.h"
#include "support/TempDir.h"

namespace calyx {
namespace {
namespace imagesave_test {

using fixtures::Bytes;
using PF = Texture2D::PixelFormat;

struct ImageRef {
    Image* image = new Image();
    ~ImageRef() { image->release(); }
    Image* operator->() const { return image; }
};

Bytes fileBytes(const std::string& path)
{
    const std::string text = test::TempDir::read(path);
    return Bytes(text.begin(), text.end());
}

bool isPng(const Bytes& b)
{
    // It also requires more than 8 bytes, so a bare signature does not count as a PNG.
    return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

bool isJpeg(const Bytes& b)
{
    return b.size() > 4 && b[0] == 0xFF && b[1] == 0xD8;
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// 4 x 2 premultiplied RGBA: half-transparent red, then opaque colours.
Bytes premultipliedPixels()
{
    Bytes pixels;
    for (int i = 0; i < 8; ++i) {
        // Pixel 0 is premultiplied half-transparent red. Each pixel i after it is opaque with
        // green 20 * i, so pixel 5 holds 100.
        if (i == 0)
            pixels.insert(pixels.end(), { 128, 0, 0, 128 });
        else
            pixels.insert(pixels.end(), { 10, static_cast<uint8_t>(20 * i), 30, 255 });
    }
    return pixels;
}

TEST(ImageSaveTest, PngKeepsAlphaAsStraightAlphaUnlessToRGB)
{
    test::TempDir dir;
    const Bytes pixels = premultipliedPixels();
    ImageRef image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 32, 4, 2, 8, true));

    const std::string withAlpha = dir.path() + "shot.png";
    ASSERT_TRUE(image->saveToFile(withAlpha, false));
    ImageRef reread;
    const Bytes file = fileBytes(withAlpha);
    ASSERT_TRUE(isPng(file));
    ASSERT_TRUE(reread->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    EXPECT_EQ(reread->getRenderFormat(), PF::RGBA8888);
    EXPECT_EQ(reread->getWidth(), 4);
    EXPECT_EQ(reread->getHeight(), 2);
    // The file holds (255, 0, 0, 128); decoding premultiplies it back.
    EXPECT_EQ(reread->getData()[0], 128);
    EXPECT_EQ(reread->getData()[3], 128);
    // Pixel 5's green byte sits at offset 4 * 5 + 1 = 21. Being opaque, it reads back as the 100
    // it was saved with.
    EXPECT_EQ(reread->getData()[4 * 5 + 1], 100);
    // No temporary file is left beside it.
    EXPECT_FALSE(exists(withAlpha + ".tmp"));

    const std::string rgb = dir.path() + "rgb.png";
    // Saving with toRGB drops alpha, and the red byte reads back as 128, the premultiplied value,
    // rather than 255.
    ASSERT_TRUE(image->saveToFile(rgb, true));
    ImageRef rereadRgb;
    const Bytes rgbFile = fileBytes(rgb);
    ASSERT_TRUE(rereadRgb->initWithImageData(rgbFile.data(), static_cast<ssize_t>(rgbFile.size())));
    EXPECT_EQ(rereadRgb->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(rereadRgb->getData()[0], 128);
}

TEST(ImageSaveTest, TheLowerCasedNameChoosesTheEncoder)
{
    test::TempDir dir;
    const Bytes pixels = premultipliedPixels();
    ImageRef image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 32, 4, 2, 8, true));

    struct Case {
        const char* name;
        bool png;
    };
    // These expectations show that a lower-cased name containing .png anywhere gives PNG, and that
    // every other name, with or without an extension, gives JPEG.
    const Case cases[] = { { "CAPS.PNG", true }, { "inner.png.bak", true }, { "photo.jpg", false },
        { "no-extension", false }, { "pngfile.jpeg", false } };
    for (const Case& c : cases) {
        const std::string path = dir.path() + c.name;
        ASSERT_TRUE(image->saveToFile(path, false)) << c.name;
        const Bytes file = fileBytes(path);
        EXPECT_EQ(isPng(file), c.png) << c.name;
        EXPECT_EQ(isJpeg(file), !c.png) << c.name;
    }

    // JPEG has no alpha and keeps a flat colour at full quality.
    Bytes flat;
    for (int i = 0; i < 16 * 16; ++i)
        flat.insert(flat.end(), { 10, 120, 30, 128 });
    ImageRef flatImage;
    ASSERT_TRUE(flatImage->initWithRawData(flat.data(), static_cast<ssize_t>(flat.size()), 16, 16, 8, true));
    ASSERT_TRUE(flatImage->saveToFile(dir.path() + "flat.jpg", false));
    ImageRef jpeg;
    const Bytes file = fileBytes(dir.path() + "flat.jpg");
    ASSERT_TRUE(jpeg->initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    EXPECT_EQ(jpeg->getRenderFormat(), PF::RGB888);
    EXPECT_EQ(jpeg->getWidth(), 16);
    EXPECT_NEAR(jpeg->getData()[0], 10, 3);
    EXPECT_NEAR(jpeg->getData()[1], 120, 3);
    EXPECT_NEAR(jpeg->getData()[2], 30, 3);
}

TEST(ImageSaveTest, FailuresAnswerFalseAndLeaveNoFile)
{
    test::TempDir dir;
    const Bytes pixels = premultipliedPixels();
    ImageRef image;
    ASSERT_TRUE(image->initWithRawData(pixels.data(), 32, 4, 2, 8, true));
    // A folder that does not exist makes both encoders fail, and neither leaves a file behind.
    for (const char* name : { "missing/folder/out.png", "missing/folder/out.jpg" }) {
        const std::string path = dir.path() + name;
        EXPECT_FALSE(image->saveToFile(path, false)) << name;
        EXPECT_FALSE(exists(path)) << name;
    }

    // Only RGBA8888 and RGB888 images are written.
    ImageRef grey;
    const Bytes png = fixtures::encodePng({ 2, 2, PNG_COLOR_TYPE_GRAY, 8, { 1, 2, 3, 4 }, {}, {} });
    ASSERT_TRUE(grey->initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    EXPECT_FALSE(grey->saveToFile(dir.path() + "grey.png", false));
    EXPECT_FALSE(exists(dir.path() + "grey.png"));

    ImageRef empty;
    // An Image that was never initialised has no data, so it is refused.
    EXPECT_FALSE(empty->saveToFile(dir.path() + "empty.png", false));

    // RGB888 images save as PNG and JPEG.
    ImageRef rgb;
    const Bytes rgbPng = fixtures::encodePng({ 2, 1, PNG_COLOR_TYPE_RGB, 8, { 1, 2, 3, 4, 5, 6 }, {}, {} });
    ASSERT_TRUE(rgb->initWithImageData(rgbPng.data(), static_cast<ssize_t>(rgbPng.size())));
    EXPECT_TRUE(rgb->saveToFile(dir.path() + "rgb.png", false));
    EXPECT_TRUE(rgb->saveToFile(dir.path() + "rgb.jpg", false));
    // An RGB888 image written as PNG must produce a non-empty file.
    EXPECT_EQ(fileBytes(dir.path() + "rgb.png").size() > 0, true);
}

} // namespace imagesave_test
} // namespace
} // namespace calyx
