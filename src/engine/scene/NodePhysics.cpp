// The physics body a node carries: attaching it to the scene's world and
// keeping its position, rotation and scale in step with the node.

#include "engine/scene/Node.h"

#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Scene.h"

namespace calyx {

namespace {

// Physics bodies attached to nodes, process-wide. While it is 0 the physics
// hooks have nothing to update, and the setters skip walking the subtree.
int g_attachedPhysicsBodies = 0;

// The body's scale relative to the node's scale when it was attached. A
// node attached at scale 0 has no such reference: its geometry is taken as
// unscaled rather than divided by 0.
float scaleSinceAttach(float scale, float baseScale)
{
    return baseScale != 0.0f ? scale / baseScale : scale;
}

} // namespace

void Node::setPhysicsBody(PhysicsBody* body)
{
    if (body == _physicsBody)
        return;
    if (body != nullptr) {
        if (Node* owner = body->getNode(); owner != nullptr && owner != this)
            owner->setPhysicsBody(nullptr);
        body->setNode(this);
        body->retain();
        if (!_anchorPoint.equals(Vec2(0.5f, 0.5f)))
            setAnchorPoint(Vec2(0.5f, 0.5f));
        ++g_attachedPhysicsBodies;
    }
    if (_physicsBody != nullptr) {
        PhysicsWorld* world = _physicsBody->getWorld();
        _physicsBody->removeFromWorld();
        _physicsBody->setNode(nullptr);
        _physicsBody->release();
        --g_attachedPhysicsBodies;
        if (body != nullptr && world != nullptr)
            world->addBody(body);
    }
    _physicsBody = body;
    if (_extras || _scaleX != 1.0f || _scaleY != 1.0f) {
        extras().physicsScaleStartX = _scaleX;
        extras().physicsScaleStartY = _scaleY;
    }
    if (body == nullptr)
        return;
    for (Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
        auto* scene = dynamic_cast<Scene*>(ancestor);
        if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
            scene->getPhysicsWorld()->addBody(body);
            updatePhysicsBodyScale(scene);
            updatePhysicsBodyPosition(scene);
            updatePhysicsBodyRotation(scene);
            return;
        }
    }
    updatePhysicsBodyScale(nullptr);
    updatePhysicsBodyPosition(nullptr);
    updatePhysicsBodyRotation(nullptr);
}

void Node::removeFromPhysicsWorld()
{
    if (g_attachedPhysicsBodies == 0)
        return;
    if (_physicsBody != nullptr)
        _physicsBody->removeFromWorld();
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->removeFromPhysicsWorld();
}

void Node::updatePhysicsBodyPosition(Scene* scene)
{
    if (_physicsBody != nullptr) {
        // The body writing this node's position must not hear it back.
        if (_physicsBody->isPositionSyncing())
            return;
        if (scene != nullptr && scene->getPhysicsWorld() != nullptr && _parent != scene && _parent != nullptr)
            _physicsBody->setPosition(scene->convertToNodeSpace(_parent->convertToWorldSpace(_position)));
        else
            _physicsBody->setPosition(_position);
    }
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updatePhysicsBodyPosition(scene);
}

void Node::updatePhysicsBodyRotation(Scene* scene)
{
    if (_physicsBody != nullptr) {
        if (_physicsBody->isRotationSyncing())
            return;
        float rotation = _rotationZ_X;
        if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
            for (Node* ancestor = _parent; ancestor != nullptr && ancestor != scene; ancestor = ancestor->_parent)
                rotation += ancestor->getRotation();
        }
        _physicsBody->setRotation(rotation);
    }
    for (ssize_t i = 0; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        child->updatePhysicsBodyRotation(scene);
        child->updatePhysicsBodyPosition(scene);
    }
}

void Node::updatePhysicsBodyScale(Scene* scene)
{
    if (_physicsBody != nullptr) {
        const NodeExtras& base = extrasOrDefault();
        float scaleX = scaleSinceAttach(_scaleX, base.physicsScaleStartX);
        float scaleY = scaleSinceAttach(_scaleY, base.physicsScaleStartY);
        if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
            for (Node* ancestor = _parent; ancestor != nullptr && ancestor != scene; ancestor = ancestor->_parent) {
                scaleX *= ancestor->getScaleX();
                scaleY *= ancestor->getScaleY();
            }
        }
        _physicsBody->setScale(scaleX, scaleY);
    }
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updatePhysicsBodyScale(scene);
}

void Node::runPhysicsHooks(bool position, bool rotation, bool scale)
{
    if (g_attachedPhysicsBodies == 0)
        return;
    Scene* scene = getScene();
    if (scale)
        updatePhysicsBodyScale(scene);
    if (position)
        updatePhysicsBodyPosition(scene);
    if (rotation)
        updatePhysicsBodyRotation(scene);
}

} // namespace calyx
