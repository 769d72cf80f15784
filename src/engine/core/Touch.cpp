/*
 * Records a finger's current, previous and start points in view coordinates, and converts them to
 * GL coordinates on request through the current director, or returns the view point unchanged when
 * there is none.
 */
#include "engine/core/Touch.h"

#include "engine/core/Director.h"

namespace calyx {

namespace {

// See Event.cpp: the current director only, never a new one.
Vec2 toGL(const Vec2& point)
{
    Director* director = Director::peekInstance();
    return director ? director->convertToGL(point) : point;
}

} // namespace

void Touch::setTouchInfo(int id, float x, float y)
{
    _id = id;
    _prevPoint = _point;
    _point = Vec2(x, y);
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
        _prevPoint = _point;
    }
}

Vec2 Touch::getLocation() const
{
    return toGL(_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return toGL(_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return toGL(_startPoint);
}

Vec2 Touch::getDelta() const
{
    // Both points pass through the same conversion, so the delta is in GL axes, and with no
    // director it equals the view delta.
    return getLocation() - getPreviousLocation();
}

} // namespace calyx
