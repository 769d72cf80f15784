/*
 * Decodes PNG, JPEG, TIFF, WebP and TGA data into a heap pixel buffer, and hands PVR, PKM, DDS and
 * KTX data to their own decoders, after inflating gzip or the compressed container when the data
 * starts with either. initWithImageData unwraps, decodeData picks a decoder from the leading
 * bytes, and each decoder fills _data, _dataLen, the size, _renderFormat and the premultiplied
 * flag. Every decoder calls admitSize before allocating pixels, which checks the size against
 * process-wide limits set by setDecodeLimits. A failure is logged once: admitSize sets
 * _failureLogged, and otherwise failureReason names the detected format.
 */
#include "engine/rendering/Image.h"

#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/base/ZipUtils.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/ImageInternal.h"
#include "engine/rendering/TGALoader.h"
#include "engine/rendering/TextureDecoders.h"

namespace calyx {

namespace {

// Process-wide settings held in relaxed atomics. Each is read on its own, so a decode running
// while setDecodeLimits runs may see the new side limit together with the old byte budget.
std::atomic<bool> gPVRHaveAlphaPremultiplied { false };
std::atomic<int> gMaxDecodeSide { Image::kDefaultMaxDecodeSide };
std::atomic<uint64_t> gMaxDecodedBytes { Image::kDefaultMaxDecodedBytes };

// Room for the headers and metadata of a file wrapped in gzip or the
// compressed container, beyond its decoded pixels.
constexpr uint64_t kWrapperSlack = uint64_t { 1 } << 20;

// Compared byte for byte with the start of the data by detectFormat.
const unsigned char kPngSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

// Why a file of the detected kind could not be decoded, for the log.
const char* failureReason(Image::Format format)
{
    // Used only when no earlier message was logged for the failure. Any format without its own
    // case falls to the last message, because such data was handed to the TGA loader.
    switch (format) {
    case Image::Format::PNG:
        return "corrupt or unsupported PNG data";
    case Image::Format::JPG:
        return "corrupt or unsupported JPEG data";
    case Image::Format::TIFF:
        return "corrupt or unsupported TIFF data";
    case Image::Format::WEBP:
        return "corrupt or unsupported WebP data";
    case Image::Format::PVR:
        return "corrupt or unsupported PVR data";
    case Image::Format::ETC:
        return "corrupt PKM (ETC1) data";
    case Image::Format::S3TC:
        return "corrupt or unsupported DDS data";
    case Image::Format::ATITC:
        return "corrupt or unsupported KTX data";
    default:
        return "not a PNG, JPEG, TIFF, WebP, PVR, PKM, DDS, KTX or TGA image";
    }
}

} // namespace

bool imagedetail::pvrImagesHavePremultipliedAlpha()
{
    return gPVRHaveAlphaPremultiplied.load(std::memory_order_relaxed);
}

Image::Image() = default;

Image::~Image()
{
    // Frees the pixel storage this image owns; see releaseData.
    releaseData();
}

void Image::releaseData()
{
    // _unpack decides ownership: when set, each mipmap level's address is freed separately,
    // otherwise the single _data buffer is freed.
    if (_unpack) {
        for (int i = 0; i < _numberOfMipmaps && i < MIPMAP_MAX; ++i)
            std::free(_mipmaps[i].address);
    } else {
        std::free(_data);
    }
    _data = nullptr;
    _dataLen = 0;
    _width = 0;
    _height = 0;
    _unpack = false;
    _renderFormat = Texture2D::PixelFormat::NONE;
    for (auto& level : _mipmaps)
        level = MipmapInfo {};
    _numberOfMipmaps = 0;
    // The flag defaults to true after a reset; the decoders set it for what they produce.
    _hasPremultipliedAlpha = true;
}

void Image::setDecodeLimits(int maxSide, uint64_t maxDecodedBytes)
{
    // Both limits are clamped to at least 1, so a zero or negative argument makes every image fail
    // rather than turning the check off.
    gMaxDecodeSide.store(maxSide < 1 ? 1 : maxSide, std::memory_order_relaxed);
    gMaxDecodedBytes.store(maxDecodedBytes < 1 ? 1 : maxDecodedBytes, std::memory_order_relaxed);
}

int Image::getMaxDecodeSide()
{
    return gMaxDecodeSide.load(std::memory_order_relaxed);
}

uint64_t Image::getMaxDecodedBytes()
{
    return gMaxDecodedBytes.load(std::memory_order_relaxed);
}

bool Image::admitSize(uint64_t width, uint64_t height, uint64_t bytesPerPixel)
{
    // A zero side is refused at once and is not logged.
    if (width == 0 || height == 0)
        return false;
    const uint64_t side = static_cast<uint64_t>(getMaxDecodeSide());
    // For example, with a side limit of 8192, a budget of 64 MiB and 4 bytes per pixel, 4096 x
    // 4096 (16 Mi pixels) is admitted and 8192 x 4096 is refused. A bytesPerPixel of 0 is counted
    // as 1.
    const uint64_t budget = getMaxDecodedBytes();
    // Sides first: both are then below 2^31, so the product cannot wrap.
    if (width <= side && height <= side && width * height <= budget / (bytesPerPixel ? bytesPerPixel : 1))
        return true;
    // The message is logged here, so the caller's generic failure message is skipped.
    logMessage("Image: %s is %llu x %llu pixels, over the limit of %llu pixels a side and %llu MiB decoded; "
               "not loaded",
        describeSource().c_str(), static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
        static_cast<unsigned long long>(side), static_cast<unsigned long long>(budget >> 20));
    _failureLogged = true;
    return false;
}

std::string Image::describeSource() const
{
    // A quoted path when the image came from a file, otherwise the words "image data" for a
    // buffer.
    return _filePath.empty() ? std::string("image data") : "\"" + _filePath + "\"";
}

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    gPVRHaveAlphaPremultiplied.store(haveAlphaPremultiplied, std::memory_order_relaxed);
}

bool Image::initWithImageFile(const std::string& path)
{
    // Resolves the name through the search paths first; the ThreadSafe variant takes a full path
    // as given.
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(path);
    return initWithImageFileThreadSafe(fullPath);
}

bool Image::initWithImageFileThreadSafe(const std::string& fullPath)
{
    // Kept for describeSource so messages name the file.
    _filePath = fullPath;
    const Data data = FileUtils::getInstance()->getDataFromFile(fullPath);
    if (data.isNull()) {
        logMessage("Image: cannot read %s: the file is missing, unreadable or empty", describeSource().c_str());
        return false;
    }
    return initWithImageData(data.getBytes(), data.getSize());
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    // The previous contents are kept when this check fails, because releaseData runs only after
    // it.
    if (data == nullptr || dataLen <= 0) {
        logMessage("Image: cannot decode %s: no data", describeSource().c_str());
        return false;
    }
    releaseData();
    _failureLogged = false;

    unsigned char* unpacked = nullptr;
    const unsigned char* buffer = data;
    ssize_t length = dataLen;
    // A wrapped file is at most the decoded pixels plus its headers: a
    // wrapper inflating past that is refused before it fills memory.
    const uint64_t budget = getMaxDecodedBytes();
    // The limit is the byte budget plus kWrapperSlack, clamped to SSIZE_MAX. For example, a 64 MiB
    // budget allows wrappers to inflate to 65 MiB.
    const uint64_t maxUnwrapped
        = budget > uint64_t { SSIZE_MAX } - kWrapperSlack ? uint64_t { SSIZE_MAX } : budget + kWrapperSlack;
    if (isCCZData(data, dataLen)) {
        const int inflated = inflateCCZData(data, dataLen, &unpacked, maxUnwrapped);
        if (inflated <= 0 || unpacked == nullptr) {
            std::free(unpacked);
            logMessage("Image: cannot decode %s: the compressed container is corrupt or declares more than %llu MiB",
                describeSource().c_str(), static_cast<unsigned long long>(maxUnwrapped >> 20));
            return false;
        }
        buffer = unpacked;
        length = inflated;
    } else if (isGZipData(data, dataLen)) {
        ssize_t inflated = 0;
        const int status = inflateMemoryToBuffer(
            data, dataLen, &unpacked, &inflated, kInflateFirstBufferSize, static_cast<ssize_t>(maxUnwrapped));
        if (status != Z_OK || inflated <= 0) {
            std::free(unpacked);
            // Z_MEM_ERROR is taken to mean that the inflated size passed the limit.
            if (status == Z_MEM_ERROR)
                logMessage("Image: cannot decode %s: the gzip stream inflates past %llu MiB", describeSource().c_str(),
                    static_cast<unsigned long long>(maxUnwrapped >> 20));
            else
                logMessage("Image: cannot decode %s: the gzip stream is corrupt", describeSource().c_str());
            return false;
        }
        buffer = unpacked;
        length = inflated;
    }

    const bool ok = decodeData(buffer, length);
    // The decoders copy out what they keep, so the inflated buffer is freed whether decoding
    // succeeded or not.
    std::free(unpacked);
    if (!ok) {
        // Clears any fields a decoder filled before it failed.
        releaseData();
        if (!_failureLogged)
            logMessage("Image: cannot decode %s: %s", describeSource().c_str(), failureReason(_fileType));
    }
    return ok;
}

bool Image::decodeData(const unsigned char* data, ssize_t dataLen)
{
    // Also stored so that failureReason can name the detected format if decoding fails.
    _fileType = detectFormat(data, dataLen);
    switch (_fileType) {
    case Format::PNG:
        return initWithPngData(data, dataLen);
    case Format::JPG:
        return initWithJpgData(data, dataLen);
    case Format::TIFF:
        return initWithTiffData(data, dataLen);
    case Format::WEBP:
        return initWithWebpData(data, dataLen);
    case Format::PVR:
        return initWithPVRData(data, dataLen);
    case Format::ETC:
        return initWithETCData(data, dataLen);
    case Format::S3TC:
        return initWithS3TCData(data, dataLen);
    case Format::ATITC:
        return initWithATITCData(data, dataLen);
    default: {
        // Data with no recognised header goes to the TGA loader, which receives the same limits.
        TGAImage* tga = loadTGAFromBuffer(data, dataLen, getMaxDecodeSide(), getMaxDecodedBytes());
        bool ok = false;
        if (tga != nullptr && tga->status == TGA_OK)
            ok = initWithTGAData(tga);
        else if (tga != nullptr && tga->status == TGA_ERROR_TOO_LARGE)
            admitSize(static_cast<uint64_t>(tga->width), static_cast<uint64_t>(tga->height), tga->pixelDepth / 8);
        if (tga != nullptr && ok)
            tga->imageData = nullptr; // now owned by the image
        releaseTGAImage(tga);
        return ok;
    }
    }
}

Image::Format Image::detectFormat(const unsigned char* data, ssize_t dataLen)
{
    // The checks run in this order and the first match wins. The PNG test needs at least 9 bytes,
    // and the PVR test needs at least 52 because one of its two markers sits at offset 44.
    if (data == nullptr || dataLen <= 0)
        return Format::UNKNOWN;
    if (dataLen > 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return Format::PNG;
    if (dataLen > 4 && data[0] == 0xFF && data[1] == 0xD8)
        return Format::JPG;
    if (dataLen > 4 && (std::memcmp(data, "II\x2A\x00", 4) == 0 || std::memcmp(data, "MM\x00\x2A", 4) == 0))
        return Format::TIFF;
    if (dataLen > 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return Format::WEBP;
    if (dataLen > 51 && (std::memcmp(data + 44, "PVR!", 4) == 0 || std::memcmp(data, "PVR\x03", 4) == 0))
        return Format::PVR;
    if (dataLen >= static_cast<ssize_t>(kPKMHeaderSize) && isValidPKMHeader(data))
        return Format::ETC;
    if (dataLen >= 3 && std::memcmp(data, "DDS", 3) == 0)
        return Format::S3TC;
    if (dataLen >= 4 && std::memcmp(data + 1, "KTX", 3) == 0)
        return Format::ATITC;
    return Format::UNKNOWN;
}

Texture2D::PixelFormat Image::devicePixelFormat(Texture2D::PixelFormat format)
{
    using PF = Texture2D::PixelFormat;
    // PVRTC data falls back to RGBA8888, and ETC to RGB888, when the device reports no support for
    // it.
    if (format == PF::PVRTC2 || format == PF::PVRTC2A || format == PF::PVRTC4 || format == PF::PVRTC4A) {
        return Configuration::getInstance()->supportsPVRTC() ? format : PF::RGBA8888;
    }
    if (format == PF::ETC)
        return Configuration::getInstance()->supportsETC() ? format : PF::RGB888;
    return format;
}

int Image::getBitPerPixel() const
{
    // A format missing from the table, such as NONE after releaseData, gives 0 here and false in
    // hasAlpha and isCompressed.
    const auto& table = Texture2D::getPixelFormatInfoMap();
    const auto it = table.find(_renderFormat);
    return it == table.end() ? 0 : it->second.bpp;
}

bool Image::hasAlpha() const
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    const auto it = table.find(_renderFormat);
    return it != table.end() && it->second.alpha;
}

bool Image::isCompressed() const
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    const auto it = table.find(_renderFormat);
    return it != table.end() && it->second.compressed;
}

bool Image::initWithRawData(
    const unsigned char* data, ssize_t dataLen, int width, int height, int /*bitsPerComponent*/, bool preMulti)
{
    if (data == nullptr || width <= 0 || height <= 0)
        return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    // The caller's buffer must hold the whole image; copying the computed
    // size from a shorter buffer would read past it.
    if (dataLen < 0 || static_cast<uint64_t>(dataLen) < bytes)
        return false;
    // The old pixels are dropped before the new allocation, so if malloc fails the image is left
    // empty.
    releaseData();
    _data = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (_data == nullptr)
        return false;
    std::memcpy(_data, data, static_cast<std::size_t>(bytes));
    _dataLen = static_cast<ssize_t>(bytes);
    _width = width;
    _height = height;
    _renderFormat = Texture2D::PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = preMulti;
    _fileType = Format::RAW_DATA;
    return true;
}

void Image::premultiplyAlpha()
{
    // Only RGBA8888 is converted; other formats keep the flag as it was.
    if (_renderFormat != Texture2D::PixelFormat::RGBA8888 || _data == nullptr)
        return;
    const ssize_t pixels = _dataLen / 4;
    unsigned char* p = _data;
    for (ssize_t i = 0; i < pixels; ++i, p += 4) {
        // Multiplying by alpha + 1 and shifting by 8 stands in for dividing by 255. Alpha 255
        // keeps each channel unchanged, alpha 0 gives 0, and alpha 128 turns 200 into 200 * 129 >>
        // 8 = 100.
        const unsigned a = p[3] + 1u;
        p[0] = static_cast<unsigned char>((p[0] * a) >> 8);
        p[1] = static_cast<unsigned char>((p[1] * a) >> 8);
        p[2] = static_cast<unsigned char>((p[2] * a) >> 8);
    }
    _hasPremultipliedAlpha = true;
}

// --- PNG -------------------------------------------------------------------

namespace {

struct PngSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
};

void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // offset never passes size, so the subtraction cannot wrap. A short read raises a libpng
    // error, which jumps back to the setjmp in initWithPngData.
    if (length > source->size - source->offset) {
        png_error(png, "pngReaderCallback failed");
        return;
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// libpng reports through these; a broken file is answered with false, so the
// library's own messages are not shown.
void pngSilentError(png_structp png, png_const_charp)
{
    // Jumps back to the setjmp in initWithPngData, which frees the buffers and returns false.
    png_longjmp(png, 1);
}

void pngSilentWarning(png_structp, png_const_charp) { }

} // namespace

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngSilentError, pngSilentWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source { data, static_cast<std::size_t>(dataLen), 0 };
    // Written between setjmp and a possible longjmp, hence volatile.
    unsigned char* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;

    // Reached again from any libpng error after this point, including the out-of-memory error
    // raised below. Both buffers may still be null here.
    if (setjmp(png_jmpbuf(png))) {
        std::free(pixels);
        std::free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_set_read_fn(png, &source, pngReadCallback);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);

    // These expansions turn every input into 8-bit gray, gray+alpha, RGB or RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    // Interlaced files are read whole by png_read_image only when asked
    // before the transformations are applied.
    png_set_interlace_handling(png);
    // Applies the transformations, so the colour type and row bytes read next describe the output
    // rather than the file.
    png_read_update_info(png, info);

    using PF = Texture2D::PixelFormat;
    PF format = PF::NONE;
    switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
        format = PF::I8;
        break;
    case PNG_COLOR_TYPE_RGB:
        format = PF::RGB888;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        format = PF::AI88;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        format = PF::RGBA8888;
        break;
    default:
        break;
    }
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // Bytes per pixel come from the row length; for example, 8-bit RGBA 100 pixels wide has 400
    // row bytes, which gives 4.
    if (format == PF::NONE || width == 0 || !admitSize(width, height, rowBytes / width)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    const std::size_t total = rowBytes * height;
    pixels = static_cast<unsigned char*>(std::malloc(total));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (pixels == nullptr || rows == nullptr)
        png_error(png, "out of memory");
    // Rows point into the single pixel buffer top to bottom, so _data holds the image
    // contiguously.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + y * rowBytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);

    _data = pixels;
    _dataLen = static_cast<ssize_t>(total);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _renderFormat = format;
    // Only RGBA output is premultiplied here; formats without alpha are marked as not
    // premultiplied.
    if (format == PF::RGBA8888)
        premultiplyAlpha();
    else
        _hasPremultipliedAlpha = false;
    return true;
}

// --- JPEG ------------------------------------------------------------------

namespace {

// The manager is the first member, so libjpeg's error pointer can be cast back to reach the jump
// buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // Returns to the setjmp in initWithJpgData instead of letting libjpeg end the process.
    std::longjmp(error->jump, 1);
}

void jpegSilentMessage(j_common_ptr) { }

} // namespace

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegSilentMessage;
    unsigned char* volatile pixels = nullptr;

    // Reached from any libjpeg error in the calls below; the volatile buffer is freed if one was
    // allocated.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(dataLen));
    jpeg_read_header(&cinfo, TRUE);
    // Grayscale sources are decoded to one byte per pixel (I8); every other colour space is
    // converted to three-byte RGB888.
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        _renderFormat = Texture2D::PixelFormat::I8;
    } else {
        cinfo.out_color_space = JCS_RGB;
        _renderFormat = Texture2D::PixelFormat::RGB888;
    }
    // Fills the output width, height and component count, so the size can be checked before
    // decompression starts or memory is taken.
    jpeg_calc_output_dimensions(&cinfo);
    const std::size_t components = static_cast<std::size_t>(cinfo.output_components);
    if (!admitSize(cinfo.output_width, cinfo.output_height, components)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);

    const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * components;
    const std::size_t total = rowBytes * cinfo.output_height;
    pixels = static_cast<unsigned char*>(std::malloc(total));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Reads one scanline per call, each written at its own row offset in the buffer.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    _width = static_cast<int>(cinfo.output_width);
    _height = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);

    _data = pixels;
    _dataLen = static_cast<ssize_t>(total);
    _hasPremultipliedAlpha = false;
    return true;
}

// --- TIFF ------------------------------------------------------------------

namespace {

struct TiffSource {
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

tsize_t tiffRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* source = static_cast<TiffSource*>(handle);
    // Reports 0 bytes once the end of the buffer is reached, and copies at most what is left.
    if (size <= 0 || source->offset >= source->size)
        return 0;
    const toff_t left = source->size - source->offset;
    const toff_t count = static_cast<toff_t>(size) < left ? static_cast<toff_t>(size) : left;
    std::memcpy(buffer, source->data + source->offset, static_cast<std::size_t>(count));
    source->offset += count;
    return static_cast<tsize_t>(count);
}

tsize_t tiffWrite(thandle_t, tdata_t, tsize_t)
{
    // The source is opened read-only, so nothing is ever written.
    return 0;
}

// For example, with a size of 100 and the offset at 50, SEEK_CUR by 40 moves to 90, while SEEK_CUR
// by 60 would reach 110 and is refused with -1.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = source->offset;
    else if (whence == SEEK_END)
        base = source->size;
    else if (whence != SEEK_SET)
        return static_cast<toff_t>(-1);
    // Offsets arrive as unsigned; a "negative" one wraps, which the range
    // check below refuses like any seek outside the buffer.
    const toff_t target = base + offset;
    if (target > source->size || target < base)
        return static_cast<toff_t>(-1);
    source->offset = target;
    return target;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffSource*>(handle)->size;
}

int tiffClose(thandle_t)
{
    return 0;
}

int tiffMap(thandle_t, tdata_t*, toff_t*)
{
    // Returning 0 reports that no mapping is provided, so libtiff reads through tiffRead.
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t) { }

// A broken file is answered with false; the library's messages are not shown.
int tiffSilentHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

} // namespace

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    TiffSource source { data, static_cast<toff_t>(dataLen), 0 };
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffSilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffSilentHandler, nullptr);
    // The name passed in is used only as a label by libtiff; all data comes from the callbacks
    // over the memory buffer.
    TIFF* tif = TIFFClientOpenExt(
        "file.tif", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr)
        return false;

    uint32_t width = 0;
    uint32_t height = 0;
    // If either tag is missing its value stays 0, which admitSize then refuses.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (!admitSize(width, height, 4)) {
        TIFFClose(tif);
        return false;
    }
    // admitSize has already bounded width * height by the budget, so this product and the raster's
    // byte size stay small.
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    auto* raster = static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(pixelCount * sizeof(uint32_t))));
    if (raster == nullptr) {
        TIFFClose(tif);
        return false;
    }
    // An image whose pixels cannot be read is a failure, not an empty image:
    // the first strip or tile that cannot be read stops the decoding, rather
    // than every one of a large image being tried and left blank.
    const bool read = TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 1) != 0;
    bool ok = false;
    if (read) {
        _data = static_cast<unsigned char*>(std::malloc(pixelCount * 4));
        if (_data != nullptr) {
            // The raster packs A, B, G, R from the high byte down; written out
            // byte by byte so the order is R, G, B, A on any host.
            for (std::size_t i = 0; i < pixelCount; ++i) {
                const uint32_t p = raster[i];
                _data[i * 4 + 0] = static_cast<unsigned char>(TIFFGetR(p));
                _data[i * 4 + 1] = static_cast<unsigned char>(TIFFGetG(p));
                _data[i * 4 + 2] = static_cast<unsigned char>(TIFFGetB(p));
                _data[i * 4 + 3] = static_cast<unsigned char>(TIFFGetA(p));
            }
            _dataLen = static_cast<ssize_t>(pixelCount * 4);
            _width = static_cast<int>(width);
            _height = static_cast<int>(height);
            _renderFormat = Texture2D::PixelFormat::RGBA8888;
            // The RGBA interface associates (premultiplies) alpha.
            _hasPremultipliedAlpha = true;
            ok = true;
        }
    }
    _TIFFfree(raster);
    TIFFClose(tif);
    return ok;
}

// --- WebP ------------------------------------------------------------------

bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    // Reads only the header to get the size, so the limits are checked before any pixels are
    // decoded.
    if (WebPGetFeatures(data, static_cast<std::size_t>(dataLen), &config.input) != VP8_STATUS_OK)
        return false;
    const int width = config.input.width;
    const int height = config.input.height;
    if (width <= 0 || height <= 0 || !admitSize(width, height, 4))
        return false;

    const std::size_t total = static_cast<std::size_t>(width) * height * 4;
    auto* pixels = static_cast<unsigned char*>(std::malloc(total));
    if (pixels == nullptr)
        return false;
    // Premultiplied output: sprites blend (ONE, ONE_MINUS_SRC_ALPHA), and the
    // image reports premultiplied alpha, as decoded PNGs do.
    config.output.colorspace = MODE_rgbA;
    // The decoder writes into the buffer allocated here, with rows packed at 4 bytes per pixel.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = width * 4;
    config.output.u.RGBA.size = total;
    if (WebPDecode(data, static_cast<std::size_t>(dataLen), &config) != VP8_STATUS_OK) {
        // With external memory, WebPFreeDecBuffer does not free the caller's buffer, so it is
        // freed separately on failure and kept on success.
        WebPFreeDecBuffer(&config.output);
        std::free(pixels);
        return false;
    }
    WebPFreeDecBuffer(&config.output);
    _data = pixels;
    _dataLen = static_cast<ssize_t>(total);
    _width = width;
    _height = height;
    _renderFormat = Texture2D::PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = true;
    return true;
}

} // namespace calyx
