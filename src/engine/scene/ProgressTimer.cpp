/*
 * Maps a percentage of a sprite onto a small vertex array and draws it. Setters only store state,
 * except that a change of type, direction or sprite frees the vertices, and a new percentage calls
 * refreshGeometry, which picks the radial or the bar builder. Both builders take points in the
 * sprite's unit square and turn them through setVertex into the quad's positions and texture
 * coordinates, while onDisplayedColorChanged fills in the colours. draw copies the transform and
 * flags and queues the custom command, whose callback onDraw feeds the array to GL straight from
 * client memory.
 */
#include "engine/scene/ProgressTimer.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/Sprite.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace calyx {

namespace {

constexpr float kTwoPi = 6.2831855f;

// The corners of alpha space in sweep order, two bits (x then y) each: top
// right, bottom right, bottom left, top left. Read from the other end the
// bits give the counter-clockwise order.
constexpr unsigned int kCornerBits = 0x4B;

// Vertices of the reversed bar: the left strip 0-3 and the right strip 4-7.
constexpr int kReversedBarVertices = 8;
constexpr int kBarVertices = 4;

// Each axis is blended on its own: min (0, 0), max (100, 50) and alpha (0.5, 0.2) give (50, 10).
Vec2 lerp(const Vec2& min, const Vec2& max, const Vec2& alpha)
{
    return Vec2(min.x * (1.0f - alpha.x) + max.x * alpha.x, min.y * (1.0f - alpha.y) + max.y * alpha.y);
}

} // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite)
{
    // The nothrow form yields null instead of throwing, hence the check below.
    auto* timer = new (std::nothrow) ProgressTimer();
    if (timer == nullptr) {
        logMessage("ProgressTimer::create: out of memory");
        return nullptr;
    }
    if (!timer->initWithSprite(sprite)) {
        timer->release();
        return nullptr;
    }
    timer->autorelease();
    return timer;
}

ProgressTimer::ProgressTimer()
{
    // The callback reads the members when the renderer runs it, so it sees the transform and flags
    // that draw stored in the same frame.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

ProgressTimer::~ProgressTimer()
{
    // Released with free to match the malloc in allocateVertexData.
    std::free(_vertexData);
    _vertexData = nullptr;
    if (_sprite != nullptr)
        _sprite->release();
    _sprite = nullptr;
}

bool ProgressTimer::initWithSprite(Sprite* sprite)
{
    if (sprite == nullptr) {
        logMessage("ProgressTimer::initWithSprite: a progress timer needs a sprite");
        return false;
    }
    // The stored value already starts at 0, so this returns at the equality test and builds
    // nothing; the sprite is not set yet anyway.
    setPercentage(0.0f);
    freeVertexData();
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _type = Type::RADIAL;
    _reverseDirection = false;
    setMidpoint(Vec2(0.5f, 0.5f));
    setBarChangeRate(Vec2(1.0f, 1.0f));
    // Last, because setSprite also sets the content size and frees any vertices.
    setSprite(sprite);
    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

// ---- properties -------------------------------------------------------------

void ProgressTimer::setPercentage(float percentage)
{
    if (std::isnan(percentage)) {
        logMessage("ProgressTimer::setPercentage: NaN is not a percentage; ignored");
        return;
    }
    // Compared before clamping: with 100 stored, setting 150 passes this test, clamps to 100 again
    // and rebuilds.
    if (_percentage == percentage)
        return;
    _percentage = std::clamp(percentage, 0.0f, 100.0f);
    refreshGeometry();
}

void ProgressTimer::setType(Type type)
{
    if (type != Type::RADIAL && type != Type::BAR) {
        logMessage("ProgressTimer::setType: unknown type %d; ignored", static_cast<int>(type));
        return;
    }
    if (type == _type)
        return;
    // The old vertices have the wrong layout for the new type; draw skips the timer until the next
    // percentage change rebuilds them.
    freeVertexData();
    _type = type;
}

void ProgressTimer::setMidpoint(const Vec2& point)
{
    // For example (1.5, -0.2) is stored as (1, 0).
    _midpoint = Vec2(std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f));
}

void ProgressTimer::setReverseDirection(bool reverse)
{
    if (reverse == _reverseDirection)
        return;
    _reverseDirection = reverse;
    // The corner order and the bar layout both depend on the direction, so the old vertices are
    // dropped.
    freeVertexData();
}

void ProgressTimer::setSprite(Sprite* sprite)
{
    if (sprite == nullptr) {
        logMessage("ProgressTimer::setSprite: a progress timer needs a sprite; the sprite is kept");
        return;
    }
    if (sprite == _sprite)
        return;
    // The new sprite is retained before the old one is released.
    sprite->retain();
    if (_sprite != nullptr)
        _sprite->release();
    _sprite = sprite;
    setContentSize(_sprite->getContentSize());
    freeVertexData();
}

void ProgressTimer::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
}

// ---- colour -------------------------------------------------------------------

void ProgressTimer::setColor(const Color3B& color)
{
    if (_sprite == nullptr) {
        Node::setColor(color);
        return;
    }
    _sprite->setColor(color);
    // The vertices take the colour back from the sprite's quad rather than from the argument.
    onDisplayedColorChanged();
}

const Color3B& ProgressTimer::getColor() const
{
    return _sprite != nullptr ? _sprite->getColor() : Node::getColor();
}

void ProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite == nullptr) {
        Node::setOpacity(opacity);
        return;
    }
    _sprite->setOpacity(opacity);
    onDisplayedColorChanged();
}

uint8_t ProgressTimer::getOpacity() const
{
    return _sprite != nullptr ? _sprite->getOpacity() : Node::getOpacity();
}

void ProgressTimer::onDisplayedColorChanged()
{
    if (_sprite == nullptr || _vertexData == nullptr)
        return;
    // One colour for every vertex, read from the quad's top-left corner.
    const Color4B color = _sprite->getQuad().topLeft.color;
    for (int i = 0; i < _vertexDataCount; ++i)
        _vertexData[i].color = color;
}

// ---- alpha space --------------------------------------------------------------

Vec2 ProgressTimer::boundaryCorner(unsigned int index) const
{
    // Only the four corners 0..3 exist.
    if (index > 3)
        return Vec2::Zero;
    // Forward, index i reads bits 2i+1 for x and 2i for y; reversed it reads 7−2i and 6−2i. For
    // index 0 that is bits 1 and 0, or bits 7 and 6 when reversed, so the same pairs are read from
    // the other end.
    const unsigned int xBit = _reverseDirection ? 7 - 2 * index : 2 * index + 1;
    const unsigned int yBit = _reverseDirection ? 6 - 2 * index : 2 * index;
    return Vec2(static_cast<float>((kCornerBits >> xBit) & 1u), static_cast<float>((kCornerBits >> yBit) & 1u));
}

Vec2 ProgressTimer::alphaToTexCoord(const Vec2& alpha) const
{
    if (_sprite == nullptr)
        return Vec2::Zero;
    const TexturedQuad& quad = _sprite->getQuad();
    const Vec2 min(quad.bottomLeft.texCoords.u, quad.bottomLeft.texCoords.v);
    const Vec2 max(quad.topRight.texCoords.u, quad.topRight.texCoords.v);
    // A frame stored rotated runs its x along the texture's v.
    const Vec2 a = _sprite->isTextureRectRotated() ? Vec2(alpha.y, alpha.x) : alpha;
    return lerp(min, max, a);
}

Vec2 ProgressTimer::alphaToVertex(const Vec2& alpha) const
{
    if (_sprite == nullptr)
        return Vec2::Zero;
    const TexturedQuad& quad = _sprite->getQuad();
    const Vec2 min(quad.bottomLeft.position.x, quad.bottomLeft.position.y);
    const Vec2 max(quad.topRight.position.x, quad.topRight.position.y);
    // Alpha (0.5, 0.5) gives the centre of the quad's positions.
    return lerp(min, max, alpha);
}

// ---- geometry -----------------------------------------------------------------

void ProgressTimer::freeVertexData()
{
    // The count goes back to 0 as well, so the next radial build sees a different count and sets
    // every vertex again.
    std::free(_vertexData);
    _vertexData = nullptr;
    _vertexDataCount = 0;
}

bool ProgressTimer::allocateVertexData(int count)
{
    // The memory is uninitialised, so the builders must write every vertex before it is drawn.
    _vertexData = static_cast<ShapeVertex*>(std::malloc(static_cast<size_t>(count) * sizeof(ShapeVertex)));
    if (_vertexData == nullptr) {
        logMessage("ProgressTimer: out of memory for %d vertices; nothing drawn", count);
        _vertexDataCount = 0;
        return false;
    }
    _vertexDataCount = count;
    return true;
}

void ProgressTimer::setVertex(int index, const Vec2& alpha)
{
    const Vec2 texCoord = alphaToTexCoord(alpha);
    // Only texture coordinates and position are written; colour comes from
    // onDisplayedColorChanged.
    _vertexData[index].texCoords = Tex2F { texCoord.x, texCoord.y };
    _vertexData[index].position = alphaToVertex(alpha);
}

void ProgressTimer::refreshGeometry()
{
    // setType lets in only these two values, so the switch has no default.
    switch (_type) {
    case Type::RADIAL:
        buildRadialGeometry();
        break;
    case Type::BAR:
        buildBarGeometry();
        break;
    }
}

void ProgressTimer::buildRadialGeometry()
{
    if (_sprite == nullptr)
        return;

    // Forward, 25% gives an angle of 0.75 × 2π; reversed it gives 0.25 × 2π.
    const float alpha = _percentage / 100.0f;
    const float angle = kTwoPi * (_reverseDirection ? alpha : 1.0f - alpha);

    // The sweep starts at 12 o'clock above the midpoint; the hand is the
    // line from the midpoint through the rotated top point.
    const Vec2 topMid(_midpoint.x, 1.0f);
    const Vec2 percentagePoint = topMid.rotateAround(_midpoint, angle);

    Vec2 hit;
    int index = 0;
    // At exactly 0 or 1 the hand lies on the start, so no edge is searched. Index 0 gives three
    // vertices (midpoint, start, start), which cover no area. Index 4 gives seven, closing the
    // full turn back at the start.
    if (alpha == 0.0f) {
        hit = topMid;
        index = 0;
    } else if (alpha == 1.0f) {
        hit = topMid;
        index = 4;
    } else {
        // Five edges, since the top edge is split where the sweep starts:
        // edge 0 runs from the first corner back to the start and edge 4
        // from the start to the last corner.
        float minT = FLT_MAX;
        // previous is the corner before i: (0 + 3) % 4 = 3. Edges 0 and 4 are cut at 1 −
        // midpoint.x of their length, so midpoint x 0.5 splits the top edge in half.
        for (int i = 0; i <= 4; ++i) {
            const int previous = (i + 3) % 4;
            Vec2 edgeA = boundaryCorner(static_cast<unsigned int>(i % 4));
            Vec2 edgeB = boundaryCorner(static_cast<unsigned int>(previous));
            if (i == 0)
                edgeB = edgeA + (edgeB - edgeA) * (1.0f - _midpoint.x);
            else if (i == 4)
                edgeA = edgeA + (edgeB - edgeA) * (1.0f - _midpoint.x);

            float s = 0.0f;
            float t = 0.0f;
            // s is the position along the edge and t the position along the hand; when the test
            // fails the edge is skipped.
            if (!Vec2::segmentIntersection(edgeA, edgeB, _midpoint, percentagePoint, &s, &t))
                continue;
            // Only the two split edges are limited to their own length. The other edges are
            // settled by keeping the smallest t.
            if ((i == 0 || i == 4) && (s < 0.0f || s > 1.0f))
                continue;
            // The smallest non-negative t is the first border the hand meets going out from the
            // midpoint. Its edge index is also the number of corners the sweep has passed.
            if (t >= 0.0f && t < minT) {
                minT = t;
                index = i;
            }
        }
        hit = _midpoint + (percentagePoint - _midpoint) * minT;
    }

    // Midpoint, start, the corners passed, the hand's end.
    const int needed = index + 3;
    bool sameIndexCount = true;
    // With an unchanged count the midpoint, start and corner vertices already in place are kept,
    // and only the hand's end is rewritten below.
    if (_vertexDataCount != needed) {
        sameIndexCount = false;
        freeVertexData();
    }
    if (_vertexData == nullptr && !allocateVertexData(needed))
        return;

    // Fresh memory gets its colours here; setVertex never touches them.
    onDisplayedColorChanged();

    if (!sameIndexCount) {
        setVertex(0, _midpoint);
        setVertex(1, topMid);
        for (int i = 0; i < index; ++i)
            setVertex(i + 2, boundaryCorner(static_cast<unsigned int>(i)));
    }
    setVertex(_vertexDataCount - 1, hit);
}

void ProgressTimer::buildBarGeometry()
{
    if (_sprite == nullptr)
        return;

    const float alpha = _percentage / 100.0f;
    // Each axis covers 1 − rate + alpha × rate, halved. With rate (1, 0) at 40% that is (0.4, 1),
    // an offset of (0.2, 0.5), and around midpoint (0.5, 0.5) a box from (0.3, 0) to (0.7, 1).
    const Vec2 offset
        = Vec2(1.0f - _barChangeRate.x + alpha * _barChangeRate.x, 1.0f - _barChangeRate.y + alpha * _barChangeRate.y)
        * 0.5f;
    Vec2 min = _midpoint - offset;
    Vec2 max = _midpoint + offset;

    // Slide the rectangle back inside the unit square, x first.
    if (min.x < 0.0f) {
        // With midpoint x 0 and width 0.4, min −0.2 and max 0.2 become 0 and 0.4, so the bar grows
        // from the left edge.
        max.x += -min.x;
        min.x = 0.0f;
    }
    if (max.x > 1.0f) {
        min.x -= max.x - 1.0f;
        max.x = 1.0f;
    }
    if (min.y < 0.0f) {
        max.y += -min.y;
        min.y = 0.0f;
    }
    if (max.y > 1.0f) {
        min.y -= max.y - 1.0f;
        max.y = 1.0f;
    }

    if (!_reverseDirection) {
        if (_vertexData == nullptr && !allocateVertexData(kBarVertices))
            return;
        // Top-left, bottom-left, top-right, bottom-right: as a strip these make two triangles
        // covering the box.
        setVertex(0, Vec2(min.x, max.y));
        setVertex(1, Vec2(min.x, min.y));
        setVertex(2, Vec2(max.x, max.y));
        setVertex(3, Vec2(max.x, min.y));
    } else {
        if (_vertexData == nullptr) {
            if (!allocateVertexData(kReversedBarVertices))
                return;
            // The outer edges never move.
            setVertex(0, Vec2(0.0f, 1.0f));
            setVertex(1, Vec2(0.0f, 0.0f));
            setVertex(6, Vec2(1.0f, 1.0f));
            setVertex(7, Vec2(1.0f, 0.0f));
        }
        setVertex(2, Vec2(min.x, max.y));
        setVertex(3, Vec2(min.x, min.y));
        setVertex(4, Vec2(max.x, max.y));
        setVertex(5, Vec2(max.x, min.y));
    }
    // Runs after every vertex has been written, so freshly allocated ones are coloured too.
    onDisplayedColorChanged();
}

// ---- drawing ------------------------------------------------------------------

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Nothing is queued before the first build, or after a change has freed the vertices.
    if (_vertexData == nullptr || _sprite == nullptr)
        return;
    _drawTransform = transform;
    _drawFlags = flags;
    // The command is sorted by the node's global Z order.
    _customCommand.init(_globalZOrder);
    renderer->addCommand(&_customCommand);
}

void ProgressTimer::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    if (program == nullptr || _vertexData == nullptr || _sprite == nullptr)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);

    const BlendFunc& blend = _sprite->getBlendFunc();
    ccGLBlendFunc(blend.src, blend.dst);
    ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
    Texture2D* texture = _sprite->getTexture();
    ccGLBindTexture2D(texture != nullptr ? texture->getName() : 0);

    // The vertices come from client memory: no vertex array object or buffer
    // object may be bound.
    ccGLBindVAO(0);
    // With an array buffer bound, glVertexAttribPointer treats its last argument as an offset into
    // that buffer; with none bound it is read as a client pointer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const auto* base = reinterpret_cast<const char*>(_vertexData);
    constexpr GLsizei stride = sizeof(ShapeVertex);
    glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ShapeVertex, position));
    glVertexAttribPointer(
        kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(ShapeVertex, texCoords));
    glVertexAttribPointer(
        kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(ShapeVertex, color));

    int batches = 1;
    if (_type == Type::RADIAL) {
        // The fan shares vertex 0, the midpoint.
        glDrawArrays(GL_TRIANGLE_FAN, 0, _vertexDataCount);
    } else if (!_reverseDirection) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount);
    } else {
        // Two strips of four: vertices 0-3, then 4-7.
        glDrawArrays(GL_TRIANGLE_STRIP, 0, _vertexDataCount / 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 4, _vertexDataCount / 2);
        batches = 2;
    }

    // Only the renderer's counters: two batches for the reversed bar, one otherwise.
    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        renderer->addDrawnBatches(batches);
        renderer->addDrawnVertices(_vertexDataCount);
    }
}

} // namespace calyx
