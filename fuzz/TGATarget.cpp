// TGA files read as tile maps, within the image decode limits, as the
// tile-map atlas reads them. Beyond not crashing, a readable file gives a
// record of at least one pixel whose pixel bytes are all there (the first and
// last byte of every row are read, so a short buffer trips the sanitizer),
// and a map record holds exactly 3 bytes a pixel.
#include "FuzzSupport.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TGALoader.h"
#include "engine/tilemaps/TileMapAtlas.h"

#include <cstdint>
#include <cstdlib>

using calyx::fuzz::require;

namespace {

// Reads the first and last byte of every row.
unsigned touchRows(const calyx::TGAImage* tga, std::size_t bytesPerPixel)
{
    const std::size_t rowBytes = static_cast<std::size_t>(tga->width) * bytesPerPixel;
    unsigned sum = 0;
    for (int y = 0; y < tga->height; ++y) {
        const unsigned char* row = tga->imageData + static_cast<std::size_t>(y) * rowBytes;
        sum += row[0] + row[rowBytes - 1];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calyx::TGAImage* tga = calyx::loadTGAFromBuffer(
        data, static_cast<ssize_t>(size), calyx::Image::getMaxDecodeSide(), calyx::Image::getMaxDecodedBytes());
    require(tga != nullptr);
    volatile unsigned sink = 0;
    if (tga->status == calyx::TGA_OK) {
        require(tga->imageData != nullptr && tga->width > 0 && tga->height > 0 && tga->flipped == 0);
        require(tga->pixelDepth == 8 || tga->pixelDepth == 16 || tga->pixelDepth == 24 || tga->pixelDepth == 32);
        require(tga->width <= calyx::Image::getMaxDecodeSide() && tga->height <= calyx::Image::getMaxDecodeSide());
        sink = touchRows(tga, tga->pixelDepth / 8);
    }
    const int depth = tga->pixelDepth;
    const bool decoded = tga->status == calyx::TGA_OK;
    calyx::TGAImage* map = calyx::TileMapAtlas::toMapImage(tga, "fuzz");
    // Only decoded 24- and 32-bit images become maps, always as 24 bits.
    require((map != nullptr) == (decoded && (depth == 24 || depth == 32)));
    if (map) {
        require(map->pixelDepth == 24);
        sink = sink + touchRows(map, 3);
    }
    (void)sink;
    calyx::releaseTGAImage(map);
    return 0;
}
