#pragma once

#include "engine/actions/Action.h"
#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

#include <sys/types.h>
#include <vector>

namespace calyx {

// An ordered list of 2D control points, owned by value. Indexes outside the
// valid range are refused with a log line by the operations that write;
// getPointAt clamps. Main thread only.
class PointArray : public Ref, public Clonable {
public:
    // A new autoreleased, empty array; the capacity is only a hint.
    static PointArray* create(ssize_t capacity);

    PointArray() = default;
    ~PointArray() override;

    // Appends a copy of the point.
    void appendPoint(const Vec2& point);
    // Inserts a copy before position index, which must lie in 0..count.
    void insertPoint(const Vec2& point, ssize_t index);
    // The point at index clamped to 0..count-1: negative indexes give the first
    // point, indexes past the end the last. (0, 0) for an empty array.
    Vec2 getPointAt(ssize_t index) const;
    // Overwrites the point at index, which must lie in 0..count-1.
    void replacePoint(const Vec2& point, ssize_t index);
    // Removes the point at index, which must lie in 0..count-1.
    void removePointAt(ssize_t index);
    ssize_t count() const { return static_cast<ssize_t>(_controlPoints.size()); }

    // A new autoreleased array with the points in reverse order; this one is
    // unchanged.
    PointArray* reverse() const;
    // A new autoreleased array with the same points.
    PointArray* clone() const override;

    // Replaces every point by the given list.
    void setPoints(std::vector<Vec2> points);

private:
    std::vector<Vec2> _controlPoints;
};

// The point at local parameter t (0..1) of the cardinal spline segment from p1
// to p2, with p0 and p3 its neighbours: p1 at t = 0, p2 at t = 1, tangents
// (p2 - p0)*s at p1 and (p3 - p1)*s at p2 with s = (1 - tension) / 2.
Vec2 cardinalSplinePoint(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);

// Moves its node along a cardinal spline through absolute control points. It
// cooperates with other actions moving the same node: a movement they make in
// a frame is added to the accumulated offset, which is applied in frames with
// outside movement. With no control point the action changes nothing; with one
// it keeps the node on that point.
class CardinalSplineTo : public ActionInterval {
public:
    // A new autoreleased action, or null when initialisation fails.
    static CardinalSplineTo* create(float duration, PointArray* points, float tension);

    CardinalSplineTo() = default;
    // Releases the points.
    ~CardinalSplineTo() override;

    // Stores the duration, the points (retained; the previous ones released)
    // and the tension. Answers true.
    bool initWithDuration(float duration, PointArray* points, float tension);

    // The control points (not retained for the caller); null before init.
    PointArray* getPoints() { return _points; }

    CardinalSplineTo* clone() const override;
    CardinalSplineTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    // Places the node at the new position and remembers it.
    virtual void updatePosition(const Vec2& newPosition);

protected:
    PointArray* _points = nullptr;
    // The share of progress between two consecutive control points.
    float _deltaT = 0.0f;
    float _tension = 0.0f;
    Vec2 _previousPosition;
    Vec2 _accumulatedDiff;
};

// The spline through control points relative to where the node stands when
// the action starts.
class CardinalSplineBy : public CardinalSplineTo {
public:
    static CardinalSplineBy* create(float duration, PointArray* points, float tension);

    CardinalSplineBy* clone() const override;
    // Retraces the path back: run from where this action ended, the node
    // returns to where it started.
    CardinalSplineBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void updatePosition(const Vec2& newPosition) override;

protected:
    Vec2 _startPosition;
};

// CardinalSplineTo with the tension fixed at 0.5.
class CatmullRomTo : public CardinalSplineTo {
public:
    static CatmullRomTo* create(float duration, PointArray* points);
    bool initWithDuration(float duration, PointArray* points);

    CatmullRomTo* clone() const override;
    CatmullRomTo* reverse() const override;
};

// CardinalSplineBy with the tension fixed at 0.5.
class CatmullRomBy : public CardinalSplineBy {
public:
    static CatmullRomBy* create(float duration, PointArray* points);
    bool initWithDuration(float duration, PointArray* points);

    CatmullRomBy* clone() const override;
    CatmullRomBy* reverse() const override;
};

} // namespace calyx
