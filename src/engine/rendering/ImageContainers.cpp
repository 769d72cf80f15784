// GPU texture containers: PVR (versions 2 and 3), PKM, DDS, KTX, and TGA.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/rendering/Configuration.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/ImageInternal.h"
#include "engine/rendering/TGALoader.h"
#include "engine/rendering/TextureDecoders.h"

namespace calyx {

using PF = Texture2D::PixelFormat;
using imagedetail::readLE32;
using imagedetail::readLE64;

namespace {

// Both PVR versions use this 52-byte header. Version 2 keeps its magic at offset 44 and its last
// field read at offset 20; version 3 reads fields up to offset 48. One length check therefore
// keeps every fixed-offset read in bounds.
constexpr std::size_t kPVRHeaderSize = 52;
// Every DDS field read below (sizes at 12 to 28, the four-character code at 84) lies inside these
// bytes, and the first level starts right after them.
constexpr std::size_t kDDSHeaderSize = 128;
// KTX fields are read up to offset 60, so a buffer of at least 64 bytes covers every header read.
constexpr std::size_t kKTXHeaderSize = 64;

// Formats without a row in the upload table cannot reach the GPU, so the loaders refuse them
// before allocating anything.
bool inUploadTable(PF format)
{
    return Texture2D::getPixelFormatInfoMap().count(format) != 0;
}

// A format with no row yields 0. For plain formats that gives a zero level size, which the PVR
// level loops treat as a failure.
int tableBitsPerPixel(PF format)
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    const auto it = table.find(format);
    return it == table.end() ? 0 : it->second.bpp;
}

// Zero is excluded. For example, 64 & 63 is 0, so 64 passes; 96 & 95 is 64, so 96 fails.
bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

bool isPVRTC(PF format)
{
    return format == PF::PVRTC2 || format == PF::PVRTC2A || format == PF::PVRTC4 || format == PF::PVRTC4A;
}

bool isPVRTC2(PF format)
{
    return format == PF::PVRTC2 || format == PF::PVRTC2A;
}

// Bytes one level of `format` takes in a PVR file. Block formats use their
// own rules (PVRTC has a minimum of 2 x 2 words, ETC1 none); plain pixels
// take exactly width x height x bits per pixel / 8.
uint64_t pvrLevelSize(PF format, uint32_t width, uint32_t height, int bitsPerPixel)
{
    // PVRTC and ETC sizes come from their own helpers and ignore bitsPerPixel. Only plain formats
    // use the product below.
    if (isPVRTC(format))
        return pvrtcDataSize(static_cast<int>(width), static_cast<int>(height), isPVRTC2(format));
    if (format == PF::ETC)
        return etc1DataSize(width, height);
    // Computed in 64 bits. For example, RGB565 (16 bits) at 256 x 128 gives 256 x 128 x 16 / 8 =
    // 65536 bytes.
    return static_cast<uint64_t>(width) * height * static_cast<uint64_t>(bitsPerPixel) / 8;
}

// PVR version 2 pixel types.
PF pvr2Format(uint32_t type)
{
    // Only the low byte of the header's flag word arrives here. Any type not listed maps to NONE,
    // and the loader refuses the file.
    switch (type) {
    case 0x1A:
        return PF::BGRA8888;
    case 0x12:
        return PF::RGBA8888;
    case 0x10:
        return PF::RGBA4444;
    case 0x11:
        return PF::RGB5A1;
    case 0x13:
        return PF::RGB565;
    case 0x15:
        return PF::RGB888;
    case 0x1B:
        return PF::A8;
    case 0x16:
        return PF::I8;
    case 0x17:
        return PF::AI88;
    case 0x18:
        return PF::PVRTC2A;
    case 0x19:
        return PF::PVRTC4A;
    default:
        return PF::NONE;
    }
}

// A PVR version 3 channel-order format: letters in the low four bytes, bits
// per channel in the high four.
constexpr uint64_t pvr3Channels(char c0, char c1, char c2, char c3, int b0, int b1, int b2, int b3)
{
    // Unused channels are 0 in both halves. For example, RGB565 puts 'r','g','b' in bytes 0 to 2
    // and 5, 6, 5 in bytes 4 to 6.
    return static_cast<uint64_t>(static_cast<uint8_t>(c0)) | (static_cast<uint64_t>(static_cast<uint8_t>(c1)) << 8)
        | (static_cast<uint64_t>(static_cast<uint8_t>(c2)) << 16)
        | (static_cast<uint64_t>(static_cast<uint8_t>(c3)) << 24) | (static_cast<uint64_t>(b0) << 32)
        | (static_cast<uint64_t>(b1) << 40) | (static_cast<uint64_t>(b2) << 48) | (static_cast<uint64_t>(b3) << 56);
}

PF pvr3Format(uint64_t format)
{
    // Small values name block formats directly. Any other value is compared as a channel encoding
    // below.
    switch (format) {
    case 0:
        return PF::PVRTC2;
    case 1:
        return PF::PVRTC2A;
    case 2:
        return PF::PVRTC4;
    case 3:
        return PF::PVRTC4A;
    case 6:
        return PF::ETC;
    default:
        break;
    }
    if (format == pvr3Channels('b', 'g', 'r', 'a', 8, 8, 8, 8))
        return PF::BGRA8888;
    if (format == pvr3Channels('r', 'g', 'b', 'a', 8, 8, 8, 8))
        return PF::RGBA8888;
    if (format == pvr3Channels('r', 'g', 'b', 'a', 4, 4, 4, 4))
        return PF::RGBA4444;
    if (format == pvr3Channels('r', 'g', 'b', 'a', 5, 5, 5, 1))
        return PF::RGB5A1;
    if (format == pvr3Channels('r', 'g', 'b', 0, 5, 6, 5, 0))
        return PF::RGB565;
    if (format == pvr3Channels('r', 'g', 'b', 0, 8, 8, 8, 0))
        return PF::RGB888;
    if (format == pvr3Channels('a', 0, 0, 0, 8, 0, 0, 0))
        return PF::A8;
    if (format == pvr3Channels('l', 0, 0, 0, 8, 0, 0, 0))
        return PF::I8;
    if (format == pvr3Channels('l', 'a', 0, 0, 8, 8, 0, 0))
        return PF::AI88;
    // DXT1, DXT3 and DXT5 (7, 9, 11) are recognised by the format but have
    // no texture format to map to; everything else is unknown.
    return PF::NONE;
}

} // namespace

bool Image::initWithPVRData(const unsigned char* data, ssize_t dataLen)
{
    // Each attempt checks its own magic first, so a file of the other version falls through to the
    // next call. The result is false when neither version accepts it.
    return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < static_cast<ssize_t>(kPVRHeaderSize) || std::memcmp(data + 44, "PVR!", 4) != 0)
        return false;
    // Clears any earlier load before reading. The premultiplied flag comes from the process-wide
    // setting made through setPVRImagesHavePremultipliedAlpha.
    releaseData();
    _hasPremultipliedAlpha = imagedetail::pvrImagesHavePremultipliedAlpha();

    Configuration* configuration = Configuration::getInstance();
    uint32_t height = readLE32(data + 4);
    uint32_t width = readLE32(data + 8);
    // Without NPOT support both sides must be powers of two. For example, 256 x 128 passes but 300
    // x 128 is refused.
    if (!configuration->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height)))
        return false;
    // Checked at 4 bytes a pixel, the size a level takes once decoded to RGBA8888.
    if (!admitSize(width, height, 4))
        return false;

    const uint32_t pixelType = readLE32(data + 16) & 0xFF;
    const PF fileFormat = pvr2Format(pixelType);
    if (fileFormat == PF::NONE)
        return false;
    // BGRA8888 is never converted, so a GPU without it cannot take the file at all.
    if (fileFormat == PF::BGRA8888 && !configuration->supportsBGRA8888())
        return false;
    // PVRTC becomes RGBA8888 when the GPU lacks PVRTC support, and that difference is what makes
    // `decode` true below.
    const PF format = devicePixelFormat(fileFormat);
    if (!inUploadTable(format))
        return false;
    // Only the plain formats' value matters, because pvrLevelSize sizes PVRTC by its own rule.
    const int bitsPerPixel = isPVRTC(fileFormat) ? (isPVRTC2(fileFormat) ? 2 : 4) : tableBitsPerPixel(fileFormat);
    const bool decode = isPVRTC(fileFormat) && format != fileFormat;

    // The declared payload must be present; bytes beyond it are ignored.
    const uint64_t payload = static_cast<uint64_t>(dataLen) - kPVRHeaderSize;
    // Declared byte count of all levels. For example, with dataLen 1000 the payload is 948, so a
    // declared 1000 is refused.
    const uint64_t declared = readLE32(data + 20);
    if (declared > payload || declared == 0)
        return false;

    // The whole payload is copied, trailing bytes included. The level walk reads only within the
    // declared bytes.
    _data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(payload)));
    if (_data == nullptr)
        return false;
    std::memcpy(_data, data + kPVRHeaderSize, static_cast<std::size_t>(payload));
    _dataLen = static_cast<ssize_t>(payload);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = format;

    // Keeps the copied payload reachable on the decode path, where _data is cleared so that it can
    // later point at the first decoded level.
    unsigned char* const blocks = _data;
    if (decode) {
        // Every level becomes a buffer of its own; the copied payload goes
        // once the last level is decoded.
        _unpack = true;
        _data = nullptr;
    }
    uint64_t offset = 0;
    // Each pass takes one level and then halves the sides. For example, RGBA8888 64 x 64 takes
    // 16384 bytes, then 32 x 32 takes 4096 bytes, until the declared bytes are used.
    while (offset < declared) {
        if (_numberOfMipmaps == MIPMAP_MAX) // levels past the table are dropped
            break;
        const uint64_t size = pvrLevelSize(fileFormat, width, height, bitsPerPixel);
        // A zero-sized level, or one running past the declared bytes, fails the whole load. On the
        // decode path `blocks` is not owned by _data, so it is freed here, and releaseData frees
        // the levels decoded so far.
        if (size == 0 || size > declared - offset) {
            if (_unpack)
                std::free(blocks);
            releaseData();
            return false;
        }
        MipmapInfo& level = _mipmaps[_numberOfMipmaps];
        if (decode) {
            // Decoded levels are RGBA8888, width x height x 4 bytes, zero-filled before decoding.
            // For example, 8 x 8 gives 256 bytes.
            const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
            auto* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
            if (pixels == nullptr) {
                std::free(blocks);
                releaseData();
                return false;
            }
            decodePVRTC(
                blocks + offset, static_cast<int>(width), static_cast<int>(height), pixels, isPVRTC2(fileFormat));
            level.address = pixels;
            level.len = static_cast<int>(bytes);
        } else {
            // Undecoded levels point into the single copied payload and own no buffer of their
            // own.
            level.address = blocks + offset;
            level.len = static_cast<int>(size);
        }
        ++_numberOfMipmaps;
        offset += size;
        // Halving stops at 1. For example, 5 x 3 becomes 2 x 1, then 1 x 1.
        width = std::max(width >> 1, 1u);
        height = std::max(height >> 1, 1u);
    }

    // After decoding, getData reports the first level, as the header promises for software-decoded
    // mip levels.
    if (_unpack) {
        std::free(blocks);
        _data = _mipmaps[0].address;
        _dataLen = _mipmaps[0].len;
    }
    return true;
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t dataLen)
{
    // Unlike version 2, the version 3 magic sits at offset 0.
    if (dataLen < static_cast<ssize_t>(kPVRHeaderSize) || std::memcmp(data, "PVR\x03", 4) != 0)
        return false;
    releaseData();

    Configuration* configuration = Configuration::getInstance();
    // A 64-bit format word: either a small block-format id or a channel encoding built as in
    // pvr3Channels.
    const uint64_t pixelFormat = readLE64(data + 8);
    const PF fileFormat = pvr3Format(pixelFormat);
    if (fileFormat == PF::NONE)
        return false;
    if (fileFormat == PF::BGRA8888 && !configuration->supportsBGRA8888())
        return false;
    const PF format = devicePixelFormat(fileFormat);
    if (!inUploadTable(format))
        return false;

    // Version 3 files report premultiplied alpha whether or not the header
    // flag (value 2) is set; the flag can only confirm it.
    _hasPremultipliedAlpha = true;

    // Height is read before width: offset 24 holds height and 28 holds width.
    uint32_t height = readLE32(data + 24);
    uint32_t width = readLE32(data + 28);
    // The level count must lie between 1 and MIPMAP_MAX. Unlike version 2, extra levels are
    // refused rather than dropped.
    const uint32_t levels = readLE32(data + 44);
    const uint64_t metadata = readLE32(data + 48);
    if (!admitSize(width, height, 4) || levels == 0 || levels > MIPMAP_MAX)
        return false;
    // Checked in 64 bits, so a huge metadata size cannot wrap. It also keeps the payload
    // subtraction below from going negative.
    if (kPVRHeaderSize + metadata > static_cast<uint64_t>(dataLen))
        return false;

    const uint64_t payload = static_cast<uint64_t>(dataLen) - kPVRHeaderSize - metadata;
    if (payload == 0)
        return false;
    // ETC's 4 and PVRTC's 2 or 4 never reach a size, because pvrLevelSize uses their own rules.
    // Only the table value for plain formats is used.
    const int bitsPerPixel = isPVRTC(fileFormat) ? (isPVRTC2(fileFormat) ? 2 : 4)
        : fileFormat == PF::ETC                  ? 4
                                                 : tableBitsPerPixel(fileFormat);
    // Both block families may be decoded here: PVRTC to RGBA8888, and ETC to RGB888 when the GPU
    // lacks ETC support.
    const bool decode = format != fileFormat;

    unsigned char* blocks = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(payload)));
    if (blocks == nullptr)
        return false;
    std::memcpy(blocks, data + kPVRHeaderSize + metadata, static_cast<std::size_t>(payload));
    _data = blocks;
    _dataLen = static_cast<ssize_t>(payload);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = format;
    if (decode) {
        _unpack = true;
        _data = nullptr;
    }

    uint64_t offset = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t size = pvrLevelSize(fileFormat, width, height, bitsPerPixel);
        if (size == 0 || size > payload - offset) {
            if (_unpack)
                std::free(blocks);
            releaseData();
            return false;
        }
        MipmapInfo& level = _mipmaps[i];
        if (decode) {
            const bool etc = fileFormat == PF::ETC;
            // ETC decodes to 3 bytes a pixel with a row stride of width x 3, matching the RGB888
            // render format devicePixelFormat gives it.
            const std::size_t bytes = static_cast<std::size_t>(width) * height * (etc ? 3 : 4);
            auto* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
            if (pixels == nullptr) {
                std::free(blocks);
                releaseData();
                return false;
            }
            // Counted before decoding so a failure frees this level too.
            level.address = pixels;
            level.len = static_cast<int>(bytes);
            ++_numberOfMipmaps;
            if (etc) {
                // A nonzero answer means the blocks could not be decoded. The level is already
                // counted, so releaseData frees its buffer.
                if (decodeETC1Image(blocks + offset, pixels, width, height, 3, width * 3) != 0) {
                    std::free(blocks);
                    releaseData();
                    return false;
                }
            } else {
                decodePVRTC(
                    blocks + offset, static_cast<int>(width), static_cast<int>(height), pixels, isPVRTC2(fileFormat));
            }
        } else {
            level.address = blocks + offset;
            level.len = static_cast<int>(size);
            ++_numberOfMipmaps;
        }
        offset += size;
        width = std::max(width >> 1, 1u);
        height = std::max(height >> 1, 1u);
    }

    // As in version 2, _data and _dataLen become the first decoded level once the payload copy is
    // gone.
    if (_unpack) {
        std::free(blocks);
        _data = _mipmaps[0].address;
        _dataLen = _mipmaps[0].len;
    }
    return true;
}

bool Image::initWithETCData(const unsigned char* data, ssize_t dataLen)
{
    // Width and height come from the validated PKM header.
    if (dataLen < static_cast<ssize_t>(kPKMHeaderSize) || !isValidPKMHeader(data))
        return false;
    const unsigned width = getPKMWidth(data);
    const unsigned height = getPKMHeight(data);
    // Checked at 3 bytes a pixel, because the image is always decoded here to RGB888.
    if (!admitSize(width, height, 3))
        return false;
    // The length check above keeps this subtraction from wrapping. The bytes after the header must
    // cover every ETC1 block.
    if (etc1DataSize(width, height) > static_cast<std::size_t>(dataLen) - kPKMHeaderSize)
        return false;

    // A single level, decoded in software whatever the GPU supports.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    _data = static_cast<unsigned char*>(std::malloc(bytes));
    if (_data == nullptr)
        return false;
    // On failure the buffer is freed and both fields are reset, so the image holds nothing.
    if (decodeETC1Image(data + kPKMHeaderSize, _data, width, height, 3, width * 3) != 0) {
        std::free(_data);
        _data = nullptr;
        _dataLen = 0;
        return false;
    }
    _dataLen = static_cast<ssize_t>(bytes);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = PF::RGB888;
    return true;
}

namespace {

// How a DDS or KTX payload becomes levels: straight to the GPU in its
// compressed format, or decoded to RGBA8888 by `decodeLevel`.
struct BlockContainer {
    const unsigned char* blocks; // first level (after its size field, for KTX)
    std::size_t available; // bytes from `blocks` to the end of the buffer
    std::size_t sizeFieldBytes; // bytes between levels (KTX's size fields)
    // Bytes per compressed block: 8 for DXT1 and ATC RGB, 16 for the other modes.
    int blockBytes;
    uint32_t width;
    uint32_t height;
    // Header level count clamped to 1..MIPMAP_MAX; a count of 0 still gives one level.
    int levels;
};

// Walks the levels as the GPU would read them, stopping after the first 1 x 1
// level. Fills offsets and sizes; false when a level is not all there.
bool walkLevels(const BlockContainer& c, std::size_t offsets[], std::size_t sizes[], int* count)
{
    uint32_t w = c.width;
    uint32_t h = c.height;
    std::size_t offset = 0;
    int n = 0;
    for (; n < c.levels; ++n) {
        const std::size_t size = s3tcDataSize(static_cast<int>(w), static_cast<int>(h), c.blockBytes);
        // Offset is checked first because KTX size fields can carry it past `available`, and the
        // subtraction would otherwise wrap.
        if (offset > c.available || size > c.available - offset)
            return false;
        offsets[n] = offset;
        sizes[n] = size;
        offset += size + c.sizeFieldBytes;
        // Stops at 1 x 1 even if the header claims more levels. For example, 4 x 4 with 5 levels
        // yields 4 x 4, 2 x 2 and 1 x 1, a count of 3.
        if (w <= 1 && h <= 1) {
            ++n;
            break;
        }
        w = std::max(w >> 1, 1u);
        h = std::max(h >> 1, 1u);
    }
    *count = n;
    return n > 0;
}

// Fills the image from the walked levels of a DDS or KTX payload.
bool fillFromBlocks(const BlockContainer& c, bool hardware, PF hardwareFormat,
    void (*decodeLevel)(const uint8_t*, uint8_t*, int, int, int), int mode, unsigned char** data, ssize_t* dataLen,
    MipmapInfo* mipmaps, int* numberOfMipmaps, PF* renderFormat)
{
    std::size_t offsets[Image::MIPMAP_MAX];
    std::size_t sizes[Image::MIPMAP_MAX];
    int count = 0;
    if (!walkLevels(c, offsets, sizes, &count))
        return false;

    if (hardware) {
        // The copy spans from the first level to the end of the last one, KTX size fields between
        // levels included. Each mip entry points into it.
        const std::size_t total = offsets[count - 1] + sizes[count - 1];
        auto* copy = static_cast<unsigned char*>(std::malloc(total));
        if (copy == nullptr)
            return false;
        std::memcpy(copy, c.blocks, total);
        for (int i = 0; i < count; ++i) {
            mipmaps[i].address = copy + offsets[i];
            mipmaps[i].len = static_cast<int>(sizes[i]);
        }
        *data = copy;
        *dataLen = static_cast<ssize_t>(total);
        *renderFormat = hardwareFormat;
    } else {
        // Sums RGBA8888 bytes over every level. For example, 8 x 4 with 3 levels gives 128 + 32 +
        // 8 = 168.
        std::size_t total = 0;
        uint32_t w = c.width;
        uint32_t h = c.height;
        for (int i = 0; i < count; ++i) {
            total += static_cast<std::size_t>(w) * h * 4;
            w = std::max(w >> 1, 1u);
            h = std::max(h >> 1, 1u);
        }
        auto* pixels = static_cast<unsigned char*>(std::calloc(total, 1));
        if (pixels == nullptr)
            return false;
        w = c.width;
        h = c.height;
        std::size_t at = 0;
        // Levels are decoded back to back into one buffer, so getData reports the first level and
        // dataLen the sum over all of them.
        for (int i = 0; i < count; ++i) {
            const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
            decodeLevel(c.blocks + offsets[i], pixels + at, static_cast<int>(w), static_cast<int>(h), mode);
            mipmaps[i].address = pixels + at;
            mipmaps[i].len = static_cast<int>(bytes);
            at += bytes;
            w = std::max(w >> 1, 1u);
            h = std::max(h >> 1, 1u);
        }
        *data = pixels;
        *dataLen = static_cast<ssize_t>(total);
        *renderFormat = PF::RGBA8888;
    }
    *numberOfMipmaps = count;
    return true;
}

// Adapts the S3TC decoder to the one function type fillFromBlocks takes, casting the mode to its
// flag.
void decodeS3TCLevel(const uint8_t* blocks, uint8_t* out, int w, int h, int mode)
{
    decodeS3TC(blocks, out, w, h, static_cast<S3TCDecodeFlag>(mode));
}

// The same adapter for the ATC decoder.
void decodeATCLevel(const uint8_t* blocks, uint8_t* out, int w, int h, int mode)
{
    decodeATC(blocks, out, w, h, static_cast<ATITCDecodeFlag>(mode));
}

} // namespace

bool Image::initWithS3TCData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < static_cast<ssize_t>(kDDSHeaderSize) || std::memcmp(data, "DDS", 3) != 0)
        return false;
    // Height at 12, width at 16 and the mip count at 28. The four-character code at 84 picks the
    // mode.
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    const uint32_t mipCount = readLE32(data + 28);
    if (!admitSize(width, height, 4))
        return false;

    PF hardwareFormat;
    int mode;
    if (std::memcmp(data + 84, "DXT1", 4) == 0) {
        hardwareFormat = PF::S3TC_DXT1;
        mode = 1;
    } else if (std::memcmp(data + 84, "DXT3", 4) == 0) {
        hardwareFormat = PF::S3TC_DXT3;
        mode = 3;
    } else if (std::memcmp(data + 84, "DXT5", 4) == 0) {
        hardwareFormat = PF::S3TC_DXT5;
        mode = 5;
    } else {
        return false;
    }

    // DXT1 (mode 1) blocks are 8 bytes and DXT3 and DXT5 blocks are 16. Level 0 follows the
    // 128-byte header directly, with no size fields between levels.
    BlockContainer c { data + kDDSHeaderSize, static_cast<std::size_t>(dataLen) - kDDSHeaderSize, 0, mode == 1 ? 8 : 16,
        width, height, static_cast<int>(std::clamp<uint32_t>(mipCount, 1, MIPMAP_MAX)) };
    // Compressed levels reach the GPU only when it decodes S3TC and the
    // texture upload table can take them; otherwise they are decoded here,
    // so a DDS texture never loads blank.
    const bool hardware = Configuration::getInstance()->supportsS3TC() && inUploadTable(hardwareFormat);
    // fillFromBlocks writes nothing on failure, so on false the image fields are left unchanged.
    if (!fillFromBlocks(c, hardware, hardwareFormat, decodeS3TCLevel, mode, &_data, &_dataLen, _mipmaps,
            &_numberOfMipmaps, &_renderFormat))
        return false;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    return true;
}

bool Image::initWithATITCData(const unsigned char* data, ssize_t dataLen)
{
    // The KTX magic is matched from offset 1.
    if (dataLen < static_cast<ssize_t>(kKTXHeaderSize) || std::memcmp(data + 1, "KTX", 3) != 0)
        return false;
    // Format at 28, width at 36, height at 40, mip count at 56 and key/value bytes at 60.
    const uint32_t internalFormat = readLE32(data + 28);
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    const uint32_t mipCount = readLE32(data + 56);
    const uint64_t keyValueBytes = readLE32(data + 60);
    if (!admitSize(width, height, 4))
        return false;

    PF hardwareFormat;
    int mode;
    switch (internalFormat) {
    case 0x87EE: // GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD
        hardwareFormat = PF::ATC_INTERPOLATED_ALPHA;
        mode = 5;
        break;
    case 0x8C93: // GL_ATC_RGBA_EXPLICIT_ALPHA_AMD
        hardwareFormat = PF::ATC_EXPLICIT_ALPHA;
        mode = 3;
        break;
    case 0x8C92: // GL_ATC_RGB_AMD
        hardwareFormat = PF::ATC_RGB;
        mode = 1;
        break;
    default:
        return false;
    }

    // Level 0 follows the key/value data and its own 4-byte size field.
    const uint64_t first = kKTXHeaderSize + keyValueBytes + 4;
    // Summed in 64 bits, so a huge key/value size cannot wrap. A start past the buffer is refused.
    if (first > static_cast<uint64_t>(dataLen))
        return false;
    // The 4 bytes between levels skip each following level's size field.
    BlockContainer c { data + first, static_cast<std::size_t>(static_cast<uint64_t>(dataLen) - first), 4,
        mode == 1 ? 8 : 16, width, height, static_cast<int>(std::clamp<uint32_t>(mipCount, 1, MIPMAP_MAX)) };
    const bool hardware = Configuration::getInstance()->supportsATITC() && inUploadTable(hardwareFormat);
    if (!fillFromBlocks(c, hardware, hardwareFormat, decodeATCLevel, mode, &_data, &_dataLen, _mipmaps,
            &_numberOfMipmaps, &_renderFormat))
        return false;
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    return true;
}

bool Image::initWithTGAData(TGAImage* tga)
{
    // A missing record or pixel buffer is refused before anything is set.
    if (tga == nullptr || tga->imageData == nullptr)
        return false;
    PF format = PF::NONE;
    // In the TGA standard type 2 is uncompressed true-color, 10 is its run-length form, and 3 is
    // grayscale.
    if (tga->type == 2 || tga->type == 10) {
        if (tga->pixelDepth == 32)
            format = PF::RGBA8888;
        else if (tga->pixelDepth == 24)
            format = PF::RGB888;
        else if (tga->pixelDepth == 16)
            format = PF::RGB5A1;
        else
            return false;
    } else if (tga->type == 3) {
        if (tga->pixelDepth != 8)
            return false;
        format = PF::I8;
    }

    const std::size_t pixels = static_cast<std::size_t>(tga->width) * tga->height;
    if (format == PF::RGB5A1) {
        // TGA stores 16-bit pixels as little-endian A1 R5 G5 B5; the texture
        // format packs R5 G5 B5 A1 in a native 16-bit word.
        auto* p = tga->imageData;
        for (std::size_t i = 0; i < pixels; ++i, p += 2) {
            // For example, stored 0x8000 (alpha bit only) packs to 0x0001, and stored 0x7FFF packs
            // to 0xFFFE.
            const uint16_t stored = static_cast<uint16_t>(p[0] | (p[1] << 8));
            const uint16_t packed = static_cast<uint16_t>(((stored & 0x7FFF) << 1) | (stored >> 15));
            // memcpy writes the packed word in the machine's own byte order.
            std::memcpy(p, &packed, 2);
        }
    }

    // The image takes the TGA pixel buffer as its own _data.
    _data = tga->imageData;
    _width = tga->width;
    _height = tga->height;
    // Pixels times bytes per pixel. For example, 16 x 16 at 24 bits gives 768 bytes.
    _dataLen = static_cast<ssize_t>(pixels * (tga->pixelDepth / 8));
    _renderFormat = format;
    _fileType = Format::TGA;
    // TGA pixels are straight alpha, so premultiplyAlpha can still apply to RGBA8888 ones.
    _hasPremultipliedAlpha = false;
    return true;
}

} // namespace calyx
