/*
 * Wraps Chipmunk shapes in engine shapes that track area, mass, moment and material and apply
 * scale lazily. Each PhysicsShape owns a PhysicsShapeHolder, which owns the cpShape objects,
 * points their user data back at itself and moves them between Chipmunk bodies. Until a shape
 * joins an engine body, its cpShapes hang on one shared static body. Circle and polygon kinds
 * build their cpShape in init and keep unscaled base geometry. When a scale is pending, update
 * rebuilds radius, offset or vertices from that geometry, then the base update commits the scale
 * values.
 */
#include "engine/physics/PhysicsShape.h"

#include "engine/base/Log.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsHelper.h"

#include <chipmunk/chipmunk_unsafe.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace calyx {

namespace {

// Infinite mass and moment mark an immovable shape; std::isinf on density or mass selects this
// value instead of a product.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

// ---- holder -------------------------------------------------------------

PhysicsShapeHolder::PhysicsShapeHolder(PhysicsShape* owner)
    : _owner(owner)
    , _body(sharedStaticBody())
{
}

PhysicsShapeHolder::~PhysicsShapeHolder()
{
    for (cpShape* shape : _shapes) {
        // Freeing a shape that is still in a space would leave the space
        // pointing at freed memory.
        cpSpace* space = cpShapeGetSpace(shape);
        // Chipmunk forbids removing a shape while its space is locked inside a step, so removal is
        // only tried outside one.
        if (space != nullptr && !cpSpaceIsLocked(space))
            cpSpaceRemoveShape(space, shape);
        cpShapeSetUserData(shape, nullptr);
        cpShapeFree(shape);
    }
}

// A function-local static, so the body is created on the first call only and every holder gets the
// same pointer.
cpBody* PhysicsShapeHolder::sharedStaticBody()
{
    // Kept for the program's life: body-less shapes hang on it.
    static cpBody* body = cpBodyNewStatic();
    return body;
}

PhysicsShapeHolder* PhysicsShapeHolder::fromShape(const cpShape* shape)
{
    // Null input gives null without touching Chipmunk; otherwise the result is whatever add stored
    // as user data.
    return shape != nullptr ? static_cast<PhysicsShapeHolder*>(cpShapeGetUserData(shape)) : nullptr;
}

void PhysicsShapeHolder::setBody(cpBody* body)
{
    // Null maps to the shared static body, so setBody(nullptr) on a holder already there returns
    // at the next check.
    cpBody* target = body != nullptr ? body : sharedStaticBody();
    if (target == _body)
        return;
    // Every shape is checked before any is moved, so the shapes are never split across two bodies;
    // cpShapeSetBody is not allowed on a shape that is in a space.
    for (cpShape* shape : _shapes) {
        if (cpShapeGetSpace(shape) != nullptr) {
            logMessage("PhysicsShape: a shape still in a space cannot change its body; left where it is");
            return;
        }
    }
    for (cpShape* shape : _shapes)
        cpShapeSetBody(shape, target);
    _body = target;
}

void PhysicsShapeHolder::add(cpShape* shape)
{
    if (shape == nullptr)
        return;
    // Chipmunk's own filter stays open (group 0, every category): the
    // world's begin callback decides with the engine's masks and groups.
    cpShapeSetUserData(shape, this);
    // Order of addition is kept; the kinds read their single shape as shapes().front().
    _shapes.push_back(shape);
}

// ---- shape --------------------------------------------------------------

PhysicsShape::~PhysicsShape()
{
    // Deleting the holder frees every cpShape it owns.
    delete _holder;
}

bool PhysicsShape::init(Kind kind)
{
    // With nothrow new, an allocation failure shows as null, init reports false and create turns
    // that into a null result.
    _holder = new (std::nothrow) PhysicsShapeHolder(this);
    if (_holder == nullptr)
        return false;
    _kind = kind;
    return true;
}

void PhysicsShape::initMassFromMaterial(const PhysicsMaterial& material)
{
    // The area is read from the cpShape as built, through the kind's computeArea; the base class
    // gives 0, so a finite density yields mass 0 there.
    _area = computeArea();
    // Example: density 2 on a circle of radius 10 (area about 314.16) gives mass about 628.3; an
    // infinite density gives infinite mass whatever the area.
    _mass = std::isinf(material.density) ? kInfinity : material.density * _area;
    // The moment needs _mass, so it must come after the mass line.
    _moment = computeMoment();
    // setMaterial runs setDensity, which computes the mass again from the same density and area,
    // then writes restitution and friction into the cpShapes.
    setMaterial(material);
}

void PhysicsShape::setMass(float mass)
{
    // NaN fails every comparison, so it is tested separately; zero is accepted.
    if (mass < 0.0f || std::isnan(mass))
        return;
    if (_body != nullptr) {
        // The body's total first loses this shape's old mass, then gains the new one: with old 5
        // and new 8, a body at 20 goes to 15, then 23.
        _body->addMass(-_mass);
        _body->addMass(mass);
    }
    _mass = mass;
}

void PhysicsShape::setDensity(float density)
{
    if (density < 0.0f || std::isnan(density))
        return;
    // The density is stored even when the area is 0; the mass then stays unchanged, but getDensity
    // reports the new value.
    _material.density = density;
    if (std::isinf(density))
        setMass(kInfinity);
    else if (_area > 0.0f)
        setMass(density * _area);
}

void PhysicsShape::setRestitution(float restitution)
{
    _material.restitution = restitution;
    writeElasticity();
}

void PhysicsShape::writeElasticity()
{
    for (cpShape* shape : _holder->shapes())
        cpShapeSetElasticity(shape, static_cast<cpFloat>(_material.restitution));
}

void PhysicsShape::setFriction(float friction)
{
    _material.friction = friction;
    for (cpShape* shape : _holder->shapes()) {
        // cpBodyActivate wakes the body, so a sleeping body does not keep resting under the old
        // friction.
        cpBodyActivate(cpShapeGetBody(shape));
        cpShapeSetFriction(shape, static_cast<cpFloat>(friction));
    }
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

void PhysicsShape::setBody(PhysicsBody* body)
{
    // Returns early only for the same non-null body. A null body with no current body still runs
    // through, and the holder finds nothing to move.
    if (body != nullptr && body == _body)
        return;
    // The former body may hold the last reference.
    retain();
    // The old body drops the shape first; then the cpShapes move to the new body's cpBody, or to
    // the shared static body for null.
    if (_body != nullptr)
        _body->removeShape(this, true);
    _holder->setBody(body != nullptr ? body->getCPBody() : nullptr);
    _body = body;
    // Balances the retain above, and may free this shape if the old body held the last reference.
    release();
}

// The base kind has no geometry, so its moment and area are 0; circle and polygon override both.
float PhysicsShape::computeMoment() const
{
    return 0.0f;
}

Vec2 PhysicsShape::getOffset() const
{
    return Vec2();
}

// The base centre is the offset; polygons override it with the centroid of their vertices.
Vec2 PhysicsShape::getCenter() const
{
    return getOffset();
}

float PhysicsShape::computeArea() const
{
    return 0.0f;
}

void PhysicsShape::setScale(float scale)
{
    // Routed through the per-axis setters, so a subclass overriding them sees both axes.
    setScaleX(scale);
    setScaleY(scale);
}

void PhysicsShape::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

void PhysicsShape::setScaleX(float scaleX)
{
    // The same value with nothing pending is a no-op. Once a scale is pending, every call is
    // recorded, so a later call can undo an earlier one before update runs.
    if (scaleX == _scaleX && !_scaleDirty)
        return;
    _pendingScaleX = scaleX;
    // Only the X value changes, and the pending Y keeps its last value: after scale (2,3) and
    // update, setScaleX(4) leads to (4,3) at the next update.
    _scaleDirty = true;
}

void PhysicsShape::setScaleY(float scaleY)
{
    if (scaleY == _scaleY && !_scaleDirty)
        return;
    _pendingScaleY = scaleY;
    _scaleDirty = true;
}

void PhysicsShape::update(float)
{
    if (!_scaleDirty)
        return;
    // getScaleX and getScaleY report the new values only from here on.
    _scaleX = _pendingScaleX;
    _scaleY = _pendingScaleY;
    _scaleDirty = false;
}

// ---- circle -------------------------------------------------------------

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    // The negated comparison also rejects NaN; 0 passes and gives a circle of zero area.
    if (!(radius >= 0.0f) || std::isinf(radius)) {
        logMessage("PhysicsShapeCircle::create: the radius %g is not a finite size", static_cast<double>(radius));
        return nullptr;
    }
    auto* shape = new (std::nothrow) PhysicsShapeCircle();
    if (shape != nullptr && shape->init(radius, material, offset)) {
        // Autoreleased on success and released on failure, so the caller never holds a half-built
        // shape.
        shape->autorelease();
        return shape;
    }
    if (shape != nullptr)
        shape->release();
    return nullptr;
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    if (!PhysicsShape::init(Kind::CIRCLE))
        return false;
    // Built on the shared static body; setBody later moves it to a real one.
    cpShape* shape = cpCircleShapeNew(
        PhysicsShapeHolder::sharedStaticBody(), static_cast<cpFloat>(radius), physicsVectFromPoint(offset));
    if (shape == nullptr)
        return false;
    _holder->add(shape);
    // The unscaled radius and offset are kept so that update can rescale from them.
    _baseRadius = radius;
    _baseOffset = offset;
    initMassFromMaterial(material);
    return true;
}

float PhysicsShapeCircle::getRadius() const
{
    // Reads Chipmunk's current radius, so the result reflects the applied scale, not the base
    // radius.
    return static_cast<float>(cpCircleShapeGetRadius(_holder->shapes().front()));
}

float PhysicsShapeCircle::computeArea() const
{
    // cpAreaForCircle with inner radius 0 gives πr²: a radius of 10 gives about 314.16.
    return static_cast<float>(cpAreaForCircle(0.0, cpCircleShapeGetRadius(_holder->shapes().front())));
}

float PhysicsShapeCircle::computeMoment() const
{
    // Infinite mass returns an infinite moment directly, without passing infinity through
    // Chipmunk's formula.
    if (std::isinf(_mass))
        return kInfinity;
    const cpShape* shape = _holder->shapes().front();
    // A solid disc (inner radius 0) at the current offset, so the moment includes the distance
    // from the body's centre.
    return static_cast<float>(cpMomentForCircle(
        static_cast<cpFloat>(_mass), 0.0, cpCircleShapeGetRadius(shape), cpCircleShapeGetOffset(shape)));
}

Vec2 PhysicsShapeCircle::getOffset() const
{
    return physicsPointFromVect(cpCircleShapeGetOffset(_holder->shapes().front()));
}

void PhysicsShapeCircle::setScale(float scale)
{
    // One factor serves both axes: only _scaleX is compared, and both pending values get the same
    // scale.
    if (scale == _scaleX && !_scaleDirty)
        return;
    _pendingScaleX = scale;
    _pendingScaleY = scale;
    _scaleDirty = true;
}

// Circles ignore the Y factor. Each per-axis setter becomes a uniform scale of the given value, so
// setScaleY(3) also sets X to 3.
void PhysicsShapeCircle::setScale(float scaleX, float)
{
    setScale(scaleX);
}

void PhysicsShapeCircle::setScaleX(float scaleX)
{
    setScale(scaleX);
}

void PhysicsShapeCircle::setScaleY(float scaleY)
{
    setScale(scaleY);
}

void PhysicsShapeCircle::update(float delta)
{
    if (_scaleDirty) {
        // From the unscaled geometry: a scale of 0 and back restores it.
        const float factor = std::fabs(_pendingScaleX);
        cpShape* shape = _holder->shapes().front();
        cpCircleShapeSetRadius(shape, static_cast<cpFloat>(_baseRadius * factor));
        cpCircleShapeSetOffset(shape, physicsVectFromPoint(_baseOffset * factor));
    }
    // The base update then commits the pending values to _scaleX and _scaleY and clears the flag.
    PhysicsShape::update(delta);
}

// ---- polygon ------------------------------------------------------------

PhysicsShapePolygon* PhysicsShapePolygon::create(
    const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    // Fewer than 3 points cannot enclose an area; null points are reported as 0 given.
    if (points == nullptr || count < 3) {
        logMessage(
            "PhysicsShapePolygon::create: a polygon needs at least 3 points (%d given)", points == nullptr ? 0 : count);
        return nullptr;
    }
    auto* shape = new (std::nothrow) PhysicsShapePolygon();
    if (shape != nullptr && shape->init(points, count, material, offset)) {
        shape->autorelease();
        return shape;
    }
    if (shape != nullptr)
        shape->release();
    return nullptr;
}

bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    if (!PhysicsShape::init(Kind::POLYGON))
        return false;
    std::vector<cpVect> vectors;
    vectors.reserve(static_cast<size_t>(count));
    // The offset is baked into every vertex, so later moment calls pass cpvzero as offset.
    for (int i = 0; i < count; ++i)
        vectors.push_back(physicsVectFromPoint(points[i] + offset));
    // Chipmunk needs counter-clockwise vertices: clockwise input is turned
    // round rather than left to collide from the inside.
    if (cpAreaForPoly(count, vectors.data(), 0.0) < 0.0)
        std::reverse(vectors.begin(), vectors.end());
    // The raw variant uses the vertices as given, with no hull and radius 0, so Chipmunk stores
    // the order chosen above.
    cpShape* shape = cpPolyShapeNewRaw(PhysicsShapeHolder::sharedStaticBody(), count, vectors.data(), 0.0);
    if (shape == nullptr)
        return false;
    _holder->add(shape);
    // Saved after any reversal, so the base vertices are counter-clockwise.
    _baseVertices = physicsPointsFromVectors(vectors.data(), count);
    initMassFromMaterial(material);
    return true;
}

namespace {

std::vector<cpVect> polygonVectors(const cpShape* shape)
{
    // A copy of Chipmunk's current, scaled vertices in their stored order.
    const int count = cpPolyShapeGetCount(shape);
    std::vector<cpVect> vectors(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        vectors[static_cast<size_t>(i)] = cpPolyShapeGetVert(shape, i);
    return vectors;
}

} // namespace

std::vector<Vec2> PhysicsShapePolygon::getPoints() const
{
    const std::vector<cpVect> vectors = polygonVectors(_holder->shapes().front());
    return physicsPointsFromVectors(vectors.data(), static_cast<int>(vectors.size()));
}

float PhysicsShapePolygon::computeArea() const
{
    const std::vector<cpVect> vectors = polygonVectors(_holder->shapes().front());
    return static_cast<float>(cpAreaForPoly(static_cast<int>(vectors.size()), vectors.data(), 0.0));
}

float PhysicsShapePolygon::computeMoment() const
{
    if (std::isinf(_mass))
        return kInfinity;
    // The offset passed is cpvzero because the vertices already include the offset.
    const std::vector<cpVect> vectors = polygonVectors(_holder->shapes().front());
    return static_cast<float>(
        cpMomentForPoly(static_cast<cpFloat>(_mass), static_cast<int>(vectors.size()), vectors.data(), cpvzero, 0.0));
}

Vec2 PhysicsShapePolygon::getCenter() const
{
    const std::vector<cpVect> vectors = polygonVectors(_holder->shapes().front());
    // The centroid of the current vertices, so it moves with scale and offset.
    return physicsPointFromVect(cpCentroidForPoly(static_cast<int>(vectors.size()), vectors.data()));
}

void PhysicsShapePolygon::update(float delta)
{
    if (_scaleDirty) {
        // From the unscaled geometry: a scale of 0 and back restores it.
        std::vector<cpVect> vectors;
        vectors.reserve(_baseVertices.size());
        // Each update scales from the base vertices: base (2,1) at scale (3,-1) becomes (6,-1).
        for (const Vec2& vertex : _baseVertices)
            vectors.push_back(
                cpv(static_cast<cpFloat>(vertex.x * _pendingScaleX), static_cast<cpFloat>(vertex.y * _pendingScaleY)));
        // A mirror turns the winding round; reversing keeps it.
        if (_pendingScaleX * _pendingScaleY < 0.0f)
            std::reverse(vectors.begin(), vectors.end());
        // The raw setter takes the vertices as computed, without a hull, keeping the order chosen
        // above.
        cpPolyShapeSetVertsRaw(_holder->shapes().front(), static_cast<int>(vectors.size()), vectors.data());
    }
    PhysicsShape::update(delta);
}

} // namespace calyx
