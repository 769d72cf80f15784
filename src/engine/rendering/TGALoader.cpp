/*
 * Decodes TGA images held in memory into a TGAImage record whose status reports the outcome.
 * readHeader takes type, size, depth and orientation and finds where pixel data starts. The loader
 * then refuses unsupported, oversize or truncated images before allocating anything. Next it
 * copies raw pixels or expands run-length packets with loadRLE, swaps blue and red for 24/32-bit
 * pixels, and reverses the rows with flipRows when header bit 0x20 is set.
 */
#include "engine/rendering/TGALoader.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/base/Data.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"

namespace calyx {

namespace {

constexpr std::size_t kHeaderSize = 18;

// Run-length data can describe at most 128 pixels per packet byte plus one
// pixel; a header that asks for more pixels than the data could ever describe
// is refused before anything is allocated.
constexpr std::size_t kMaxPixelsPerByte = 128;

bool readHeader(const unsigned char* bytes, std::size_t length, TGAImage* tga, std::size_t* dataOffset)
{
    // The checks are staged, so a short buffer still fills as many fields as its bytes allow
    // before failing. A 17-byte buffer, for instance, sets type, width, height and depth, then
    // fails.
    if (length < 3)
        return false;
    tga->type = bytes[2];
    if (length < 17)
        return false;
    // Little-endian 16-bit fields, so width and height range from 0 to 65535.
    tga->width = bytes[12] | (bytes[13] << 8);
    tga->height = bytes[14] | (bytes[15] << 8);
    tga->pixelDepth = bytes[16];
    if (length < kHeaderSize)
        return false;
    tga->flipped = (bytes[17] & 0x20) ? 1 : 0;

    // The identification field and a colour map (even on a true-colour image)
    // come before the pixels.
    std::size_t offset = kHeaderSize + bytes[0];
    // Colour-map type 1: entries times entry size rounded up to whole bytes. For example, 256
    // entries of 24 bits skip 768 bytes.
    if (bytes[1] == 1) {
        const std::size_t entries = bytes[5] | (bytes[6] << 8);
        const std::size_t entryBytes = (bytes[7] + 7u) / 8u;
        offset += entries * entryBytes;
    }
    *dataOffset = offset;
    return true;
}

// The low 7 bits of each packet byte give the pixel count minus one; the packet's first pixel is
// read with it. In a run (high bit set) that pixel repeats, otherwise each further pixel is read
// fresh, so 0x82 followed by one pixel yields three copies. Decoding stops quietly when the bytes
// run out, and the calloc'd remainder stays zero.
bool loadRLE(const unsigned char* bytes, std::size_t length, std::size_t offset, TGAImage* tga)
{
    const std::size_t bytesPerPixel = tga->pixelDepth / 8;
    const std::size_t total = static_cast<std::size_t>(tga->width) * tga->height;
    unsigned char runPixel[4] = { 0, 0, 0, 0 };
    std::size_t pending = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < total; ++i) {
        if (pending > 0) {
            --pending;
            if (!inRun) {
                if (offset + bytesPerPixel > length)
                    break;
                std::memcpy(runPixel, bytes + offset, bytesPerPixel);
                offset += bytesPerPixel;
            }
        } else {
            if (offset + 1 + bytesPerPixel > length)
                break;
            const unsigned char packet = bytes[offset++];
            inRun = (packet & 0x80) != 0;
            pending = packet & 0x7F;
            std::memcpy(runPixel, bytes + offset, bytesPerPixel);
            offset += bytesPerPixel;
        }
        std::memcpy(tga->imageData + i * bytesPerPixel, runPixel, bytesPerPixel);
    }
    return true;
}

bool flipRows(TGAImage* tga)
{
    const std::size_t rowBytes = static_cast<std::size_t>(tga->width) * (tga->pixelDepth / 8);
    // Asks for at least one byte so that a zero width is not reported as an allocation failure.
    auto* row = static_cast<unsigned char*>(std::malloc(rowBytes == 0 ? 1 : rowBytes));
    if (row == nullptr)
        return false;
    // Swaps rows pairwise from both ends inward; the middle row of an odd height stays put.
    for (int top = 0, bottom = tga->height - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = tga->imageData + static_cast<std::size_t>(top) * rowBytes;
        unsigned char* b = tga->imageData + static_cast<std::size_t>(bottom) * rowBytes;
        std::memcpy(row, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row, rowBytes);
    }
    std::free(row);
    return true;
}

} // namespace

TGAImage* loadTGAFromBuffer(const unsigned char* bytes, ssize_t length, int maxSide, uint64_t maxBytes)
{
    if (bytes == nullptr)
        return nullptr;
    auto* tga = new (std::nothrow) TGAImage();
    if (tga == nullptr)
        return nullptr;
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;

    std::size_t offset = 0;
    if (!readHeader(bytes, size, tga, &offset)) {
        tga->status = TGA_ERROR_MEMORY;
        return tga;
    }
    if (tga->type == 1) {
        tga->status = TGA_ERROR_INDEXED_COLOR;
        return tga;
    }
    if (tga->type != 2 && tga->type != 3 && tga->type != 10) {
        tga->status = TGA_ERROR_COMPRESSED_FILE;
        return tga;
    }
    if (tga->pixelDepth != 8 && tga->pixelDepth != 16 && tga->pixelDepth != 24 && tga->pixelDepth != 32) {
        tga->status = TGA_ERROR_COMPRESSED_FILE;
        return tga;
    }

    const std::size_t bytesPerPixel = tga->pixelDepth / 8;
    const std::size_t pixels = static_cast<std::size_t>(tga->width) * tga->height;
    const std::size_t imageBytes = pixels * bytesPerPixel;
    const std::size_t available = size > offset ? size - offset : 0;
    // Refuses zero-size images, and run-length headers asking for more pixels than the remaining
    // bytes could expand to. For example, 10 bytes of data allow at most 1280 pixels.
    if (pixels == 0 || (tga->type == 10 && pixels > available * kMaxPixelsPerByte)) {
        tga->status = TGA_ERROR_MEMORY;
        return tga;
    }
    if ((maxSide > 0 && (tga->width > maxSide || tga->height > maxSide)) || (maxBytes > 0 && imageBytes > maxBytes)) {
        tga->status = TGA_ERROR_TOO_LARGE;
        return tga;
    }
    if (tga->type != 10 && available < imageBytes) {
        tga->status = TGA_ERROR_READING_FILE;
        return tga;
    }
    // calloc: run-length data that ends early leaves the rest of the image
    // transparent black rather than uninitialised.
    tga->imageData = static_cast<unsigned char*>(std::calloc(imageBytes, 1));
    if (tga->imageData == nullptr) {
        tga->status = TGA_ERROR_MEMORY;
        return tga;
    }

    if (tga->type == 10)
        loadRLE(bytes, size, offset, tga);
    else
        std::memcpy(tga->imageData, bytes + offset, imageBytes);

    // TGA stores B, G, R(, A); swapping bytes 0 and 2 of each pixel gives R, G, B(, A).
    if (bytesPerPixel >= 3) {
        for (std::size_t i = 0; i < imageBytes; i += bytesPerPixel)
            std::swap(tga->imageData[i], tga->imageData[i + 2]);
    }

    tga->status = TGA_OK;
    // If the row buffer cannot be allocated, the pixels stay decoded but bottom-up, with flipped
    // still 1 and status TGA_ERROR_MEMORY.
    if (tga->flipped) {
        if (flipRows(tga))
            tga->flipped = 0;
        else
            tga->status = TGA_ERROR_MEMORY;
    }
    return tga;
}

TGAImage* loadTGAFile(const std::string& filename)
{
    const Data data = FileUtils::getInstance()->getDataFromFile(filename);
    if (data.isNull())
        return nullptr;
    return loadTGAFromBuffer(data.getBytes(), data.getSize(), Image::getMaxDecodeSide(), Image::getMaxDecodedBytes());
}

void releaseTGAImage(TGAImage* tga)
{
    if (tga == nullptr)
        return;
    // imageData comes from calloc and the record from new, so each is released its own way.
    std::free(tga->imageData);
    delete tga;
}

} // namespace calyx
