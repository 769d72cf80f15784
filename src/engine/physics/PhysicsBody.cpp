/*
 * Runs a node's rigid body on a Chipmunk body: the factories build a body and attach shapes, and
 * addShape/removeShape keep the body's area, mass and moment in step with its shapes. The mass
 * setters and setDynamic choose whether Chipmunk holds the body as dynamic, kinematic or static,
 * and refuse kind changes while the space is stepping. The velocity limits and the gravity flag
 * select which integration function Chipmunk calls each step. After each step, update writes the
 * simulated placement back into the node, with the sync flags raised, and then applies damping.
 */
#include "engine/physics/PhysicsBody.h"

#include "engine/base/Log.h"
#include "engine/physics/PhysicsHelper.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace calyx {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Chipmunk clears forces after every step, so a body whose gravity is off
// is integrated without the space's gravity instead of carrying a constant
// cancelling force.
void integrateWithoutGravity(cpBody* body, cpVect, cpFloat damping, cpFloat dt)
{
    // Passing a zero gravity vector is the only difference from Chipmunk's own velocity update, so
    // damping and forces still apply.
    cpBodyUpdateVelocity(body, cpvzero, damping, dt);
}

bool spaceLocked(cpBody* body)
{
    cpSpace* space = cpBodyGetSpace(body);
    // A body outside any space is never locked, so kind changes there always go through.
    return space != nullptr && cpSpaceIsLocked(space);
}

// Changing the kind of a body in a space is not allowed inside a step.
bool setBodyType(cpBody* body, cpBodyType type)
{
    // Asking for the current kind succeeds even inside a step, because nothing has to change.
    if (cpBodyGetType(body) == type)
        return true;
    if (spaceLocked(body)) {
        logMessage("PhysicsBody: a body cannot change between static, kinematic and dynamic inside a step; ignored");
        return false;
    }
    cpBodySetType(body, type);
    return true;
}

// Chipmunk 7 has no velocity limits of its own: bodies with a limit clamp
// their velocities after integrating.
template <bool withGravity> void integrateLimited(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt)
{
    cpBodyUpdateVelocity(body, withGravity ? gravity : cpvzero, damping, dt);
    // The owner comes from the user data that init stores; a body without one is integrated but
    // not clamped.
    const auto* owner = static_cast<const PhysicsBody*>(cpBodyGetUserData(body));
    if (owner == nullptr)
        return;
    // An infinite limit leaves that component unclamped, since each limit is checked separately
    // only in velocityFunction.
    cpBodySetVelocity(body, cpvclamp(cpBodyGetVelocity(body), static_cast<cpFloat>(owner->getVelocityLimit())));
    const cpFloat limit = static_cast<cpFloat>(owner->getAngularVelocityLimit());
    cpBodySetAngularVelocity(body, cpfclamp(cpBodyGetAngularVelocity(body), -limit, limit));
}

cpBodyVelocityFunc velocityFunction(const PhysicsBody& body)
{
    // Four cases: any finite limit chooses a clamping integrator, and the gravity flag then picks
    // its variant. For example, a velocity limit of 300 with gravity off gives
    // integrateLimited<false>.
    const bool limited = !std::isinf(body.getVelocityLimit()) || !std::isinf(body.getAngularVelocityLimit());
    if (limited)
        return body.isGravityEnabled() ? integrateLimited<true> : integrateLimited<false>;
    return body.isGravityEnabled() ? cpBodyUpdateVelocity : integrateWithoutGravity;
}

void reindexAfterStep(cpSpace* space, void* key, void*)
{
    // The key passed when the callback was registered is the body itself.
    cpSpaceReindexShapesForBody(space, static_cast<cpBody*>(key));
}

template <class Shape> PhysicsBody* bodyWithShape(Shape* shape)
{
    PhysicsBody* body = PhysicsBody::create();
    // When the shape could not be made, the caller still gets a usable body without shapes.
    if (body != nullptr && shape != nullptr)
        body->addShape(shape);
    return body;
}

} // namespace

PhysicsBody* PhysicsBody::create()
{
    // A failed allocation or a failed init both answer null; a body that failed init is released
    // so it is not leaked.
    auto* body = new (std::nothrow) PhysicsBody();
    if (body != nullptr && body->init()) {
        body->autorelease();
        return body;
    }
    if (body != nullptr)
        body->release();
    return nullptr;
}

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return bodyWithShape(PhysicsShapeCircle::create(radius, material, offset));
}

PhysicsBody* PhysicsBody::createPolygon(
    const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    return bodyWithShape(PhysicsShapePolygon::create(points, count, material, offset));
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    const float w = size.width / 2.0f;
    const float h = size.height / 2.0f;
    // The corners run counter-clockwise around the offset. A 40×20 size gives w = 20 and h = 10,
    // so the corners are (−20,−10) to (20,10).
    const Vec2 corners[4] = { Vec2(-w, -h), Vec2(w, -h), Vec2(w, h), Vec2(-w, h) };
    return createPolygon(corners, 4, material, offset);
}

bool PhysicsBody::init()
{
    _cpBody = cpBodyNew(static_cast<cpFloat>(kDefaultMass), static_cast<cpFloat>(kDefaultMoment));
    if (_cpBody == nullptr)
        return false;
    // integrateLimited reads this pointer back to find the limits.
    cpBodySetUserData(_cpBody, this);
    return true;
}

PhysicsBody::~PhysicsBody()
{
    // A joint's destructor takes it out of both bodies' lists.
    const std::vector<PhysicsJoint*> joints = _joints;
    // The loop runs over a copy, because each joint's destructor calls forgetJoint and erases
    // itself from _joints.
    for (PhysicsJoint* joint : joints)
        delete joint;
    // Shapes may outlive the body: they move to the shared static body.
    for (PhysicsShape* shape : _shapes) {
        shape->_body = nullptr;
        shape->_holder->setBody(nullptr);
    }
    _shapes.clear();
    // The body leaves its space before it is freed, so the space keeps no dangling pointer.
    if (_cpBody != nullptr) {
        if (cpSpace* space = cpBodyGetSpace(_cpBody))
            cpSpaceRemoveBody(space, _cpBody);
        cpBodyFree(_cpBody);
    }
}

// ---- shapes -------------------------------------------------------------

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (shape == nullptr)
        return nullptr;
    // This check comes before the retain, so a duplicate add changes neither the counts nor the
    // mass.
    if (_shapes.contains(shape))
        return shape;
    // Its former body may hold the last reference.
    shape->retain();
    // The shape must belong to this body before the world adds it, so the world sees the right
    // owner.
    shape->setBody(this);
    if (addMassAndMoment) {
        _area += shape->getArea();
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    if (_world != nullptr)
        _world->addShape(shape);
    _shapes.pushBack(shape);
    shape->release();
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (shape == nullptr || !_shapes.contains(shape))
        return;
    // Area, mass and moment are given back while the shape is still listed, mirroring addShape.
    if (reduceMassAndMoment) {
        _area -= shape->getArea();
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    if (_world != nullptr)
        _world->removeShape(shape);
    shape->_body = nullptr;
    shape->setBody(nullptr);
    _shapes.eraseObject(shape);
}

// ---- forces and velocities ---------------------------------------------

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset)
{
    // Static bodies and infinite-mass (kinematic) bodies take no force.
    if (!_dynamic || std::isinf(_mass))
        return;
    // The offset is turned into a world point by adding it to the body's current position.
    cpBodyApplyForceAtWorldPoint(
        _cpBody, physicsVectFromPoint(force), cpvadd(cpBodyGetPosition(_cpBody), physicsVectFromPoint(offset)));
}

void PhysicsBody::resetForces()
{
    cpBodySetForce(_cpBody, cpvzero);
    cpBodySetTorque(_cpBody, 0.0);
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset)
{
    cpBodyApplyImpulseAtWorldPoint(
        _cpBody, physicsVectFromPoint(impulse), cpvadd(cpBodyGetPosition(_cpBody), physicsVectFromPoint(offset)));
}

void PhysicsBody::applyTorque(float torque)
{
    // This wakes a sleeping body so the torque takes effect next step.
    cpBodyActivate(_cpBody);
    cpBodySetTorque(_cpBody, static_cast<cpFloat>(torque));
}

float PhysicsBody::getTorque() const
{
    return static_cast<float>(cpBodyGetTorque(_cpBody));
}

void PhysicsBody::setVelocity(const Vec2& velocity)
{
    if (!_dynamic)
        return;
    // Waking comes first so a sleeping body does not ignore the new velocity.
    cpBodyActivate(_cpBody);
    cpBodySetVelocity(_cpBody, physicsVectFromPoint(velocity));
}

Vec2 PhysicsBody::getVelocity() const
{
    return physicsPointFromVect(cpBodyGetVelocity(_cpBody));
}

void PhysicsBody::setAngularVelocity(float velocity)
{
    if (!_dynamic)
        return;
    cpBodyActivate(_cpBody);
    cpBodySetAngularVelocity(_cpBody, static_cast<cpFloat>(velocity));
}

float PhysicsBody::getAngularVelocity() const
{
    return static_cast<float>(cpBodyGetAngularVelocity(_cpBody));
}

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point) const
{
    return physicsPointFromVect(cpBodyGetVelocityAtLocalPoint(_cpBody, physicsVectFromPoint(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point) const
{
    return physicsPointFromVect(cpBodyGetVelocityAtWorldPoint(_cpBody, physicsVectFromPoint(point)));
}

void PhysicsBody::setVelocityLimit(float limit)
{
    // The negated comparison also rejects NaN, which fails every comparison.
    if (!(limit >= 0.0f)) {
        logMessage("PhysicsBody::setVelocityLimit: the limit %g is not a speed; ignored", static_cast<double>(limit));
        return;
    }
    cpBodyActivate(_cpBody);
    _velocityLimit = limit;
    // The integration function is chosen again. A limit of 0 switches to clamping, and setting
    // infinity back restores the plain function.
    cpBodySetVelocityUpdateFunc(_cpBody, velocityFunction(*this));
}

float PhysicsBody::getVelocityLimit() const
{
    return _velocityLimit;
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    if (!(limit >= 0.0f)) {
        logMessage(
            "PhysicsBody::setAngularVelocityLimit: the limit %g is not a speed; ignored", static_cast<double>(limit));
        return;
    }
    cpBodyActivate(_cpBody);
    _angularVelocityLimit = limit;
    cpBodySetVelocityUpdateFunc(_cpBody, velocityFunction(*this));
}

float PhysicsBody::getAngularVelocityLimit() const
{
    return _angularVelocityLimit;
}

// ---- placement ----------------------------------------------------------

void PhysicsBody::setPosition(const Vec2& position)
{
    // The offset is added on the way in and taken off in getPosition, so the node never sees it.
    cpBodySetPosition(_cpBody, physicsVectFromPoint(position + _positionOffset));
    reindexIfStatic();
}

Vec2 PhysicsBody::getPosition() const
{
    return physicsPointFromVect(cpBodyGetPosition(_cpBody)) - _positionOffset;
}

void PhysicsBody::setRotation(float degrees)
{
    // Degrees are negated because the node turns clockwise and Chipmunk counter-clockwise. For
    // example, 90° with offset 0 becomes −π/2 radians.
    const float radians = static_cast<float>(-static_cast<double>(degrees + _rotationOffset) * kRadiansPerDegree);
    cpBodySetAngle(_cpBody, static_cast<cpFloat>(radians));
    reindexIfStatic();
}

float PhysicsBody::getRotation() const
{
    return static_cast<float>(cpBodyGetAngle(_cpBody) * -kDegreesPerRadian) - _rotationOffset;
}

void PhysicsBody::setPositionOffset(const Vec2& offset)
{
    // The body keeps its place as the node sees it.
    const Vec2 position = getPosition();
    // The position is read under the old offset and written under the new one. For example, at
    // (100,50), changing the offset from (0,0) to (10,0) moves the Chipmunk body to (110,50) while
    // getPosition still answers (100,50).
    _positionOffset = offset;
    setPosition(position);
}

void PhysicsBody::setRotationOffset(float degrees)
{
    const float rotation = getRotation();
    _rotationOffset = degrees;
    setRotation(rotation);
}

void PhysicsBody::reindexIfStatic()
{
    cpSpace* space = cpBodyGetSpace(_cpBody);
    if (space == nullptr || cpBodyGetType(_cpBody) != CP_BODY_TYPE_STATIC)
        return;
    // Inside a step the reindex is deferred to a post-step callback.
    if (cpSpaceIsLocked(space))
        cpSpaceAddPostStepCallback(space, reindexAfterStep, _cpBody, nullptr);
    else
        cpSpaceReindexShapesForBody(space, _cpBody);
}

void PhysicsBody::setScale(float scale)
{
    // Scales are left pending on the shapes; update reindexes static bodies once any of them was
    // dirty.
    for (PhysicsShape* shape : _shapes)
        shape->setScale(scale);
}

void PhysicsBody::setScale(float scaleX, float scaleY)
{
    for (PhysicsShape* shape : _shapes)
        shape->setScale(scaleX, scaleY);
}

void PhysicsBody::setScaleX(float scaleX)
{
    for (PhysicsShape* shape : _shapes)
        shape->setScaleX(scaleX);
}

void PhysicsBody::setScaleY(float scaleY)
{
    for (PhysicsShape* shape : _shapes)
        shape->setScaleY(scaleY);
}

// ---- mass and moment ----------------------------------------------------

void PhysicsBody::addMass(float mass)
{
    // NaN and −infinity leave the mass and its default flag untouched.
    if (std::isnan(mass) || mass == -kInfinity)
        return;
    const float oldMass = _mass;
    if (mass == kInfinity) {
        _mass = kInfinity;
        _density = kInfinity;
        _massDefault = false;
    } else {
        // The first real mass replaces the default instead of adding to it. For example, default 1
        // plus 2 gives 2, not 3.
        if (_massDefault) {
            _mass = 0.0f;
            _massDefault = false;
        }
        if (_mass + mass > 0.0f) {
            _mass += mass;
        } else {
            // For example, a mass of 2 plus −5 would reach −3, so the mass returns to 1 and is
            // marked default again.
            _mass = kDefaultMass;
            _massDefault = true;
        }
        // Without any area the density stays 0 rather than dividing by zero.
        _density = _area > 0.0f ? _mass / _area : 0.0f;
    }
    if (_dynamic)
        applyMassChange(oldMass, _mass);
}

void PhysicsBody::addMoment(float moment)
{
    if (std::isnan(moment) || moment == -kInfinity)
        return;
    if (moment == kInfinity) {
        _moment = kInfinity;
        _momentDefault = false;
    } else if (!std::isinf(_moment)) {
        if (_momentDefault) {
            _moment = 0.0f;
            _momentDefault = false;
        }
        if (_moment + moment > 0.0f) {
            _moment += moment;
        } else {
            _moment = kDefaultMoment;
            _momentDefault = true;
        }
    }
    // With rotation disabled Chipmunk already holds an infinite moment, so no write is needed.
    if (_rotationEnabled && _dynamic)
        writeMoment();
}

void PhysicsBody::applyMassChange(float, float newMass)
{
    // Chipmunk 7 takes only finite masses on moving bodies: an infinite
    // mass makes the body kinematic, a finite one dynamic again.
    if (std::isinf(newMass)) {
        // Chipmunk forbids infinite mass on a dynamic body, so the body turns kinematic and no
        // mass is written.
        setBodyType(_cpBody, CP_BODY_TYPE_KINEMATIC);
        return;
    }
    const bool wasDynamic = cpBodyGetType(_cpBody) == CP_BODY_TYPE_DYNAMIC;
    if (!setBodyType(_cpBody, CP_BODY_TYPE_DYNAMIC))
        return;
    cpBodySetMass(_cpBody, static_cast<cpFloat>(newMass));
    // A body returning from kinematic needs its moment written again.
    if (!wasDynamic)
        writeMoment();
}

void PhysicsBody::writeMoment()
{
    if (cpBodyGetType(_cpBody) != CP_BODY_TYPE_DYNAMIC)
        return;
    // An infinite moment keeps contacts and torques from turning the body.
    cpBodySetMoment(_cpBody, _rotationEnabled ? static_cast<cpFloat>(_moment) : INFINITY);
}

void PhysicsBody::setRotationEnabled(bool enable)
{
    if (_rotationEnabled == enable)
        return;
    _rotationEnabled = enable;
    writeMoment();
}

void PhysicsBody::setDynamic(bool dynamic)
{
    if (_dynamic == dynamic)
        return;
    if (dynamic) {
        // If the kind change is refused inside a step, _dynamic stays false and nothing else
        // changes.
        if (!setBodyType(_cpBody, std::isinf(_mass) ? CP_BODY_TYPE_KINEMATIC : CP_BODY_TYPE_DYNAMIC))
            return;
        _dynamic = true;
        // With infinite mass the body stays kinematic, so mass and moment are not written.
        if (!std::isinf(_mass)) {
            cpBodySetMass(_cpBody, static_cast<cpFloat>(_mass));
            writeMoment();
        }
        return;
    }
    // Chipmunk stops a static body (no velocity) and keeps it in the space,
    // where it stands still and others collide with it.
    if (!setBodyType(_cpBody, CP_BODY_TYPE_STATIC))
        return;
    _dynamic = false;
    // Forces are cleared so a later return to dynamic does not replay stale ones.
    resetForces();
}

void PhysicsBody::setGravityEnabled(bool enable)
{
    if (_gravityEnabled == enable)
        return;
    _gravityEnabled = enable;
    // The integration function is chosen again, keeping any velocity limit in force.
    cpBodySetVelocityUpdateFunc(_cpBody, velocityFunction(*this));
}

void PhysicsBody::setLinearDamping(float damping)
{
    _linearDamping = damping;
    // The flag lets update skip damping while both factors are zero.
    _damping = _linearDamping != 0.0f || _angularDamping != 0.0f;
}

void PhysicsBody::setAngularDamping(float damping)
{
    _angularDamping = damping;
    _damping = _linearDamping != 0.0f || _angularDamping != 0.0f;
}

// ---- world and joints ---------------------------------------------------

void PhysicsBody::removeFromWorld()
{
    if (_world != nullptr)
        _world->removeBody(this);
}

void PhysicsBody::forgetJoint(PhysicsJoint* joint)
{
    auto it = std::find(_joints.begin(), _joints.end(), joint);
    // Only the first match is removed; an unknown joint is ignored.
    if (it != _joints.end())
        _joints.erase(it);
}

// ---- write-back ---------------------------------------------------------

void PhysicsBody::update(float delta)
{
    if (_node == nullptr)
        return;
    bool rescaled = false;
    for (PhysicsShape* shape : _shapes) {
        // Each shape's dirty flag is read before that shape's update runs.
        rescaled = rescaled || shape->_scaleDirty;
        shape->update(delta);
    }
    if (rescaled)
        reindexIfStatic();

    Node* parent = _node->getParent();
    Scene* scene = _world != nullptr ? _world->getScene() : nullptr;
    Vec2 position = getPosition();
    float rotation = getRotation();
    // The body's placement is in scene space. A node under an intermediate parent gets it
    // converted into the parent's space, and each ancestor's rotation up to the scene is
    // subtracted. For example, 90° under a parent turned 30° inside a node turned 15° gives 45°.
    if (parent != nullptr && scene != nullptr && parent != scene) {
        position = parent->convertToNodeSpace(scene->convertToWorldSpace(position));
        for (Node* ancestor = parent; ancestor != nullptr && ancestor != scene; ancestor = ancestor->getParent())
            rotation -= ancestor->getRotation();
    }
    // The flags stay raised around both setters, so the node's setters do not write back into the
    // body.
    _positionSyncing = true;
    _rotationSyncing = true;
    _node->setPosition(position);
    _node->setRotation(rotation);
    _positionSyncing = false;
    _rotationSyncing = false;

    if (_damping && _dynamic && !cpBodyIsSleeping(_cpBody)) {
        // The factor is clamped to [0,1]. For example, delta 0.016 with damping 10 gives 0.84, and
        // damping 100 gives 0, which stops the body.
        const double linear = std::clamp(1.0 - static_cast<double>(delta * _linearDamping), 0.0, 1.0);
        const double angular = std::clamp(1.0 - static_cast<double>(delta * _angularDamping), 0.0, 1.0);
        cpBodySetVelocity(_cpBody, cpvmult(cpBodyGetVelocity(_cpBody), linear));
        cpBodySetAngularVelocity(_cpBody, cpBodyGetAngularVelocity(_cpBody) * angular);
    }
}

} // namespace calyx
