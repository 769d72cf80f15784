#pragma once

#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace calyx {

struct Color4B;
struct Color4F;

// An opaque colour of three bytes.
struct Color3B {
    uint8_t r;
    uint8_t g;
    uint8_t b;

    // Black.
    constexpr Color3B()
        : r(0)
        , g(0)
        , b(0)
    {
    }
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue)
        : r(red)
        , g(green)
        , b(blue)
    {
    }
    // The colour without its alpha.
    explicit Color3B(const Color4B& color);

    bool operator==(const Color3B&) const = default;

    static const Color3B White;
    static const Color3B Yellow;
    static const Color3B Green;
    static const Color3B Blue;
    static const Color3B Red;
    static const Color3B Magenta;
    static const Color3B Black;
    static const Color3B Orange;
    static const Color3B Gray;
};

// A colour with alpha, one byte a component.
struct Color4B {
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    // All components 0.
    constexpr Color4B()
        : r(0)
        , g(0)
        , b(0)
        , a(0)
    {
    }
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red)
        , g(green)
        , b(blue)
        , a(alpha)
    {
    }
    // Opaque: alpha 255.
    explicit Color4B(const Color3B& color);
    // Each component times 255, truncated toward zero and held to 0..255 (a
    // component outside 0..1 gives the nearest end, NaN gives 0).
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B&) const = default;

    static const Color4B White;
    static const Color4B Yellow;
    static const Color4B Green;
    static const Color4B Blue;
    static const Color4B Red;
    static const Color4B Magenta;
    static const Color4B Black;
    static const Color4B Orange;
    static const Color4B Gray;
};

// A colour with alpha, components as floats in 0..1.
struct Color4F {
    float r;
    float g;
    float b;
    float a;

    // All components 0.
    constexpr Color4F()
        : r(0.0f)
        , g(0.0f)
        , b(0.0f)
        , a(0.0f)
    {
    }
    constexpr Color4F(float red, float green, float blue, float alpha)
        : r(red)
        , g(green)
        , b(blue)
        , a(alpha)
    {
    }

    bool operator==(const Color4F&) const = default;

    static const Color4F White;
    static const Color4F Yellow;
    static const Color4F Green;
    static const Color4F Blue;
    static const Color4F Red;
    static const Color4F Magenta;
    static const Color4F Black;
    static const Color4F Orange;
    static const Color4F Gray;
};

// A texture coordinate pair.
struct Tex2F {
    float u = 0.0f;
    float v = 0.0f;
};

// A GL blend factor pair (source, destination), kept as the GL enumerator
// values so this header needs no GL header. Default-constructed it is Disabled.
struct BlendFunc {
    uint32_t src = 1;
    uint32_t dst = 0;

    bool operator==(const BlendFunc&) const = default;

    // (GL_ONE, GL_ZERO): the source replaces the destination.
    static const BlendFunc Disabled;
    // (GL_ONE, GL_ONE_MINUS_SRC_ALPHA): textured nodes' default.
    static const BlendFunc Premultiplied;
    // (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
    static const BlendFunc NonPremultiplied;
    // (GL_SRC_ALPHA, GL_ONE)
    static const BlendFunc Additive;
};

// The vertex of sprites, atlases, labels, particles and tile maps: 24 bytes,
// position at offset 0 (attribute 0, three floats), colour at 12 (attribute 1,
// four bytes normalised when drawn), texture coordinates at 16 (attribute 2).
struct QuadVertex {
    Vec3 position;
    Color4B color;
    Tex2F texCoords;
};

// Four vertices, 96 bytes, drawn as the triangles (topLeft, bottomLeft,
// topRight) and (bottomRight, topRight, bottomLeft).
struct TexturedQuad {
    QuadVertex topLeft;
    QuadVertex bottomLeft;
    QuadVertex topRight;
    QuadVertex bottomRight;
};

// Writes the six indices of each of the quads `from` up to `count` whose
// vertices lie four a quad in TexturedQuad order: quad i draws (4i, 4i+1,
// 4i+2) and (4i+3, 4i+2, 4i+1). Index is an unsigned integer type wide
// enough for 4 × count vertices.
template <typename Index> void writeQuadIndices(Index* indices, size_t count, size_t from = 0)
{
    for (size_t i = from; i < count; ++i) {
        Index* six = indices + i * 6;
        const auto first = static_cast<Index>(i * 4);
        six[0] = first;
        six[1] = static_cast<Index>(first + 1);
        six[2] = static_cast<Index>(first + 2);
        six[3] = static_cast<Index>(first + 3);
        six[4] = static_cast<Index>(first + 2);
        six[5] = static_cast<Index>(first + 1);
    }
}

// The vertex of the shape-drawing nodes: 20 bytes, position at offset 0 (two
// floats), colour at 8 (four bytes), texture coordinates at 12 (two floats).
struct ShapeVertex {
    Vec2 position;
    Color4B color;
    Tex2F texCoords;
};

static_assert(sizeof(QuadVertex) == 24 && offsetof(QuadVertex, color) == 12 && offsetof(QuadVertex, texCoords) == 16);
static_assert(sizeof(TexturedQuad) == 96);
static_assert(sizeof(ShapeVertex) == 20 && offsetof(ShapeVertex, color) == 8 && offsetof(ShapeVertex, texCoords) == 12);

// A shared empty string, for accessors that answer a reference to "no text".
extern const std::string EmptyString;

} // namespace calyx
