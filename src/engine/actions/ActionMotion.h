#pragma once

#include "engine/actions/Action.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

namespace calyx {

// Interval actions that change a node's transform. The By kinds change the
// node relative to where it stands at their start and can be reversed; the To
// kinds go to an absolute value and (MoveTo aside) have no reverse. Start
// values are read from the node at every start. Every create answers an
// autoreleased action, or null when allocation fails; a duration of 0 becomes
// FLT_EPSILON.
//
// MoveBy, JumpBy and BezierBy (and JumpTo and BezierTo) stack with anything
// else moving the node: before writing a position they shift their start
// point by however far the node moved since their last write.

// A cubic Bezier curve: end point and two control points.
struct BezierConfig {
    Vec2 endPosition;
    Vec2 controlPoint1;
    Vec2 controlPoint2;
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    bool initWithDuration(float duration, const Vec2& deltaPosition);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    MoveBy() = default;

protected:
    Vec2 _positionDelta;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

// Moves to an absolute position. Does not stack: writes start + delta × t.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec2& position);

    MoveTo* clone() const override;
    // MoveBy's reverse: the delta of the last start, zero before the first.
    void startWithTarget(Node* target) override;
    void update(float t) override;

    MoveTo() = default;

protected:
    Vec2 _endPosition;
};

// Parabolic hops: each hop peaks height above the straight line from start to
// start + delta.
class JumpBy : public ActionInterval {
public:
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);
    // False, storing neither delta, height nor jumps, when jumps is negative:
    // the action then runs its time without moving the node.
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

    JumpBy* clone() const override;
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    JumpBy() = default;

protected:
    Vec2 _startPosition;
    Vec2 _delta;
    float _height = 0.0f;
    int _jumps = 0;
    Vec2 _previousPosition;
};

// Hops to an absolute destination. The destination lives in the delta field
// until the start turns it into a delta, so a second start computes its delta
// from the previous one (scripts rely on it).
class JumpTo : public JumpBy {
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    // Null: no reverse.
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;

    JumpTo() = default;
};

// Moves along a cubic Bezier curve whose points are relative to the start.
class BezierBy : public ActionInterval {
public:
    static BezierBy* create(float t, const BezierConfig& c);
    bool initWithDuration(float t, const BezierConfig& c);

    BezierBy* clone() const override;
    // The same curve travelled backwards.
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    BezierBy() = default;

protected:
    BezierConfig _config;
    Vec2 _startPosition;
    Vec2 _previousPosition;
};

// Moves along a cubic Bezier curve given in absolute coordinates; every start
// aims at the same points.
class BezierTo : public BezierBy {
public:
    static BezierTo* create(float t, const BezierConfig& c);
    bool initWithDuration(float t, const BezierConfig& c);

    BezierTo* clone() const override;
    // Null: no reverse.
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;

    BezierTo() = default;

protected:
    BezierConfig _toConfig;
};

// Rotates by angles in degrees: one angle for x and y, two angles, or a 3D
// rotation.
class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaAngle);
    static RotateBy* create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    static RotateBy* create(float duration, const Vec3& deltaAngle3D);
    bool initWithDuration(float duration, float deltaAngle);
    bool initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y);
    bool initWithDuration(float duration, const Vec3& deltaAngle3D);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    RotateBy() = default;

protected:
    bool _is3D = false;
    Vec3 _deltaAngle;
    Vec3 _startAngle;
};

// Rotates to absolute angles in degrees, the shorter way round (never more
// than 180 degrees).
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float dstAngle);
    static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
    static RotateTo* create(float duration, const Vec3& dstAngle3D);
    bool initWithDuration(float duration, float dstAngle);
    bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
    bool initWithDuration(float duration, const Vec3& dstAngle3D);

    RotateTo* clone() const override;
    // Null: no reverse.
    RotateTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    RotateTo() = default;

protected:
    bool _is3D = false;
    Vec3 _dstAngle;
    Vec3 _startAngle;
    Vec3 _diffAngle;
};

// Skews to absolute angles in degrees.
class SkewTo : public ActionInterval {
public:
    static SkewTo* create(float t, float sx, float sy);
    bool initWithDuration(float t, float sx, float sy);

    SkewTo* clone() const override;
    // Null: no reverse.
    SkewTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    SkewTo() = default;

protected:
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    float _startSkewX = 0.0f;
    float _startSkewY = 0.0f;
    float _endSkewX = 0.0f;
    float _endSkewY = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
};

// Skews by angles in degrees.
class SkewBy : public SkewTo {
public:
    static SkewBy* create(float t, float deltaSkewX, float deltaSkewY);
    bool initWithDuration(float t, float deltaSkewX, float deltaSkewY);

    SkewBy* clone() const override;
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;

    SkewBy() = default;
};

// Scales to absolute factors: one for x, y and z; x and y (z goes to 1); or
// all three.
class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);
    bool initWithDuration(float duration, float s);
    bool initWithDuration(float duration, float sx, float sy);
    bool initWithDuration(float duration, float sx, float sy, float sz);

    ScaleTo* clone() const override;
    // Null: no reverse.
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    ScaleTo() = default;

protected:
    float _startScaleX = 0.0f;
    float _startScaleY = 0.0f;
    float _startScaleZ = 0.0f;
    float _endScaleX = 0.0f;
    float _endScaleY = 0.0f;
    float _endScaleZ = 0.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

// Scales by factors (the end fields hold the factors).
class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);

    ScaleBy* clone() const override;
    // ScaleBy by the inverse factors.
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

    ScaleBy() = default;
};

} // namespace calyx
