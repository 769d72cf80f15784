/*
 * Tests components attached to a Node: adding and removing them by pointer and by name, refusing a
 * duplicate name, entering and exiting, per-frame updates through the scheduler, removal during an
 * update walk, and the events sent to a script engine. TraceComponent appends "<event> <name>" to
 * the vector it was given, the fixture's trace, and then forwards to Component so the base
 * behaviour still runs. TearDown empties the autorelease pool after each test, freeing the nodes
 * and components the test created.
 */
#include "engine/scene/Component.h"

#include "NodeTestSupport.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/scene/ComponentContainer.h"
#include "engine/scene/Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace calyx {
namespace {

// Records enter, exit and update as "<event> <name>".
class TraceComponent : public Component {
public:
    static TraceComponent* create(const std::string& name, std::vector<std::string>* trace)
    {
        // The new object starts with one reference, and autorelease hands it to the pool, so the
        // count of 1 checked later is the pool's.
        auto* component = new TraceComponent(trace);
        component->setName(name);
        component->autorelease();
        return component;
    }
    void onEnter() override
    {
        _trace->push_back("enter " + getName());
        Component::onEnter();
    }
    void onExit() override
    {
        _trace->push_back("exit " + getName());
        Component::onExit();
    }
    void update(float delta) override
    {
        _trace->push_back("update " + getName());
        Component::update(delta);
    }

private:
    explicit TraceComponent(std::vector<std::string>* trace)
        : _trace(trace)
    {
    }
    // Not owned; it points at the fixture's trace, which outlives the test body.
    std::vector<std::string>* _trace;
};

class ComponentTest : public ::testing::Test {
protected:
    // Runs while trace still exists, so components freed here can still record into it.
    void TearDown() override { test::drainAutoreleasePool(); }
    std::vector<std::string> trace;
};

TEST_F(ComponentTest, AttachDetachAndDuplicateNames)
{
    Node* node = Node::create();
    EXPECT_EQ(node->getComponent("a"), nullptr);
    EXPECT_FALSE(node->removeComponent("a"));

    TraceComponent* a = TraceComponent::create("a", &trace);
    TraceComponent* twin = TraceComponent::create("a", &trace);
    EXPECT_TRUE(node->addComponent(a));
    EXPECT_FALSE(node->addComponent(twin));
    // The refused twin holds only the pool's reference.
    EXPECT_EQ(twin->getReferenceCount(), 1u) << "refused: not retained";
    EXPECT_EQ(twin->getOwner(), nullptr);
    EXPECT_EQ(a->getOwner(), node);
    EXPECT_EQ(node->getComponent("a"), a);
    // The node is not running, yet addComponent entered a at once.
    EXPECT_EQ(trace, std::vector<std::string> { "enter a" }) << "refused: not entered";

    TraceComponent* unnamed = TraceComponent::create("", &trace);
    EXPECT_TRUE(node->addComponent(unnamed));
    // An empty name counts as a name: a second unnamed component is refused.
    EXPECT_FALSE(node->addComponent(TraceComponent::create("", &trace)));
    EXPECT_FALSE(node->addComponent(nullptr));

    // A component this node does not hold is not held after the call either:
    // true, and nothing is exited.
    trace.clear();
    // A node that holds components returns true for one it does not hold, and for null.
    EXPECT_TRUE(node->removeComponent(twin));
    EXPECT_TRUE(node->removeComponent(static_cast<Component*>(nullptr)));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(node->getComponent("a"), a);

    EXPECT_TRUE(node->removeComponent(a));
    EXPECT_EQ(a->getOwner(), nullptr);
    // Removal releases the node's reference, leaving the pool's.
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_TRUE(node->removeComponent(std::string("")));
    // Removing by the empty name exits the unnamed component, whose trace line ends after the
    // space.
    EXPECT_EQ(trace, (std::vector<std::string> { "exit a", "exit " }));

    Node* bare = Node::create();
    // A node that never held components answers false even for a pointer.
    EXPECT_FALSE(bare->removeComponent(a));
    bare->removeAllComponents();
    node->removeAllComponents();
    EXPECT_FALSE(node->removeComponent(a)) << "emptied by removeAll: as if it never held any";
}

TEST_F(ComponentTest, UpdatedFromTheNodesUpdateUntilRemoveAll)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    Node* node = Node::create();
    TraceComponent* first = TraceComponent::create("first", &trace);
    TraceComponent* second = TraceComponent::create("second", &trace);
    node->addComponent(first);
    node->addComponent(second);
    second->setEnabled(false);
    node->scheduleUpdate();
    // scheduleUpdate with onEnter makes the scheduler call the node's update, which updates each
    // component.
    node->onEnter();
    trace.clear();
    scheduler->update(0.016f);
    // Sorted, because the test does not fix the order the components are updated in.
    std::sort(trace.begin(), trace.end());
    EXPECT_EQ(trace, (std::vector<std::string> { "update first", "update second" })) << "disabled is still updated";

    // Kept alive past removeAll, so owner and count can be checked: 2 is the pool's reference plus
    // this one.
    first->retain();
    second->retain();
    trace.clear();
    node->removeAllComponents();
    std::sort(trace.begin(), trace.end());
    EXPECT_EQ(trace, (std::vector<std::string> { "exit first", "exit second" }));
    EXPECT_EQ(first->getOwner(), nullptr);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_FALSE(scheduler->hasPerFrameUpdate(node)) << "removeAll ends the node's update";
    first->release();
    second->release();
    node->onExit();
}

TEST_F(ComponentTest, UpdateMayRemoveComponentsWhileTheyAreWalked)
{
    Node* node = Node::create();
    struct Remover : Component {
        Node* target = nullptr;
        int updates = 0;
        void update(float) override
        {
            ++updates;
            // Removes every component, itself included, while the node is still walking them.
            target->removeAllComponents();
        }
    };
    for (const char* name : { "x", "y", "z" }) {
        auto* remover = new Remover();
        remover->setName(name);
        remover->target = node;
        node->addComponent(remover);
        // After this release the node holds the only reference, so removeAll during the walk may
        // free the component that is updating.
        remover->release();
    }
    node->update(0.1f);
    EXPECT_EQ(node->getComponent("x"), nullptr);
    // A second update on a node whose components are gone must do nothing harmful.
    node->update(0.1f);
}

TEST_F(ComponentTest, ScriptComponentEventsRespectTheCalledFromScriptFlag)
{
    // Installs a recording JavaScript engine, so a Component created now takes that script type.
    test::ScopedScriptEngine script(kScriptTypeJavascript);
    Node* node = Node::create();
    Component* component = Component::create();
    component->setName("c");
    ASSERT_EQ(component->getScriptType(), kScriptTypeJavascript);
    node->addComponent(component);
    component->update(0.5f);
    script.engine->setCalledFromScript(true);
    // With the flag set, this update sends no event to the script and clears the flag; only the
    // first update appears among the events.
    component->update(0.5f);
    EXPECT_FALSE(script.engine->isCalledFromScript());
    node->removeComponent("c");

    std::vector<int> actions;
    for (const test::RecordedEvent& event : script.engine->events) {
        if (event.type == kComponentEvent) {
            EXPECT_EQ(event.object, component);
            actions.push_back(event.action);
        }
    }
    EXPECT_EQ(actions, (std::vector<int> { kComponentOnEnter, kComponentOnUpdate, kComponentOnExit }));
}

} // namespace
} // namespace calyx
