#pragma once

#include "engine/math/Geometry.h"
#include "engine/scene/Node.h"

#include <string>
#include <vector>

namespace calyx {

class BaseLight;
class Camera;
class EventCustom;
class EventDispatcher;
class EventListenerCustom;
class PhysicsWorld;
class Renderer;

// The root of a running node tree. The director runs one scene at a time and
// asks it to render once per frame: one traversal and one Renderer::render per
// camera of the scene, the default camera (flag 1) last.
//
// A scene holds the cameras that entered it (not retained; they join and
// leave through their onEnter and onExit), a default camera created with the
// scene and kept as a child, and optionally a physics world stepped by the
// scene's update. Main thread only.
class Scene : public Node {
public:
    // A scene of the director's window size (in points), autoreleased; null
    // when it cannot be set up.
    static Scene* create();
    // A scene of the given size, autoreleased.
    static Scene* createWithSize(const Size& size);
    // A scene with a physics world stepped by its update, autoreleased; null
    // when the world cannot be made.
    static Scene* createWithPhysics();

    // Content size := the director's window size in points. Answers true.
    bool init() override;
    // Answers true.
    bool initWithSize(const Size& size);
    // False without a director or when the physics world cannot be made.
    bool initWithPhysics();

    // "<Scene | tag = N>".
    std::string getDescription() const override;
    // The scene itself.
    Scene* getScene() const override;

    using Node::addChild;
    // Node insertion, then the child's subtree joins the physics world.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;

    // The node's update, then the physics world's step when it auto-steps.
    void update(float delta) override;

    // Renders the scene once per camera (see the class comment). The visiting
    // camera is set while each pass runs and cleared at the end. A scene
    // without cameras draws nothing; a null renderer is logged and ignored.
    void render(Renderer* renderer);

    // Re-initialises the default camera from the director's new projection.
    void onProjectionChanged(EventCustom* event);

    const std::vector<Camera*>& getCameras() const { return _cameras; }
    Camera* getDefaultCamera() const { return _defaultCamera; }
    // Light nodes read by mesh commands; nothing adds to it yet.
    const std::vector<BaseLight*>& getLights() const { return _lights; }

    // The world or null.
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }
    // Adds the bodies of the node and its descendants to the physics world
    // (depth first, parents first); nothing without a world.
    void addChildToPhysicsWorld(Node* child);

protected:
    Scene();
    ~Scene() override;

private:
    friend class Camera;

    std::vector<Camera*> _cameras;
    // A child, and retained: a script may take it out of the scene.
    Camera* _defaultCamera = nullptr;
    EventListenerCustom* _projectionListener = nullptr;
    // The dispatcher the listener was registered with (retained), so that it
    // is removed from that one even when the director's was replaced since.
    EventDispatcher* _projectionDispatcher = nullptr;
    std::vector<BaseLight*> _lights;
    PhysicsWorld* _physicsWorld = nullptr;
};

} // namespace calyx
