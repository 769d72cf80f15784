#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/physics/PhysicsShape.h"

#include <limits>
#include <vector>

struct cpBody;

namespace calyx {

class Node;
class PhysicsJoint;
class PhysicsWorld;

// The rigid body a node takes part in the simulation with: its shapes, mass
// and moment (1.0 and 200.0 until shapes bring their own), velocities,
// forces, and the flags for dynamic, enabled, rotation and gravity. The node
// moves it through its setters (position and rotation plus the offsets below)
// and the world writes the simulated placement back into the node after every
// step. Main thread only; inside contact listeners only forces, velocities and
// the world's queued requests may be used.
//
// Chipmunk 7 forbids an infinite mass on a moving body: a dynamic body whose
// mass is infinite is kinematic in the space (it keeps its velocity and is
// pushed by nothing), a static body is static there.
class PhysicsBody : public Ref {
public:
    static constexpr float kDefaultMass = 1.0f;
    static constexpr float kDefaultMoment = 200.0f;

    // An autoreleased body without shapes, or null.
    static PhysicsBody* create();
    // An autoreleased body with one circle (its mass and moment added); a
    // body without a shape when the circle cannot be made; null when the
    // body cannot be made.
    static PhysicsBody* createCircle(
        float radius, const PhysicsMaterial& material = PhysicsMaterial(), const Vec2& offset = Vec2());
    // The same with one polygon.
    static PhysicsBody* createPolygon(const Vec2* points, int count,
        const PhysicsMaterial& material = PhysicsMaterial(), const Vec2& offset = Vec2());
    // An axis-aligned box of the size centred on the offset.
    static PhysicsBody* createBox(
        const Size& size, const PhysicsMaterial& material = PhysicsMaterial(), const Vec2& offset = Vec2());

    // Null answers null; a shape already here is answered unchanged.
    // Otherwise the shape joins (retained), optionally adding its area, mass
    // and moment, and enters the body's world.
    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    // Nothing for a shape of another body. Optionally gives back its area,
    // mass and moment.
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }

    // Forces act for the next step only (Chipmunk clears them after each
    // step); ignored on static bodies and bodies of infinite mass. The offset
    // is from the body's centre, in world orientation.
    virtual void applyForce(const Vec2& force, const Vec2& offset = Vec2());
    virtual void resetForces();
    virtual void applyImpulse(const Vec2& impulse, const Vec2& offset = Vec2());
    // Replaces the torque (it does not add).
    virtual void applyTorque(float torque);
    float getTorque() const;

    // Dynamic bodies only.
    virtual void setVelocity(const Vec2& velocity);
    virtual Vec2 getVelocity() const;
    // Radians per second; dynamic bodies only.
    virtual void setAngularVelocity(float velocity);
    virtual float getAngularVelocity() const;
    virtual Vec2 getVelocityAtLocalPoint(const Vec2& point) const;
    virtual Vec2 getVelocityAtWorldPoint(const Vec2& point) const;
    // Limits are infinite until set; negative or NaN limits are refused with a log line.
    virtual void setVelocityLimit(float limit);
    virtual float getVelocityLimit() const;
    virtual void setAngularVelocityLimit(float limit);
    virtual float getAngularVelocityLimit() const;

    // In the scene's space; the offsets are added on the way in and taken
    // off on the way out. Rotation in degrees, clockwise like the node's.
    virtual void setPosition(const Vec2& position);
    Vec2 getPosition() const;
    virtual void setRotation(float degrees);
    float getRotation() const;
    void setPositionOffset(const Vec2& offset);
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setRotationOffset(float degrees);
    float getRotationOffset() const { return _rotationOffset; }

    // Every shape, in order.
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);

    // Adds to the mass: infinity makes it infinite, −infinity is ignored,
    // and a mass that would not stay positive returns to the default.
    void addMass(float mass);
    // The same for the moment (the default is 200).
    void addMoment(float moment);
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    float getArea() const { return _area; }
    float getDensity() const { return _density; }
    bool isMassDefault() const { return _massDefault; }
    bool isMomentDefault() const { return _momentDefault; }

    void setDynamic(bool dynamic);
    bool isDynamic() const { return _dynamic; }
    void setGravityEnabled(bool enable);
    bool isGravityEnabled() const { return _gravityEnabled; }
    void setRotationEnabled(bool enable);
    bool isRotationEnabled() const { return _rotationEnabled; }
    // Takes effect when the body is next added to a world.
    void setEnabled(bool enable) { _enabled = enable; }
    bool isEnabled() const { return _enabled; }

    // Per-second loss factors of the velocities, applied after each step;
    // damping is on while either is non-zero.
    void setLinearDamping(float damping);
    float getLinearDamping() const { return _linearDamping; }
    void setAngularDamping(float damping);
    float getAngularDamping() const { return _angularDamping; }

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    Node* getNode() const { return _node; }
    // Set by the node the body is attached to.
    void setNode(Node* node) { _node = node; }
    PhysicsWorld* getWorld() const { return _world; }
    void removeFromWorld();

    // Set while the body writes its node's position or rotation, so that the
    // node's setters do not echo the value back into the simulation.
    bool isPositionSyncing() const { return _positionSyncing; }
    bool isRotationSyncing() const { return _rotationSyncing; }

    const std::vector<PhysicsJoint*>& getJoints() const { return _joints; }
    void forgetJoint(PhysicsJoint* joint);

    // Shapes take their pending scales, the node gets the body's placement
    // (in its parent's space) and damping is applied. Called by the world
    // after every step.
    virtual void update(float delta);

    cpBody* getCPBody() const { return _cpBody; }

protected:
    PhysicsBody() = default;
    ~PhysicsBody() override;
    bool init();

private:
    friend class PhysicsWorld;
    friend class PhysicsJoint;

    // Writes the mass into Chipmunk, switching the body's kind when the
    // mass becomes infinite or finite again.
    void applyMassChange(float oldMass, float newMass);
    // The moment Chipmunk should hold now.
    void writeMoment();
    // Static bodies do not move in the space's index by themselves.
    void reindexIfStatic();

    Node* _node = nullptr;
    std::vector<PhysicsJoint*> _joints;
    Vector<PhysicsShape*> _shapes;
    PhysicsWorld* _world = nullptr;
    cpBody* _cpBody = nullptr;
    bool _dynamic = true;
    bool _enabled = true;
    bool _rotationEnabled = true;
    bool _gravityEnabled = true;
    bool _massDefault = true;
    bool _momentDefault = true;
    float _mass = kDefaultMass;
    float _area = 0.0f;
    float _density = 0.0f;
    float _moment = kDefaultMoment;
    bool _damping = false;
    float _linearDamping = 0.0f;
    float _angularDamping = 0.0f;
    int _tag = 0;
    bool _positionSyncing = false;
    bool _rotationSyncing = false;
    Vec2 _positionOffset;
    float _rotationOffset = 0.0f;
    float _velocityLimit = std::numeric_limits<float>::infinity();
    float _angularVelocityLimit = std::numeric_limits<float>::infinity();
};

} // namespace calyx
