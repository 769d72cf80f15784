#include "engine/scene/Camera.h"
#include "engine/scene/Scene.h"

#include "engine/core/Director.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace calyx {

const Camera* Camera::_visitingCamera = nullptr;

Camera::Camera() = default;

Camera::~Camera()
{
    // A camera put into a scene's list directly (setScene) may die while the
    // scene still lists it; the scene would then render with a freed camera.
    setScene(nullptr);
}

Camera* Camera::create()
{
    Camera* camera = new (std::nothrow) Camera();
    if (camera == nullptr)
        return nullptr;
    camera->initDefault();
    camera->autorelease();
    return camera;
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    Camera* camera = new (std::nothrow) Camera();
    if (camera == nullptr)
        return nullptr;
    camera->initPerspective(fieldOfView, aspectRatio, nearPlane, farPlane);
    camera->autorelease();
    return camera;
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    Camera* camera = new (std::nothrow) Camera();
    if (camera == nullptr)
        return nullptr;
    camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane);
    camera->autorelease();
    return camera;
}

bool Camera::initDefault()
{
    Director* director = Director::getInstance();
    const Size& size = director->getWinSize();
    const float w = size.width;
    const float h = size.height;

    switch (director->getProjection()) {
    case Director::Projection::_3D: {
        const float zEye = director->getZEye();
        _fieldOfView = 60.0f;
        _aspectRatio = w / h;
        _nearPlane = 10.0f;
        _farPlane = zEye + h / 2.0f;
        Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane, &_projection);
        _type = Type::PERSPECTIVE;
        _viewProjectionDirty = true;
        setPosition3D(Vec3(w / 2.0f, h / 2.0f, zEye));
        lookAt(Vec3(w / 2.0f, h / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
        break;
    }
    case Director::Projection::_2D:
        _zoomX = w;
        _zoomY = h;
        _nearPlane = -1024.0f;
        _farPlane = 1024.0f;
        Mat4::createOrthographicOffCenter(0.0f, w, 0.0f, h, -1024.0f, 1024.0f, &_projection);
        _type = Type::ORTHOGRAPHIC;
        _viewProjectionDirty = true;
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
        break;
    default:
        break;
    }
    return true;
}

bool Camera::initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    _fieldOfView = fieldOfView;
    _aspectRatio = aspectRatio;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane, &_projection);
    _type = Type::PERSPECTIVE;
    _viewProjectionDirty = true;
    return true;
}

bool Camera::initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    _zoomX = zoomX;
    _zoomY = zoomY;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    Mat4::createOrthographicOffCenter(0.0f, _zoomX, 0.0f, _zoomY, _nearPlane, _farPlane, &_projection);
    _type = Type::ORTHOGRAPHIC;
    _viewProjectionDirty = true;
    return true;
}

const Mat4& Camera::getViewMatrix() const
{
    Mat4 viewInverse = getNodeToWorldTransform();
    // Compared bit for bit: the inverse is only recomputed when the camera
    // (or an ancestor) actually moved.
    if (std::memcmp(viewInverse.m, _viewInverse.m, sizeof(viewInverse.m)) != 0) {
        _viewProjectionDirty = true;
        _viewInverse = viewInverse;
        _view = viewInverse.getInversed();
    }
    return _view;
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    getViewMatrix();
    if (_viewProjectionDirty) {
        _viewProjectionDirty = false;
        Mat4::multiply(_projection, _view, &_viewProjection);
    }
    return _viewProjection;
}

void Camera::setAdditionalProjection(const Mat4& matrix)
{
    Mat4::multiply(matrix, _projection, &_projection);
    _viewProjectionDirty = true;
    getViewProjectionMatrix();
}

void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    Vec3 upAxis = up;
    upAxis.normalize();
    Vec3 zAxis;
    Vec3::subtract(getPosition3D(), target, &zAxis);
    zAxis.normalize();
    Vec3 xAxis;
    Vec3::cross(upAxis, zAxis, &xAxis);
    xAxis.normalize();
    Vec3 yAxis;
    Vec3::cross(zAxis, xAxis, &yAxis);
    yAxis.normalize();

    Mat4 rotation;
    rotation.m[0] = xAxis.x;
    rotation.m[1] = xAxis.y;
    rotation.m[2] = xAxis.z;
    rotation.m[3] = 0.0f;
    rotation.m[4] = yAxis.x;
    rotation.m[5] = yAxis.y;
    rotation.m[6] = yAxis.z;
    rotation.m[7] = 0.0f;
    rotation.m[8] = zAxis.x;
    rotation.m[9] = zAxis.y;
    rotation.m[10] = zAxis.z;
    rotation.m[11] = 0.0f;

    // The node composes its 3D rotation as Rz(-z) x Ry(y) x Rx(x), its Z angle
    // turning clockwise. Euler angles taken through a yaw-pitch-roll reading of
    // the rotation's quaternion agree with that only while the roll is 0; with
    // any other up vector the camera would roll the wrong way. So the angles
    // are read in the node's own order; for a zero roll they are the same.
    // Column-major: row r, column c is rotation.m[c * 4 + r].
    const float sinY = std::clamp(-rotation.m[2], -1.0f, 1.0f);
    const float angleY = std::asin(sinY);
    float angleX;
    float angleZ;
    if (std::fabs(sinY) < 0.99999f) {
        angleX = std::atan2(rotation.m[6], rotation.m[10]);
        angleZ = std::atan2(rotation.m[1], rotation.m[0]);
    } else {
        // Looking straight along the Y axis: only x - z (or x + z) is fixed.
        angleX = 0.0f;
        angleZ = std::atan2(-rotation.m[4], rotation.m[5]);
    }

    constexpr float kDegreesPerRadian = 57.29578f;
    setRotation3D(Vec3(angleX * kDegreesPerRadian, angleY * kDegreesPerRadian, -angleZ * kDegreesPerRadian));
}

void Camera::setScene(Scene* scene)
{
    if (_scene == scene)
        return;
    if (_scene != nullptr) {
        auto& cameras = _scene->_cameras;
        auto found = std::find(cameras.begin(), cameras.end(), this);
        if (found != cameras.end())
            cameras.erase(found);
        _scene = nullptr;
    }
    if (scene != nullptr) {
        _scene = scene;
        auto& cameras = scene->_cameras;
        if (std::find(cameras.begin(), cameras.end(), this) == cameras.end())
            cameras.push_back(this);
    }
}

void Camera::setPosition3D(const Vec3& position)
{
    Node::setPosition3D(position);
    markTransformDirty();
}

void Camera::onEnter()
{
    if (_scene == nullptr) {
        if (Scene* scene = getScene())
            setScene(scene);
    }
    Node::onEnter();
}

void Camera::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

} // namespace calyx
