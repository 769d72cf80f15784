#pragma once

// Conversions between the engine's float vectors and Chipmunk's
// double-precision ones, shared by the physics classes.

#include "engine/math/Vec2.h"

#include <chipmunk/chipmunk.h>

#include <vector>

namespace calyx {

inline cpVect physicsVectFromPoint(const Vec2& point)
{
    return cpv(static_cast<cpFloat>(point.x), static_cast<cpFloat>(point.y));
}

inline Vec2 physicsPointFromVect(const cpVect& vect)
{
    return Vec2(static_cast<float>(vect.x), static_cast<float>(vect.y));
}

// The vectors as engine points, in order.
inline std::vector<Vec2> physicsPointsFromVectors(const cpVect* vectors, int count)
{
    std::vector<Vec2> points;
    points.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i)
        points.push_back(physicsPointFromVect(vectors[i]));
    return points;
}

} // namespace calyx
