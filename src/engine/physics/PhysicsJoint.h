#pragma once

#include <vector>

struct cpConstraint;

namespace calyx {

class PhysicsBody;
class PhysicsWorld;

// A constraint between two bodies, as the world and the bodies keep track of
// it. The engine defines no joint kinds of its own: a kind derives from this
// class and hands its Chipmunk constraints over with addConstraint. The joint
// joins both bodies' joint lists when made and leaves them when deleted.
// Owned by the world it is added to (deleted when removed with destroy, and
// with the world); before that by its maker. Deleting a joint that is in a
// world takes it out of the world first.
class PhysicsJoint {
public:
    PhysicsJoint(PhysicsBody* bodyA, PhysicsBody* bodyB);
    virtual ~PhysicsJoint();
    PhysicsJoint(const PhysicsJoint&) = delete;
    PhysicsJoint& operator=(const PhysicsJoint&) = delete;

    PhysicsBody* getBodyA() const { return _bodyA; }
    PhysicsBody* getBodyB() const { return _bodyB; }
    PhysicsWorld* getWorld() const { return _world; }
    const std::vector<cpConstraint*>& getConstraints() const { return _constraints; }

    // When false, the shapes of the two bodies never collide.
    bool isCollisionEnabled() const { return _collisionEnabled; }
    void setCollisionEnabled(bool enable) { _collisionEnabled = enable; }
    bool isEnabled() const { return _enabled; }

    // Takes the joint out of its world (without deleting it).
    void removeFromWorld();

protected:
    // Takes ownership of the constraint (null is ignored).
    void addConstraint(cpConstraint* constraint);

private:
    friend class PhysicsWorld;

    PhysicsBody* _bodyA;
    PhysicsBody* _bodyB;
    PhysicsWorld* _world = nullptr;
    std::vector<cpConstraint*> _constraints;
    bool _enabled = true;
    bool _collisionEnabled = false;
    bool _destroyMark = false;
};

} // namespace calyx
