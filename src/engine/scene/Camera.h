#pragma once

#include "engine/math/Mat4.h"
#include "engine/math/Vec3.h"
#include "engine/scene/Node.h"

#include <cstdint>

namespace calyx {

class Scene;

// A node whose world transform is the view. It owns a projection matrix and
// derives the view and view-projection matrices from its place in the tree,
// caching both until the node moves or the projection changes.
//
// Each camera carries a flag; a node is drawn for the camera when its camera
// mask shares a bit with that flag. A camera whose flag is 1 is a default
// camera: the scene renders it after every other camera. Main thread only.
class Camera : public Node {
public:
    // What produced the projection. A camera keeps its type until another
    // init operation runs (setAdditionalProjection does not change it).
    enum class Type : int32_t {
        PERSPECTIVE = 1,
        ORTHOGRAPHIC = 2,
    };

    // A camera set up by initDefault, autoreleased. Null only when memory
    // cannot be had.
    static Camera* create();
    // fieldOfView in degrees; a camera with initPerspective applied, autoreleased.
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    // A camera with initOrthographic applied, autoreleased.
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    // The camera the running scene is rendering with, or null outside
    // Scene::render.
    static const Camera* getVisitingCamera() { return _visitingCamera; }

    Type getType() const { return _type; }
    unsigned short getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(unsigned short flag) { _cameraFlag = flag; }

    // Turns the camera towards target with the given up direction (in the
    // parent's space, from the camera's current 3D position).
    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3(0.0f, 1.0f, 0.0f));

    const Mat4& getProjectionMatrix() const { return _projection; }
    // The inverse of the node-to-world transform, recomputed when the node moved.
    const Mat4& getViewMatrix() const;
    // projection x view, recomputed when either changed.
    const Mat4& getViewProjectionMatrix() const;
    // projection := matrix x projection; the view-projection is recomputed at once.
    void setAdditionalProjection(const Mat4& matrix);

    // The parameters of the last projection set up.
    float getFieldOfView() const { return _fieldOfView; }
    float getAspectRatio() const { return _aspectRatio; }
    float getZoomX() const { return _zoomX; }
    float getZoomY() const { return _zoomY; }
    float getNearPlane() const { return _nearPlane; }
    float getFarPlane() const { return _farPlane; }

    // The director's projection: a perspective camera at (w/2, h/2, zEye)
    // looking at the screen centre for 3D, an orthographic (0, w, 0, h,
    // -1024, 1024) camera at the origin for 2D. Any other projection kind
    // leaves the camera unchanged. Answers true.
    bool initDefault();
    // Answers true.
    bool initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    // Projection := orthographic off-centre (0, zoomX, 0, zoomY, near, far). Answers true.
    bool initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    // Leaves the cameras list of the current scene (when any) and joins the
    // given scene's list (when not null). The scene is not retained.
    void setScene(Scene* scene);
    Scene* getOwningScene() const { return _scene; }

    // Marks the transform dirty even when the position did not change.
    void setPosition3D(const Vec3& position) override;
    // Joins the scene found above it (when it has none yet), then enters.
    void onEnter() override;
    // Leaves its scene, then exits.
    void onExit() override;

    // A camera without a projection (identity) until an init operation runs.
    Camera();

protected:
    ~Camera() override;

private:
    friend class Scene;
    static void setVisitingCamera(const Camera* camera) { _visitingCamera = camera; }

    static const Camera* _visitingCamera;

    Scene* _scene = nullptr;
    Mat4 _projection;
    mutable Mat4 _view;
    mutable Mat4 _viewInverse;
    mutable Mat4 _viewProjection;
    Type _type = Type::ORTHOGRAPHIC;
    float _fieldOfView = 0.0f;
    float _zoomX = 0.0f;
    float _zoomY = 0.0f;
    float _aspectRatio = 0.0f;
    float _nearPlane = 0.0f;
    float _farPlane = 0.0f;
    mutable bool _viewProjectionDirty = true;
    unsigned short _cameraFlag = 1;
};

} // namespace calyx
