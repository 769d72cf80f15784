// A physics scene of N bodies (boxes and balls piled in a walled box, so most
// of them touch others) stepped by fixed 1/60 s steps. Three modes:
// 0 the Chipmunk step alone (bodies without nodes), 1 the step plus the
// write-back of every body's placement into its node, 2 that plus a contact
// event for every stage of every touching pair, heard by one listener.
// Counters give the bodies, the contact pairs and the events per step; the
// time per iteration is the time per step.
#include "BenchDirector.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/Scene.h"

#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

namespace {

using namespace calyx;

constexpr float kStep = 1.0f / 60.0f;

void addStatic(Scene* scene, const Size& size, const Vec2& position)
{
    PhysicsBody* body = PhysicsBody::createBox(size, PhysicsMaterial(1, 0, 0.8f));
    body->setDynamic(false);
    Node* node = Node::create();
    node->setPosition(position);
    node->setPhysicsBody(body);
    scene->addChild(node);
}

enum Mode { StepOnly = 0, WriteBack = 1, ContactEvents = 2 };

Scene* makePile(int count, int mode)
{
    Scene* scene = Scene::createWithPhysics();
    scene->retain();
    addStatic(scene, Size(1000, 20), Vec2(512, 10));
    addStatic(scene, Size(20, 2000), Vec2(2, 1000));
    addStatic(scene, Size(20, 2000), Vec2(1022, 1000));
    constexpr int kPerRow = 40;
    for (int i = 0; i < count; ++i) {
        const Vec2 at(30.0f + static_cast<float>(i % kPerRow) * 24.0f, 40.0f + static_cast<float>(i / kPerRow) * 24.0f);
        PhysicsBody* body = i % 2 == 0 ? PhysicsBody::createBox(Size(16, 16), PhysicsMaterial(1, 0.2f, 0.6f))
                                       : PhysicsBody::createCircle(9.0f, PhysicsMaterial(1, 0.2f, 0.6f));
        if (mode == ContactEvents)
            body->getShapes().at(0)->setContactTestBitmask(0xFFFFFFFF);
        if (mode == StepOnly) {
            body->setPosition(at);
            scene->getPhysicsWorld()->addBody(body);
            continue;
        }
        Node* node = Node::create();
        node->setPosition(at);
        node->setPhysicsBody(body);
        scene->addChild(node);
    }
    return scene;
}

int contactPairs(cpSpace* space)
{
    int pairs = 0;
    cpSpaceEachBody(
        space,
        [](cpBody* body, void* data) {
            cpBodyEachArbiter(
                body, [](cpBody*, cpArbiter*, void* count) { ++*static_cast<int*>(count); }, data);
        },
        &pairs);
    return pairs / 2;
}

void physicsStepAndWriteBack(benchmark::State& state)
{
    if (!bench::openBenchDirector(state))
        return;
    const int count = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    Scene* scene = makePile(count, mode);
    PhysicsWorld* world = scene->getPhysicsWorld();
    long events = 0;
    EventDispatcher* dispatcher = scene->getEventDispatcher();
    EventListenerCustom* listener
        = dispatcher->addCustomEventListener(PhysicsContact::EVENT_NAME, [&events](EventCustom*) { ++events; });
    // Settle first, so that the figure is of a pile in contact, not of a fall.
    for (int i = 0; i < 180; ++i)
        world->update(kStep, true);
    events = 0;
    long steps = 0;
    for (auto _ : state) {
        world->update(kStep, true);
        ++steps;
    }
    state.counters["bodies"] = static_cast<double>(world->getAllBodies().size());
    state.counters["contacts"] = contactPairs(world->getCPSpace());
    state.counters["events"] = steps > 0 ? static_cast<double>(events) / static_cast<double>(steps) : 0.0;
    dispatcher->removeEventListener(listener);
    scene->release();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}
BENCHMARK(physicsStepAndWriteBack)
    ->ArgNames({ "bodies", "mode" })
    ->ArgsProduct({ { 100, 500, 1000 }, { StepOnly, WriteBack, ContactEvents } })
    ->Unit(benchmark::kMicrosecond);

} // namespace
