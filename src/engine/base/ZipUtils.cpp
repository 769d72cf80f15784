#include "engine/base/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace calyx {

namespace {

constexpr int kWindowBitsZlibOrGzip = 15 + 32;

uint16_t readBigEndian16(const unsigned char* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

uint32_t readBigEndian32(const unsigned char* bytes)
{
    return (uint32_t { bytes[0] } << 24) | (uint32_t { bytes[1] } << 16) | (uint32_t { bytes[2] } << 8)
        | uint32_t { bytes[3] };
}

// "CCZp" files are enciphered as little-endian words (the byte order of the
// devices that write them), whatever the byte order of this machine.
uint32_t readLittleEndian32(const unsigned char* bytes)
{
    return uint32_t { bytes[0] } | (uint32_t { bytes[1] } << 8) | (uint32_t { bytes[2] } << 16)
        | (uint32_t { bytes[3] } << 24);
}

void writeLittleEndian32(unsigned char* bytes, uint32_t word)
{
    bytes[0] = static_cast<unsigned char>(word);
    bytes[1] = static_cast<unsigned char>(word >> 8);
    bytes[2] = static_cast<unsigned char>(word >> 16);
    bytes[3] = static_cast<unsigned char>(word >> 24);
}

constexpr size_t kCCZHeaderSize = 16;
constexpr size_t kKeyStreamWords = 1024;
// Words of a "CCZp" payload that are all enciphered, and the stride of the
// enciphered words after them.
constexpr size_t kFullyEncipheredWords = 512;
constexpr size_t kEncipheredStride = 64;
// Deflate cannot expand more than 1032 times (a 258-byte match in two bits);
// a declared length past that bound cannot come from the stream that follows.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kDeflateRatioSlack = 4096;

// The "CCZp" key and the keystream derived from it. The texture loader thread
// may unpack containers while the main thread does, so both sit under a lock.
std::mutex CCZKeyMutex;
uint32_t CCZKeyWords[4] = { 0, 0, 0, 0 };
std::array<uint32_t, kKeyStreamWords> CCZKeyStream;
bool CCZKeyStreamValid = false;

// Corrected Block TEA over the whole block, in place.
void encipherBlock(uint32_t* words, size_t count, const uint32_t key[4])
{
    constexpr uint32_t kDelta = 0x9E3779B9u;
    unsigned rounds = 6 + 52 / static_cast<unsigned>(count);
    uint32_t sum = 0;
    uint32_t z = words[count - 1];
    auto mix = [&](uint32_t y, size_t p, uint32_t e) {
        return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
    };
    do {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < count - 1; ++p) {
            const uint32_t y = words[p + 1];
            words[p] += mix(y, p, e);
            z = words[p];
        }
        const uint32_t y = words[0];
        words[count - 1] += mix(y, p, e);
        z = words[count - 1];
    } while (--rounds != 0);
}

std::array<uint32_t, kKeyStreamWords> currentKeyStream()
{
    std::lock_guard<std::mutex> lock(CCZKeyMutex);
    if (!CCZKeyStreamValid) {
        CCZKeyStream.fill(0);
        encipherBlock(CCZKeyStream.data(), CCZKeyStream.size(), CCZKeyWords);
        CCZKeyStreamValid = true;
    }
    return CCZKeyStream;
}

// Deciphers the words from byte 12 on; a tail of fewer than four bytes and the
// first 12 header bytes stay as they are.
void decipherCCZ(unsigned char* bytes, size_t length)
{
    const std::array<uint32_t, kKeyStreamWords> keyStream = currentKeyStream();
    const size_t words = (length - 12) / 4;
    unsigned char* first = bytes + 12;
    size_t key = 0;
    auto xorWord = [&](size_t index) {
        unsigned char* at = first + index * 4;
        writeLittleEndian32(at, readLittleEndian32(at) ^ keyStream[key]);
        key = (key + 1) % kKeyStreamWords;
    };
    size_t index = 0;
    for (; index < words && index < kFullyEncipheredWords; ++index)
        xorWord(index);
    for (; index < words; index += kEncipheredStride)
        xorWord(index);
}

} // namespace

int inflateMemoryToBuffer(const unsigned char* input, ssize_t inLength, unsigned char** output, ssize_t* outputLength,
    ssize_t bufferSize, ssize_t maxOutput)
{
    if (output != nullptr)
        *output = nullptr;
    if (outputLength != nullptr)
        *outputLength = 0;
    if (input == nullptr || inLength < 0 || output == nullptr || outputLength == nullptr)
        return Z_STREAM_ERROR;

    const size_t limit = maxOutput > 0 ? static_cast<size_t>(maxOutput) : static_cast<size_t>(SSIZE_MAX);
    size_t capacity = std::min(static_cast<size_t>(std::max<ssize_t>(bufferSize, 1)), limit);
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (buffer == nullptr)
        return Z_MEM_ERROR;

    z_stream stream {};
    int status = inflateInit2(&stream, kWindowBitsZlibOrGzip);
    if (status != Z_OK) {
        std::free(buffer);
        return status;
    }

    auto fail = [&](int failure) {
        inflateEnd(&stream);
        std::free(buffer);
        return failure;
    };

    // zlib counts in 32 bits: input and room are handed over in slices.
    const unsigned char* pending = input;
    size_t pendingLength = static_cast<size_t>(inLength);
    size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && pendingLength > 0) {
            const auto slice = static_cast<uInt>(std::min<size_t>(pendingLength, UINT_MAX));
            stream.next_in = const_cast<Bytef*>(pending);
            stream.avail_in = slice;
            pending += slice;
            pendingLength -= slice;
        }
        if (produced == capacity) {
            if (capacity == limit)
                return fail(Z_MEM_ERROR);
            const size_t grownCapacity = capacity > limit / 2 ? limit : capacity * 2;
            auto* grown = static_cast<unsigned char*>(std::realloc(buffer, grownCapacity));
            if (grown == nullptr)
                return fail(Z_MEM_ERROR);
            buffer = grown;
            capacity = grownCapacity;
        }
        const auto room = static_cast<uInt>(std::min<size_t>(capacity - produced, UINT_MAX));
        stream.next_out = buffer + produced;
        stream.avail_out = room;
        status = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;

        if (status == Z_STREAM_END)
            break;
        if (status == Z_OK)
            continue;
        if (status == Z_BUF_ERROR) {
            // No progress was possible. A full buffer grows and more input is
            // handed over; input that ends before the stream does is corrupt,
            // where looping on would grow the buffer without end.
            if (stream.avail_out == 0 || stream.avail_in > 0 || pendingLength > 0)
                continue;
            return fail(Z_DATA_ERROR);
        }
        if (status == Z_NEED_DICT)
            return fail(Z_DATA_ERROR);
        return fail(status);
    }

    status = inflateEnd(&stream);
    if (status != Z_OK) {
        std::free(buffer);
        return status;
    }
    *output = buffer;
    *outputLength = static_cast<ssize_t>(produced);
    return Z_OK;
}

ssize_t inflateMemoryWithHint(
    const unsigned char* input, ssize_t inLength, unsigned char** output, ssize_t firstBufferSize, ssize_t maxOutput)
{
    if (output == nullptr)
        return 0;
    ssize_t length = 0;
    const int status = inflateMemoryToBuffer(input, inLength, output, &length, firstBufferSize, maxOutput);
    if (status != Z_OK || length == 0) {
        // An empty result is answered like a failure, so it must not leave a
        // buffer behind that callers testing the length would never release.
        std::free(*output);
        *output = nullptr;
        return 0;
    }
    return length;
}

ssize_t inflateMemory(const unsigned char* input, ssize_t inLength, unsigned char** output)
{
    return inflateMemoryWithHint(input, inLength, output, kInflateFirstBufferSize);
}

uint64_t maxInflatedLength(uint64_t compressedLength)
{
    if (compressedLength > (UINT64_MAX - kDeflateRatioSlack) / kMaxDeflateRatio)
        return UINT64_MAX;
    return compressedLength * kMaxDeflateRatio + kDeflateRatioSlack;
}

bool isGZipData(const unsigned char* bytes, ssize_t length)
{
    return bytes != nullptr && length >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool isCCZData(const unsigned char* bytes, ssize_t length)
{
    return bytes != nullptr && length >= static_cast<ssize_t>(kCCZHeaderSize) && std::memcmp(bytes, "CCZ", 3) == 0
        && (bytes[3] == '!' || bytes[3] == 'p');
}

int inflateCCZData(const unsigned char* bytes, ssize_t length, unsigned char** output, uint64_t maxOutput)
{
    if (output == nullptr)
        return -1;
    *output = nullptr;
    if (bytes == nullptr || length < static_cast<ssize_t>(kCCZHeaderSize) || std::memcmp(bytes, "CCZ", 3) != 0)
        return -1;

    const uint16_t compressionType = readBigEndian16(bytes + 4);
    const uint16_t version = readBigEndian16(bytes + 6);
    const auto size = static_cast<size_t>(length);
    std::vector<unsigned char> deciphered;
    const unsigned char* container = bytes;
    if (bytes[3] == '!') {
        if (version > 2 || compressionType != 0)
            return -1;
    } else if (bytes[3] == 'p') {
        if (version != 0 || compressionType != 0)
            return -1;
        deciphered.assign(bytes, bytes + size);
        decipherCCZ(deciphered.data(), size);
        container = deciphered.data();
    } else {
        return -1;
    }

    const uint32_t declared = readBigEndian32(container + 12);
    const uint64_t streamLength = size - kCCZHeaderSize;
    if (declared > static_cast<uint32_t>(INT_MAX) || declared > maxInflatedLength(streamLength)
        || (maxOutput > 0 && declared > maxOutput))
        return -1;

    auto* buffer = static_cast<unsigned char*>(std::malloc(std::max<size_t>(declared, 1)));
    if (buffer == nullptr)
        return -1;
    uLongf produced = declared;
    const int status = uncompress(buffer, &produced, container + kCCZHeaderSize, streamLength);
    // A stream shorter than declared would hand out bytes nobody wrote.
    if (status != Z_OK || produced != declared) {
        std::free(buffer);
        return -1;
    }
    *output = buffer;
    return static_cast<int>(declared);
}

void setCCZKeyWords(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
{
    std::lock_guard<std::mutex> lock(CCZKeyMutex);
    const uint32_t words[4] = { word0, word1, word2, word3 };
    if (std::equal(words, words + 4, CCZKeyWords))
        return;
    std::copy(words, words + 4, CCZKeyWords);
    CCZKeyStreamValid = false;
}

} // namespace calyx
