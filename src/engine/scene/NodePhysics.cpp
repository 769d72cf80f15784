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

bool Node::anyPhysicsBodyAttached()
{
    return g_attachedPhysicsBodies > 0;
}

void Node::removeFromPhysicsWorld()
{
    if (g_attachedPhysicsBodies == 0)
        return;
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [](Node* node, Node*) {
            if (node->_physicsBody != nullptr)
                node->_physicsBody->removeFromWorld();
            return true;
        });
}

void Node::updatePhysicsBodyPosition(Scene* scene)
{
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [scene](Node* node, Node*) { return node->updateOwnBodyPosition(scene); });
}

bool Node::updateOwnBodyPosition(Scene* scene)
{
    if (_physicsBody == nullptr)
        return true;
    // The body writing this node's position must not hear it back, nor
    // the nodes below it.
    if (_physicsBody->isPositionSyncing())
        return false;
    if (scene != nullptr && scene->getPhysicsWorld() != nullptr && _parent != scene && _parent != nullptr)
        _physicsBody->setPosition(scene->convertToNodeSpace(_parent->convertToWorldSpace(_position)));
    else
        _physicsBody->setPosition(_position);
    return true;
}

bool Node::updateOwnBodyRotation(Scene* scene)
{
    if (_physicsBody == nullptr)
        return true;
    if (_physicsBody->isRotationSyncing())
        return false;
    float rotation = _rotationZ_X;
    if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
        for (Node* ancestor = _parent; ancestor != nullptr && ancestor != scene; ancestor = ancestor->_parent)
            rotation += ancestor->getRotation();
    }
    _physicsBody->setRotation(rotation);
    return true;
}

void Node::updatePhysicsBodyRotation(Scene* scene)
{
    // The rotation reaches the subtree down to the bodies that are writing
    // their own node's rotation. Each child of a node it reached has its
    // position handed on as well, down to the bodies writing their node's
    // position. One pass sets both: each node carries whether the rotation
    // and whether the position reach it.
    struct Frame {
        Node* node;
        ssize_t next;
        bool rotationGoesOn;
        bool positionGoesOn;
    };
    static auto* allFrames = new std::vector<Frame>();
    std::vector<Frame>& frames = *allFrames;
    const size_t base = frames.size();
    if (!updateOwnBodyRotation(scene))
        return;
    frames.push_back({ this, 0, true, false });
    while (frames.size() > base) {
        // Copied out: a body's setter may start another walk, which grows
        // the frames.
        const Frame frame = frames.back();
        if (frame.next >= frame.node->_children.size()) {
            frames.pop_back();
            continue;
        }
        ++frames.back().next;
        Node* child = frame.node->_children.at(frame.next);
        const bool rotation = frame.rotationGoesOn && child->updateOwnBodyRotation(scene);
        const bool position = (frame.rotationGoesOn || frame.positionGoesOn) && child->updateOwnBodyPosition(scene);
        if (rotation || position)
            frames.push_back({ child, 0, rotation, position });
    }
}

void Node::updatePhysicsBodyScale(Scene* scene)
{
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [scene](Node* node, Node*) {
            if (PhysicsBody* body = node->_physicsBody) {
                const NodeExtras& base = node->extrasOrDefault();
                float scaleX = scaleSinceAttach(node->_scaleX, base.physicsScaleStartX);
                float scaleY = scaleSinceAttach(node->_scaleY, base.physicsScaleStartY);
                if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
                    for (Node* ancestor = node->_parent; ancestor != nullptr && ancestor != scene;
                         ancestor = ancestor->_parent) {
                        scaleX *= ancestor->getScaleX();
                        scaleY *= ancestor->getScaleY();
                    }
                }
                body->setScale(scaleX, scaleY);
            }
            return true;
        });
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
