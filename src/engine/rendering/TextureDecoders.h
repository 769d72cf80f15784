#pragma once

#include <cstddef>
#include <cstdint>

namespace calyx {

// Software decoders for GPU block-compressed texture data, used when the GPU
// cannot sample a format itself. Each is a pure function over caller-owned
// memory: no GL, no shared state, safe on any thread (the texture loader
// thread included).
//
// The block decoders trust their sizes: the caller passes exactly one level's
// blocks (see the *DataSize helpers) and an output of width x height pixels.
// Output pixels are RGBA8888 (bytes R, G, B, A) except where stated.

// DXT variant of decodeS3TC; the values are the variant's number.
enum class S3TCDecodeFlag { DXT1 = 1, DXT3 = 3, DXT5 = 5 };

// Decodes width x height pixels of S3TC blocks into out (width x height x 4
// bytes, rows width pixels apart). Blocks run left to right in rows of
// (width + 3) / 4, as the GPU stores them; of a partial block at the right or
// bottom edge (and of a level smaller than 4 x 4) only the pixels inside the
// level are written.
void decodeS3TC(const uint8_t* blocks, uint8_t* out, int width, int height, S3TCDecodeFlag mode);

// ATC variant of decodeATC.
enum class ATITCDecodeFlag { ATC_RGB = 1, ATC_EXPLICIT_ALPHA = 3, ATC_INTERPOLATED_ALPHA = 5 };

// Decodes ATC blocks with the same block walk and output as decodeS3TC.
void decodeATC(const uint8_t* blocks, uint8_t* out, int width, int height, ATITCDecodeFlag mode);

// Bytes of one level of S3TC or ATC blocks for a width x height level
// (partial blocks rounded up, sizes below 1 taken as 1): 8 bytes a block for
// DXT1 and ATC RGB, 16 for the others.
std::size_t s3tcDataSize(int width, int height, int blockBytes);

// Decodes ETC1 blocks (8 bytes per 4 x 4 pixels, rows of (width + 3) / 4
// blocks) into out, writing only the pixels inside width x height, rows
// `stride` bytes apart. pixelSize 3 writes R, G, B bytes; 2 writes RGB565 as
// the little-endian byte pair. Answers 0, or -1 (writing nothing) when
// pixelSize is neither 2 nor 3.
int decodeETC1Image(
    const uint8_t* blocks, uint8_t* out, unsigned width, unsigned height, int pixelSize, unsigned stride);

// Bytes of ETC1 blocks covering width x height pixels.
std::size_t etc1DataSize(unsigned width, unsigned height);

// The 16-byte header of a PKM file (big-endian fields): "PKM 10", format 0,
// encoded width and height (multiples of 4), width, height.
constexpr std::size_t kPKMHeaderSize = 16;

// True when `header` (at least kPKMHeaderSize readable bytes) starts
// "PKM 10", has format 0, and each encoded size is at least the image size
// and less than 4 above it.
bool isValidPKMHeader(const uint8_t* header);
// The sizes stored in a PKM header (at least kPKMHeaderSize readable bytes).
unsigned getPKMWidth(const uint8_t* header);
unsigned getPKMHeight(const uint8_t* header);
unsigned getPKMEncodedWidth(const uint8_t* header);
unsigned getPKMEncodedHeight(const uint8_t* header);

// Decodes PVRTC words (2 or 4 bits a pixel) into width x height RGBA8888
// pixels. The words cover a grid of max(width / 8, 2) x max(height / 4, 2)
// blocks in 2-bit mode or max(width / 4, 2) x max(height / 4, 2) in 4-bit
// mode, in twiddled order; pvrtcDataSize gives their byte count.
void decodePVRTC(const uint8_t* blocks, int width, int height, uint8_t* out, bool twoBitMode);

// Bytes of PVRTC words decodePVRTC reads for a width x height level.
std::size_t pvrtcDataSize(int width, int height, bool twoBitMode);

// Byte length of the PNG image of digits (and the other statistics glyphs)
// that the director's statistics display decodes; the image is generated at
// build time and linked into the program.
std::size_t fpsDigitsImageLength();

} // namespace calyx
