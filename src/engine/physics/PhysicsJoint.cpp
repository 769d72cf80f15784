#include "engine/physics/PhysicsJoint.h"

#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

#include <chipmunk/chipmunk.h>

namespace calyx {

PhysicsJoint::PhysicsJoint(PhysicsBody* bodyA, PhysicsBody* bodyB)
    : _bodyA(bodyA)
    , _bodyB(bodyB)
{
    if (_bodyA != nullptr)
        _bodyA->_joints.push_back(this);
    if (_bodyB != nullptr && _bodyB != _bodyA)
        _bodyB->_joints.push_back(this);
}

PhysicsJoint::~PhysicsJoint()
{
    // Deleted while in a world (its body went, or its maker deleted it):
    // the world must not keep a pointer to it.
    if (_world != nullptr)
        _world->forgetJoint(this);
    if (_bodyA != nullptr)
        _bodyA->forgetJoint(this);
    if (_bodyB != nullptr)
        _bodyB->forgetJoint(this);
    for (cpConstraint* constraint : _constraints) {
        if (cpSpace* space = cpConstraintGetSpace(constraint))
            cpSpaceRemoveConstraint(space, constraint);
        cpConstraintFree(constraint);
    }
}

void PhysicsJoint::addConstraint(cpConstraint* constraint)
{
    if (constraint != nullptr)
        _constraints.push_back(constraint);
}

void PhysicsJoint::removeFromWorld()
{
    if (_world != nullptr)
        _world->removeJoint(this, false);
}

} // namespace calyx
