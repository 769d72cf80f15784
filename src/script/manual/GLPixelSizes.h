#pragma once

#include <GLES2/gl2.h>

#include <cstddef>

namespace calyx::script::gl {

// Bytes of one pixel of a format and type pair, 0 for a pair this code does
// not know (core OpenGL ES 2.0 plus the common float, half-float, BGRA and
// depth extensions).
size_t bytesPerPixel(GLenum format, GLenum type);

// Bytes GL reads or writes for a width x height rectangle whose rows start at
// multiples of `alignment` (the last row is not padded). Zero for an empty or
// negative size, which GL refuses or skips without touching memory. False
// for an unknown format and type pair.
bool pixelRectangleBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, GLint alignment, size_t* bytes);

} // namespace calyx::script::gl
