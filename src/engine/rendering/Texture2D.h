#pragma once

#include <GLES2/gl2.h>
#include <map>
#include <string>
#include <sys/types.h>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"
#include "engine/platform/text/FontDefinition.h"

namespace calyx {

class GLProgram;
class Image;

// One mip level of pixel or block data, borrowed from its owner.
struct MipmapInfo {
    unsigned char* address = nullptr;
    int len = 0;
};

// One OpenGL ES 2D texture with what the engine needs to draw it: pixel
// format, size in pixels, the covered fraction (maxS, maxT), premultiplied
// alpha, mip levels, filtering and the program of its own simple draws.
// Main thread only (every operation but the static tables touches GL).
class Texture2D : public Ref {
public:
    // Integer values travel to scripts and stored settings: keep them.
    enum class PixelFormat : int {
        NONE = -1, // no explicit format: use the image's
        AUTO = 0,
        BGRA8888 = 1,
        RGBA8888 = 2,
        RGB888 = 3,
        RGB565 = 4,
        A8 = 5,
        I8 = 6,
        AI88 = 7,
        RGBA4444 = 8,
        RGB5A1 = 9,
        PVRTC4 = 10,
        PVRTC4A = 11,
        PVRTC2 = 12,
        PVRTC2A = 13,
        ETC = 14,
        S3TC_DXT1 = 15,
        S3TC_DXT3 = 16,
        S3TC_DXT5 = 17,
        ATC_RGB = 18,
        ATC_EXPLICIT_ALPHA = 19,
        ATC_INTERPOLATED_ALPHA = 20,
    };

    // How one pixel format reaches GL. Compressed formats have format and
    // type -1 (they go through glCompressedTexImage2D).
    struct PixelFormatInfo {
        GLenum internalFormat;
        GLenum format;
        GLenum type;
        int bpp;
        bool compressed;
        bool alpha;
    };
    using PixelFormatInfoMap = std::map<PixelFormat, const PixelFormatInfo>;

    struct TexParams {
        GLuint minFilter;
        GLuint magFilter;
        GLuint wrapS;
        GLuint wrapT;
    };

    // The upload table, built once on first use (any thread). A format that
    // is not a key cannot be uploaded.
    static const PixelFormatInfoMap& getPixelFormatInfoMap();

    // The format used for images uploaded without an explicit format and for
    // text textures; AUTO (the image's own) until the director's start-up
    // sets it from its configuration.
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

    // Converts pixels between the uncompressed formats of the conversion
    // table. When `to` equals `from`, is AUTO or the pair has no rule, answers
    // `from` with *outData = data and *outDataLen = dataLen (nothing
    // allocated). Otherwise *outData is a new[] buffer the caller frees with
    // delete[], and the answer is `to`. A dataLen that is not a whole number
    // of source pixels converts the whole pixels only.
    static PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat from, PixelFormat to,
        unsigned char** outData, ssize_t* outDataLen);

    Texture2D();
    ~Texture2D() override;
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    // "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>"
    virtual std::string getDescription() const;

    // Deletes the GL texture (when there is one); the name becomes 0.
    void releaseGLTexture();

    // One level of raw pixels; the content size becomes the pixel size (the
    // argument is not used). False as initWithMipmaps.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
        const Size& contentSize);

    // Creates the GL texture from `mipmapsNum` levels, halving the size after
    // each. False, with nothing logged, for a count below 1, a format outside
    // the upload table, a compressed format the GPU cannot take, a size below
    // 1 or a GL error after a level (the texture then keeps its new name).
    // A previous GL texture is deleted first.
    bool initWithMipmaps(MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh);

    // Replaces a sub-rectangle of level 0 with pixels of the texture's own
    // format. False without a GL texture or for a rectangle outside it.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    // Draws the texture (or a rectangle) at once with its own program, in the
    // director's current matrices.
    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    // Uploads a decoded image in the default pixel format (or the given
    // one; NONE or AUTO keep the image's). False for a null image, an image
    // larger than the maximum texture size or a failed upload.
    bool initWithImage(Image* image);
    bool initWithImage(Image* image, PixelFormat format);

    // Renders text with the platform's fonts into a texture. The short form
    // uses a white fill; its font size is truncated to an integer. False for
    // null or empty text, an alignment outside its enumeration, text that
    // renders to nothing or a failed upload.
    bool initWithString(const char* text, const std::string& fontName, float fontSize,
        const Size& dimensions = Size(0, 0), TextHAlignment hAlignment = TextHAlignment::CENTER,
        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    // Binds the texture and sets min filter, mag filter, wrap S, wrap T.
    void setTexParameters(const TexParams& texParams);
    // Nearest filtering (the mipmap-nearest kind with mip levels). Only acts
    // when the texture is antialiased; then turns that off.
    void setAliasTexParameters();
    // Linear filtering; the mirror of setAliasTexParameters.
    void setAntiAliasTexParameters();
    // Generates mip levels for the texture (the size is not checked).
    void generateMipmap();

    // The name of the texture's format ("RGBA8888", "RGB888", "RGB565", "A8",
    // "I8", "AI88", "RGBA4444", "RGB5A1", "PVRTC4", "PVRTC2"), else null.
    const char* getStringForFormat() const;
    // Bits per pixel of the upload table; 0 for NONE, AUTO and any format
    // without a row.
    unsigned int getBitsPerPixelForFormat() const;
    unsigned int getBitsPerPixelForFormat(PixelFormat format) const;

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    const Size& getContentSizeInPixels() const { return _contentSize; }
    // The part of the texture its owner fills, for a texture made larger than
    // what it holds (a window captured into a power-of-two texture). Changes
    // no pixel and no texture coordinate limit.
    void setContentSizeInPixels(const Size& contentSize) { _contentSize = contentSize; }
    // The pixel content size divided by the director's content scale factor.
    Size getContentSize() const;
    GLfloat getMaxS() const { return _maxS; }
    void setMaxS(GLfloat maxS) { _maxS = maxS; }
    GLfloat getMaxT() const { return _maxT; }
    void setMaxT(GLfloat maxT) { _maxT = maxT; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    GLProgram* getGLProgram() const { return _shaderProgram; }
    // Retains the new program and releases the old one.
    void setGLProgram(GLProgram* program);

private:
    void drawQuad(const GLfloat* vertices, const GLfloat* coordinates);

    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    GLfloat _maxS = 0;
    GLfloat _maxT = 0;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    GLProgram* _shaderProgram = nullptr; // retained
    bool _antialiasEnabled = true;
};

} // namespace calyx
