/*
 * Implements the interval motion actions (move, jump, Bezier path, rotate, skew, scale), each in a
 * By and a To form. Every create goes through makeAction, which allocates, initialises and
 * autoreleases. startWithTarget records the node's state when the action starts, and update(t)
 * then writes the state for progress t. Move, jump and Bezier share startStacking and moveStacked,
 * so several of them running on one node add their offsets together. The To forms reuse the By
 * form's start capture and turn their absolute goal into a delta. Several To kinds answer null
 * from reverse.
 */
#include "engine/actions/ActionMotion.h"

#include "engine/scene/Node.h"

#include <cmath>
#include <new>

namespace calyx {

namespace {

template <class T, class... Args> T* makeAction(const Args&... args)
{
    // The nothrow allocation answers null instead of throwing, and that null becomes create's
    // answer.
    T* action = new (std::nothrow) T();
    if (action == nullptr)
        return nullptr;
    // The motion kinds hand back the action whatever init answered: a jump
    // with a negative count still exists and simply stands still.
    action->initWithDuration(args...);
    action->autorelease();
    return action;
}

// Both the start point and the last written point become where the node stands.
void startStacking(const Node* target, Vec2& start, Vec2& previous)
{
    // A null target leaves both points as they were, and the callers' update then writes nothing
    // because it also checks for a null target.
    if (target != nullptr)
        previous = start = target->getPosition();
}

// Writes start + offset. Whatever moved the node since the last write is
// kept: the start point follows it, so simultaneous movements add up.
void moveStacked(Node* target, Vec2& start, Vec2& previous, const Vec2& offset)
{
    const Vec2 current = target->getPosition();
    // Worked case: start (0,0) and previous (10,0), while another action has meanwhile put the
    // node at (10,5). Start becomes (0,5), so an offset of (20,0) is written as (20,5) and the
    // other action's 5 is kept.
    start = start + (current - previous);
    const Vec2 next = start + offset;
    target->setPosition(next);
    previous = next;
}

// One coordinate of the cubic Bezier curve from a through b and c to d.
float bezierAt(float a, float b, float c, float d, float t)
{
    // At t 0 this gives a and at t 1 it gives d. With a, b and c all 0 and d 100, t 0.5 gives
    // 0.125 × 100 = 12.5.
    return std::pow(1.0f - t, 3.0f) * a + 3.0f * t * std::pow(1.0f - t, 2.0f) * b
        + 3.0f * std::pow(t, 2.0f) * (1.0f - t) * c + std::pow(t, 3.0f) * d;
}

// The start angle folded into one turn, keeping its sign.
float foldAngle(float start, float turn)
{
    // fmod keeps the sign of start, so 370 folds to 10, -370 folds to -10 and 0 stays 0.
    return start > 0.0f ? std::fmod(start, turn) : std::fmod(start, -turn);
}

// The difference brought into -180..180, so the shorter way round is taken.
float shorterWay(float difference)
{
    // Only one correction is applied, so only differences within -540..540 end up in -180..180.
    // For example, 350 becomes -10.
    if (difference > 180.0f)
        difference -= 360.0f;
    if (difference < -180.0f)
        difference += 360.0f;
    return difference;
}

// The node's current angles: all three in 3D, else the two skews (z untouched).
void readRotation(const Node* target, bool is3D, Vec3& angles)
{
    if (is3D) {
        // In 3D all three angles are read; in 2D z keeps whatever _startAngle.z already held.
        angles = target->getRotation3D();
    } else {
        angles.x = target->getRotationSkewX();
        angles.y = target->getRotationSkewY();
    }
}

// Writes start + delta × t: all three angles in 3D; one rotation (reaching
// an attached physics body) when x and y move together; else the two skews.
void applyRotation(Node* target, bool is3D, const Vec3& start, const Vec3& delta, float t)
{
    if (is3D) {
        target->setRotation3D(Vec3(start.x + delta.x * t, start.y + delta.y * t, start.z + delta.z * t));
    } else if (start.x == start.y && delta.x == delta.y) {
        target->setRotation(start.x + delta.x * t);
    } else {
        target->setRotationSkewX(start.x + delta.x * t);
        target->setRotationSkewY(start.y + delta.y * t);
    }
}

// A rotation of kind T made the way the angles were given: as a 3D rotation,
// or as the x and y pair.
template <class T> T* makeRotation(float duration, bool is3D, const Vec3& angles)
{
    // clone and reverse use this so the copy goes through the same create overload, and therefore
    // the same 3D or 2D handling, as the source.
    if (is3D)
        return T::create(duration, angles);
    return T::create(duration, angles.x, angles.y);
}

} // namespace

// ---- MoveBy ----

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    return makeAction<MoveBy>(duration, deltaPosition);
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition)
{
    // Whatever the base init answers, true is returned.
    ActionInterval::initWithDuration(duration);
    _positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return create(_duration, _positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    // The reverse moves by the opposite offset over the same duration.
    return create(_duration, -_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The base start comes first and the position is captured after it; update relies on _target,
    // which it checks for null.
    startStacking(target, _startPosition, _previousPosition);
}

void MoveBy::update(float t)
{
    // At t 1 the node stands at start + delta, plus whatever other movers added while this one
    // ran.
    if (_target != nullptr)
        moveStacked(_target, _startPosition, _previousPosition, _positionDelta * t);
}

// ---- MoveTo ----

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    return makeAction<MoveTo>(duration, position);
}

bool MoveTo::initWithDuration(float duration, const Vec2& position)
{
    ActionInterval::initWithDuration(duration);
    _endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return create(_duration, _endPosition);
}

void MoveTo::startWithTarget(Node* target)
{
    // MoveBy's start records _startPosition; the delta is then the end point minus that position.
    MoveBy::startWithTarget(target);
    if (target != nullptr)
        _positionDelta = _endPosition - target->getPosition();
}

void MoveTo::update(float t)
{
    // No stacking here: the absolute position start + delta × t is written each frame, overwriting
    // any movement other actions made since the last one.
    if (_target != nullptr)
        _target->setPosition(_startPosition + _positionDelta * t);
}

// ---- JumpBy ----

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    return makeAction<JumpBy>(duration, position, height, jumps);
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    ActionInterval::initWithDuration(duration);
    // A negative count returns false with the duration set but the delta, height and count not
    // stored.
    if (jumps < 0)
        return false;
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

JumpBy* JumpBy::clone() const
{
    return create(_duration, _delta, _height, _jumps);
}

JumpBy* JumpBy::reverse() const
{
    return create(_duration, -_delta, _height, _jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    startStacking(target, _startPosition, _previousPosition);
}

void JumpBy::update(float t)
{
    if (_target == nullptr)
        return;
    // frac is the phase within the current hop. With 2 jumps, t 0.25 gives 0.5 (top of a hop),
    // while t 0.5 and t 1 give 0 (on the ground).
    const float frac = std::fmod(t * static_cast<float>(_jumps), 1.0f);
    // The height term 4h·frac·(1−frac) is 0 at both ends of a hop and h at its middle; the
    // horizontal part is linear in t.
    const Vec2 offset(_delta.x * t, _delta.y * t + (1.0f - frac) * (frac * (_height * 4.0f)));
    moveStacked(_target, _startPosition, _previousPosition, offset);
}

// ---- JumpTo ----

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    return makeAction<JumpTo>(duration, position, height, jumps);
}

JumpTo* JumpTo::clone() const
{
    return create(_duration, _delta, _height, _jumps);
}

JumpTo* JumpTo::reverse() const
{
    return nullptr;
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    // _delta arrives holding the destination and leaves as the offset from the start point, which
    // is what JumpBy::update expects.
    if (target != nullptr)
        _delta = _delta - _startPosition;
}

// ---- BezierBy ----

BezierBy* BezierBy::create(float t, const BezierConfig& c)
{
    return makeAction<BezierBy>(t, c);
}

bool BezierBy::initWithDuration(float t, const BezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    _config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return create(_duration, _config);
}

BezierBy* BezierBy::reverse() const
{
    BezierConfig r;
    // The reversed curve runs backwards from the end point. Its end is negated, and its control
    // points are swapped and measured from the old end. For end (100,0), cp1 (0,50) and cp2
    // (100,50), the result is end (-100,0), cp1 (0,50) and cp2 (-100,50).
    r.endPosition = -_config.endPosition;
    r.controlPoint1 = _config.controlPoint2 - _config.endPosition;
    r.controlPoint2 = _config.controlPoint1 - _config.endPosition;
    return create(_duration, r);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    startStacking(target, _startPosition, _previousPosition);
}

void BezierBy::update(float t)
{
    if (_target == nullptr)
        return;
    // The curve starts at offset 0, so the action's first point is the start point itself.
    const Vec2 offset(bezierAt(0.0f, _config.controlPoint1.x, _config.controlPoint2.x, _config.endPosition.x, t),
        bezierAt(0.0f, _config.controlPoint1.y, _config.controlPoint2.y, _config.endPosition.y, t));
    moveStacked(_target, _startPosition, _previousPosition, offset);
}

// ---- BezierTo ----

BezierTo* BezierTo::create(float t, const BezierConfig& c)
{
    return makeAction<BezierTo>(t, c);
}

bool BezierTo::initWithDuration(float t, const BezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    _toConfig = c;
    return true;
}

BezierTo* BezierTo::clone() const
{
    return create(_duration, _toConfig);
}

BezierTo* BezierTo::reverse() const
{
    return nullptr;
}

void BezierTo::startWithTarget(Node* target)
{
    BezierBy::startWithTarget(target);
    // This must follow BezierBy::startWithTarget, which records _startPosition; the absolute
    // points in _toConfig become offsets from that start.
    _config.controlPoint1 = _toConfig.controlPoint1 - _startPosition;
    _config.controlPoint2 = _toConfig.controlPoint2 - _startPosition;
    _config.endPosition = _toConfig.endPosition - _startPosition;
}

// ---- RotateBy ----

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    return makeAction<RotateBy>(duration, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleZ_X, float deltaAngleZ_Y)
{
    return makeAction<RotateBy>(duration, deltaAngleZ_X, deltaAngleZ_Y);
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    return makeAction<RotateBy>(duration, deltaAngle3D);
}

bool RotateBy::initWithDuration(float duration, float deltaAngle)
{
    // The single angle goes to both x and y, so the rotation stays 2D.
    return initWithDuration(duration, deltaAngle, deltaAngle);
}

bool RotateBy::initWithDuration(float duration, float deltaAngleZ_X, float deltaAngleZ_Y)
{
    ActionInterval::initWithDuration(duration);
    _deltaAngle.x = deltaAngleZ_X;
    _deltaAngle.y = deltaAngleZ_Y;
    return true;
}

bool RotateBy::initWithDuration(float duration, const Vec3& deltaAngle3D)
{
    ActionInterval::initWithDuration(duration);
    _deltaAngle = deltaAngle3D;
    // Only the Vec3 overloads set _is3D, and that flag chooses between 3D angles and 2D rotation
    // or skews in readRotation, applyRotation and makeRotation.
    _is3D = true;
    return true;
}

RotateBy* RotateBy::clone() const
{
    return makeRotation<RotateBy>(_duration, _is3D, _deltaAngle);
}

RotateBy* RotateBy::reverse() const
{
    // All three angles are negated, even though z is only used in 3D.
    return makeRotation<RotateBy>(_duration, _is3D, Vec3(-_deltaAngle.x, -_deltaAngle.y, -_deltaAngle.z));
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target != nullptr)
        readRotation(target, _is3D, _startAngle);
}

void RotateBy::update(float t)
{
    if (_target != nullptr)
        applyRotation(_target, _is3D, _startAngle, _deltaAngle, t);
}

// ---- RotateTo ----

RotateTo* RotateTo::create(float duration, float dstAngle)
{
    return makeAction<RotateTo>(duration, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY)
{
    return makeAction<RotateTo>(duration, dstAngleX, dstAngleY);
}

RotateTo* RotateTo::create(float duration, const Vec3& dstAngle3D)
{
    return makeAction<RotateTo>(duration, dstAngle3D);
}

bool RotateTo::initWithDuration(float duration, float dstAngle)
{
    return initWithDuration(duration, dstAngle, dstAngle);
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY)
{
    ActionInterval::initWithDuration(duration);
    _dstAngle.x = dstAngleX;
    _dstAngle.y = dstAngleY;
    return true;
}

bool RotateTo::initWithDuration(float duration, const Vec3& dstAngle3D)
{
    ActionInterval::initWithDuration(duration);
    _dstAngle = dstAngle3D;
    _is3D = true;
    return true;
}

RotateTo* RotateTo::clone() const
{
    return makeRotation<RotateTo>(_duration, _is3D, _dstAngle);
}

RotateTo* RotateTo::reverse() const
{
    return nullptr;
}

void RotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr)
        return;
    readRotation(target, _is3D, _startAngle);
    // Worked case: a start of 370 folds to 10, and a destination of 0 then gives a difference of
    // -10. A start of 0 with a destination of 270 gives 270, which is brought to -90.
    _startAngle.x = foldAngle(_startAngle.x, 360.0f);
    _startAngle.y = foldAngle(_startAngle.y, 360.0f);
    _startAngle.z = foldAngle(_startAngle.z, 360.0f);
    _diffAngle.x = shorterWay(_dstAngle.x - _startAngle.x);
    _diffAngle.y = shorterWay(_dstAngle.y - _startAngle.y);
    _diffAngle.z = shorterWay(_dstAngle.z - _startAngle.z);
}

void RotateTo::update(float t)
{
    // update moves from the folded start by the shorter-way difference, so the node can end up at
    // an angle equivalent to the destination, such as -90 for 270.
    if (_target != nullptr)
        applyRotation(_target, _is3D, _startAngle, _diffAngle, t);
}

// ---- SkewTo ----

SkewTo* SkewTo::create(float t, float sx, float sy)
{
    return makeAction<SkewTo>(t, sx, sy);
}

bool SkewTo::initWithDuration(float t, float sx, float sy)
{
    ActionInterval::initWithDuration(t);
    _endSkewX = sx;
    _endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return create(_duration, _endSkewX, _endSkewY);
}

SkewTo* SkewTo::reverse() const
{
    return nullptr;
}

void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr)
        return;
    // x folds by half a turn, y by a whole one.
    _startSkewX = foldAngle(target->getSkewX(), 180.0f);
    // For example, skew x 190 folds to 10, and a goal of 0 gives a delta of -10.
    _deltaX = shorterWay(_endSkewX - _startSkewX);
    _startSkewY = foldAngle(target->getSkewY(), 360.0f);
    _deltaY = shorterWay(_endSkewY - _startSkewY);
}

void SkewTo::update(float t)
{
    if (_target == nullptr)
        return;
    _target->setSkewX(_startSkewX + _deltaX * t);
    _target->setSkewY(_startSkewY + _deltaY * t);
}

// ---- SkewBy ----

SkewBy* SkewBy::create(float t, float deltaSkewX, float deltaSkewY)
{
    return makeAction<SkewBy>(t, deltaSkewX, deltaSkewY);
}

bool SkewBy::initWithDuration(float t, float deltaSkewX, float deltaSkewY)
{
    // SkewTo's init stores the amounts as end skews; SkewBy's startWithTarget later replaces them.
    SkewTo::initWithDuration(t, deltaSkewX, deltaSkewY);
    _skewX = deltaSkewX;
    _skewY = deltaSkewY;
    return true;
}

SkewBy* SkewBy::clone() const
{
    return create(_duration, _skewX, _skewY);
}

SkewBy* SkewBy::reverse() const
{
    return create(_duration, -_skewX, -_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    SkewTo::startWithTarget(target);
    // The raw amounts replace SkewTo's shorter-way deltas, so a skew by 270 turns the whole 270.
    // This also runs when SkewTo returned early for a null target.
    _deltaX = _skewX;
    _deltaY = _skewY;
    // The end skews are rewritten as absolute values, start + delta.
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

// ---- ScaleTo ----

ScaleTo* ScaleTo::create(float duration, float s)
{
    return makeAction<ScaleTo>(duration, s);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    return makeAction<ScaleTo>(duration, sx, sy);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    return makeAction<ScaleTo>(duration, sx, sy, sz);
}

bool ScaleTo::initWithDuration(float duration, float s)
{
    // A single scale sets z as well, while the x and y overload leaves z at 1.
    return initWithDuration(duration, s, s, s);
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy)
{
    return initWithDuration(duration, sx, sy, 1.0f);
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(duration);
    _endScaleX = sx;
    _endScaleY = sy;
    _endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr)
        return;
    // The start scales are read on every start, so reusing the action scales from the node's
    // current size.
    _startScaleX = target->getScaleX();
    _startScaleY = target->getScaleY();
    _startScaleZ = target->getScaleZ();
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
    _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float t)
{
    if (_target == nullptr)
        return;
    _target->setScaleX(_startScaleX + _deltaX * t);
    _target->setScaleY(_startScaleY + _deltaY * t);
    _target->setScaleZ(_startScaleZ + _deltaZ * t);
}

// ---- ScaleBy ----

ScaleBy* ScaleBy::create(float duration, float s)
{
    return makeAction<ScaleBy>(duration, s);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    return makeAction<ScaleBy>(duration, sx, sy);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    return makeAction<ScaleBy>(duration, sx, sy, sz);
}

ScaleBy* ScaleBy::clone() const
{
    // ScaleBy uses ScaleTo's init, so its factors live in the _endScale fields.
    return create(_duration, _endScaleX, _endScaleY, _endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    // The reverse divides by the same factors; a factor of 0 gives an infinite float.
    return create(_duration, 1.0f / _endScaleX, 1.0f / _endScaleY, 1.0f / _endScaleZ);
}

void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    // The delta is start × factor − start. For example, start 2 with factor 1.5 gives delta 1, so
    // the node ends at 3. With a null target these lines use whatever start scales were recorded
    // before.
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
    _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

} // namespace calyx
