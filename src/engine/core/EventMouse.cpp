#include "engine/core/EventMouse.h"

#include "engine/core/Director.h"

namespace calyx {

namespace {

// Reads the current director only: converting a point must never bring one
// into being. Without one (or without its GL view) the point is answered as is.
Vec2 toGL(const Vec2& point)
{
    Director* director = Director::peekInstance();
    return director ? director->convertToGL(point) : point;
}

} // namespace

EventMouse::EventMouse(MouseEventType mouseEventCode)
    : Event(EventType::MOUSE)
    , _mouseEventType(mouseEventCode)
{
}

void EventMouse::setCursorPosition(float x, float y)
{
    _x = x;
    _y = y;
    _prevPoint = _point;
    _point = Vec2(x, y);
    if (!_startPointCaptured) {
        _startPoint = _point;
        _startPointCaptured = true;
    }
}

Vec2 EventMouse::getLocation() const
{
    return toGL(_point);
}

Vec2 EventMouse::getPreviousLocation() const
{
    return toGL(_prevPoint);
}

Vec2 EventMouse::getStartLocation() const
{
    return toGL(_startPoint);
}

Vec2 EventMouse::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace calyx
