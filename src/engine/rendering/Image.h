#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "engine/base/Ref.h"
#include "engine/rendering/Texture2D.h"

namespace calyx {

struct TGAImage;

// A decoded image: pixels (or GPU-ready compressed blocks) with the facts a
// texture needs: size, render pixel format, mip levels and whether alpha is
// premultiplied. Filled by exactly one init operation, read by the texture
// that uploads it, then released.
//
// Decoding touches no GL state and reads only the Configuration's support
// flags, so an image may be decoded on the texture loader thread. Failures
// answer false and leave nothing the caller must free beyond the image; bad
// input never reads past the given buffer.
class Image : public Ref {
public:
    // Kinds of image file, recognised by their magic bytes.
    enum class Format {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        RAW_DATA = 9,
        UNKNOWN = 10,
    };

    // Size of the mip-level table; levels beyond it are refused.
    static constexpr int MIPMAP_MAX = 16;

    Image();
    ~Image() override;

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Resolves `path` through FileUtils, remembers the full path, reads the
    // whole file and decodes it. False for a missing or empty file. Every
    // failure of the init operations below (unreadable file, corrupt data,
    // an image past the decode limits) logs one line naming the file.
    bool initWithImageFile(const std::string& path);
    // The same for a full path, without path resolution: for the loader thread.
    bool initWithImageFileThreadSafe(const std::string& fullPath);

    // Decodes a file held in memory (the bytes are not kept). Undoes the
    // engine's compressed container or a gzip wrapper first, then picks the
    // decoder by magic bytes (TGA when nothing matches).
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);

    // Copies width x height RGBA8888 pixels. False when width or height is
    // not positive or when dataLen holds fewer than width x height x 4 bytes.
    // bitsPerComponent is not used.
    bool initWithRawData(
        const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent, bool preMulti = false);

    // Pixel or block bytes (owned by the image) and their count. With
    // software-decoded mip levels these are the first level's.
    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    Texture2D::PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    // The table of MIPMAP_MAX entries; the first getNumberOfMipmaps are used.
    MipmapInfo* getMipmaps() { return _mipmaps; }
    const MipmapInfo* getMipmaps() const { return _mipmaps; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    // The full path given to or resolved by the file loaders; empty otherwise.
    const std::string& getFilePath() const { return _filePath; }

    // Bits per pixel of the render format in the texture upload table; 0 when
    // the format has no row there.
    int getBitPerPixel() const;
    // The alpha and compressed columns of the texture upload table for the
    // render format (false when it has no row there).
    bool hasAlpha() const;
    bool isCompressed() const;

    // Premultiplies RGBA8888 pixels: each of R, G, B becomes c x (A + 1) >> 8,
    // A unchanged; sets the premultiplied flag. Does nothing for other formats.
    void premultiplyAlpha();

    // Writes the image as PNG when the lower-cased filename contains ".png",
    // otherwise as JPEG at full quality. PNG keeps the alpha channel unless
    // isToRGB; JPEG never has one. RGBA pixels written with alpha are taken as
    // premultiplied (as the engine draws them, whatever the image's flag) and
    // stored as straight alpha. Only RGBA8888 and RGB888 images can be
    // written. The folder must exist; the file appears complete or not at
    // all. Answers whether the file was written (failures are logged).
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    // The largest image the decoders take: at most maxSide pixels a side and
    // at most maxDecodedBytes of decoded pixels. Every format checks its
    // header against them before decoding or allocating anything; a larger
    // image fails to load with one log line naming the file, its size and the
    // limit. Process-wide and safe from any thread; Configuration sets the
    // side to the GPU's maximum texture size once it knows it. Values below 1
    // are taken as 1.
    static void setDecodeLimits(int maxSide, uint64_t maxDecodedBytes);
    static int getMaxDecodeSide();
    static uint64_t getMaxDecodedBytes();
    static constexpr int kDefaultMaxDecodeSide = 16384;
    static constexpr uint64_t kDefaultMaxDecodedBytes = uint64_t { 256 } << 20;

    // Whether PVR version 2 files carry premultiplied alpha (false until set;
    // the director sets it at start-up from its configuration).
    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    // The kind of file the bytes start with (the checks need the lengths the
    // formats' headers need); UNKNOWN when no magic matches.
    static Format detectFormat(const unsigned char* data, ssize_t dataLen);

    // The format a texture of `format` is uploaded in on this GPU: the PVRTC
    // formats become RGBA8888 without PVRTC support, ETC becomes RGB888 unless
    // ETC is supported; others are unchanged.
    static Texture2D::PixelFormat devicePixelFormat(Texture2D::PixelFormat format);

protected:
    bool initWithPngData(const unsigned char* data, ssize_t dataLen);
    bool initWithJpgData(const unsigned char* data, ssize_t dataLen);
    bool initWithTiffData(const unsigned char* data, ssize_t dataLen);
    bool initWithWebpData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRData(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t dataLen);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t dataLen);
    bool initWithETCData(const unsigned char* data, ssize_t dataLen);
    bool initWithS3TCData(const unsigned char* data, ssize_t dataLen);
    bool initWithATITCData(const unsigned char* data, ssize_t dataLen);
    // Takes the TGA pixel buffer (the record itself stays the caller's).
    bool initWithTGAData(TGAImage* tga);

    bool saveImageToPNG(const std::string& filePath, bool isToRGB);
    bool saveImageToJPG(const std::string& filePath);

private:
    // Frees the pixels and any separately decoded mip levels and returns the
    // image to its state after construction (the file path kept).
    void releaseData();
    bool decodeData(const unsigned char* data, ssize_t dataLen);
    // Whether a width x height image of bytesPerPixel bytes is within the
    // decode limits; logs the refusal when it is not. Zero sides answer false
    // without a line (the failure is reported as a corrupt file).
    bool admitSize(uint64_t width, uint64_t height, uint64_t bytesPerPixel);
    // The file path in quotes, or "image data" for bytes from memory.
    std::string describeSource() const;

    unsigned char* _data = nullptr;
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    // True when each mip level is a buffer of its own (software-decoded).
    bool _unpack = false;
    Format _fileType = Format::UNKNOWN;
    Texture2D::PixelFormat _renderFormat = Texture2D::PixelFormat::NONE;
    MipmapInfo _mipmaps[MIPMAP_MAX] = {};
    int _numberOfMipmaps = 0;
    bool _hasPremultipliedAlpha = true;
    std::string _filePath;
    // Set once a failure of the current load has been logged.
    bool _failureLogged = false;
};

} // namespace calyx
