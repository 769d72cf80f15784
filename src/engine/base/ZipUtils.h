#pragma once

#include <cstdint>
#include <sys/types.h>

namespace calyx {

// Memory inflaters. The zlib stream is opened with window bits 15 + 32, so both
// zlib- and gzip-wrapped input is accepted. They keep no state and may run on
// any thread.

// Inflates inLength bytes of input into a buffer that starts at bufferSize bytes
// (at least 1) and doubles while the output needs more room, but never past
// maxOutput bytes when that is positive. On success stores
// the buffer in *output (owned by the caller, released with free) and the
// inflated length in *outputLength, and answers Z_OK. Otherwise answers the zlib
// status (Z_DATA_ERROR for a corrupt stream or input that ends before the stream
// does, Z_MEM_ERROR when the buffer cannot grow or the output would pass
// maxOutput, Z_STREAM_ERROR for bad arguments) with *output null and
// *outputLength 0.
int inflateMemoryToBuffer(const unsigned char* input, ssize_t inLength, unsigned char** output, ssize_t* outputLength,
    ssize_t bufferSize, ssize_t maxOutput = 0);

// Answers the inflated length with the buffer in *output (released with free);
// on any failure (an output past a positive maxOutput included) answers 0
// with *output null.
ssize_t inflateMemoryWithHint(const unsigned char* input, ssize_t inLength, unsigned char** output,
    ssize_t firstBufferSize, ssize_t maxOutput = 0);

// inflateMemoryWithHint with a first buffer of 256 KiB.
ssize_t inflateMemory(const unsigned char* input, ssize_t inLength, unsigned char** output);

constexpr ssize_t kInflateFirstBufferSize = 262144;

// The most bytes `compressedLength` bytes of a deflate stream can inflate to:
// deflate cannot expand more than 1032 times, plus room for the headers of
// tiny streams. A larger declared length cannot be true.
uint64_t maxInflatedLength(uint64_t compressedLength);

// True when the bytes start like a gzip stream (0x1F 0x8B).
bool isGZipData(const unsigned char* bytes, ssize_t length);

// True when there is room for the 16-byte container header and the bytes start
// "CCZ!" or "CCZp".
bool isCCZData(const unsigned char* bytes, ssize_t length);

// Header of the engine's compressed container; multi-byte fields are big-endian
// in the file.
//   0  4  signature: "CCZ!" (plain) or "CCZp" (enciphered)
//   4  2  compression type: 0 = zlib, the only one accepted
//   6  2  version: at most 2 for "CCZ!", exactly 0 for "CCZp"
//   8  4  reserved
//  12  4  uncompressed length in bytes
//  16 ...  zlib stream of the payload (bytes 12 on are enciphered in "CCZp")
struct CCZHeader {
    unsigned char signature[4];
    uint16_t compressionType;
    uint16_t version;
    uint32_t reserved;
    uint32_t length;
};
static_assert(sizeof(CCZHeader) == 16);

// Unpacks a "CCZ!" or "CCZp" container. The input is not modified: a "CCZp"
// payload is deciphered in a copy. Answers the uncompressed length with the
// bytes in *output (released with free), or -1 with *output null when the
// header is short or unknown, the declared length cannot be the output of the
// given stream or is past a positive maxOutput (checked before anything is
// allocated), or the stream does not inflate to exactly the declared length.
int inflateCCZData(const unsigned char* bytes, ssize_t length, unsigned char** output, uint64_t maxOutput = 0);

// Sets the four key words of "CCZp" containers (word i of the 128-bit key). The
// keystream derived from them is recomputed on the next "CCZp" buffer. Until a
// key is set all four words are 0. Safe from any thread.
void setCCZKeyWords(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3);

} // namespace calyx
