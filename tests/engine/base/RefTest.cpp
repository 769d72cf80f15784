/*
 * Tests Ref reference counting, the autorelease pool stack, and how a Ref's destruction and node
 * events reach the script engine set on ScriptEngineManager. Probe appends its tag to gDestroyed
 * when destroyed, so a test can read which objects died and in what order. RecordingEngine
 * collects removed objects and counts sent events. The fixture empties gDestroyed before each test
 * and destroys both singletons after it, so each test starts with a fresh pool and no engine.
 */
#include "engine/base/Ref.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace calyx;

namespace {

// Tags of destroyed Probes, in order of destruction.
std::vector<int> gDestroyed;

class Probe : public Ref {
public:
    explicit Probe(int tag = 0)
        : tag(tag)
    {
    }
    ~Probe() override { gDestroyed.push_back(tag); }
    // The new Probe has a count of 1 and an entry in the current pool, which releases it on the
    // next clear.
    static Probe* create(int tag)
    {
        auto* p = new Probe(tag);
        p->autorelease();
        return p;
    }
    int tag;
};

// Autoreleases a new object from its own destructor, as some engine objects do.
class Spawner : public Ref {
public:
    ~Spawner() override { Probe::create(99); }
};

// A script engine double: removeScriptObject records its argument in the shared vector, and
// sendEvent stores the action and counts the call.
class RecordingEngine : public ScriptEngineProtocol {
public:
    explicit RecordingEngine(int type, std::vector<Ref*>* removed)
        : type(type)
        , removed(removed)
    {
    }
    int getScriptType() override { return type; }
    void removeScriptObject(Ref* object) override { removed->push_back(object); }
    void removeScriptHandler(int) override { }
    int sendEvent(ScriptEvent* event) override
    {
        // Expects the event data to be a ScriptEventObjectData whose value points to an int
        // action, as the node events below send.
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        lastAction = *static_cast<int*>(data->value);
        ++sent;
        return 1;
    }
    bool parseConfig(int, const std::string&) override { return false; }
    int type;
    std::vector<Ref*>* removed;
    int sent = 0;
    int lastAction = -1;
};

class RefTest : public ::testing::Test {
protected:
    void SetUp() override { gDestroyed.clear(); }
    void TearDown() override
    {
        AutoreleasePoolStack::destroyInstance();
        ScriptEngineManager::destroyInstance();
    }
    // Clears the current pool, which releases each entry once.
    void clearPool() { AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }
};

TEST_F(RefTest, NewObjectsCountOneWithIncreasingIds)
{
    Probe a, b;
    EXPECT_EQ(a.getReferenceCount(), 1u);
    // Each new object takes the next id, so two objects built in a row differ by one.
    EXPECT_EQ(b._objectId, a._objectId + 1);
}

TEST_F(RefTest, PoolClearReleasesOncePerEntry)
{
    Probe* dropped = Probe::create(1);
    Probe* kept = Probe::create(2);
    kept->retain();
    // twice gets two pool entries: create gives a count of 1 and retain makes it 2, so the two
    // releases at the clear destroy it. kept, with one entry and count 2, is left at 1.
    Probe* twice = Probe::create(3);
    twice->retain();
    twice->autorelease();
    (void)dropped;

    clearPool();
    // Destruction follows entry order: tag 1, then tag 3.
    EXPECT_EQ(gDestroyed, (std::vector<int> { 1, 3 }));
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(gDestroyed.back(), 2);
}

TEST_F(RefTest, NestedPoolCatchesAutoreleasesUntilDeleted)
{
    AutoreleasePoolStack* stack = AutoreleasePoolStack::getInstance();
    EXPECT_EQ(stack->getCurrentPool()->getName(), "calyx autorelease pool");
    Probe* outer = Probe::create(1);
    {
        // Constructing a pool makes it current; leaving the scope clears and pops it, leaving
        // depth 1 and only the outer pool.
        AutoreleasePool inner("inner");
        EXPECT_EQ(stack->getCurrentPool(), &inner);
        Probe::create(2);
        // outer was autoreleased before the inner pool existed, so it stays in the outer pool.
        EXPECT_FALSE(stack->getCurrentPool()->contains(outer));
    }
    EXPECT_EQ(gDestroyed, std::vector<int> { 2 });
    EXPECT_EQ(stack->depth(), 1u);
    clearPool();
    EXPECT_EQ(gDestroyed, (std::vector<int> { 2, 1 }));
}

TEST_F(RefTest, AutoreleaseDuringClearWaitsForNextClear)
{
    (new Spawner())->autorelease();
    clearPool();
    EXPECT_TRUE(gDestroyed.empty());
    EXPECT_EQ(AutoreleasePoolStack::getInstance()->getCurrentPool()->size(), 1u);
    clearPool();
    EXPECT_EQ(gDestroyed, std::vector<int> { 99 });
}

TEST_F(RefTest, DestructorTellsTheScriptEngine)
{
    std::vector<Ref*> removed;
    // Whether releasing a Probe to zero calls removeScriptObject. For the JavaScript type it does,
    // even with handle 0; for another type it does only when the object has a script handle.
    struct Case {
        int type;
        int handle;
        bool told;
    } cases[] = {
        { kScriptTypeJavascript, 0, true },
        { kScriptTypeOther, 0, false },
        { kScriptTypeOther, 7, true },
    };
    for (const Case& c : cases) {
        ScriptEngineManager::getInstance()->setScriptEngine(new RecordingEngine(c.type, &removed));
        removed.clear();
        auto* p = new Probe();
        p->_scriptHandle = c.handle;
        p->release();
        EXPECT_EQ(removed.size(), c.told ? 1u : 0u) << "type " << c.type << " handle " << c.handle;
    }
    // With the manager destroyed, destruction reaches no engine.
    ScriptEngineManager::destroyInstance();
    removed.clear();
    (new Probe())->release();
    EXPECT_TRUE(removed.empty());
}

TEST_F(RefTest, NodeEventsHonourTheCalledFromScriptFlag)
{
    std::vector<Ref*> removed;
    auto* engine = new RecordingEngine(kScriptTypeJavascript, &removed);
    ScriptEngineManager* manager = ScriptEngineManager::getInstance();
    manager->setScriptEngine(engine);
    manager->setScriptEngine(engine); // same engine: kept, not deleted
    EXPECT_EQ(manager->currentEngine(), engine);

    Probe node;
    EXPECT_TRUE(ScriptEngineManager::sendNodeEvent(&node, kNodeOnEnter));
    EXPECT_EQ(engine->sent, 1);

    // With the flag set, sendNodeEventUnlessFromScript skips the event and keeps the flag, and
    // sendNodeEventAlways sends and keeps it. sendNodeEvent then skips once and clears the flag,
    // so the next sendNodeEvent sends, taking sent from 2 to 3.
    engine->setCalledFromScript(true);
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventUnlessFromScript(&node, kNodeOnEnter));
    EXPECT_TRUE(engine->isCalledFromScript());
    EXPECT_EQ(ScriptEngineManager::sendNodeEventAlways(&node, kNodeOnCleanup), 1);
    EXPECT_EQ(engine->lastAction, kNodeOnCleanup);
    EXPECT_TRUE(engine->isCalledFromScript());
    EXPECT_FALSE(ScriptEngineManager::sendNodeEvent(&node, kNodeOnEnter));
    EXPECT_FALSE(engine->isCalledFromScript());
    EXPECT_EQ(engine->sent, 2);
    EXPECT_TRUE(ScriptEngineManager::sendNodeEvent(&node, kNodeOnEnter));
    EXPECT_EQ(engine->sent, 3);

    ScriptEngineManager::destroyInstance();
    // A second destroyInstance, with no instance left, must not fail.
    ScriptEngineManager::destroyInstance();
}

} // namespace
