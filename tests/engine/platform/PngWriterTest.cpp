/*
 * Checks writePng by writing tiny images and decoding them again with libpng's simplified read
 * API. One test builds the same three-row image in both memory row orders, with three and with
 * four channels, and expects the file to decode with the top row first every time. The other test
 * first writes a good file. It then checks that refused images and unusable paths make writePng
 * return false, and that after each refused image the earlier file's bytes are unchanged and no
 * ".tmp" file stands beside it.
 */
#include "engine/platform/gl/PngWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using calyx::platform::PngImage;
using calyx::platform::writePng;
using calyx::test::TempDir;

// Reads a PNG back as R,G,B,A rows, top row first.
bool readRgba(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& pixels)
{
    png_image image;
    // The simplified API needs a zeroed struct with only the version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Setting the format after the header is read makes libpng convert whatever the file holds to
    // 4-byte RGBA, so a three-channel file reads back with alpha 255.
    image.format = PNG_FORMAT_RGBA;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // Sized from width, height and the chosen format: the 2×3 RGBA image needs 2 × 3 × 4 = 24
    // bytes.
    pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed back to back; no background colour and no colormap are
    // given.
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

TEST(PngWriter, WritesTopRowFirstForBothRowOrdersAndChannelCounts)
{
    // path() ends with a separator, since file names are appended to it directly.
    TempDir dir;
    // Two columns, three rows; every row its own colour, alpha 255 where present.
    const std::uint8_t rows[3][4] = { { 250, 0, 0, 255 }, { 0, 200, 0, 255 }, { 0, 0, 150, 255 } };
    // With 3 channels only the first three bytes of each colour are copied, so the decoded alpha
    // of 255 must come from the RGB-to-RGBA conversion; that is why the table's alpha is 255.
    for (int channels : { 3, 4 }) {
        for (bool bottomUp : { false, true }) {
            SCOPED_TRACE(testing::Message() << channels << " channels, bottomUp " << bottomUp);
            std::vector<std::uint8_t> memory;
            for (int row = 0; row < 3; ++row) {
                // Bottom-up memory starts with the last row: memory holds blue, green, red, and
                // the file must still decode red first.
                const std::uint8_t* colour = rows[bottomUp ? 2 - row : row];
                for (int column = 0; column < 2; ++column)
                    memory.insert(memory.end(), colour, colour + channels);
            }
            // memory must outlive the writePng call; the braces give pixels, width 2, height 3,
            // channel count and row order in that order.
            PngImage image { memory.data(), 2, 3, channels, bottomUp };
            const std::string path = dir.path() + "image.png";
            ASSERT_TRUE(writePng(path, image));

            int width = 0;
            int height = 0;
            std::vector<std::uint8_t> read;
            ASSERT_TRUE(readRgba(path, width, height, read));
            ASSERT_EQ(width, 2);
            ASSERT_EQ(height, 3);
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 2; ++column)
                    EXPECT_EQ(0, std::memcmp(&read[(row * 2 + column) * 4], rows[row], 4)) << "row " << row;
        }
    }
}

TEST(PngWriter, FailureLeavesAnEarlierFileAndNoTemporary)
{
    TempDir dir;
    const std::string path = dir.path() + "keep.png";
    const std::uint8_t pixel[4] = { 1, 2, 3, 255 };
    ASSERT_TRUE(writePng(path, PngImage { pixel, 1, 1, 4, false }));
    // Bytes of the good 1×1 file, compared after every refused call.
    const std::string before = TempDir::read(path);

    // Each differs from the good image in one field: null pixels, zero width, negative height, a
    // width of 1 << 20 = 1,048,576 for a single pixel, and 2 channels.
    const PngImage refused[] = {
        { nullptr, 1, 1, 4, false },
        { pixel, 0, 1, 4, false },
        { pixel, 1, -5, 4, false },
        { pixel, 1 << 20, 1, 4, false },
        { pixel, 1, 1, 2, false },
    };
    for (const PngImage& image : refused) {
        EXPECT_FALSE(writePng(path, image));
        EXPECT_EQ(TempDir::read(path), before);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
    // A path whose folders do not exist, then a path that is the folder itself.
    EXPECT_FALSE(writePng(dir.path() + "missing/folder/x.png", PngImage { pixel, 1, 1, 4, false }));
    EXPECT_FALSE(writePng(dir.path(), PngImage { pixel, 1, 1, 4, false }));
}

} // namespace
