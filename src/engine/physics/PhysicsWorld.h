#pragma once

#include "engine/base/Vector.h"
#include "engine/math/Vec2.h"
#include "engine/physics/PhysicsBody.h"

#include <memory>
#include <vector>

struct cpArbiter;
struct cpSpace;

namespace calyx {

class DrawNode;
class PhysicsContact;
class PhysicsJoint;
class PhysicsShape;
class PhysicsWorld;
class Scene;

// The Chipmunk space of a world. Containment is tested before bodies and
// shapes are added or removed, so misuse never reaches Chipmunk's checks.
class PhysicsSpaceHolder {
public:
    PhysicsSpaceHolder();
    ~PhysicsSpaceHolder();
    PhysicsSpaceHolder(const PhysicsSpaceHolder&) = delete;
    PhysicsSpaceHolder& operator=(const PhysicsSpaceHolder&) = delete;

    bool ok() const { return _space != nullptr; }
    cpSpace* space() const { return _space; }
    void setGravity(const Vec2& gravity);
    void addBody(cpBody* body);
    void removeBody(cpBody* body);
    // Every Chipmunk shape of the engine shape whose body is in the space.
    void addShape(PhysicsShape* shape);
    void removeShape(PhysicsShape* shape);
    void addJoint(PhysicsJoint* joint);
    void removeJoint(PhysicsJoint* joint);
    // True inside a step (hence inside every contact callback).
    bool isLocked() const;
    void step(float dt);

private:
    cpSpace* _space;
};

// Draws a world's shapes and joints into a draw node it adds to the scene.
class PhysicsDebugDraw {
public:
    explicit PhysicsDebugDraw(PhysicsWorld* world);
    // Takes the draw node out of the scene.
    virtual ~PhysicsDebugDraw();
    PhysicsDebugDraw(const PhysicsDebugDraw&) = delete;
    PhysicsDebugDraw& operator=(const PhysicsDebugDraw&) = delete;

    bool ok() const { return _drawNode != nullptr; }
    // Clears the drawing; answers true.
    virtual bool begin();
    virtual void end();
    // Translucent red fill with a red outline.
    virtual void drawShape(PhysicsShape* shape);
    // Blue lines between the anchors, green dots on them.
    virtual void drawJoint(PhysicsJoint* joint);
    virtual void drawContact();

    DrawNode* getDrawNode() const { return _drawNode; }

private:
    DrawNode* _drawNode = nullptr; // retained
    PhysicsWorld* _world;
};

// The rigid-body simulation of a scene made with physics: one Chipmunk space,
// the bodies of the scene's nodes, joints, and contact events delivered
// through the scene's event dispatcher. The scene steps it from its update;
// after every step the nodes get their bodies' placement.
//
// Bodies and joints may be added and removed at any time: while the space is
// locked (inside a step, so inside every contact listener) the request is
// queued and carried out at the start of the next update; a later opposite
// request cancels a queued one. Main thread only.
class PhysicsWorld {
public:
    static constexpr int DebugDrawNone = 0;
    static constexpr int DebugDrawShapes = 1;
    static constexpr int DebugDrawJoints = 2;
    static constexpr int DebugDrawAll = DebugDrawShapes | DebugDrawJoints;

    // A world for the scene (not retained), or null when the space cannot be made.
    static PhysicsWorld* construct(Scene* scene);
    virtual ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    virtual void addJoint(PhysicsJoint* joint);
    // Nothing for a joint of another world. With destroy the joint is
    // deleted (once its queued removal is carried out, when it is queued).
    virtual void removeJoint(PhysicsJoint* joint, bool destroy = true);
    virtual void removeAllJoints(bool destroy = true);
    // Nothing for a body of another world. The body's joints are deleted.
    virtual void removeBody(PhysicsBody* body);
    // The first body with the tag; nothing when none has it.
    virtual void removeBody(int tag);
    virtual void removeAllBodies();
    // Nothing for a body already here; a body of another world leaves it first.
    virtual void addBody(PhysicsBody* body);
    virtual void addShape(PhysicsShape* shape);
    virtual void removeShape(PhysicsShape* shape);

    // Carries out queued requests, then steps: with userCall one step of
    // delta; otherwise every update-rate-th call steps the accumulated time
    // × speed, in as many substeps as set. Ignored (logged) inside a step.
    virtual void update(float delta, bool userCall = false);
    virtual void debugDraw();

    // Contact stages; they answer whether Chipmunk should go on with the pair.
    virtual bool handleContactBegin(PhysicsContact& contact);
    virtual bool handleContactPreSolve(PhysicsContact& contact);
    virtual void handleContactPostSolve(PhysicsContact& contact);
    virtual void handleContactSeparate(PhysicsContact& contact);

    const Vec2& getGravity() const { return _gravity; }
    void setGravity(const Vec2& gravity);
    float getSpeed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    int getUpdateRate() const { return _updateRate; }
    // Frames per step; values below 1 are refused with a log line.
    void setUpdateRate(int rate);
    int getSubsteps() const { return _substeps; }
    // Steps per update; values below 1 are refused with a log line.
    void setSubsteps(int substeps);
    bool isAutoStep() const { return _autoStep; }
    void setAutoStep(bool autoStep) { _autoStep = autoStep; }
    int getDebugDrawMask() const { return _debugDrawMask; }
    void setDebugDrawMask(int mask) { _debugDrawMask = mask; }
    PhysicsDebugDraw* getDebugDraw() const { return _debugDraw.get(); }

    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    // The first body with the tag, or null.
    PhysicsBody* getBody(int tag) const;
    const std::vector<PhysicsJoint*>& getAllJoints() const { return _joints; }
    Scene* getScene() const { return _scene; }
    bool isLocked() const { return _space->isLocked(); }
    cpSpace* getCPSpace() const { return _space->space(); }

protected:
    explicit PhysicsWorld(Scene* scene);
    bool init();

    virtual void attachBody(PhysicsBody* body);
    virtual void detachBody(PhysicsBody* body);
    virtual void attachJoint(PhysicsJoint* joint);
    virtual void detachJoint(PhysicsJoint* joint);
    void requestBodyAdd(PhysicsBody* body);
    void requestBodyRemove(PhysicsBody* body);
    void requestJointAdd(PhysicsJoint* joint);
    void requestJointRemove(PhysicsJoint* joint);
    void flushBodyRequests();
    void flushJointRequests();

private:
    friend struct PhysicsWorldCallbacks;
    friend class PhysicsJoint;

    // A joint deleted by its owner while still here: every trace of it goes.
    void forgetJoint(PhysicsJoint* joint);

    void step(float dt);
    // Deletes the joint now, or marks it for deletion when its removal is queued.
    void destroyJoint(PhysicsJoint* joint);
    // The body forgets every joint; joints are removed from the world and
    // the other body forgets them too, then they are deleted.
    void dropJointsOf(PhysicsBody* body);
    // A request cancels the opposite one still queued, or is queued itself
    // while the space is locked: true then. False: carry it out now.
    template <class Queue, class Item> bool deferRequest(Queue& opposite, Queue& same, Item* item);

    Vec2 _gravity { 0.0f, -98.0f };
    float _speed = 1.0f;
    int _updateRate = 1;
    int _updateRateCounter = 0;
    float _accumulatedTime = 0.0f;
    int _substeps = 1;
    std::unique_ptr<PhysicsSpaceHolder> _space;
    Vector<PhysicsBody*> _bodies;
    std::vector<PhysicsJoint*> _joints;
    Scene* _scene;
    bool _pendingDirty = false;
    bool _autoStep = true;
    std::unique_ptr<PhysicsDebugDraw> _debugDraw;
    int _debugDrawMask = DebugDrawNone;
    Vector<PhysicsBody*> _pendingBodyAdds;
    Vector<PhysicsBody*> _pendingBodyRemoves;
    std::vector<PhysicsJoint*> _pendingJointAdds;
    std::vector<PhysicsJoint*> _pendingJointRemoves;
};

} // namespace calyx
