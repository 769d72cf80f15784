#pragma once

#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Node.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace calyx {

class PointArray;

// A node that accumulates vector shapes in its own coordinates (points,
// lines, polylines, curves, dots, round-ended segments, triangles, filled
// polygons with optional outlines) and draws them every frame with at most
// three custom commands: triangles, then points, then lines. Shapes stay
// until clear(). Main thread only; the GL objects belong to the context
// current when the node was initialised.
//
// Inputs below the limits a shape needs (no points, fewer than two polygon
// points, fewer than two circle segments, zero curve segments, an empty
// spline) and inputs too large to hold are refused with a log line: nothing
// is appended. When a buffer cannot grow the shape is dropped the same way.
class DrawNode : public Node {
public:
    // Vertices reserved by init.
    static constexpr int kInitialTriangleVertices = 512;
    static constexpr int kInitialPointVertices = 64;
    static constexpr int kInitialLineVertices = 256;
    // Most vertices one buffer may hold.
    static constexpr int64_t kMaxBufferVertices = INT32_MAX / static_cast<int64_t>(sizeof(ShapeVertex));

    // An autoreleased node, or null when init fails.
    static DrawNode* create();

    // Blend (GL_ONE, GL_ONE_MINUS_SRC_ALPHA), the position-length-texture-
    // colour program, the initial buffers and their GL objects. Answers true.
    bool init() override;

    // One point; the size (truncated to an integer) and the colour become
    // those of every point the node draws.
    void drawPoint(const Vec2& position, float pointSize, const Color4F& color);
    // `count` points; the colour becomes that of every point (the size stays).
    void drawPoints(const Vec2* positions, unsigned int count, const Color4F& color);
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    // The outline of the axis-aligned rectangle with these two corners.
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    // Two triangles (p1 p2 p3 and p1 p3 p4) carrying the dot's texture
    // coordinates at the corners, so what shows is the ellipse inscribed in
    // the quadrilateral, as drawDot shows a disc. Use drawPolygon for a filled
    // quadrilateral.
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    // Line segments joining the points, and the last to the first when closed.
    void drawPoly(const Vec2* points, unsigned int numberOfPoints, bool closePolygon, const Color4F& color);
    // Angle in radians. With drawLineToCenter the outline also runs to the centre.
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
        float scaleX, float scaleY, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
        const Color4F& color);
    void drawQuadBezier(
        const Vec2& origin, const Vec2& control, const Vec2& destination, unsigned int segments, const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
        unsigned int segments, const Color4F& color);
    // A curve through the control points; tension 0.5 is a Catmull-Rom curve.
    void drawCardinalSpline(PointArray* config, float tension, unsigned int segments, const Color4F& color);
    void drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color);
    // A filled disc.
    void drawDot(const Vec2& position, float radius, const Color4F& color);
    // A band of width 2 × radius from one point to the other with rounded ends.
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    // A filled polygon (a fan from the first point, so convex shapes) with an
    // outline of the border width when the border colour is not transparent,
    // otherwise with a half-point anti-aliased edge.
    void drawPolygon(
        const Vec2* verts, int count, const Color4F& fillColor, float borderWidth, const Color4F& borderColor);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawSolidPoly(const Vec2* poli, unsigned int numberOfPoints, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, float scaleX,
        float scaleY, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);

    // Forgets every shape; capacities and GL objects stay.
    void clear();

    // The blend function of the triangles.
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }

    // Queues the triangle, point and line commands whose buffers hold vertices.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // The command callbacks, run by the renderer.
    void onDraw(const Mat4& transform, uint32_t flags);
    void onDrawGLPoint(const Mat4& transform, uint32_t flags);
    void onDrawGLLine(const Mat4& transform, uint32_t flags);

    // Vertices in use and allocated, per buffer.
    int getTriangleVertexCount() const { return _bufferCountTriangle; }
    int getTriangleCapacity() const { return _bufferCapacityTriangle; }
    int getPointVertexCount() const { return _bufferCountPoint; }
    int getPointCapacity() const { return _bufferCapacityPoint; }
    int getLineVertexCount() const { return _bufferCountLine; }
    int getLineCapacity() const { return _bufferCapacityLine; }
    const ShapeVertex* getTriangleBuffer() const { return _bufferTriangle; }
    const ShapeVertex* getPointBuffer() const { return _bufferPoint; }
    const ShapeVertex* getLineBuffer() const { return _bufferLine; }
    // What every point is drawn with.
    const Color4F& getPointColor() const { return _pointColor; }
    int getPointSize() const { return _pointSize; }

    // Bytes sent to buffer objects by all draw nodes since the process began:
    // a figure for benchmarks.
    static uint64_t getUploadedBytes();

public:
    // Without buffer objects until init: what is drawn before is kept and
    // shown once init has run.
    DrawNode();

protected:
    ~DrawNode() override;

    // Whether init made the buffer objects: before that the draw steps (also
    // when a script calls them) draw nothing, for the attribute pointers
    // would read client memory.
    bool hasBuffers() const { return _vboTriangle != 0; }
    // Make room for n more vertices; false (nothing changed) when the buffer
    // cannot grow that far.
    bool reserveTriangles(int64_t n);
    bool reservePoints(int64_t n);
    bool reserveLines(int64_t n);

    GLuint _vaoTriangle = 0;
    GLuint _vboTriangle = 0;
    GLuint _vaoPoint = 0;
    GLuint _vboPoint = 0;
    GLuint _vaoLine = 0;
    GLuint _vboLine = 0;

    int _bufferCapacityTriangle = 0;
    int _bufferCountTriangle = 0;
    ShapeVertex* _bufferTriangle = nullptr;
    int _bufferCapacityPoint = 0;
    int _bufferCountPoint = 0;
    ShapeVertex* _bufferPoint = nullptr;
    Color4F _pointColor { 1.0f, 1.0f, 1.0f, 1.0f };
    int _pointSize = 1;
    int _bufferCapacityLine = 0;
    int _bufferCountLine = 0;
    ShapeVertex* _bufferLine = nullptr;

    BlendFunc _blendFunc = BlendFunc::Premultiplied;
    CustomCommand _customCommand;
    CustomCommand _customCommandGLPoint;
    CustomCommand _customCommandGLLine;

    bool _dirty = false;
    bool _dirtyGLPoint = false;
    bool _dirtyGLLine = false;

private:
    // Whether the VAOs were made (the configuration reported them shareable
    // and the driver provides them when init ran).
    bool _usesVAO = false;
    // Copies of the traversal's transform and flags for the callbacks.
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};

} // namespace calyx
