#pragma once

#include "engine/core/EventCustom.h"
#include "engine/math/Vec2.h"

struct cpArbiter;

namespace calyx {

class PhysicsShape;
class PhysicsWorld;

// Where two shapes touch, read from the collision at the stage it was
// dispatched in.
struct PhysicsContactData {
    static constexpr int kMaxPoints = 2;
    Vec2 points[kMaxPoints];
    int count = 0;
    Vec2 normal;
};

// The custom event "PhysicsContactEvent" the world dispatches for a pair of
// touching shapes at each stage: begin, pre-solve, post-solve, separate. One
// contact lives from the pair's begin to its separate. A listener of the begin
// or pre-solve stage may set the result to false: at begin the pair then
// passes through each other until it separates, at pre-solve for that step.
class PhysicsContact : public EventCustom {
public:
    static constexpr const char* EVENT_NAME = "PhysicsContactEvent";

    enum class Stage : int { NONE = 0, BEGIN = 1, PRE_SOLVE = 2, POST_SOLVE = 3, SEPARATE = 4 };

    // Not autoreleased (the world owns it); null when either shape is null.
    static PhysicsContact* create(PhysicsShape* shapeA, PhysicsShape* shapeB);

    PhysicsShape* getShapeA() const { return _shapeA; }
    PhysicsShape* getShapeB() const { return _shapeB; }
    Stage getStage() const { return _stage; }
    PhysicsWorld* getWorld() const { return _world; }
    // Contact points and normal of the current collision; count 0 at the
    // separate stage.
    const PhysicsContactData& getContactData() const { return _data; }

    bool getResult() const { return _result; }
    void setResult(bool result) { _result = result; }
    bool isNotificationEnabled() const { return _notificationEnabled; }
    void setNotificationEnabled(bool enable) { _notificationEnabled = enable; }
    void* getUserData() const { return _contactUserData; }
    void setUserData(void* data) { _contactUserData = data; }

    // For the world.
    void setStage(Stage stage) { _stage = stage; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    cpArbiter* getArbiter() const { return _arbiter; }
    void setArbiter(cpArbiter* arbiter) { _arbiter = arbiter; }
    // Before each dispatch: the stage and world, delivery re-armed, and the
    // points and normal read from the arbiter (none at separate).
    void prepareDispatch(Stage stage, PhysicsWorld* world);

private:
    PhysicsContact();

    PhysicsWorld* _world = nullptr;
    PhysicsShape* _shapeA = nullptr;
    PhysicsShape* _shapeB = nullptr;
    Stage _stage = Stage::NONE;
    bool _notificationEnabled = true;
    bool _result = true;
    void* _contactUserData = nullptr;
    cpArbiter* _arbiter = nullptr;
    PhysicsContactData _data;
};

} // namespace calyx
