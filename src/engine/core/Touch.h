#pragma once

#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

namespace calyx {

// One finger from began to ended or cancelled. Points are kept in view
// coordinates (design points, origin top left); the plain getters convert them
// to GL coordinates (origin bottom left) through the director.
class Touch : public Ref {
public:
    Touch() = default;

    // Moves the current point into the previous point and stores (x, y). The
    // first call also fixes the start point, and sets the previous point to the
    // same value so that the first delta is zero.
    void setTouchInfo(int id, float x, float y);

    // The GL view's slot index, 0..14.
    int getID() const { return _id; }

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // GL point minus GL previous point.
    Vec2 getDelta() const;

private:
    int _id = 0;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace calyx
