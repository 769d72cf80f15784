/*
 * Uploads raw pixel levels, decoded images or platform-drawn text into one OpenGL ES texture and
 * draws it as a quad. Images and text first pass through convertDataToFormat, which reads each
 * pixel into R, G, B, A and intensity and then writes it in the target layout. initWithData wraps
 * the pixels as one level for initWithMipmaps, the only code that creates a GL name, checks format
 * and lengths, and uploads each level. The upload table is built once on first use, and the
 * default alpha pixel format is one atomic value shared by all textures. Filtering and drawing
 * methods bind the texture themselves.
 */
#include "engine/rendering/Texture2D.h"

#include <GLES2/gl2ext.h>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/base/Data.h"
#include "engine/core/Director.h"
#include "engine/platform/device/Device.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Image.h"

namespace calyx {

using PF = Texture2D::PixelFormat;

namespace {

// One value for the whole process, read by the one-argument initWithImage and by initWithString;
// atomic, so a set from any thread is read whole.
std::atomic<PF> gDefaultAlphaPixelFormat { PF::AUTO };

// All bits set; fills the format and type fields of compressed rows, which those rows leave
// unused.
constexpr GLenum kNoEnum = static_cast<GLenum>(-1);

// A function-local static, so the table is built on the first call and the reference stays valid
// for the rest of the program. bpp is bits per pixel and drives the length and alignment checks of
// initWithMipmaps. ETC, AUTO and NONE have no row, so initWithMipmaps refuses them.
const Texture2D::PixelFormatInfoMap& buildPixelFormatInfoMap()
{
    // The S3TC and ATC rows let the GPU take those blocks directly when the
    // configuration reports support; without them such images would never
    // upload, since the image decoder keeps the blocks whenever the GPU can
    // take them.
    static const Texture2D::PixelFormatInfoMap table {
        { PF::BGRA8888, { GL_BGRA_EXT, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32, false, true } },
        { PF::RGBA8888, { GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true } },
        { PF::RGBA4444, { GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true } },
        { PF::RGB5A1, { GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true } },
        { PF::RGB565, { GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false } },
        { PF::RGB888, { GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false } },
        { PF::A8, { GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false } },
        { PF::I8, { GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false } },
        { PF::AI88, { GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true } },
        { PF::PVRTC2, { GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kNoEnum, kNoEnum, 2, true, false } },
        { PF::PVRTC2A, { GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNoEnum, kNoEnum, 2, true, true } },
        { PF::PVRTC4, { GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kNoEnum, kNoEnum, 4, true, false } },
        { PF::PVRTC4A, { GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNoEnum, kNoEnum, 4, true, true } },
        { PF::S3TC_DXT1, { GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kNoEnum, kNoEnum, 4, true, true } },
        { PF::S3TC_DXT3, { GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kNoEnum, kNoEnum, 8, true, true } },
        { PF::S3TC_DXT5, { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kNoEnum, kNoEnum, 8, true, true } },
        { PF::ATC_RGB, { GL_ATC_RGB_AMD, kNoEnum, kNoEnum, 4, true, false } },
        { PF::ATC_EXPLICIT_ALPHA, { GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, kNoEnum, kNoEnum, 8, true, true } },
        { PF::ATC_INTERPOLATED_ALPHA, { GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, kNoEnum, kNoEnum, 8, true, true } },
    };
    return table;
}

// Whether the GPU takes this compressed family at all.
bool gpuTakesCompressed(PF format)
{
    // Uncompressed formats fall to the default and answer false, but initWithMipmaps only asks
    // about rows marked compressed.
    Configuration* conf = Configuration::getInstance();
    switch (format) {
    case PF::PVRTC2:
    case PF::PVRTC2A:
    case PF::PVRTC4:
    case PF::PVRTC4A:
        return conf->supportsPVRTC();
    case PF::S3TC_DXT1:
    case PF::S3TC_DXT3:
    case PF::S3TC_DXT5:
        return conf->supportsS3TC();
    case PF::ATC_RGB:
    case PF::ATC_EXPLICIT_ALPHA:
    case PF::ATC_INTERPOLATED_ALPHA:
        return conf->supportsATITC();
    default:
        return false;
    }
}

// Bytes per pixel in the conversion table. 0 marks a format the conversion does not handle
// (BGRA8888 and every compressed one), and hasRule uses that 0 to refuse it as a target.
int bytesPerPixelOf(PF format)
{
    switch (format) {
    case PF::RGBA8888:
        return 4;
    case PF::RGB888:
        return 3;
    case PF::AI88:
    case PF::RGB565:
    case PF::RGBA4444:
    case PF::RGB5A1:
        return 2;
    case PF::A8:
    case PF::I8:
        return 1;
    default:
        return 0;
    }
}

// Weighted sum of the channels with weights adding up to 1000; adding 500 rounds to nearest.
// Example: 255, 255, 255 gives (255000 + 500) / 1000 = 255, and 100, 0, 0 gives 30400 / 1000 = 30.
inline unsigned char intensity(unsigned r, unsigned g, unsigned b)
{
    return static_cast<unsigned char>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

// Keeps the top 5, 6 and 5 bits. Example: 255, 128, 0 gives (31 << 11) | (32 << 5) | 0 = 64512.
inline std::uint16_t pack565(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Arguments already shifted to 4 bits each.
inline std::uint16_t pack4444(unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Example: 255, 0, 128, 255 arrive as 15, 0, 8, 15 and pack to 0xF08F.
    return static_cast<std::uint16_t>((r << 12) | (g << 8) | (b << 4) | a);
}

// Arguments already shifted to 5 bits (colour) and 1 bit (alpha).
inline std::uint16_t pack5551(unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Alpha keeps only its top bit, so any alpha of 128 or more becomes 1. Example: 255, 255, 255,
    // 200 arrive as 31, 31, 31, 1 and pack to 0xFFFF.
    return static_cast<std::uint16_t>((r << 11) | (g << 6) | (b << 1) | a);
}

// Reads the source pixel as R, G, B, A plus the intensity of grey sources
// (for which the colour channels are that intensity). Answers false for a
// format this table does not read.
struct Source {
    // i is also filled for colour sources, so I8 and AI88 targets can take it directly.
    unsigned r, g, b, a, i;
};

// Reads only the four formats that hasRule accepts as sources; p must point at a whole source
// pixel.
bool readPixel(PF from, const unsigned char* p, Source& s)
{
    switch (from) {
    case PF::I8:
        s = { p[0], p[0], p[0], 255, p[0] };
        return true;
    case PF::AI88:
        s = { p[0], p[0], p[0], p[1], p[0] };
        return true;
    case PF::RGB888:
        s = { p[0], p[1], p[2], 255, intensity(p[0], p[1], p[2]) };
        return true;
    case PF::RGBA8888:
        s = { p[0], p[1], p[2], p[3], intensity(p[0], p[1], p[2]) };
        return true;
    default:
        return false;
    }
}

// I8 and RGB888 reach every conversion target except A8; AI88 and RGBA8888 reach every target. A
// target of size 0 or a pair of equal formats has no rule, so convertDataToFormat hands back the
// input.
bool hasRule(PF from, PF to)
{
    if (!bytesPerPixelOf(to) || from == to)
        return false;
    switch (from) {
    case PF::I8:
        return to != PF::A8;
    case PF::AI88:
        return true;
    case PF::RGB888:
        return to != PF::A8;
    case PF::RGBA8888:
        return true;
    default:
        return false;
    }
}

// Writes bytesPerPixelOf(to) bytes at out; a target outside the table writes nothing.
void writePixel(PF from, PF to, const Source& s, unsigned char* out)
{
    // Grey sources pack their intensity, colour sources their channels; the
    // packed formats store native-endian 16-bit words.
    const bool grey = from == PF::I8 || from == PF::AI88;
    const unsigned r = grey ? s.i : s.r;
    const unsigned g = grey ? s.i : s.g;
    const unsigned b = grey ? s.i : s.b;
    std::uint16_t word = 0;
    switch (to) {
    case PF::RGBA8888:
        out[0] = static_cast<unsigned char>(r);
        out[1] = static_cast<unsigned char>(g);
        out[2] = static_cast<unsigned char>(b);
        out[3] = static_cast<unsigned char>(s.a);
        return;
    case PF::RGB888:
        out[0] = static_cast<unsigned char>(r);
        out[1] = static_cast<unsigned char>(g);
        out[2] = static_cast<unsigned char>(b);
        return;
    case PF::A8:
        out[0] = static_cast<unsigned char>(s.a);
        return;
    case PF::I8:
        out[0] = static_cast<unsigned char>(s.i);
        return;
    case PF::AI88:
        out[0] = static_cast<unsigned char>(s.i);
        out[1] = static_cast<unsigned char>(s.a);
        return;
    case PF::RGB565:
        word = pack565(r, g, b);
        break;
    case PF::RGBA4444:
        // RGBA4444 keeps the top 4 bits of each channel, alpha included.
        word = pack4444(r >> 4, g >> 4, b >> 4, s.a >> 4);
        break;
    case PF::RGB5A1:
        word = pack5551(r >> 3, g >> 3, b >> 3, s.a >> 7);
        break;
    default:
        return;
    }
    std::memcpy(out, &word, sizeof word);
}

} // namespace

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    return buildPixelFormatInfoMap();
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    gDefaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return gDefaultAlphaPixelFormat;
}

Texture2D::PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat from,
    PixelFormat to, unsigned char** outData, ssize_t* outDataLen)
{
    *outData = const_cast<unsigned char*>(data);
    *outDataLen = dataLen;
    // Null or empty data, AUTO, or a pair without a rule answers from, with the outputs already
    // pointing at the input. The const_cast only passes the pointer through, and callers compare
    // it with their own buffer to know whether to free it.
    if (to == PixelFormat::AUTO || !data || dataLen <= 0 || !hasRule(from, to))
        return from;

    const int inBytes = bytesPerPixelOf(from);
    const int outBytes = bytesPerPixelOf(to);
    // Because hasRule passed, inBytes is 1 to 4 and never 0. A partial pixel at the end is
    // dropped: 10 bytes of RGB888 make 3 pixels, which become 12 bytes of RGBA8888.
    const ssize_t pixels = dataLen / inBytes;
    // Allocation failure is not thrown. The call answers from with the input untouched, so the
    // caller uploads the pixels in their own format.
    auto* converted = new (std::nothrow) unsigned char[static_cast<size_t>(pixels * outBytes)];
    if (!converted)
        return from;
    Source source {};
    for (ssize_t i = 0; i < pixels; ++i) {
        // readPixel's answer is not needed, because hasRule admits only formats readPixel reads.
        readPixel(from, data + i * inBytes, source);
        writePixel(from, to, source, converted + i * outBytes);
    }
    *outData = converted;
    *outDataLen = pixels * outBytes;
    return to;
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D()
{
    // Releases the retained program, and deletes the GL texture only when a name was created.
    if (_shaderProgram)
        _shaderProgram->release();
    if (_name)
        ccGLDeleteTexture(_name);
}

std::string Texture2D::getDescription() const
{
    char text[160];
    // snprintf truncates the text to fit the 160-byte buffer.
    std::snprintf(text, sizeof text, "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>",
        _name, static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh), static_cast<double>(_maxS),
        static_cast<double>(_maxT));
    return text;
}

void Texture2D::releaseGLTexture()
{
    if (_name)
        ccGLDeleteTexture(_name);
    // After this the texture has no GL object: updateWithData refuses, and a later init creates a
    // new name.
    _name = 0;
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
    const Size& /*contentSize*/)
{
    // MipmapInfo::len is an int, so larger lengths are refused rather than narrowed.
    if (dataLen < 0 || dataLen > INT32_MAX)
        return false;
    MipmapInfo level;
    // The level only borrows the caller's buffer. GL copies the pixels during the upload, so the
    // caller may free the buffer once this returns.
    level.address = static_cast<unsigned char*>(const_cast<void*>(data));
    level.len = static_cast<int>(dataLen);
    return initWithMipmaps(&level, 1, pixelFormat, pixelsWide, pixelsHigh);
}

bool Texture2D::initWithMipmaps(
    MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh)
{
    if (mipmapsNum < 1 || !mipmaps || pixelsWide < 1 || pixelsHigh < 1)
        return false;
    const auto& table = getPixelFormatInfoMap();
    const auto row = table.find(pixelFormat);
    if (row == table.end())
        return false;
    const PixelFormatInfo& info = row->second;
    // A compressed row passes only for a family the configuration says the GPU takes; otherwise
    // the call fails before any GL object is touched.
    if (info.compressed && !gpuTakesCompressed(pixelFormat))
        return false;

    // A level shorter than its pixels would make GL read past the caller's
    // buffer. The chosen alignment always divides the row length, so rows
    // are tightly packed.
    if (!info.compressed) {
        long long width = pixelsWide;
        long long height = pixelsHigh;
        for (int i = 0; i < mipmapsNum; ++i) {
            // long long keeps the product from overflowing int. Example: 100 x 50 RGB888 (24 bpp)
            // needs 100 * 24 / 8 * 50 = 15000 bytes, and the next level, 50 x 25, needs 3750. A
            // level with a null address is not checked, since it asks GL for storage without data.
            const long long needed = width * info.bpp / 8 * height;
            if (mipmaps[i].address && mipmaps[i].len < needed)
                return false;
            width = std::max(width / 2, 1LL);
            height = std::max(height / 2, 1LL);
        }
    }

    // Alignment is raised only for a single uncompressed level, to the largest of 8, 4 and 2 that
    // divides the row. Example: 3 pixels of RGBA8888 are 12 bytes, giving 4; 5 pixels of RGB888
    // are 15 bytes, giving 1.
    GLint alignment = 1;
    if (mipmapsNum == 1 && !info.compressed) {
        const long long bytesPerRow = static_cast<long long>(pixelsWide) * info.bpp / 8;
        if (bytesPerRow % 8 == 0)
            alignment = 8;
        else if (bytesPerRow % 4 == 0)
            alignment = 4;
        else if (bytesPerRow % 2 == 0)
            alignment = 2;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    // The earlier texture is dropped before the new name is made, so a later failure leaves the
    // object with a fresh, possibly incomplete texture.
    if (_name)
        ccGLDeleteTexture(_name);
    _name = 0;
    glGenTextures(1, &_name);
    ccGLBindTexture2D(_name);

    const bool several = mipmapsNum > 1;
    // Several levels get a mipmap-nearest minifying filter and one level the plain kind;
    // _antialiasEnabled picks linear or nearest.
    const GLint minFilter = several ? (_antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                    : (_antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // Clamping at the edges also keeps textures whose sizes are not powers of two usable under
    // plain GL ES 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // An error left over from unrelated GL work must not fail this upload.
    for (int drained = 0; drained < 16 && glGetError() != GL_NO_ERROR; ++drained) { }

    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        if (info.compressed) {
            // Compressed levels pass the caller's len as the image size, since their size is not
            // derived here.
            glCompressedTexImage2D(
                GL_TEXTURE_2D, i, info.internalFormat, width, height, 0, mipmaps[i].len, mipmaps[i].address);
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(info.internalFormat), width, height, 0, info.format,
                info.type, mipmaps[i].address);
        }
        // Each level is checked at once, so the loop stops at the first rejected level and none of
        // the fields below change.
        if (glGetError() != GL_NO_ERROR)
            return false;
        // Example: 100 x 50, then 50 x 25, 25 x 12, 12 x 6 and so on, never below 1.
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }

    // Fields are written only after every level succeeded; _maxS and _maxT of 1 mean the whole
    // texture is used.
    _contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    _maxS = 1;
    _maxT = 1;
    // Starts false; initWithImage and initWithString set their own value after this returns.
    _hasPremultipliedAlpha = false;
    _hasMipmaps = several;
    // Every new texture draws with the cached position-texture program, which setGLProgram
    // retains.
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    if (!_name)
        return false;
    // Example: on a 64-pixel-wide texture, offset 60 with width 8 reaches 68 and is refused.
    if (!data || offsetX < 0 || offsetY < 0 || width < 0 || height < 0 || offsetX + width > _pixelsWide
        || offsetY + height > _pixelsHigh)
        return false;
    const auto& table = getPixelFormatInfoMap();
    const auto row = table.find(_pixelFormat);
    // Compressed formats are refused because glTexSubImage2D needs the format and type fields they
    // lack.
    if (row == table.end() || row->second.compressed)
        return false;
    ccGLBindTexture2D(_name);
    // Rows of the caller's rectangle are tightly packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, row->second.format, row->second.type, data);
    return true;
}

bool Texture2D::initWithImage(Image* image)
{
    // Uses the shared default, where AUTO keeps the image's own format.
    return initWithImage(image, getDefaultAlphaPixelFormat());
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image)
        return false;
    // Both sides are checked against the GPU limit before any conversion or GL work.
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (image->getWidth() > maxTextureSize || image->getHeight() > maxTextureSize)
        return false;

    const PixelFormat renderFormat = image->getRenderFormat();
    // Images with several levels and compressed images go to GL as they are: format is ignored for
    // them and nothing is converted.
    if (image->getNumberOfMipmaps() > 1) {
        return initWithMipmaps(
            image->getMipmaps(), image->getNumberOfMipmaps(), renderFormat, image->getWidth(), image->getHeight());
    }
    if (image->isCompressed()) {
        if (image->getDataLen() > INT32_MAX)
            return false;
        MipmapInfo level;
        level.address = image->getData();
        level.len = static_cast<int>(image->getDataLen());
        return initWithMipmaps(&level, 1, renderFormat, image->getWidth(), image->getHeight());
    }

    // Example: asking for RGBA4444 for an RGBA8888 image converts to 2 bytes per pixel. With AUTO
    // or NONE the target equals renderFormat, so convertDataToFormat hands back the image's own
    // buffer.
    const PixelFormat target = (format == PixelFormat::NONE || format == PixelFormat::AUTO) ? renderFormat : format;
    unsigned char* converted = nullptr;
    ssize_t convertedLen = 0;
    const PixelFormat produced
        = convertDataToFormat(image->getData(), image->getDataLen(), renderFormat, target, &converted, &convertedLen);
    const bool uploaded = initWithData(converted, convertedLen, produced, image->getWidth(), image->getHeight(),
        Size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight())));
    // Frees only a buffer that convertDataToFormat allocated; the image's data stays with the
    // image.
    if (converted != image->getData())
        delete[] converted;
    // Set after the upload, whose success path resets it to false.
    _hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    return uploaded;
}

bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
    TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // The short form fills only these fields and then shares the path of the full form.
    FontDefinition definition;
    definition._fontName = fontName;
    definition._fontSize = fontSizeFromPoints(fontSize);
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    definition._fontFillColor = Color3B::White;
    return initWithString(text, definition);
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    if (!text || !*text)
        return false;

    // Device codes: 1 top/left, 2 bottom/right, 3 centre.
    static constexpr unsigned kCodes[3] = { 1, 3, 2 };
    const int h = static_cast<int>(textDefinition._alignment);
    const int v = static_cast<int>(textDefinition._vertAlignment);
    if (h < 0 || h > 2 || v < 0 || v > 2)
        return false;
    // The vertical code goes in the high nibble and the horizontal code in the low one. Example: h
    // = 1 and v = 0 give (1 << 4) | 3 = 19.
    const auto align = static_cast<Device::TextAlign>((kCodes[v] << 4) | kCodes[h]);

    Director* director = Director::peekInstance();
    // Without a director the text is drawn at scale 1. Example: at scale 2, 12-point text is drawn
    // at 24 and a 100 x 40 box becomes 200 x 80, so the bitmap holds device pixels.
    const float scale = director ? director->getContentScaleFactor() : 1.0f;
    FontDefinition scaled = textDefinition;
    scaled._fontSize = fontSizeFromPoints(static_cast<double>(scaled._fontSize) * scale);
    scaled._dimensions = Size(scaled._dimensions.width * scale, scaled._dimensions.height * scale);
    scaled._stroke._strokeSize *= scale;
    // Shadows are always turned off for the drawn bitmap, whatever the definition asked.
    scaled._shadow._shadowEnabled = false;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    // A bitmap larger than a texture can be is refused before it is drawn.
    const int maxSide = Configuration::getInstance()->getMaxTextureSize();
    Data pixels = Device::getTextureDataForText(text, scaled, align, width, height, premultiplied, maxSide);
    if (pixels.isNull())
        return false;

    // The device bitmap is read as RGBA8888 and converted to the default alpha format, unless that
    // is AUTO or NONE.
    PixelFormat format = getDefaultAlphaPixelFormat();
    if (format == PixelFormat::AUTO || format == PixelFormat::NONE)
        format = PixelFormat::RGBA8888;
    unsigned char* converted = nullptr;
    ssize_t convertedLen = 0;
    const PixelFormat produced = convertDataToFormat(
        pixels.getBytes(), pixels.getSize(), PixelFormat::RGBA8888, format, &converted, &convertedLen);
    const bool uploaded = initWithData(
        converted, convertedLen, produced, width, height, Size(static_cast<float>(width), static_cast<float>(height)));
    // Frees only the converted copy; the Data object keeps its own bytes.
    if (converted != pixels.getBytes())
        delete[] converted;
    _hasPremultipliedAlpha = premultiplied;
    return uploaded;
}

void Texture2D::setTexParameters(const TexParams& texParams)
{
    // Binds first because glTexParameteri acts on the bound texture. It leaves _antialiasEnabled
    // as it was, so the alias and antialias calls still go by that flag.
    ccGLBindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(texParams.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(texParams.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(texParams.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(texParams.wrapT));
}

void Texture2D::setAliasTexParameters()
{
    if (!_antialiasEnabled)
        return;
    // The flag changes first, so a texture without a GL name still gets nearest filtering at its
    // next init.
    _antialiasEnabled = false;
    if (!_name)
        return;
    ccGLBindTexture2D(_name);
    // Keeps the mipmap kind of filter when levels exist, so GL goes on sampling them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled)
        return;
    _antialiasEnabled = true;
    if (!_name)
        return;
    ccGLBindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void Texture2D::generateMipmap()
{
    ccGLBindTexture2D(_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    // From here on the alias and antialias calls pick mipmap filters; the current minifying filter
    // itself is not changed.
    _hasMipmaps = true;
}

const char* Texture2D::getStringForFormat() const
{
    switch (_pixelFormat) {
    case PixelFormat::RGBA8888:
        return "RGBA8888";
    case PixelFormat::RGB888:
        return "RGB888";
    case PixelFormat::RGB565:
        return "RGB565";
    case PixelFormat::A8:
        return "A8";
    case PixelFormat::I8:
        return "I8";
    case PixelFormat::AI88:
        return "AI88";
    case PixelFormat::RGBA4444:
        return "RGBA4444";
    case PixelFormat::RGB5A1:
        return "RGB5A1";
    case PixelFormat::PVRTC4:
        return "PVRTC4";
    case PixelFormat::PVRTC2:
        return "PVRTC2";
    default:
        return nullptr;
    }
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    return getBitsPerPixelForFormat(_pixelFormat);
}

unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format) const
{
    const auto& table = getPixelFormatInfoMap();
    const auto row = table.find(format);
    // Answers from the bpp column, for example 32 for RGBA8888 and 2 for PVRTC2.
    return row == table.end() ? 0u : static_cast<unsigned int>(row->second.bpp);
}

Size Texture2D::getContentSize() const
{
    Director* director = Director::peekInstance();
    const float scale = director ? director->getContentScaleFactor() : 1.0f;
    // A scale of 0 answers the pixel size instead of dividing by zero. Example: 200 x 100 pixels
    // at scale 2 answer 100 x 50.
    if (scale == 0)
        return _contentSize;
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

void Texture2D::setGLProgram(GLProgram* program)
{
    // The early return leaves the same program's count unchanged; retaining the new one before
    // releasing the old one keeps both alive through the swap.
    if (program == _shaderProgram)
        return;
    if (program)
        program->retain();
    if (_shaderProgram)
        _shaderProgram->release();
    _shaderProgram = program;
}

void Texture2D::drawAtPoint(const Vec2& point)
{
    // The quad covers maxS and maxT of the pixel size. Example: 256 x 128 with maxS 0.5 and maxT 1
    // draws 128 x 128 at the point.
    const GLfloat width = static_cast<GLfloat>(_pixelsWide) * _maxS;
    const GLfloat height = static_cast<GLfloat>(_pixelsHigh) * _maxT;
    const GLfloat vertices[]
        = { point.x, point.y, point.x + width, point.y, point.x, point.y + height, point.x + width, point.y + height };
    // Vertices run bottom-left, bottom-right, top-left, top-right for the strip. T is maxT at the
    // lower edge and 0 at the upper, so image row 0 shows at the top.
    const GLfloat coordinates[] = { 0, _maxT, _maxS, _maxT, 0, 0, _maxS, 0 };
    drawQuad(vertices, coordinates);
}

void Texture2D::drawInRect(const Rect& rect)
{
    const float x = rect.origin.x;
    const float y = rect.origin.y;
    const float w = rect.size.width;
    const float h = rect.size.height;
    // The rect gives the size, so the texture stretches to fit it; coordinates still stop at maxS
    // and maxT.
    const GLfloat vertices[] = { x, y, x + w, y, x, y + h, x + w, y + h };
    const GLfloat coordinates[] = { 0, _maxT, _maxS, _maxT, 0, 0, _maxS, 0 };
    drawQuad(vertices, coordinates);
}

void Texture2D::drawQuad(const GLfloat* vertices, const GLfloat* coordinates)
{
    // Without a program nothing is drawn.
    if (!_shaderProgram)
        return;
    ccGLEnableVertexAttribs(kVertexAttribFlagPosition | kVertexAttribFlagTexCoord);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    ccGLBindTexture2D(_name);
    // The attributes come from client memory: no array buffer may be bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The pointers refer to the caller's arrays, which glDrawArrays reads before this returns.
    glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

} // namespace calyx
