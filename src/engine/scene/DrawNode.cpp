/*
 * Collects 2D shapes into three CPU-side vertex arrays (triangles, points, lines), each grown with
 * realloc, and draws each non-empty array through its own custom render command backed by a GL
 * buffer object and, where shareable VAOs exist, a VAO. The public draw calls only append vertices
 * and set dirty flags. draw queues the commands, and the command callbacks later upload the data
 * and issue glDrawArrays. init must run first, since it allocates the arrays and creates the GL
 * objects. Curve and circle helpers sample into temporary point arrays and pass them on to
 * drawPoly or drawPolygon.
 */
#include "engine/scene/DrawNode.h"

#include "engine/actions/ActionCatmullRom.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace calyx {

namespace {

// Two pi as a float; the circle helpers divide it by the segment count to get the angle step.
constexpr float kTwoPi = 6.2831855f;

// A running total, shared by every DrawNode in the process, of the bytes handed to glBufferData;
// nothing here resets it.
uint64_t s_uploadedBytes = 0;

// Rotates a quarter turn counterclockwise: (1,0) becomes (0,1).
Vec2 perpendicular(const Vec2& v)
{
    return Vec2(-v.y, v.x);
}

// The texture-coordinate slot carries a unit direction for segments and outlined borders, a corner
// sign (±1,±1) for four-point rects, and zero elsewhere.
ShapeVertex vertex(const Vec2& position, const Color4B& color, const Vec2& texCoords)
{
    return ShapeVertex { position, color, Tex2F { texCoords.x, texCoords.y } };
}

// Grows a buffer so that count + n vertices fit: by the larger of its
// capacity and n, so it at least doubles whenever it grows.
bool reserveBuffer(ShapeVertex*& buffer, int& capacity, int count, int64_t n, const char* what)
{
    // Written as a subtraction so that count + n cannot overflow; count never exceeds capacity,
    // which never exceeds the ceiling.
    if (n < 0 || n > DrawNode::kMaxBufferVertices - count) {
        logMessage("DrawNode: %lld more %s vertices do not fit; shape dropped", static_cast<long long>(n), what);
        return false;
    }
    if (capacity >= count + n)
        return true;
    // Example: capacity 64, count 60, n 10 gives 64 + 64 = 128; with n 200 it gives 264, which
    // still holds the 260 needed because capacity is at least count.
    int64_t grown = static_cast<int64_t>(capacity) + std::max<int64_t>(capacity, n);
    if (grown > DrawNode::kMaxBufferVertices)
        grown = DrawNode::kMaxBufferVertices;
    // On failure realloc leaves the old block in place, so buffer and capacity stay as they were.
    // A null buffer (first reservation) makes realloc allocate fresh.
    auto* bigger = static_cast<ShapeVertex*>(std::realloc(buffer, static_cast<size_t>(grown) * sizeof(ShapeVertex)));
    if (bigger == nullptr) {
        logMessage(
            "DrawNode: cannot grow the %s buffer to %lld vertices; shape dropped", what, static_cast<long long>(grown));
        return false;
    }
    buffer = bigger;
    capacity = static_cast<int>(grown);
    return true;
}

// A temporary point array for the curve operations; null (logged) when the
// count is out of reach or memory runs out.
std::unique_ptr<Vec2[]> pointArray(uint64_t count, const char* operation)
{
    // The same ceiling as the vertex buffers bounds the allocation before it is converted to
    // size_t.
    if (count > static_cast<uint64_t>(DrawNode::kMaxBufferVertices)) {
        logMessage(
            "DrawNode::%s: %llu points are too many; nothing drawn", operation, static_cast<unsigned long long>(count));
        return nullptr;
    }
    std::unique_ptr<Vec2[]> points(new (std::nothrow) Vec2[static_cast<size_t>(count)]);
    if (!points)
        logMessage("DrawNode::%s: out of memory; nothing drawn", operation);
    return points;
}

// Pointers are offsets into whatever GL_ARRAY_BUFFER is bound, so the caller binds the shape's
// buffer first. Colour is four normalised bytes and the other attributes are float pairs.
void setShapeAttribPointers(bool withTexCoords)
{
    glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex),
        reinterpret_cast<const GLvoid*>(offsetof(ShapeVertex, position)));
    glVertexAttribPointer(kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ShapeVertex),
        reinterpret_cast<const GLvoid*>(offsetof(ShapeVertex, color)));
    if (withTexCoords) {
        glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(ShapeVertex),
            reinterpret_cast<const GLvoid*>(offsetof(ShapeVertex, texCoords)));
    }
}

// Sends the whole capacity rather than the used count, so the GL buffer grows along with the CPU
// array. The buffer is left bound afterwards, which onDrawGLPoint relies on.
void upload(GLuint vbo, const ShapeVertex* buffer, int capacity)
{
    const auto bytes = static_cast<GLsizeiptr>(capacity) * static_cast<GLsizeiptr>(sizeof(ShapeVertex));
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, bytes, buffer, GL_STREAM_DRAW);
    s_uploadedBytes += static_cast<uint64_t>(bytes);
}

// Statistics only: one batch plus the vertex count. Skipped when the director has no renderer.
void countDraw(int vertices)
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    if (renderer == nullptr)
        return;
    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(vertices);
}

} // namespace

uint64_t DrawNode::getUploadedBytes()
{
    return s_uploadedBytes;
}

DrawNode::DrawNode()
{
    // The lambdas capture this and read the transform and flags stored by draw when the renderer
    // runs them, so they see the latest frame's values.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
    _customCommandGLPoint.func = [this]() { onDrawGLPoint(_drawTransform, _drawFlags); };
    _customCommandGLLine.func = [this]() { onDrawGLLine(_drawTransform, _drawFlags); };
}

// free ignores null, and only non-zero GL names are deleted, so a node whose init stopped partway
// is torn down without error.
DrawNode::~DrawNode()
{
    std::free(_bufferTriangle);
    _bufferTriangle = nullptr;
    std::free(_bufferPoint);
    _bufferPoint = nullptr;
    std::free(_bufferLine);
    _bufferLine = nullptr;

    const GLuint vbos[] = { _vboTriangle, _vboLine, _vboPoint };
    for (GLuint vbo : vbos) {
        if (vbo != 0)
            glDeleteBuffers(1, &vbo);
    }
    _vboTriangle = _vboLine = _vboPoint = 0;

    if (_usesVAO) {
        const GLuint vaos[] = { _vaoTriangle, _vaoLine, _vaoPoint };
        for (GLuint vao : vaos) {
            if (vao != 0)
                glExtensions().deleteVertexArrays(1, &vao);
        }
        _vaoTriangle = _vaoLine = _vaoPoint = 0;
        ccGLBindVAO(0);
    }
}

// An init failure goes through release, matching the reference-counted ownership, rather than a
// plain delete.
DrawNode* DrawNode::create()
{
    auto* node = new (std::nothrow) DrawNode();
    if (node == nullptr)
        return nullptr;
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::Premultiplied;
    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));

    // Starting from zero capacity, each buffer grows to exactly its initial constant (0 + max(0,
    // n) = n). A failure here makes create release the node.
    if (!reserveTriangles(kInitialTriangleVertices) || !reservePoints(kInitialPointVertices)
        || !reserveLines(kInitialLineVertices))
        return false;

    // Decided once; every later draw path branches on this flag.
    _usesVAO = Configuration::getInstance()->supportsShareableVAO() && glExtensions().hasVertexArrays();

    struct BufferSet {
        GLuint* vao;
        GLuint* vbo;
        const ShapeVertex* data;
        int capacity;
    };
    // Read after the reservations, so each initial upload sizes the GL buffer to the initial
    // capacity.
    const BufferSet sets[] = {
        { &_vaoTriangle, &_vboTriangle, _bufferTriangle, _bufferCapacityTriangle },
        { &_vaoLine, &_vboLine, _bufferLine, _bufferCapacityLine },
        { &_vaoPoint, &_vboPoint, _bufferPoint, _bufferCapacityPoint },
    };
    // With VAOs, the VAO is bound before the buffer and the attribute pointers, so it records
    // both.
    for (const BufferSet& set : sets) {
        if (_usesVAO) {
            glExtensions().genVertexArrays(1, set.vao);
            ccGLBindVAO(*set.vao);
        }
        glGenBuffers(1, set.vbo);
        upload(*set.vbo, set.data, set.capacity);
        if (_usesVAO) {
            // The VAO records which arrays are on; outside it the state cache does.
            glEnableVertexAttribArray(kVertexAttribPosition);
            glEnableVertexAttribArray(kVertexAttribColor);
            glEnableVertexAttribArray(kVertexAttribTexCoord);
        } else {
            ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
        }
        setShapeAttribPointers(true);
    }

    // Unbinding keeps later GL code from writing into these objects.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_usesVAO)
        ccGLBindVAO(0);

    // Everything starts dirty so the first draw uploads.
    _dirty = true;
    _dirtyGLLine = true;
    _dirtyGLPoint = true;
    return true;
}

// Each reserve makes room for n more vertices after that buffer's own count. False means the shape
// must be skipped.
bool DrawNode::reserveTriangles(int64_t n)
{
    return reserveBuffer(_bufferTriangle, _bufferCapacityTriangle, _bufferCountTriangle, n, "triangle");
}

bool DrawNode::reservePoints(int64_t n)
{
    return reserveBuffer(_bufferPoint, _bufferCapacityPoint, _bufferCountPoint, n, "point");
}

bool DrawNode::reserveLines(int64_t n)
{
    return reserveBuffer(_bufferLine, _bufferCapacityLine, _bufferCountLine, n, "line");
}

// ---- drawing --------------------------------------------------------------

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A node made without init (script `new`) has no buffer objects to draw
    // from; what it recorded shows once it is initialised.
    if (!hasBuffers())
        return;
    // Saved for the command callbacks, which run later during rendering.
    _drawTransform = transform;
    _drawFlags = flags;
    // Only non-empty arrays queue a command. All three share the node's global Z order and are
    // queued triangles, points, lines.
    if (_bufferCountTriangle > 0) {
        _customCommand.init(_globalZOrder);
        renderer->addCommand(&_customCommand);
    }
    if (_bufferCountPoint > 0) {
        _customCommandGLPoint.init(_globalZOrder);
        renderer->addCommand(&_customCommandGLPoint);
    }
    if (_bufferCountLine > 0) {
        _customCommandGLLine.init(_globalZOrder);
        renderer->addCommand(&_customCommandGLLine);
    }
}

// Triangles use the node's own program and blend function, and re-upload only when a shape was
// added or the node was cleared.
void DrawNode::onDraw(const Mat4& transform, uint32_t)
{
    if (!hasBuffers())
        return;
    GLProgram* program = getGLProgram();
    if (program == nullptr)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    ccGLBlendFunc(_blendFunc.src, _blendFunc.dst);

    if (_dirty) {
        upload(_vboTriangle, _bufferTriangle, _bufferCapacityTriangle);
        _dirty = false;
    }
    if (_usesVAO) {
        ccGLBindVAO(_vaoTriangle);
    } else {
        ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
        glBindBuffer(GL_ARRAY_BUFFER, _vboTriangle);
        setShapeAttribPointers(true);
    }

    glBindBuffer(GL_ARRAY_BUFFER, _vboTriangle);
    glDrawArrays(GL_TRIANGLES, 0, _bufferCountTriangle);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_usesVAO)
        ccGLBindVAO(0);
    countDraw(_bufferCountTriangle);
}

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t)
{
    if (!hasBuffers())
        return;
    // The whole point batch is drawn with a single uniform colour and size, taken from the last
    // drawPoint or drawPoints call.
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program == nullptr)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);

    const GLfloat color[4] = { _pointColor.r, _pointColor.g, _pointColor.b, _pointColor.a };
    program->setUniformLocationWith4fv(program->getUniformLocation("u_color"), color, 1);
    program->setUniformLocationWith1f(program->getUniformLocation("u_pointSize"), static_cast<GLfloat>(_pointSize));

    // Points are sent every time; their dirty flag is never consulted.
    upload(_vboPoint, _bufferPoint, _bufferCapacityPoint);
    // Even when VAOs are in use, points bind their attributes directly; the pointers refer to
    // _vboPoint, which upload left bound.
    ccGLEnableVertexAttribs(kVertexAttribFlagPosition | kVertexAttribFlagColor);
    setShapeAttribPointers(false);

    glDrawArrays(GL_POINTS, 0, _bufferCountPoint);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    countDraw(_bufferCountPoint);
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t)
{
    if (!hasBuffers())
        return;
    GLProgramCache* cache = GLProgramCache::getInstance();
    // Lines keep the built-in program whatever the node was given, except
    // the alpha test of a clipping node's stencil, which covers every shape.
    GLProgram* program = getGLProgram();
    GLProgram* alphaTest = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR_ALPHA_TEST);
    // Example: a custom program set on the node still draws lines with the built-in program, while
    // the alpha-test program is kept.
    if (program == nullptr || program != alphaTest)
        program = cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR);
    if (program == nullptr)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);

    if (_dirtyGLLine) {
        upload(_vboLine, _bufferLine, _bufferCapacityLine);
        _dirtyGLLine = false;
    }
    if (_usesVAO) {
        ccGLBindVAO(_vaoLine);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _vboLine);
        ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
        setShapeAttribPointers(true);
    }

    // The width is fixed here, not taken from any node setting.
    glLineWidth(2.0f);
    glBindBuffer(GL_ARRAY_BUFFER, _vboLine);
    glDrawArrays(GL_LINES, 0, _bufferCountLine);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (_usesVAO)
        ccGLBindVAO(0);
    countDraw(_bufferCountLine);
}

// ---- points and lines -----------------------------------------------------

void DrawNode::drawPoint(const Vec2& position, float pointSize, const Color4F& color)
{
    // The size is truncated, e.g. 2.7 becomes 2, and together with the colour it applies to every
    // point in the batch.
    if (!reservePoints(1))
        return;
    _bufferPoint[_bufferCountPoint] = vertex(position, Color4B(color), Vec2(0.0f, 0.0f));
    _pointColor = color;
    _pointSize = static_cast<int>(pointSize);
    _bufferCountPoint += 1;
    _dirtyGLPoint = true;
}

void DrawNode::drawPoints(const Vec2* positions, unsigned int count, const Color4F& color)
{
    // A null array is accepted with a count of 0. In that case only the batch colour changes and
    // the points are marked dirty.
    if (count > 0 && positions == nullptr) {
        logMessage("DrawNode::drawPoints: no positions; nothing drawn");
        return;
    }
    if (!reservePoints(count))
        return;
    const Color4B color4(color);
    ShapeVertex* out = _bufferPoint + _bufferCountPoint;
    for (unsigned int i = 0; i < count; ++i)
        out[i] = vertex(positions[i], color4, Vec2(0.0f, 0.0f));
    _pointColor = color;
    _bufferCountPoint += static_cast<int>(count);
    _dirtyGLPoint = true;
}

// GL_LINES pairs vertices, so each segment takes exactly two.
void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    if (!reserveLines(2))
        return;
    const Color4B color4(color);
    ShapeVertex* out = _bufferLine + _bufferCountLine;
    out[0] = vertex(origin, color4, Vec2(0.0f, 0.0f));
    out[1] = vertex(destination, color4, Vec2(0.0f, 0.0f));
    _bufferCountLine += 2;
    _dirtyGLLine = true;
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    // Each side reserves on its own, so if room runs out partway only the earlier sides are kept.
    drawLine(origin, Vec2(destination.x, origin.y), color);
    drawLine(Vec2(destination.x, origin.y), destination, color);
    drawLine(destination, Vec2(origin.x, destination.y), color);
    drawLine(Vec2(origin.x, destination.y), origin, color);
}

void DrawNode::drawPoly(const Vec2* points, unsigned int numberOfPoints, bool closePolygon, const Color4F& color)
{
    if (numberOfPoints == 0 || points == nullptr) {
        logMessage("DrawNode::drawPoly: needs at least one point; nothing drawn");
        return;
    }
    const int64_t n = numberOfPoints;
    // Example: four points give 8 vertices when closed and 6 when open. One point gives 0 when
    // open; when closed it gives 2, a zero-length segment from the point to itself.
    const int64_t vertexCount = closePolygon ? 2 * n : 2 * (n - 1);
    if (!reserveLines(vertexCount))
        return;

    const Color4B color4(color);
    const Vec2 zero(0.0f, 0.0f);
    ShapeVertex* out = _bufferLine + _bufferCountLine;
    for (int64_t i = 0; i + 1 < n; ++i) {
        *out++ = vertex(points[i], color4, zero);
        *out++ = vertex(points[i + 1], color4, zero);
    }
    if (closePolygon) {
        *out++ = vertex(points[n - 1], color4, zero);
        *out++ = vertex(points[0], color4, zero);
    }
    _bufferCountLine += static_cast<int>(vertexCount);
    _dirtyGLLine = true;
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
    float scaleX, float scaleY, const Color4F& color)
{
    if (segments == 0) {
        logMessage("DrawNode::drawCircle: needs at least one segment; nothing drawn");
        return;
    }
    const float coefficient = kTwoPi / segments;
    // segments + 1 points form the ring, whose last point repeats the first angle plus 2π, and one
    // more slot holds the optional centre.
    std::unique_ptr<Vec2[]> points = pointArray(static_cast<uint64_t>(segments) + 2, "drawCircle");
    if (!points)
        return;
    // Example: 4 segments at angle 0 sample 0, π/2, π, 3π/2 and 2π.
    for (unsigned int i = 0; i <= segments; ++i) {
        const float rads = i * coefficient;
        points[i] = Vec2(center.x + scaleX * (radius * std::cos(rads + angle)),
            center.y + scaleY * (radius * std::sin(rads + angle)));
    }
    // Closed drawPoly then joins the ring's last point to the centre and the centre back to
    // points[0], adding two radii.
    if (drawLineToCenter) {
        points[segments + 1] = center;
        drawPoly(points.get(), segments + 2, true, color);
    } else {
        drawPoly(points.get(), segments + 1, true, color);
    }
}

void DrawNode::drawCircle(
    const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter, const Color4F& color)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f, color);
}

void DrawNode::drawQuadBezier(
    const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments, const Color4F& color)
{
    if (segments == 0) {
        logMessage("DrawNode::drawQuadBezier: needs at least one segment; nothing drawn");
        return;
    }
    std::unique_ptr<Vec2[]> points = pointArray(static_cast<uint64_t>(segments) + 1, "drawQuadBezier");
    if (!points)
        return;
    // t steps by 1/segments; the last point is set to destination directly instead of being
    // computed from the summed steps.
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        const float u = 1.0f - t;
        // At t = 0.5 the weights are 0.25, 0.5 and 0.25.
        points[i] = Vec2(u * u * origin.x + 2.0f * u * t * control.x + t * t * destination.x,
            u * u * origin.y + 2.0f * u * t * control.y + t * t * destination.y);
        t += 1.0f / segments;
    }
    points[segments] = destination;
    drawPoly(points.get(), segments + 1, false, color);
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
    unsigned int segments, const Color4F& color)
{
    if (segments == 0) {
        logMessage("DrawNode::drawCubicBezier: needs at least one segment; nothing drawn");
        return;
    }
    std::unique_ptr<Vec2[]> points = pointArray(static_cast<uint64_t>(segments) + 1, "drawCubicBezier");
    if (!points)
        return;
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; ++i) {
        const float u = 1.0f - t;
        // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
        const float a = powf(u, 3.0f);
        const float b = 3.0f * t * u * u;
        const float c = 3.0f * t * t * u;
        const float d = t * t * t;
        points[i] = Vec2(a * origin.x + b * control1.x + c * control2.x + d * destination.x,
            a * origin.y + b * control1.y + c * control2.y + d * destination.y);
        t += 1.0f / segments;
    }
    points[segments] = destination;
    drawPoly(points.get(), segments + 1, false, color);
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color)
{
    if (config == nullptr || config->count() == 0) {
        logMessage("DrawNode::drawCardinalSpline: no control points; nothing drawn");
        return;
    }
    if (segments == 0) {
        logMessage("DrawNode::drawCardinalSpline: needs at least one segment; nothing drawn");
        return;
    }
    std::unique_ptr<Vec2[]> points = pointArray(static_cast<uint64_t>(segments) + 1, "drawCardinalSpline");
    if (!points)
        return;

    const ssize_t count = config->count();
    // Each control-point span covers an equal share of the 0..1 range.
    const float deltaT = 1.0f / static_cast<float>(count);
    for (unsigned int i = 0; i <= segments; ++i) {
        const float dt = static_cast<float>(i) / static_cast<float>(segments);
        ssize_t p = 0;
        float lt = 0.0f;
        // Without this case p would equal count at the very end; instead the last span is used at
        // its far end.
        if (dt == 1.0f) {
            p = count - 1;
            lt = 1.0f;
        } else {
            // Example: 4 control points and 8 segments; at i = 3, dt = 0.375, deltaT = 0.25, so p
            // = 1 and lt = 0.5.
            p = static_cast<ssize_t>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        // getPointAt clamps every index into the array.
        points[i] = cardinalSplinePoint(config->getPointAt(p - 1), config->getPointAt(p), config->getPointAt(p + 1),
            config->getPointAt(p + 2), tension, lt);
    }
    drawPoly(points.get(), segments + 1, false, color);
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color)
{
    // A cardinal spline with tension 0.5.
    drawCardinalSpline(points, 0.5f, segments, color);
}

// ---- triangles ------------------------------------------------------------

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color)
{
    // Solid triangle with zero texture coordinates.
    if (!reserveTriangles(3))
        return;
    const Color4B color4(color);
    const Vec2 zero(0.0f, 0.0f);
    ShapeVertex* out = _bufferTriangle + _bufferCountTriangle;
    out[0] = vertex(p1, color4, zero);
    out[1] = vertex(p2, color4, zero);
    out[2] = vertex(p3, color4, zero);
    _bufferCountTriangle += 3;
    _dirty = true;
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color)
{
    // Points are taken in order around the quad and split along p1–p3 into (p1,p2,p3) and
    // (p1,p3,p4).
    if (!reserveTriangles(6))
        return;
    const Color4B color4(color);
    const ShapeVertex a = vertex(p1, color4, Vec2(-1.0f, -1.0f));
    const ShapeVertex b = vertex(p2, color4, Vec2(-1.0f, 1.0f));
    const ShapeVertex c = vertex(p3, color4, Vec2(1.0f, 1.0f));
    const ShapeVertex d = vertex(p4, color4, Vec2(1.0f, -1.0f));
    ShapeVertex* out = _bufferTriangle + _bufferCountTriangle;
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = a;
    out[4] = c;
    out[5] = d;
    _bufferCountTriangle += 6;
    _dirty = true;
}

void DrawNode::drawDot(const Vec2& position, float radius, const Color4F& color)
{
    // An axis-aligned square of half-width radius, whose corner texture coordinates run from -1 to
    // 1 across it.
    drawRect(Vec2(position.x - radius, position.y - radius), Vec2(position.x - radius, position.y + radius),
        Vec2(position.x + radius, position.y + radius), Vec2(position.x + radius, position.y - radius), color);
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    // Six triangles: a cap beyond `to`, the body between the ends, and a cap beyond `from`, each
    // extending radius past its end.
    if (!reserveTriangles(18))
        return;
    const Vec2& a = from;
    const Vec2& b = to;
    const Vec2 n = perpendicular(b - a).getNormalized();
    // t points from `to` back toward `from`. Example: from (0,0) to (10,0) with radius 1 gives n =
    // (0,1) and t = (-1,0), so v0 = (11,-1), v3 = (10,1), v4 = (0,-1) and v7 = (-1,1).
    const Vec2 t = perpendicular(n);
    const Vec2 nw = n * radius;
    const Vec2 tw = t * radius;
    const Vec2 v0 = b - (nw + tw);
    const Vec2 v1 = b + (nw - tw);
    const Vec2 v2 = b - nw;
    const Vec2 v3 = b + nw;
    const Vec2 v4 = a - nw;
    const Vec2 v5 = a + nw;
    const Vec2 v6 = a - (nw - tw);
    const Vec2 v7 = a + (nw + tw);

    const Color4B c(color);
    ShapeVertex* out = _bufferTriangle + _bufferCountTriangle;
    const ShapeVertex triangles[18] = {
        vertex(v0, c, -(n + t)),
        vertex(v1, c, n - t),
        vertex(v2, c, -n),
        vertex(v3, c, n),
        vertex(v1, c, n - t),
        vertex(v2, c, -n),
        vertex(v3, c, n),
        vertex(v4, c, -n),
        vertex(v2, c, -n),
        vertex(v3, c, n),
        vertex(v4, c, -n),
        vertex(v5, c, n),
        vertex(v6, c, t - n),
        vertex(v4, c, -n),
        vertex(v5, c, n),
        vertex(v6, c, t - n),
        vertex(v7, c, n + t),
        vertex(v5, c, n),
    };
    for (int i = 0; i < 18; ++i)
        out[i] = triangles[i];
    _bufferCountTriangle += 18;
    _dirty = true;
}

void DrawNode::drawPolygon(
    const Vec2* verts, int count, const Color4F& fillColor, float borderWidth, const Color4F& borderColor)
{
    if (count < 2) {
        logMessage("DrawNode::drawPolygon: needs at least two points (got %d); nothing drawn", count);
        return;
    }
    if (verts == nullptr) {
        logMessage("DrawNode::drawPolygon: no points; nothing drawn");
        return;
    }
    // Fill uses 3·(count−2) vertices and the edge bands 6·count, so four points take 6 + 24 = 30
    // and two points take 0 + 12.
    const int64_t vertexCount = 9 * static_cast<int64_t>(count) - 6;
    if (!reserveTriangles(vertexCount))
        return;

    struct ExtrudeVerts {
        Vec2 offset;
        Vec2 n;
    };
    std::unique_ptr<ExtrudeVerts[]> extrude(new (std::nothrow) ExtrudeVerts[static_cast<size_t>(count)]());
    if (!extrude) {
        logMessage("DrawNode::drawPolygon: out of memory; nothing drawn");
        return;
    }
    for (int i = 0; i < count; ++i) {
        const Vec2 v0 = verts[(i - 1 + count) % count];
        const Vec2 v1 = verts[i];
        const Vec2 v2 = verts[(i + 1) % count];
        const Vec2 n1 = perpendicular(v1 - v0).getNormalized();
        const Vec2 n2 = perpendicular(v2 - v1).getNormalized();
        // Dividing by 1 + n1·n2 makes offset·n1 = offset·n2 = 1, so moving a vertex by offset·w
        // shifts both adjacent edges by w; a square corner gives n1 + n2, of length √2.
        const Vec2 offset = (n1 + n2) * (1.0f / (n1.dot(n2) + 1.0f));
        extrude[i] = { offset, n2 };
    }

    // Without a visible border, the fill is pulled in by half an offset and a 0.5-wide band in the
    // fill colour straddles each edge instead.
    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    const float inset = outline ? 0.0f : 0.5f;
    const Color4B fill(fillColor);
    const Vec2 zero(0.0f, 0.0f);
    ShapeVertex* out = _bufferTriangle + _bufferCountTriangle;

    // A fan around verts[0] of count − 2 triangles. It covers the polygon exactly when every
    // diagonal from verts[0] lies inside it, as for convex shapes.
    for (int i = 0; i < count - 2; ++i) {
        *out++ = vertex(verts[0] - extrude[0].offset * inset, fill, zero);
        *out++ = vertex(verts[i + 1] - extrude[i + 1].offset * inset, fill, zero);
        *out++ = vertex(verts[i + 2] - extrude[i + 2].offset * inset, fill, zero);
    }

    const float width = outline ? borderWidth : 0.5f;
    const Color4B edge = outline ? Color4B(borderColor) : fill;
    // Each edge i→j becomes a quad of two triangles between its inner and outer offset lines, on
    // either side of the edge.
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const Vec2 v0 = verts[i];
        const Vec2 v1 = verts[j];
        const Vec2 n0 = extrude[i].n;
        const Vec2 offset0 = extrude[i].offset;
        const Vec2 offset1 = extrude[j].offset;
        const Vec2 inner0 = v0 - offset0 * width;
        const Vec2 inner1 = v1 - offset1 * width;
        const Vec2 outer0 = v0 + offset0 * width;
        const Vec2 outer1 = v1 + offset1 * width;
        const Vec2 innerTex = outline ? -n0 : zero;
        *out++ = vertex(inner0, edge, innerTex);
        *out++ = vertex(inner1, edge, innerTex);
        *out++ = vertex(outer1, edge, n0);
        *out++ = vertex(inner0, edge, innerTex);
        *out++ = vertex(outer0, edge, n0);
        *out++ = vertex(outer1, edge, n0);
    }

    _bufferCountTriangle += static_cast<int>(vertexCount);
    _dirty = true;
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    const Vec2 vertices[] = { origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y) };
    // A fully transparent border with zero width takes the fill-only path of drawPolygon.
    drawPolygon(vertices, 4, color, 0.0f, Color4F(0.0f, 0.0f, 0.0f, 0.0f));
}

void DrawNode::drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color)
{
    // Bounded so the count fits drawPolygon's int parameter.
    if (numberOfPoints > static_cast<unsigned int>(INT32_MAX)) {
        logMessage("DrawNode::drawSolidPoly: %u points are too many; nothing drawn", numberOfPoints);
        return;
    }
    drawPolygon(poli, static_cast<int>(numberOfPoints), color, 0.0f, Color4F(0.0f, 0.0f, 0.0f, 0.0f));
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
    float scaleY, const Color4F& color)
{
    // drawPolygon needs at least two points.
    if (segments < 2) {
        logMessage("DrawNode::drawSolidCircle: needs at least two segments (got %u); nothing drawn", segments);
        return;
    }
    if (segments > static_cast<unsigned int>(INT32_MAX)) {
        logMessage("DrawNode::drawSolidCircle: %u segments are too many; nothing drawn", segments);
        return;
    }
    std::unique_ptr<Vec2[]> points = pointArray(segments, "drawSolidCircle");
    if (!points)
        return;
    const float coefficient = kTwoPi / segments;
    // Unlike drawCircle, the first angle is not repeated: 4 segments give points at 0, π/2, π and
    // 3π/2.
    for (unsigned int i = 0; i < segments; ++i) {
        const float rads = i * coefficient;
        points[i] = Vec2(
            center.x + std::cos(rads + angle) * radius * scaleX, center.y + std::sin(rads + angle) * radius * scaleY);
    }
    drawPolygon(points.get(), static_cast<int>(segments), color, 0.0f, Color4F(0.0f, 0.0f, 0.0f, 0.0f));
}

void DrawNode::drawSolidCircle(
    const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f, color);
}

void DrawNode::clear()
{
    // Allocated memory and GL buffers are kept for reuse. Zero counts make draw queue no commands,
    // and the dirty flags force a fresh upload after new shapes arrive.
    _bufferCountTriangle = 0;
    _bufferCountPoint = 0;
    _bufferCountLine = 0;
    _dirty = true;
    _dirtyGLLine = true;
    _dirtyGLPoint = true;
}

} // namespace calyx
