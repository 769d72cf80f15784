/*
 * Sets a node's view transform from an eye, a centre and an up vector. ActionCamera rebuilds the
 * target's additional transform from these vectors each time a setter runs. OrbitCamera converts
 * its degree deltas to radians at init. At start it reads the eye's spherical position and uses it
 * to fill any NaN radius or angle. Each update places the eye on the sphere for the current
 * progress and sets it, which applies the view.
 */
#include "engine/actions/ActionCamera.h"

#include "engine/actions/ActionComposite.h"
#include "engine/math/Mat4.h"
#include "engine/scene/Node.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace calyx {

namespace {

// Single-precision conversion factors; the orbit's numbers are pinned to them.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kPi = 3.1415927f;

} // namespace

// ---- ActionCamera ----

ActionCamera::ActionCamera()
    : _center(0.0f, 0.0f, 0.0f)
    , _eye(0.0f, 0.0f, FLT_EPSILON)
    , _up(0.0f, 1.0f, 0.0f)
{
}

void ActionCamera::setEye(const Vec3& eye)
{
    // Every setter calls applyLookAt, so the node's transform follows the vectors at once whenever
    // there is a target.
    _eye = eye;
    applyLookAt();
}

void ActionCamera::setEye(float x, float y, float z)
{
    _eye = Vec3(x, y, z);
    applyLookAt();
}

void ActionCamera::setCenter(const Vec3& center)
{
    _center = center;
    applyLookAt();
}

void ActionCamera::setUp(const Vec3& up)
{
    _up = up;
    applyLookAt();
}

ActionCamera* ActionCamera::clone() const
{
    auto* action = new (std::nothrow) ActionCamera();
    if (action != nullptr)
        action->autorelease();
    return action;
}

ActionInterval* ActionCamera::reverse() const
{
    // The const_cast only fits ReverseTime::create's non-const parameter.
    return ReverseTime::create(const_cast<ActionCamera*>(this));
}

void ActionCamera::startWithTarget(Node* target)
{
    // Only the base start; the view is applied when a setter runs.
    ActionInterval::startWithTarget(target);
}

void ActionCamera::applyLookAt()
{
    // Scripts can set the vectors of a camera that never ran; they are kept
    // for its start.
    if (_target == nullptr)
        return;

    Mat4 lookAt;
    Mat4::createLookAt(_eye, _center, _up, &lookAt);

    const Vec2& anchor = _target->getAnchorPointInPoints();
    // An anchor at the origin makes both translations identities, so they are skipped.
    const bool needsTranslation = !anchor.equals(Vec2::Zero);

    // The view turns the node about its anchor point.
    Mat4 m;
    // The product is translate(anchor) × lookAt × translate(−anchor): the anchor moves to the
    // origin, the view applies, and the anchor moves back, so the anchor stays the pivot.
    if (needsTranslation) {
        Mat4 t;
        Mat4::createTranslation(anchor.x, anchor.y, 0.0f, &t);
        m.multiply(t);
    }
    m.multiply(lookAt);
    if (needsTranslation) {
        Mat4 t;
        Mat4::createTranslation(-anchor.x, -anchor.y, 0.0f, &t);
        m.multiply(t);
    }
    _target->setAdditionalTransform(&m);
}

// ---- OrbitCamera ----

OrbitCamera* OrbitCamera::create(
    float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX, float deltaAngleX)
{
    auto* action = new (std::nothrow) OrbitCamera();
    if (action == nullptr)
        return nullptr;
    // A failed init deletes the action and returns null.
    if (!action->initWithDuration(t, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

bool OrbitCamera::initWithDuration(
    float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX, float deltaAngleX)
{
    if (!ActionInterval::initWithDuration(t))
        return false;
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    // The deltas are converted once here; the start angles are converted at start, since NaN ones
    // are resolved only then.
    _radDeltaZ = deltaAngleZ * kDegreesToRadians;
    _radDeltaX = deltaAngleX * kDegreesToRadians;
    return true;
}

void OrbitCamera::sphericalRadius(float* newRadius, float* zenith, float* azimuth)
{
    const float x = _eye.x - _center.x;
    const float y = _eye.y - _center.y;
    const float z = _eye.z - _center.z;

    // Example: the default eye (0, 0, FLT_EPSILON) gives r = FLT_EPSILON, zenith 0, azimuth 0, and
    // a radius of FLT_EPSILON × 2^23 = 1.
    float r = std::sqrt(x * x + y * y + z * z);
    float s = std::sqrt(x * x + y * y);
    // A zero horizontal or total distance is replaced by FLT_EPSILON, so the divisions below stay
    // finite.
    if (s == 0.0f)
        s = FLT_EPSILON;
    if (r == 0.0f)
        r = FLT_EPSILON;

    *zenith = std::acos(z / r);
    // asin covers only −90° to 90°, so for an eye on the −x side the azimuth is mirrored to π −
    // asin.
    if (x < 0.0f)
        *azimuth = kPi - std::asin(y / s);
    else
        *azimuth = std::asin(y / s);
    *newRadius = r * 8388608.0f;
}

OrbitCamera* OrbitCamera::clone() const
{
    return create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

void OrbitCamera::startWithTarget(Node* target)
{
    ActionCamera::startWithTarget(target);

    float r, zenith, azimuth;
    sphericalRadius(&r, &zenith, &azimuth);
    // NaN asks to continue from where the eye is now.
    if (std::isnan(_radius))
        _radius = r;
    if (std::isnan(_angleZ))
        _angleZ = zenith * kRadiansToDegrees;
    if (std::isnan(_angleX))
        _angleX = azimuth * kRadiansToDegrees;

    // Recomputed at each start, so angles resolved from NaN become the start angles for this run.
    _radZ = _angleZ * kDegreesToRadians;
    _radX = _angleX * kDegreesToRadians;
}

void OrbitCamera::update(float t)
{
    // The radius converts back from FLT_EPSILON units: radius 1 puts the eye FLT_EPSILON from the
    // centre, the constructor's default distance.
    const float r = (_radius + _deltaRadius * t) * FLT_EPSILON;
    // Example: _radZ 0 with a 90° delta at t 0.5 gives za ≈ 0.785 rad, halfway from +z to the x-y
    // plane.
    const float za = _radZ + _radDeltaZ * t;
    const float xa = _radX + _radDeltaX * t;

    const float i = _center.x + r * std::sin(za) * std::cos(xa);
    const float j = _center.y + r * std::sin(za) * std::sin(xa);
    const float k = _center.z + r * std::cos(za);
    // setEye both stores and applies the view, so each step updates the target's transform.
    setEye(i, j, k);
}

} // namespace calyx
