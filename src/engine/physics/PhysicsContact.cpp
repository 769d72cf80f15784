/*
 * Builds the contact event for a pair of shapes and, before each stage's dispatch, refreshes its
 * stage, world, stop flag and contact points from the Chipmunk arbiter.
 */
#include "engine/physics/PhysicsContact.h"

#include "engine/physics/PhysicsHelper.h"

#include <algorithm>
#include <new>

namespace calyx {

PhysicsContact::PhysicsContact()
    : EventCustom(EVENT_NAME)
{
}

PhysicsContact* PhysicsContact::create(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    if (shapeA == nullptr || shapeB == nullptr)
        return nullptr;
    auto* contact = new (std::nothrow) PhysicsContact();
    if (contact == nullptr)
        return nullptr;
    contact->_shapeA = shapeA;
    contact->_shapeB = shapeB;
    return contact;
}

void PhysicsContact::prepareDispatch(Stage stage, PhysicsWorld* world)
{
    _stage = stage;
    _world = world;
    // A listener that stopped one stage must not silence the next.
    _isStopped = false;
    // The data is cleared first, so points from an earlier stage never survive into separate.
    _data = PhysicsContactData();
    if (_arbiter == nullptr || _stage == Stage::SEPARATE)
        return;
    const cpContactPointSet set = cpArbiterGetContactPointSet(_arbiter);
    // The count is clamped to the array's size, and each point is taken from the shape A side.
    _data.count = std::clamp(set.count, 0, PhysicsContactData::kMaxPoints);
    for (int i = 0; i < _data.count; ++i)
        _data.points[i] = physicsPointFromVect(set.points[i].pointA);
    _data.normal = physicsPointFromVect(set.normal);
}

} // namespace calyx
