#pragma once

#include "engine/math/Vec2.h"

namespace calyx {

// Where the line through C and D crosses the line through A and B, as a
// position along A-B (0 at A, 1 at B). False, with *t untouched, when A equals
// B, C equals D or the lines are parallel; t may be null.
bool strokeLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* t);

// Fills the two strip vertices 2i and 2i + 1 of every point i from offset to
// offset + count - 1 of a polyline, stroke wide and centred on the point, so
// that the vertices drawn as one triangle strip make a ribbon along the line.
// The vertices of the point before offset are re-paired when their segment
// would cross itself. Reads points up to offset + count - 1 (and the point
// before offset); needs room for 2 × (offset + count) vertices. Nothing
// happens when offset + count is below 2.
void buildStrokeStrip(const Vec2* points, float stroke, Vec2* vertices, unsigned int offset, unsigned int count);

} // namespace calyx
