/*
 * Runs a Chipmunk space for a scene and keeps it in step with the engine's bodies, shapes and
 * joints. PhysicsSpaceHolder wraps the cpSpace and defers shape changes while a step is running.
 * PhysicsWorld keeps its own lists of bodies and joints and routes every add and remove through
 * request functions, which act at once or queue the change for the next update's flush. Update
 * flushes, steps the space, lets each body update and draws debug geometry on demand. A default
 * collision handler turns Chipmunk's callbacks into PhysicsContact events, filtered by joints,
 * masks and groups and sent through the scene's event dispatcher.
 */
#include "engine/physics/PhysicsWorld.h"

#include "engine/base/Log.h"
#include "engine/core/EventDispatcher.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsHelper.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace calyx {

namespace {

template <class T> bool containsPointer(const std::vector<T*>& list, T* item)
{
    // A linear search by pointer identity.
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T> void erasePointer(std::vector<T*>& list, T* item)
{
    // Erases only the first match; an absent item is ignored.
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// Shapes added or removed inside a step wait for its end: Chipmunk runs
// post-step callbacks once the space is unlocked again. The engine shape is
// retained until then.
void addShapeAfterStep(cpSpace* space, void* key, void* data)
{
    auto* shape = static_cast<cpShape*>(key);
    auto* owner = static_cast<PhysicsShape*>(data);
    // The shape may have been added since, or its body may have left this space during the step;
    // either case skips the add.
    if (cpShapeGetSpace(shape) == nullptr && cpBodyGetSpace(cpShapeGetBody(shape)) == space)
        cpSpaceAddShape(space, shape);
    // Always releases, balancing the retain taken when the callback was registered, whether or not
    // the add happened.
    owner->release();
}

void removeShapeAfterStep(cpSpace* space, void*, void* data)
{
    auto* owner = static_cast<PhysicsShape*>(data);
    for (cpShape* shape : owner->getHolder()->shapes()) {
        // Only shapes still in this space are removed, so one already removed is skipped.
        if (cpSpaceContainsShape(space, shape))
            cpSpaceRemoveShape(space, shape);
    }
    // A shape that left its body inside the step could not move then.
    if (owner->getBody() == nullptr)
        owner->getHolder()->setBody(nullptr);
    // Balances the retain taken in removeShape.
    owner->release();
}

} // namespace

// ---- space holder -------------------------------------------------------

PhysicsSpaceHolder::PhysicsSpaceHolder()
    : _space(cpSpaceNew())
{
}

PhysicsSpaceHolder::~PhysicsSpaceHolder()
{
    // Null when cpSpaceNew failed; freeing is skipped then.
    if (_space != nullptr)
        cpSpaceFree(_space);
}

void PhysicsSpaceHolder::setGravity(const Vec2& gravity)
{
    cpSpaceSetGravity(_space, physicsVectFromPoint(gravity));
}

void PhysicsSpaceHolder::addBody(cpBody* body)
{
    // The contains checks make repeated adds and removes of a body no-ops.
    if (!cpSpaceContainsBody(_space, body))
        cpSpaceAddBody(_space, body);
}

void PhysicsSpaceHolder::removeBody(cpBody* body)
{
    if (cpSpaceContainsBody(_space, body))
        cpSpaceRemoveBody(_space, body);
}

void PhysicsSpaceHolder::addShape(PhysicsShape* shape)
{
    for (cpShape* cpShape : shape->getHolder()->shapes()) {
        // Skips cpShapes already in a space and those whose body is not in this space, such as
        // shapes on the shared static body.
        if (cpShapeGetSpace(cpShape) != nullptr || cpBodyGetSpace(cpShapeGetBody(cpShape)) != _space)
            continue;
        if (!isLocked()) {
            cpSpaceAddShape(_space, cpShape);
        } else if (cpSpaceAddPostStepCallback(_space, addShapeAfterStep, cpShape, shape)) {
            shape->retain();
        }
    }
}

void PhysicsSpaceHolder::removeShape(PhysicsShape* shape)
{
    if (isLocked()) {
        // One callback for all of the shape's Chipmunk shapes; its key is
        // the engine shape so that it cannot collide with an addition's.
        if (cpSpaceAddPostStepCallback(_space, removeShapeAfterStep, shape, shape))
            shape->retain();
        return;
    }
    // Unlocked: each cpShape this space contains is removed now.
    for (cpShape* cpShape : shape->getHolder()->shapes()) {
        if (cpSpaceContainsShape(_space, cpShape))
            cpSpaceRemoveShape(_space, cpShape);
    }
}

void PhysicsSpaceHolder::addJoint(PhysicsJoint* joint)
{
    // Each of the joint's constraints is added once; constraints already present are skipped.
    for (cpConstraint* constraint : joint->getConstraints()) {
        if (!cpSpaceContainsConstraint(_space, constraint))
            cpSpaceAddConstraint(_space, constraint);
    }
}

void PhysicsSpaceHolder::removeJoint(PhysicsJoint* joint)
{
    for (cpConstraint* constraint : joint->getConstraints()) {
        if (cpSpaceContainsConstraint(_space, constraint))
            cpSpaceRemoveConstraint(_space, constraint);
    }
}

bool PhysicsSpaceHolder::isLocked() const
{
    return cpSpaceIsLocked(_space);
}

void PhysicsSpaceHolder::step(float dt)
{
    // Collision handlers run inside this call while the space is locked; post-step callbacks run
    // once it ends.
    cpSpaceStep(_space, static_cast<cpFloat>(dt));
}

// ---- debug draw ---------------------------------------------------------

PhysicsDebugDraw::PhysicsDebugDraw(PhysicsWorld* world)
    : _world(world)
{
    // On success the node is retained here and released in the destructor.
    _drawNode = DrawNode::create();
    if (_drawNode == nullptr)
        return;
    _drawNode->retain();
    // Over everything else in the scene.
    if (Scene* scene = world->getScene())
        scene->addChild(_drawNode, INT_MAX);
}

PhysicsDebugDraw::~PhysicsDebugDraw()
{
    if (_drawNode != nullptr) {
        // Removed from its parent before the release, so the scene stops drawing it.
        _drawNode->removeFromParent();
        _drawNode->release();
    }
}

bool PhysicsDebugDraw::begin()
{
    // Clears the last frame's drawing and always reports true.
    _drawNode->clear();
    return true;
}

void PhysicsDebugDraw::end() { }

void PhysicsDebugDraw::drawShape(PhysicsShape* shape)
{
    const Color4F fill(1.0f, 0.0f, 0.0f, 0.3f);
    const Color4F outline(1.0f, 0.0f, 0.0f, 1.0f);
    for (cpShape* cpShape : shape->getHolder()->shapes()) {
        cpBody* body = cpShapeGetBody(cpShape);
        if (shape->getKind() == PhysicsShape::Kind::CIRCLE) {
            const float radius = static_cast<float>(cpCircleShapeGetRadius(cpShape));
            // The offset turns with the body, as Chipmunk collides it.
            const Vec2 centre = physicsPointFromVect(cpBodyLocalToWorld(body, cpCircleShapeGetOffset(cpShape)));
            // The circle is drawn as a 12-sided polygon at angle i × 2π / 12, so i = 3 gives π/2,
            // the point along +y from the centre.
            constexpr int kSegments = 12;
            Vec2 points[kSegments];
            for (int i = 0; i < kSegments; ++i) {
                const float angle = static_cast<float>(i) * static_cast<float>(M_PI) / kSegments * 2.0f;
                points[i] = centre + Vec2(radius * std::cos(angle), radius * std::sin(angle));
            }
            _drawNode->drawPolygon(points, kSegments, fill, 1.0f, outline);
        } else if (shape->getKind() == PhysicsShape::Kind::POLYGON) {
            // Each vertex goes from body-local to world coordinates, then through the point
            // conversion.
            const int count = cpPolyShapeGetCount(cpShape);
            std::vector<cpVect> vectors(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                vectors[static_cast<size_t>(i)] = cpBodyLocalToWorld(body, cpPolyShapeGetVert(cpShape, i));
            const std::vector<Vec2> points = physicsPointsFromVectors(vectors.data(), count);
            _drawNode->drawPolygon(points.data(), count, fill, 1.0f, outline);
        }
    }
}

void PhysicsDebugDraw::drawJoint(PhysicsJoint* joint)
{
    const Color4F line(0.0f, 0.0f, 1.0f, 1.0f);
    const Color4F point(0.0f, 1.0f, 0.0f, 1.0f);
    for (cpConstraint* constraint : joint->getConstraints()) {
        cpBody* a = cpConstraintGetBodyA(constraint);
        cpBody* b = cpConstraintGetBodyB(constraint);
        cpVect anchorA = cpvzero;
        // Constraint types other than the four checked keep zero anchors, so their line joins the
        // two bodies' origins.
        cpVect anchorB = cpvzero;
        if (cpConstraintIsPinJoint(constraint)) {
            anchorA = cpPinJointGetAnchorA(constraint);
            anchorB = cpPinJointGetAnchorB(constraint);
        } else if (cpConstraintIsSlideJoint(constraint)) {
            anchorA = cpSlideJointGetAnchorA(constraint);
            anchorB = cpSlideJointGetAnchorB(constraint);
        } else if (cpConstraintIsPivotJoint(constraint)) {
            anchorA = cpPivotJointGetAnchorA(constraint);
            anchorB = cpPivotJointGetAnchorB(constraint);
        } else if (cpConstraintIsDampedSpring(constraint)) {
            anchorA = cpDampedSpringGetAnchorA(constraint);
            anchorB = cpDampedSpringGetAnchorB(constraint);
        }
        const Vec2 from = physicsPointFromVect(cpBodyLocalToWorld(a, anchorA));
        const Vec2 to = physicsPointFromVect(cpBodyLocalToWorld(b, anchorB));
        // A segment between the anchors, with a dot at each end.
        _drawNode->drawSegment(from, to, 1.0f, line);
        _drawNode->drawDot(from, 2.0f, point);
        _drawNode->drawDot(to, 2.0f, point);
    }
}

void PhysicsDebugDraw::drawContact() { }

// ---- contact callbacks --------------------------------------------------

struct PhysicsWorldCallbacks {
    static cpBool begin(cpArbiter* arbiter, cpSpace*, cpDataPointer data)
    {
        // Chipmunk's macro gives the two shapes in the order the handler sees them.
        CP_ARBITER_GET_SHAPES(arbiter, a, b);
        PhysicsShapeHolder* holderA = PhysicsShapeHolder::fromShape(a);
        PhysicsShapeHolder* holderB = PhysicsShapeHolder::fromShape(b);
        // A cpShape without holder user data is allowed to collide, with no contact created and no
        // event sent.
        if (holderA == nullptr || holderB == nullptr)
            return cpTrue;
        PhysicsContact* contact = PhysicsContact::create(holderA->owner(), holderB->owner());
        if (contact == nullptr)
            return cpTrue;
        // Stored on the arbiter so that preSolve, postSolve and separate reach the same contact;
        // separate clears it and releases the contact.
        cpArbiterSetUserData(arbiter, contact);
        contact->setArbiter(arbiter);
        // The world's answer goes straight to Chipmunk: false makes Chipmunk ignore the pair until
        // it separates.
        return static_cast<PhysicsWorld*>(data)->handleContactBegin(*contact);
    }

    static cpBool preSolve(cpArbiter* arbiter, cpSpace*, cpDataPointer data)
    {
        auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter));
        // No contact (begin created none) means the pair collides; otherwise the listener's result
        // decides for this step only.
        return contact == nullptr || static_cast<PhysicsWorld*>(data)->handleContactPreSolve(*contact);
    }

    static void postSolve(cpArbiter* arbiter, cpSpace*, cpDataPointer data)
    {
        if (auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter)))
            static_cast<PhysicsWorld*>(data)->handleContactPostSolve(*contact);
    }

    static void separate(cpArbiter* arbiter, cpSpace*, cpDataPointer data)
    {
        auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter));
        if (contact == nullptr)
            return;
        static_cast<PhysicsWorld*>(data)->handleContactSeparate(*contact);
        // Cleared before the release, so no later callback for this arbiter finds a released
        // contact.
        cpArbiterSetUserData(arbiter, nullptr);
        contact->setArbiter(nullptr);
        contact->release();
    }
};

// ---- world --------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Scene* scene)
    : _scene(scene)
{
}

PhysicsWorld* PhysicsWorld::construct(Scene* scene)
{
    auto* world = new (std::nothrow) PhysicsWorld(scene);
    // On init failure the world is deleted and null is returned.
    if (world != nullptr && !world->init()) {
        delete world;
        return nullptr;
    }
    return world;
}

bool PhysicsWorld::init()
{
    // Nothrow allocation: a null or failed space holder is dropped and init fails.
    _space.reset(new (std::nothrow) PhysicsSpaceHolder());
    if (_space == nullptr || !_space->ok()) {
        _space.reset();
        return false;
    }
    // The stored gravity is applied before the first step.
    _space->setGravity(_gravity);
    // One default handler serves every pair, and each callback gets this world through userData.
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_space->space());
    handler->beginFunc = PhysicsWorldCallbacks::begin;
    handler->preSolveFunc = PhysicsWorldCallbacks::preSolve;
    handler->postSolveFunc = PhysicsWorldCallbacks::postSolve;
    handler->separateFunc = PhysicsWorldCallbacks::separate;
    handler->userData = this;
    return true;
}

PhysicsWorld::~PhysicsWorld()
{
    if (_space != nullptr) {
        // Joints go first, destroyed, then bodies, so the bodies' joints are already gone when
        // they leave.
        removeAllJoints(true);
        removeAllBodies();
        // Removals still queued (made inside the last step) leave the space
        // before it goes: their bodies may outlive it.
        flushJointRequests();
        flushBodyRequests();
    }
    // The draw node leaves the scene first: the scene may be mid-destruction.
    _debugDraw.reset();
    // The space goes last, after every body and shape has left it.
    _space.reset();
}

// ---- joints -------------------------------------------------------------

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    // A no-op for null or for a joint already in this world; a joint in another world leaves that
    // world first.
    if (joint == nullptr || joint->_world == this)
        return;
    if (joint->_world != nullptr)
        joint->removeFromWorld();
    requestJointAdd(joint);
    // The list changes whether the space action ran now or was queued.
    _joints.push_back(joint);
    joint->_world = this;
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    if (joint == nullptr || joint->_world != this)
        return;
    requestJointRemove(joint);
    erasePointer(_joints, joint);
    joint->_world = nullptr;
    // With destroy set, both bodies forget the joint before it is deleted or marked.
    if (destroy) {
        if (joint->_bodyA != nullptr)
            joint->_bodyA->forgetJoint(joint);
        if (joint->_bodyB != nullptr)
            joint->_bodyB->forgetJoint(joint);
        destroyJoint(joint);
    }
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    // Iterates a copy because removeJoint erases from _joints while the loop runs.
    const std::vector<PhysicsJoint*> joints = _joints;
    for (PhysicsJoint* joint : joints)
        removeJoint(joint, destroy);
    _joints.clear();
}

void PhysicsWorld::destroyJoint(PhysicsJoint* joint)
{
    // A removal still queued means the constraints are still in the space, so the joint is marked
    // and deleted at the next flush instead of now.
    if (containsPointer(_pendingJointRemoves, joint))
        joint->_destroyMark = true;
    else
        delete joint;
}

void PhysicsWorld::forgetJoint(PhysicsJoint* joint)
{
    // Removes the constraints at once and drops the joint from all three lists, so no flush
    // touches it later.
    _space->removeJoint(joint);
    erasePointer(_joints, joint);
    erasePointer(_pendingJointAdds, joint);
    erasePointer(_pendingJointRemoves, joint);
    joint->_world = nullptr;
}

void PhysicsWorld::dropJointsOf(PhysicsBody* body)
{
    // Iterates a copy, so the loop is unaffected if a call changes the body's list.
    const std::vector<PhysicsJoint*> joints = body->_joints;
    for (PhysicsJoint* joint : joints) {
        removeJoint(joint, false);
        // The other body forgets the joint here; this body's list is cleared in one go after the
        // loop.
        PhysicsBody* other = joint->_bodyA == body ? joint->_bodyB : joint->_bodyA;
        if (other != nullptr)
            other->forgetJoint(joint);
        // removeJoint above ran without destroy, so the joint is deleted here once, or marked if
        // its removal is queued.
        destroyJoint(joint);
    }
    body->_joints.clear();
}

// ---- bodies -------------------------------------------------------------

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (body == nullptr || body->_world != this)
        return;
    // Joints first, then the removal request, then the list entry. Clearing the world pointer
    // makes a second call return at the check above.
    dropJointsOf(body);
    requestBodyRemove(body);
    body->_world = nullptr;
    _bodies.eraseObject(body);
}

void PhysicsWorld::removeBody(int tag)
{
    // Removes the first body with the tag, if any.
    if (PhysicsBody* body = getBody(tag))
        removeBody(body);
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    // A linear search; with duplicate tags, the earliest added body wins.
    for (PhysicsBody* body : _bodies) {
        if (body->getTag() == tag)
            return body;
    }
    return nullptr;
}

void PhysicsWorld::removeAllBodies()
{
    for (PhysicsBody* body : _bodies) {
        // As for one body: a joint must not hold a body outside the space.
        dropJointsOf(body);
        requestBodyRemove(body);
        body->_world = nullptr;
    }
    // Cleared after the loop, which does not change _bodies while iterating.
    _bodies.clear();
}

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (body == nullptr || body->_world == this)
        return;
    // A body in another world leaves it first.
    if (body->_world != nullptr)
        body->removeFromWorld();
    // Requested before the body joins the list; the request may act now or be queued.
    requestBodyAdd(body);
    _bodies.pushBack(body);
    body->_world = this;
}

void PhysicsWorld::addShape(PhysicsShape* shape)
{
    // Null is ignored; the space holder decides whether to add now or after the step.
    if (shape != nullptr)
        _space->addShape(shape);
}

void PhysicsWorld::removeShape(PhysicsShape* shape)
{
    if (shape != nullptr)
        _space->removeShape(shape);
}

void PhysicsWorld::attachBody(PhysicsBody* body)
{
    // A disabled body is not added to the space, and neither are its shapes.
    if (!body->isEnabled())
        return;
    // Static and kinematic bodies stay in the space too: Chipmunk 7 only
    // takes shapes whose body is in the space.
    _space->addBody(body->getCPBody());
    // Shapes come after the body because addShape skips any cpShape whose body is not yet in this
    // space.
    for (PhysicsShape* shape : body->getShapes())
        addShape(shape);
}

void PhysicsWorld::detachBody(PhysicsBody* body)
{
    // The reverse order: shapes leave before their body.
    for (PhysicsShape* shape : body->getShapes())
        removeShape(shape);
    _space->removeBody(body->getCPBody());
}

void PhysicsWorld::attachJoint(PhysicsJoint* joint)
{
    if (joint != nullptr)
        _space->addJoint(joint);
}

void PhysicsWorld::detachJoint(PhysicsJoint* joint)
{
    _space->removeJoint(joint);
}

// ---- requests -----------------------------------------------------------

namespace {

// Overloads for each queue type let deferRequest work for both bodies and joints.
bool queued(const Vector<PhysicsBody*>& queue, PhysicsBody* body)
{
    return queue.contains(body);
}

bool queued(const std::vector<PhysicsJoint*>& queue, PhysicsJoint* joint)
{
    return containsPointer(queue, joint);
}

void unqueue(Vector<PhysicsBody*>& queue, PhysicsBody* body)
{
    queue.eraseObject(body);
}

void unqueue(std::vector<PhysicsJoint*>& queue, PhysicsJoint* joint)
{
    erasePointer(queue, joint);
}

void enqueue(Vector<PhysicsBody*>& queue, PhysicsBody* body)
{
    queue.pushBack(body);
}

void enqueue(std::vector<PhysicsJoint*>& queue, PhysicsJoint* joint)
{
    queue.push_back(joint);
}

} // namespace

// Returns true when nothing should happen now. A pending opposite request is cancelled instead: a
// body removed and then re-added within one step is unqueued from the removals and never touched.
// When unlocked it returns false and the caller acts at once. When locked, the item is queued once
// and the flush flag is set.
template <class Queue, class Item> bool PhysicsWorld::deferRequest(Queue& opposite, Queue& same, Item* item)
{
    if (queued(opposite, item)) {
        unqueue(opposite, item);
        return true;
    }
    if (!_space->isLocked())
        return false;
    if (!queued(same, item))
        enqueue(same, item);
    _pendingDirty = true;
    return true;
}

void PhysicsWorld::requestBodyAdd(PhysicsBody* body)
{
    if (!deferRequest(_pendingBodyRemoves, _pendingBodyAdds, body))
        attachBody(body);
}

void PhysicsWorld::requestBodyRemove(PhysicsBody* body)
{
    if (!deferRequest(_pendingBodyAdds, _pendingBodyRemoves, body))
        detachBody(body);
}

void PhysicsWorld::requestJointAdd(PhysicsJoint* joint)
{
    if (!deferRequest(_pendingJointRemoves, _pendingJointAdds, joint))
        attachJoint(joint);
}

void PhysicsWorld::requestJointRemove(PhysicsJoint* joint)
{
    if (!deferRequest(_pendingJointAdds, _pendingJointRemoves, joint))
        detachJoint(joint);
}

void PhysicsWorld::flushBodyRequests()
{
    if (_space->isLocked())
        return;
    // Copied, then cleared, so the queue is empty before attaching; additions run before removals.
    const Vector<PhysicsBody*> additions = _pendingBodyAdds;
    _pendingBodyAdds.clear();
    for (PhysicsBody* body : additions)
        attachBody(body);
    const Vector<PhysicsBody*> removals = _pendingBodyRemoves;
    _pendingBodyRemoves.clear();
    for (PhysicsBody* body : removals)
        detachBody(body);
}

void PhysicsWorld::flushJointRequests()
{
    if (_space->isLocked())
        return;
    // Moved out, then cleared, so the member is empty in any case.
    const std::vector<PhysicsJoint*> additions = std::move(_pendingJointAdds);
    _pendingJointAdds.clear();
    for (PhysicsJoint* joint : additions)
        attachJoint(joint);
    const std::vector<PhysicsJoint*> removals = std::move(_pendingJointRemoves);
    _pendingJointRemoves.clear();
    for (PhysicsJoint* joint : removals) {
        detachJoint(joint);
        // Joints marked by destroyJoint are deleted only after their constraints leave the space.
        if (joint->_destroyMark)
            delete joint;
    }
}

// ---- stepping -----------------------------------------------------------

void PhysicsWorld::update(float delta, bool userCall)
{
    if (_space->isLocked()) {
        logMessage("PhysicsWorld::update: the world cannot step inside its own step; ignored");
        return;
    }
    // Joint requests are flushed before body requests.
    if (_pendingDirty) {
        flushJointRequests();
        flushBodyRequests();
        // Recomputed from the queues after flushing, so the flag stays set only while something is
        // still queued.
        _pendingDirty = !_pendingBodyAdds.empty() || !_pendingBodyRemoves.empty() || !_pendingJointAdds.empty()
            || !_pendingJointRemoves.empty();
    }

    if (userCall) {
        // A user call steps once by exactly delta, ignoring rate, substeps and speed.
        step(delta);
    } else {
        _accumulatedTime += delta;
        if (++_updateRateCounter >= _updateRate) {
            // Example: with rate 2, substeps 3 and speed 1, two frames of 0.016 accumulate 0.032,
            // so three steps of about 0.0107 run on the second frame.
            const float dt = _accumulatedTime * _speed / static_cast<float>(_substeps);
            for (int i = 0; i < _substeps; ++i)
                step(dt);
            _updateRateCounter = 0;
            _accumulatedTime = 0.0f;
        }
    }

    // Debug drawing runs on every update while any bit is set, even on frames that did not step.
    if (_debugDrawMask != DebugDrawNone)
        debugDraw();
}

void PhysicsWorld::step(float dt)
{
    // Bodies update after the space step, each with the same dt.
    _space->step(dt);
    // By index: a node's setter may reach game code that changes the list.
    for (ssize_t i = 0; i < _bodies.size(); ++i)
        _bodies.at(i)->update(dt);
}

void PhysicsWorld::setGravity(const Vec2& gravity)
{
    // Stored and applied to the space at once.
    _gravity = gravity;
    _space->setGravity(gravity);
}

void PhysicsWorld::setUpdateRate(int rate)
{
    // Zero and negative rates are logged and ignored, so the rate stays at least 1.
    if (rate < 1) {
        logMessage("PhysicsWorld::setUpdateRate: %d frames per step is not a rate; ignored", rate);
        return;
    }
    _updateRate = rate;
}

void PhysicsWorld::setSubsteps(int substeps)
{
    // At least one substep keeps the division in update defined.
    if (substeps < 1) {
        logMessage("PhysicsWorld::setSubsteps: %d steps per update is not a count; ignored", substeps);
        return;
    }
    _substeps = substeps;
}

void PhysicsWorld::debugDraw()
{
    // Created on first use. If the ok() check fails, the object is dropped, this frame's drawing
    // is skipped and creation is tried again next frame.
    if (_debugDraw == nullptr) {
        _debugDraw.reset(new (std::nothrow) PhysicsDebugDraw(this));
        if (_debugDraw != nullptr && !_debugDraw->ok())
            _debugDraw.reset();
        if (_debugDraw == nullptr)
            return;
    }
    // Cleared even without bodies, so that a body that left is not drawn on.
    if (!_debugDraw->begin())
        return;
    // Shapes of disabled bodies are skipped; joints are drawn from the world's list whatever the
    // state of their bodies.
    if ((_debugDrawMask & DebugDrawShapes) != 0) {
        for (PhysicsBody* body : _bodies) {
            if (!body->isEnabled())
                continue;
            for (PhysicsShape* shape : body->getShapes())
                _debugDraw->drawShape(shape);
        }
    }
    if ((_debugDrawMask & DebugDrawJoints) != 0) {
        for (PhysicsJoint* joint : _joints)
            _debugDraw->drawJoint(joint);
    }
    _debugDraw->end();
}

// ---- contacts -----------------------------------------------------------

namespace {

void dispatchContact(Scene* scene, PhysicsContact& contact)
{
    // With no scene or no dispatcher, the event is dropped silently.
    if (scene == nullptr)
        return;
    if (EventDispatcher* dispatcher = scene->getEventDispatcher())
        dispatcher->dispatchEvent(&contact);
}

} // namespace

bool PhysicsWorld::handleContactBegin(PhysicsContact& contact)
{
    PhysicsShape* a = contact.getShapeA();
    PhysicsShape* b = contact.getShapeB();
    PhysicsBody* bodyA = a->getBody();
    PhysicsBody* bodyB = b->getBody();

    // Bodies held by a joint that does not let them collide pass through.
    if (bodyA != nullptr) {
        // Only bodyA's joints are searched; joints no longer in this world and joints that allow
        // collision are skipped.
        const std::vector<PhysicsJoint*> joints = bodyA->getJoints();
        for (PhysicsJoint* joint : joints) {
            if (!containsPointer(_joints, joint) || joint->isCollisionEnabled())
                continue;
            PhysicsBody* other = joint->getBodyA() == bodyA ? joint->getBodyB() : joint->getBodyA();
            if (other == bodyB) {
                // Notifications are switched off too, so later stages stay silent; false makes
                // Chipmunk ignore the pair until it separates.
                contact.setNotificationEnabled(false);
                return false;
            }
        }
    }

    // Reported only when each category meets the other's contact-test mask; with the default masks
    // (all categories, contact-test 0), nothing is reported.
    if ((a->getCategoryBitmask() & b->getContactTestBitmask()) == 0
        || (a->getContactTestBitmask() & b->getCategoryBitmask()) == 0)
        contact.setNotificationEnabled(false);

    bool collide;
    // A shared non-zero group overrides the masks: two shapes in group 2 always collide, two in
    // group -1 never do.
    if (a->getGroup() != 0 && a->getGroup() == b->getGroup())
        collide = a->getGroup() > 0;
    else
        collide = (a->getCategoryBitmask() & b->getCollisionBitmask()) != 0
            && (b->getCategoryBitmask() & a->getCollisionBitmask()) != 0;

    if (contact.isNotificationEnabled()) {
        contact.prepareDispatch(PhysicsContact::Stage::BEGIN, this);
        dispatchContact(_scene, contact);
    }
    // Pairs that do not collide still got their begin event above.
    if (!collide)
        return false;
    // The result left after dispatch decides; it is reset to true so the next stage starts from
    // true.
    const bool result = contact.getResult();
    contact.setResult(true);
    return result;
}

bool PhysicsWorld::handleContactPreSolve(PhysicsContact& contact)
{
    // A pair nobody listens to still collides; it is only not reported.
    if (!contact.isNotificationEnabled())
        return true;
    contact.prepareDispatch(PhysicsContact::Stage::PRE_SOLVE, this);
    dispatchContact(_scene, contact);
    // The same read-and-reset as in begin; false skips the collision for this step only.
    const bool result = contact.getResult();
    contact.setResult(true);
    return result;
}

void PhysicsWorld::handleContactPostSolve(PhysicsContact& contact)
{
    // Post-solve and separate send nothing when begin switched notification off.
    if (!contact.isNotificationEnabled())
        return;
    contact.prepareDispatch(PhysicsContact::Stage::POST_SOLVE, this);
    dispatchContact(_scene, contact);
}

void PhysicsWorld::handleContactSeparate(PhysicsContact& contact)
{
    if (!contact.isNotificationEnabled())
        return;
    contact.prepareDispatch(PhysicsContact::Stage::SEPARATE, this);
    dispatchContact(_scene, contact);
}

} // namespace calyx
