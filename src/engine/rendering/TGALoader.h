#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace calyx {

// Outcome of reading a TGA image (TGAImage::status).
enum {
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    // The pixel data is missing or shorter than the header says.
    TGA_ERROR_READING_FILE = 2,
    // Colour-mapped images (type 1) are not read.
    TGA_ERROR_INDEXED_COLOR = 3,
    // A header that is short or declares sizes no buffer can hold, or a
    // failed allocation.
    TGA_ERROR_MEMORY = 4,
    // An image type other than 1, 2, 3 and 10, or a pixel depth other than
    // 8, 16, 24 and 32 bits.
    TGA_ERROR_COMPRESSED_FILE = 5,
    // The header declares an image past the limits the caller gave (width
    // and height are set); nothing was allocated.
    TGA_ERROR_TOO_LARGE = 6,
};

// A decoded TGA image. Created by the loaders, freed with releaseTGAImage.
struct TGAImage {
    int status = TGA_OK;
    // TGA image type: 2 true colour, 3 grey, 10 run-length true colour.
    unsigned char type = 0;
    unsigned char pixelDepth = 0;
    // In pixels, read as unsigned 16-bit values.
    int width = 0;
    int height = 0;
    // width x height x pixelDepth / 8 bytes, top row first once flipped is 0;
    // 24- and 32-bit pixels in R, G, B(, A) order, 8- and 16-bit as stored.
    unsigned char* imageData = nullptr;
    // 1 while the rows still have to be reversed.
    int flipped = 0;
};

// Parses a TGA file held in memory. Answers null for null bytes; otherwise a
// record whose status says whether imageData holds the pixels (TGA_OK).
// Pixel data is read after the identification field and any colour map. A
// run-length image whose data ends early keeps what was decoded. With a
// non-zero maxSide or maxBytes, a header declaring a larger image is refused
// with TGA_ERROR_TOO_LARGE before anything is allocated. Any thread.
TGAImage* loadTGAFromBuffer(const unsigned char* bytes, ssize_t length, int maxSide = 0, uint64_t maxBytes = 0);

// Reads the file through FileUtils and parses it within the image decode
// limits (Image::getMaxDecodeSide, getMaxDecodedBytes); null when the file is
// missing or empty.
TGAImage* loadTGAFile(const std::string& filename);

// Frees the pixels and the record; null is allowed.
void releaseTGAImage(TGAImage* tga);

} // namespace calyx
