#pragma once

// A fixture for the physics tests: a fresh director over a small headless GL
// context, a running physics scene, and helpers that make bodies on nodes and
// step the world by fixed 1/60 s steps.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Scene.h"
#include "support/DirectorFixture.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

namespace calyx::test {

// A joint kind of the tests: one pin between the bodies' centres.
class PinJoint : public PhysicsJoint {
public:
    PinJoint(PhysicsBody* a, PhysicsBody* b)
        : PhysicsJoint(a, b)
    {
        addConstraint(cpPinJointNew(a->getCPBody(), b->getCPBody(), cpvzero, cpvzero));
    }
};

// The scene is one with physics, made in each test and released after it.
class PhysicsFixture : public DirectorFixture<96, 64> {
protected:
    static constexpr float kStep = 1.0f / 60.0f;

    void SetUp() override
    {
        DirectorFixture::SetUp();
        if (HasFatalFailure())
            return;
        dispatcher = director->getEventDispatcher();
        scene = Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        scene->retain();
        world = scene->getPhysicsWorld();
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        for (EventListenerCustom* listener : listeners)
            dispatcher->removeEventListener(listener);
        listeners.clear();
        if (scene != nullptr)
            scene->release();
        scene = nullptr;
        DirectorFixture::TearDown();
    }

    // A node at the position carrying the body, added to the scene.
    Node* place(PhysicsBody* body, const Vec2& position, Node* parent = nullptr)
    {
        Node* node = Node::create();
        node->setPosition(position);
        node->setPhysicsBody(body);
        (parent != nullptr ? parent : scene)->addChild(node);
        return node;
    }
    // A static box of the size centred at the position.
    Node* placeFloor(const Vec2& position, const Size& size = Size(400, 20))
    {
        PhysicsBody* body = PhysicsBody::createBox(size, PhysicsMaterial(1, 0, 1));
        body->setDynamic(false);
        return place(body, position);
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            world->update(kStep, true);
    }
    void listen(std::function<void(PhysicsContact&)> onContact)
    {
        listeners.push_back(dispatcher->addCustomEventListener(PhysicsContact::EVENT_NAME,
            [onContact](EventCustom* event) { onContact(*static_cast<PhysicsContact*>(event)); }));
    }
    bool inSpace(PhysicsBody* body) const { return cpSpaceContainsBody(world->getCPSpace(), body->getCPBody()); }

    EventDispatcher* dispatcher = nullptr;
    PhysicsWorld* world = nullptr;
    std::vector<EventListenerCustom*> listeners;
};

} // namespace calyx::test
