#pragma once

#include "engine/actions/Action.h"
#include "engine/math/Vec3.h"

namespace calyx {

// Gives its target a private view transform: the look-at matrix from eye
// towards centre with up, turned about the target's anchor point and set as
// the target's additional transform. The node keeps the transform after the
// action ends. A directly constructed camera has duration 0 and finishes at
// its first step.
class ActionCamera : public ActionInterval {
public:
    ActionCamera();

    // Each setter stores the vector and, when the action has a target, applies
    // the view at once; before a start it only stores.
    void setEye(const Vec3& eye);
    void setEye(float x, float y, float z);
    void setCenter(const Vec3& center);
    void setUp(const Vec3& up);
    const Vec3& getEye() const { return _eye; }
    const Vec3& getCenter() const { return _center; }
    const Vec3& getUp() const { return _up; }

    // A new camera in its constructed state: neither duration nor vectors are
    // copied.
    ActionCamera* clone() const override;
    // ReverseTime of a clone of this action.
    ActionInterval* reverse() const override;
    // Applies nothing until a vector is set.
    void startWithTarget(Node* target) override;

protected:
    // Sets the target's additional transform from the vectors; nothing
    // without a target.
    void applyLookAt();

    Vec3 _center;
    Vec3 _eye;
    Vec3 _up;
};

// Moves the camera's eye over a sphere around the centre during the run, so
// the target turns in depth. Radius is in units of FLT_EPSILON; angles are in
// degrees, the zenith measured from +z and the azimuth in the x-y plane from
// +x. A NaN radius or start angle continues from where the eye is at start.
class OrbitCamera : public ActionCamera {
public:
    // Null when allocation or initialisation fails.
    static OrbitCamera* create(
        float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX, float deltaAngleX);
    bool initWithDuration(
        float t, float radius, float deltaRadius, float angleZ, float deltaAngleZ, float angleX, float deltaAngleX);

    // The current eye relative to the centre: radius (in FLT_EPSILON units),
    // zenith and azimuth (radians).
    void sphericalRadius(float* r, float* zenith, float* azimuth);

    // Same duration and the seven parameters as they stand now (a start may
    // have filled NaN ones in); eye, centre and up are the defaults.
    OrbitCamera* clone() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    OrbitCamera() = default;

protected:
    float _radius = 0.0f;
    float _deltaRadius = 0.0f;
    float _angleZ = 0.0f;
    float _deltaAngleZ = 0.0f;
    float _angleX = 0.0f;
    float _deltaAngleX = 0.0f;
    float _radZ = 0.0f;
    float _radDeltaZ = 0.0f;
    float _radX = 0.0f;
    float _radDeltaX = 0.0f;
};

} // namespace calyx
