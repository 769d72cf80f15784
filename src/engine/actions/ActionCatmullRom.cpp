/*
 * Provides control-point lists and the actions that move a node along a cardinal spline through
 * them. PointArray holds the points, cardinalSplinePoint evaluates one segment from four
 * neighbouring points, and CardinalSplineTo::update turns overall progress t into a segment index
 * and a local parameter, then places the node through updatePosition. startWithTarget must run
 * before update, because it sets the per-segment share _deltaT and the remembered position used to
 * detect outside movement. The By variants override updatePosition to shift each result by the
 * node's start position. The CatmullRom classes fix the tension at 0.5. Factories answer
 * autoreleased objects, or null when allocation or initialisation fails.
 */
#include "engine/actions/ActionCatmullRom.h"

#include "engine/base/Log.h"
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace calyx {

// Allocation uses nothrow, so a failed allocation answers null instead of throwing. The array
// comes back empty whatever capacity was asked.
PointArray* PointArray::create(ssize_t)
{
    // The capacity is only a hint, and one that comes from scripts: a hostile
    // value must not reach the allocator.
    PointArray* points = new (std::nothrow) PointArray();
    if (points != nullptr)
        points->autorelease();
    return points;
}

PointArray::~PointArray() = default;

void PointArray::appendPoint(const Vec2& point)
{
    _controlPoints.push_back(point);
}

// An index equal to count appends at the end; any other valid index shifts the later points up by
// one.
void PointArray::insertPoint(const Vec2& point, ssize_t index)
{
    if (index < 0 || index > count()) {
        logMessage("PointArray::insertPoint: index %zd outside 0..%zd, ignored", index, count());
        return;
    }
    _controlPoints.insert(_controlPoints.begin() + index, point);
}

Vec2 PointArray::getPointAt(ssize_t index) const
{
    // Without this check the clamp below would get the range 0..-1, which std::clamp does not
    // allow.
    if (_controlPoints.empty())
        return Vec2::Zero;
    // Example: with three points, index -1 gives point 0 and index 5 gives point 2. update relies
    // on this to find neighbours past either end of the path.
    index = std::clamp(index, ssize_t { 0 }, count() - 1);
    return _controlPoints[static_cast<size_t>(index)];
}

void PointArray::replacePoint(const Vec2& point, ssize_t index)
{
    if (index < 0 || index >= count()) {
        logMessage("PointArray::replacePoint: index %zd outside 0..%zd, ignored", index, count() - 1);
        return;
    }
    _controlPoints[static_cast<size_t>(index)] = point;
}

void PointArray::removePointAt(ssize_t index)
{
    if (index < 0 || index >= count()) {
        logMessage("PointArray::removePointAt: index %zd outside 0..%zd, ignored", index, count() - 1);
        return;
    }
    _controlPoints.erase(_controlPoints.begin() + index);
}

PointArray* PointArray::reverse() const
{
    PointArray* reversed = new (std::nothrow) PointArray();
    if (reversed == nullptr)
        return nullptr;
    // Reverse iterators copy the points last-first into the new array; this array is not touched.
    reversed->_controlPoints.assign(_controlPoints.rbegin(), _controlPoints.rend());
    reversed->autorelease();
    return reversed;
}

PointArray* PointArray::clone() const
{
    PointArray* copy = new (std::nothrow) PointArray();
    if (copy == nullptr)
        return nullptr;
    copy->_controlPoints = _controlPoints;
    copy->autorelease();
    return copy;
}

// Taking the vector by value lets a caller move a list in without a copy.
void PointArray::setPoints(std::vector<Vec2> points)
{
    _controlPoints = std::move(points);
}

Vec2 cardinalSplinePoint(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Tension 0 gives s = 0.5, and tension 1 gives s = 0, which makes both tangents zero.
    const float s = (1.0f - tension) / 2.0f;

    // The four weights always sum to 1, so four equal points give that point back. Example: with s
    // = 0.25 and t = 0.5, b1 = b4 = -0.03125 and b2 = b3 = 0.53125, so the result lies midway
    // between p1 and p2, pulled slightly away from p0 and p3.
    const float b1 = s * ((-t3 + (2.0f * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2.0f * t3 - 3.0f * t2 + 1.0f);
    const float b3 = s * (t3 - 2.0f * t2 + t) + (-2.0f * t3 + 3.0f * t2);
    const float b4 = s * (t3 - t2);

    const float x = p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4;
    const float y = p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4;
    return Vec2(x, y);
}

namespace {

// Args carries the tension for the cardinal classes and nothing for the CatmullRom ones, whose
// initWithDuration takes two arguments. A refused init releases the object before it is ever
// autoreleased.
template <class T, class... Args> T* createSpline(float duration, PointArray* points, Args... tension)
{
    T* action = new (std::nothrow) T();
    if (action == nullptr)
        return nullptr;
    if (!action->initWithDuration(duration, points, tension...)) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

// The relative points that retrace a relative path backwards: for P0 = (0, 0)
// the answer is Qk = P(n-k) - Pn.
PointArray* reverseRelativePoints(const PointArray* points)
{
    // Works on a clone, because replacePoint edits in place and the action's own points must stay
    // as they are.
    PointArray* copy = points->clone();
    if (copy == nullptr)
        return nullptr;
    const ssize_t n = copy->count();
    if (n == 0)
        return copy;

    // Each point becomes its step from the point before.
    Vec2 previous = copy->getPointAt(0);
    for (ssize_t i = 1; i < n; ++i) {
        Vec2 current = copy->getPointAt(i);
        copy->replacePoint(current - previous, i);
        previous = current;
    }

    PointArray* reversed = copy->reverse();
    if (reversed == nullptr)
        return nullptr;

    // The former first point, negated, leads; then the negated steps are summed.
    Vec2 sum = -reversed->getPointAt(n - 1);
    reversed->removePointAt(n - 1);
    reversed->insertPoint(sum, 0);
    for (ssize_t i = 1; i < n; ++i) {
        sum = -reversed->getPointAt(i) + sum;
        reversed->replacePoint(sum, i);
    }
    return reversed;
}

} // namespace

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    return createSpline<CardinalSplineTo>(duration, points, tension);
}

CardinalSplineTo::~CardinalSplineTo()
{
    if (_points != nullptr)
        _points->release();
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    // A null points array is accepted; update then leaves the node alone.
    setRetained(_points, points);
    _tension = tension;
    return true;
}

CardinalSplineTo* CardinalSplineTo::clone() const
{
    CardinalSplineTo* copy = new (std::nothrow) CardinalSplineTo();
    if (copy == nullptr)
        return nullptr;
    // The copy gets its own clone of the points, so changing one action's points does not move the
    // other.
    copy->initWithDuration(_duration, _points != nullptr ? _points->clone() : nullptr, _tension);
    copy->autorelease();
    return copy;
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    if (_points == nullptr)
        return nullptr;
    // Absolute points only need their order reversed, unlike the relative points of
    // CardinalSplineBy.
    return CardinalSplineTo::create(_duration, _points->reverse(), _tension);
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    const ssize_t n = _points != nullptr ? _points->count() : 0;
    // Fewer than two points have no segment; update then holds the node on
    // the one point, if any.
    _deltaT = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    // Starting from the node's current position means the first update sees no outside movement
    // unless something moved the node after start.
    _previousPosition = target != nullptr ? target->getPosition() : Vec2::Zero;
    _accumulatedDiff = Vec2::Zero;
}

void CardinalSplineTo::update(float t)
{
    // A NaN t would reach the float-to-integer conversion below, which has no defined result for
    // NaN.
    if (_target == nullptr || _points == nullptr || std::isnan(t))
        return;
    const ssize_t n = _points->count();
    if (n == 0)
        return;
    // The test on _deltaT also catches an update before startWithTarget, while _deltaT is still 0.
    if (n < 2 || !(_deltaT > 0.0f)) {
        updatePosition(_points->getPointAt(0));
        return;
    }

    ssize_t p;
    float lt;
    // At t = 1 the path ends exactly on the last point: p = n - 1 with lt = 1 selects pp2, which
    // clamps to the last point.
    if (t == 1.0f) {
        p = n - 1;
        lt = 1.0f;
    } else {
        // Eased progress may leave 0..1; beyond the ends the clamped points
        // repeat, so the index only needs to stay representable.
        const float limit = static_cast<float>(n + 1);
        // Example: four points give _deltaT = 1/3, so t = 0.5 gives 1.5, p = 1 and lt = (0.5 -
        // 1/3) * 3 = 0.5, halfway between points 1 and 2. The cast truncates toward zero, so a
        // slightly negative t gives p = 0 and a negative lt.
        p = static_cast<ssize_t>(std::clamp(t / _deltaT, -limit, limit));
        lt = (t - _deltaT * static_cast<float>(p)) / _deltaT;
    }

    // p - 1 and p + 2 may fall outside the array. getPointAt clamps them, so the first and last
    // segments use their own end point as the missing neighbour.
    const Vec2 pp0 = _points->getPointAt(p - 1);
    const Vec2 pp1 = _points->getPointAt(p);
    const Vec2 pp2 = _points->getPointAt(p + 1);
    const Vec2 pp3 = _points->getPointAt(p + 2);
    Vec2 newPosition = cardinalSplinePoint(pp0, pp1, pp2, pp3, _tension, lt);

    // Movement other actions gave the node since the last frame is kept.
    const Vec2 diff = _target->getPosition() - _previousPosition;
    if (diff.x != 0.0f || diff.y != 0.0f) {
        _accumulatedDiff = _accumulatedDiff + diff;
        newPosition = newPosition + _accumulatedDiff;
    }
    updatePosition(newPosition);
}

void CardinalSplineTo::updatePosition(const Vec2& newPosition)
{
    if (_target != nullptr)
        _target->setPosition(newPosition);
    // Remembering the position set here is what lets the next update tell outside movement apart
    // from this action's own.
    _previousPosition = newPosition;
}

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    return createSpline<CardinalSplineBy>(duration, points, tension);
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    CardinalSplineBy* copy = new (std::nothrow) CardinalSplineBy();
    if (copy == nullptr)
        return nullptr;
    copy->initWithDuration(_duration, _points != nullptr ? _points->clone() : nullptr, _tension);
    copy->autorelease();
    return copy;
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    if (_points == nullptr)
        return nullptr;
    // Relative points cannot simply be reversed: each one must be re-expressed from the end of
    // this path, which reverseRelativePoints does.
    PointArray* points = reverseRelativePoints(_points);
    if (points == nullptr)
        return nullptr;
    return CardinalSplineBy::create(_duration, points, _tension);
}

void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    // The base start has already set _previousPosition to this same node position.
    _startPosition = target != nullptr ? target->getPosition() : Vec2::Zero;
}

void CardinalSplineBy::updatePosition(const Vec2& newPosition)
{
    // Control points are offsets from _startPosition. The absolute result is remembered so that
    // update's outside-movement check compares absolute positions.
    const Vec2 p = newPosition + _startPosition;
    if (_target != nullptr)
        _target->setPosition(p);
    _previousPosition = p;
}

CatmullRomTo* CatmullRomTo::create(float duration, PointArray* points)
{
    return createSpline<CatmullRomTo>(duration, points);
}

bool CatmullRomTo::initWithDuration(float duration, PointArray* points)
{
    // Tension 0.5 gives s = 0.25 in cardinalSplinePoint.
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomTo* CatmullRomTo::clone() const
{
    CatmullRomTo* copy = new (std::nothrow) CatmullRomTo();
    if (copy == nullptr)
        return nullptr;
    copy->initWithDuration(_duration, _points != nullptr ? _points->clone() : nullptr);
    copy->autorelease();
    return copy;
}

CatmullRomTo* CatmullRomTo::reverse() const
{
    if (_points == nullptr)
        return nullptr;
    return CatmullRomTo::create(_duration, _points->reverse());
}

CatmullRomBy* CatmullRomBy::create(float duration, PointArray* points)
{
    return createSpline<CatmullRomBy>(duration, points);
}

bool CatmullRomBy::initWithDuration(float duration, PointArray* points)
{
    // CardinalSplineBy declares no initWithDuration, so the CardinalSplineTo one stores the
    // duration, points and tension.
    return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomBy* CatmullRomBy::clone() const
{
    CatmullRomBy* copy = new (std::nothrow) CatmullRomBy();
    if (copy == nullptr)
        return nullptr;
    copy->initWithDuration(_duration, _points != nullptr ? _points->clone() : nullptr);
    copy->autorelease();
    return copy;
}

CatmullRomBy* CatmullRomBy::reverse() const
{
    if (_points == nullptr)
        return nullptr;
    // Uses the same relative re-expression as CardinalSplineBy::reverse, because these points are
    // also relative to the start position.
    PointArray* points = reverseRelativePoints(_points);
    if (points == nullptr)
        return nullptr;
    return CatmullRomBy::create(_duration, points);
}

} // namespace calyx
