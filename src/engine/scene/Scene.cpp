/*
 * Builds and renders the root of a node tree. The constructor makes a default camera, retains it
 * and adds it as a child. It also registers a listener for the director's projection-changed event
 * and retains both the listener and the dispatcher, so the destructor removes it from that same
 * dispatcher. Children added through addChild bring their subtree's physics bodies into the world
 * when there is one, and update steps that world after the node update. render does one visit and
 * one Renderer::render per camera, each with that camera's view-projection pushed on the
 * director's projection stack, and keeps a flag-1 camera for last.
 */
#include "engine/scene/Scene.h"

#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Camera.h"

#include <algorithm>
#include <new>

namespace calyx {

Scene::Scene()
{
    // The anchor point does not shift where the position places the scene.
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));

    Director* director = Director::getInstance();

    // When Camera::create fails, the scene has no default camera and no child is added.
    setRetained(_defaultCamera, Camera::create());
    if (_defaultCamera != nullptr)
        addChild(_defaultCamera);

    // Without a dispatcher no listener is registered, and the destructor then skips the removal.
    if (EventDispatcher* dispatcher = director->getEventDispatcher()) {
        _projectionListener = dispatcher->addCustomEventListener(
            Director::EVENT_PROJECTION_CHANGED, [this](EventCustom* event) { onProjectionChanged(event); });
        // Both are retained only on success, so the destructor's single null check on the listener
        // covers the dispatcher too.
        if (_projectionListener != nullptr) {
            _projectionListener->retain();
            _projectionDispatcher = dispatcher;
            _projectionDispatcher->retain();
        }
    }
}

Scene::~Scene()
{
    // The world goes first: its debug draw node leaves this scene, and its
    // bodies' nodes are still children here.
    delete _physicsWorld;
    _physicsWorld = nullptr;

    if (_projectionListener != nullptr) {
        _projectionDispatcher->removeEventListener(_projectionListener);
        // The dispatcher is released only after the removal call, so it is still held while it
        // runs.
        _projectionDispatcher->release();
        _projectionListener->release();
    }

    // The cameras outlive this body (children are released by the node part):
    // they must not reach back into the list being destroyed.
    for (Camera* camera : _cameras)
        camera->_scene = nullptr;
    _cameras.clear();
    // Gives back the constructor's retain on the default camera; the child link is dropped
    // separately by the node part.
    setRetained(_defaultCamera, static_cast<Camera*>(nullptr));
}

Scene* Scene::create()
{
    // A failed allocation yields null instead of throwing.
    Scene* scene = new (std::nothrow) Scene();
    if (scene != nullptr && scene->init()) {
        scene->autorelease();
        return scene;
    }
    // Releasing the construction reference frees a scene whose init failed.
    if (scene != nullptr)
        scene->release();
    return nullptr;
}

Scene* Scene::createWithSize(const Size& size)
{
    Scene* scene = new (std::nothrow) Scene();
    if (scene == nullptr)
        return nullptr;
    // initWithSize always answers true, so only allocation can make this return null.
    scene->initWithSize(size);
    scene->autorelease();
    return scene;
}

Scene* Scene::createWithPhysics()
{
    Scene* scene = new (std::nothrow) Scene();
    if (scene != nullptr && scene->initWithPhysics()) {
        scene->autorelease();
        return scene;
    }
    if (scene != nullptr)
        scene->release();
    return nullptr;
}

bool Scene::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

bool Scene::initWithSize(const Size& size)
{
    setContentSize(size);
    return true;
}

bool Scene::initWithPhysics()
{
    Director* director = Director::getInstance();
    if (director == nullptr)
        return false;
    setContentSize(director->getWinSize());
    // A second call keeps the world already made instead of building another.
    if (_physicsWorld == nullptr)
        _physicsWorld = PhysicsWorld::construct(this);
    if (_physicsWorld == nullptr) {
        logMessage("Scene::initWithPhysics: the physics world cannot be made");
        return false;
    }
    // The scheduled update is what steps the world each frame.
    scheduleUpdate();
    return true;
}

std::string Scene::getDescription() const
{
    return formatToString("<Scene | tag = %d>", _tag);
}

Scene* Scene::getScene() const
{
    return const_cast<Scene*>(this);
}

void Scene::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
    // The physics step is skipped when Node::addChild did not end up making this scene the child's
    // parent.
    if (child != nullptr && child->getParent() == this)
        addChildToPhysicsWorld(child);
}

void Scene::addChild(Node* child, int localZOrder, const std::string& name)
{
    Node::addChild(child, localZOrder, name);
    if (child != nullptr && child->getParent() == this)
        addChildToPhysicsWorld(child);
}

void Scene::update(float delta)
{
    Node::update(delta);
    if (_physicsWorld != nullptr && _physicsWorld->isAutoStep())
        _physicsWorld->update(delta, false);
}

void Scene::addChildToPhysicsWorld(Node* child)
{
    if (_physicsWorld == nullptr || child == nullptr || !anyPhysicsBodyAttached())
        return;
    // The visitor answers true for every node, so the whole subtree is walked and each attached
    // body is added.
    walkSubtree(
        child, [](Node* node) -> const Vector<Node*>& { return node->getChildren(); },
        [this](Node* node, Node*) {
            if (PhysicsBody* body = node->getPhysicsBody())
                _physicsWorld->addBody(body);
            return true;
        });
}

void Scene::onProjectionChanged(EventCustom*)
{
    if (_defaultCamera != nullptr)
        _defaultCamera->initDefault();
}

void Scene::render(Renderer* renderer)
{
    if (renderer == nullptr) {
        logMessage("Scene::render: no renderer");
        return;
    }
    Director* director = Director::getInstance();

    // Renderer::render runs inside each pass, so one camera's commands are drawn before the next
    // camera visits the tree. Popping afterwards restores the projection that was in use.
    auto renderWith = [&](Camera* camera) {
        Camera::setVisitingCamera(camera);
        director->pushMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
        director->loadMatrix(MatrixStackType::MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
        visit(renderer, Mat4::Identity, 0);
        renderer->render();
        director->popMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
    };

    // Indexed and re-read: a node's draw may move cameras in or out.
    Camera* deferred = nullptr;
    // Example: cameras [A flag 2, D flag 1, B flag 4] render A, then B, then D.
    for (size_t i = 0; i < _cameras.size(); ++i) {
        Camera* camera = _cameras[i];
        Camera::setVisitingCamera(camera);
        // With several flag-1 cameras, each one overwrites deferred, so only the last one in the
        // list renders.
        if (camera->getCameraFlag() == 1) {
            deferred = camera;
            continue;
        }
        renderWith(camera);
    }
    // A default camera (flag 1) draws after every other camera; of several,
    // only the last one in the list.
    // An earlier pass may have taken it out of the scene meanwhile.
    if (deferred != nullptr && std::find(_cameras.begin(), _cameras.end(), deferred) != _cameras.end())
        renderWith(deferred);

    // Cleared so that code running after the passes sees no visiting camera.
    Camera::setVisitingCamera(nullptr);
}

} // namespace calyx
