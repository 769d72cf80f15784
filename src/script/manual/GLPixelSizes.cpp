/*
 * Computes how many bytes a GL pixel transfer touches. bytesPerPixel maps a format and type pair
 * to a pixel size, using the component count of the format for the unpacked types.
 * pixelRectangleBytes turns that size into the length of a rectangle whose rows are padded to the
 * alignment.
 */
#include "script/manual/GLPixelSizes.h"

#include <GLES2/gl2ext.h>

#include <cstdint>

namespace calyx::script::gl {

namespace {

// A format not listed gives 0, which makes every unpacked type answer 0 for it too.
size_t components(GLenum format)
{
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_DEPTH_COMPONENT:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
    case GL_BGRA_EXT:
        return 4;
    default:
        return 0;
    }
}

} // namespace

size_t bytesPerPixel(GLenum format, GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE:
        // Depth with unsigned bytes is refused instead of being counted as one byte.
        return format == GL_DEPTH_COMPONENT ? 0 : components(format);
    case GL_UNSIGNED_SHORT_5_6_5:
        return format == GL_RGB ? 2 : 0;
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return format == GL_RGBA ? 2 : 0;
    case GL_FLOAT:
        return components(format) * 4;
    case GL_HALF_FLOAT_OES:
        return components(format) * 2;
    case GL_UNSIGNED_SHORT:
        return format == GL_DEPTH_COMPONENT ? 2 : 0;
    case GL_UNSIGNED_INT:
        return format == GL_DEPTH_COMPONENT ? 4 : 0;
    case GL_UNSIGNED_INT_24_8_OES:
        return format == GL_DEPTH_STENCIL_OES ? 4 : 0;
    default:
        return 0;
    }
}

bool pixelRectangleBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, GLint alignment, size_t* bytes)
{
    const size_t pixel = bytesPerPixel(format, type);
    if (pixel == 0)
        return false;
    if (width <= 0 || height <= 0) {
        *bytes = 0;
        return true;
    }
    const uint64_t align
        = alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8 ? static_cast<uint64_t>(alignment) : 4;
    const uint64_t row = static_cast<uint64_t>(width) * pixel;
    // Example: width 3 in RGB unsigned bytes at alignment 4 gives a row of 9 and a stride of 12. A
    // height of 2 then gives 12 + 9 = 21 bytes.
    const uint64_t stride = (row + align - 1) / align * align;
    *bytes = static_cast<size_t>(stride * static_cast<uint64_t>(height - 1) + row);
    return true;
}

} // namespace calyx::script::gl
