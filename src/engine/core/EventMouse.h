#pragma once

#include "engine/core/Event.h"
#include "engine/math/Vec2.h"

namespace calyx {

// A mouse button, move or scroll. Points are kept in view coordinates; the
// plain getters convert them to GL coordinates through the director.
class EventMouse : public Event {
public:
    enum class MouseEventType : int {
        MOUSE_NONE = 0,
        MOUSE_DOWN = 1,
        MOUSE_UP = 2,
        MOUSE_MOVE = 3,
        MOUSE_SCROLL = 4,
    };

    explicit EventMouse(MouseEventType mouseEventCode);

    MouseEventType getMouseEventType() const { return _mouseEventType; }

    // -1 when no button is involved.
    int getMouseButton() const { return _mouseButton; }
    void setMouseButton(int button) { _mouseButton = button; }

    void setScrollData(float scrollX, float scrollY)
    {
        _scrollX = scrollX;
        _scrollY = scrollY;
    }
    float getScrollX() const { return _scrollX; }
    float getScrollY() const { return _scrollY; }

    // Stores the cursor, moves the current point into the previous point and
    // sets the current point to (x, y). The first call also fixes the start
    // point (the previous point keeps its value then).
    void setCursorPosition(float x, float y);
    float getCursorX() const { return _x; }
    float getCursorY() const { return _y; }

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // GL point minus GL previous point.
    Vec2 getDelta() const;

private:
    MouseEventType _mouseEventType;
    int _mouseButton = -1;
    float _x = 0.0f;
    float _y = 0.0f;
    float _scrollX = 0.0f;
    float _scrollY = 0.0f;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace calyx
