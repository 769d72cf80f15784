// Trees of any depth: a chain far deeper than the native stack could hold
// one call per level is added, entered, drawn, reached by the event
// dispatcher's ranking, exited and destroyed; the walks keep the orders a
// recursion over the children gives; and nodes that walk their own
// children, nested past the bound, are left out with one log line.

#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Node.h"
#include "engine/scene/ProtectedNode.h"

#include "DrawTestSupport.h"
#include "NodeTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace calyx {
namespace depth_test {

using Strings = std::vector<std::string>;

// Deeper than any walk with one native call per level gets in the
// sanitizer build.
constexpr int kDeep = 100000;

class NodeDepthTest : public test::DrawFixture { };

// A chain of `depth` plain nodes with `bottom` under the last; answers the
// top (autoreleased). Built from the bottom up: each node is added to a new
// parent that has none yet.
Node* chainAbove(Node* bottom, int depth)
{
    Node* top = bottom;
    for (int i = 0; i < depth; ++i) {
        Node* parent = Node::create();
        parent->addChild(top);
        top = parent;
    }
    return top;
}

std::vector<std::string> pressKey(EventDispatcher* dispatcher, Strings* heard)
{
    heard->clear();
    EventKeyboard event(EventKeyboard::KeyCode::KEY_NONE, true);
    dispatcher->dispatchEvent(&event);
    return *heard;
}

EventListenerKeyboard* keyListener(const std::string& tag, Strings* heard)
{
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyPressed = [tag, heard](EventKeyboard::KeyCode, Event*) { heard->push_back(tag); };
    return listener;
}

TEST_F(NodeDepthTest, ChainFarDeeperThanTheStackLivesItsWholeLife)
{
    // Bottom up, then added to the running scene in one call: the whole
    // chain enters.
    LayerColor* bottom = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
    bottom->setPosition(30, 20);
    bottom->retain();
    Node* top = chainAbove(bottom, kDeep);
    scene->addChild(top);
    EXPECT_TRUE(top->isRunning());
    EXPECT_TRUE(bottom->isRunning());
    EXPECT_EQ(bottom->getScene(), scene);

    // A frame draws the square at the bottom.
    renderFrame();
    EXPECT_TRUE(pixelNear(40, 30, 255, 0, 0));
    EXPECT_TRUE(pixelNear(10, 30, 0, 0, 0));

    // The dispatcher ranks the listeners through the whole chain: a node
    // added after it is drawn later and hears a key first.
    Strings heard;
    Node* later = Node::create();
    scene->addChild(later);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("bottom", &heard), bottom);
    dispatcher->addEventListenerWithSceneGraphPriority(keyListener("later", &heard), later);
    EXPECT_EQ(pressKey(dispatcher, &heard), (Strings { "later", "bottom" }));

    // Colour cascades down the chain; the camera mask reaches the bottom.
    // Switched on from the top down: each switch then updates one level.
    for (Node* node = top; node != bottom; node = node->getChildren().at(0))
        node->setCascadeOpacityEnabled(true);
    top->setOpacity(128);
    EXPECT_EQ(bottom->getDisplayedOpacity(), 128);
    top->setCameraMask(4);
    EXPECT_EQ(bottom->getCameraMask(), 4);
    top->setCameraMask(1);

    // The top cannot go under its own bottom, however deep.
    {
        test::LogCapture log;
        bottom->addChild(Node::create());
        Node* leaf = bottom->getChildren().back();
        top->removeFromParentAndCleanup(false);
        leaf->addChild(top);
        EXPECT_EQ(top->getParent(), nullptr);
        EXPECT_TRUE(log.contains("a node cannot become a child of itself or of its descendant"));
        scene->addChild(top);
        bottom->removeAllChildren();
    }
    EXPECT_TRUE(bottom->isRunning());

    // Removed with cleanup: the chain exits and, released, is destroyed.
    top->removeFromParent();
    EXPECT_FALSE(bottom->isRunning());
    test::drainAutoreleasePool();
    EXPECT_EQ(bottom->getParent(), nullptr);
    EXPECT_EQ(bottom->getReferenceCount(), 1u);
    EXPECT_EQ(pressKey(dispatcher, &heard), (Strings { "later" }));
    bottom->release();
}

TEST_F(NodeDepthTest, ChainBuiltTopDownInTheRunningScene)
{
    // Each node joins the running scene at the bottom of the chain.
    Node* parent = scene;
    for (int i = 0; i < kDeep; ++i) {
        Node* child = Node::create();
        parent->addChild(child);
        parent = child;
    }
    EXPECT_TRUE(parent->isRunning());
    LayerColor* square = LayerColor::create(Color4B(0, 255, 0, 255), 20, 20);
    square->setPosition(30, 20);
    parent->addChild(square);
    renderFrame();
    EXPECT_TRUE(pixelNear(40, 30, 0, 255, 0));
    // The scene leaves with the chain in it (the fixture's teardown), and
    // the chain goes with the scene.
}

TEST_F(NodeDepthTest, DeepChainOutsideAnySceneIsDestroyed)
{
    Node* bottom = Node::create();
    bottom->retain();
    Node* top = chainAbove(bottom, kDeep);
    top->retain();
    test::drainAutoreleasePool();
    top->release();
    EXPECT_EQ(bottom->getParent(), nullptr);
    EXPECT_EQ(bottom->getReferenceCount(), 1u);
    bottom->release();
}

TEST_F(NodeDepthTest, NodesWithWalksOfTheirOwnNestPastTheBoundOnlyWithALine)
{
    // Each traced node runs its own lifecycle steps: one walk each, nested.
    // A protected node runs its own and Node's: two each.
    struct Case {
        const char* kind;
        int walksPerNode;
        Node* (*make)();
    };
    const Case cases[] = {
        { "traced", 1, []() -> Node* { return test::TraceNode::create("n", nullptr); } },
        { "protected", 2, []() -> Node* { return ProtectedNode::create(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int entered = Node::kMaxNestedWalks / c.walksPerNode;
        std::vector<Node*> chain;
        for (int i = 0; i < Node::kMaxNestedWalks + 20; ++i) {
            chain.push_back(c.make());
            if (i > 0)
                chain[i - 1]->addChild(chain[i]);
        }
        LayerColor* square = LayerColor::create(Color4B(0, 0, 255, 255), 20, 20);
        chain.back()->addChild(square);

        test::LogCapture log;
        scene->addChild(chain[0]);
        EXPECT_TRUE(chain[entered - 1]->isRunning());
        EXPECT_FALSE(chain[entered]->isRunning());
        EXPECT_FALSE(square->isRunning());
        // Drawing nests one walk per node of either kind: not down to the square.
        renderFrame();
        EXPECT_TRUE(pixelNear(10, 10, 0, 0, 0));
        chain[0]->removeFromParent();
        EXPECT_FALSE(chain[entered - 1]->isRunning());
        // One line, the first time only (the process has seen it before
        // the second case).
        EXPECT_LE(log.count(), 1u);
        if (c.walksPerNode == 1) {
            ASSERT_EQ(log.count(), 1u);
            EXPECT_TRUE(log.contains("Node::onEnter: nodes with traversals of their own are nested more than 1000 deep "
                                     "here; the subtree below is left out"));
        }
    }
}

// Lifecycle and draw order of a small tree mixing nodes that the walks run
// in place with one whose class has its own steps (TraceNode).
class NodeWalkOrderTest : public ::testing::Test {
protected:
    void TearDown() override { test::drainAutoreleasePool(); }

    // A plain node whose callbacks log "<step> <name>" when each operation
    // begins on it.
    Node* plain(const std::string& name)
    {
        Node* node = Node::create();
        names[node] = name;
        node->setOnEnterCallback([this, name] { trace.push_back("enter " + name); });
        node->setOnExitCallback([this, name] { trace.push_back("exit " + name); });
        node->setonEnterTransitionDidFinishCallback([this, name] { trace.push_back("enterDone " + name); });
        node->setonExitTransitionDidStartCallback([this, name] { trace.push_back("exitStart " + name); });
        return node;
    }
    test::TraceNode* traced(const std::string& name)
    {
        test::TraceNode* node = test::TraceNode::create(name, &trace);
        names[node] = name;
        return node;
    }

    // The tree:      root
    //          a (Z 1)    b (Z -2)    c (Z 1)
    //      a1    t (Z -1, traced)
    //              t1
    Node* buildTree()
    {
        Node* root = plain("root");
        Node* a = plain("a");
        Node* t = traced("t");
        root->addChild(a, 1);
        root->addChild(plain("b"), -2);
        root->addChild(plain("c"), 1);
        a->addChild(plain("a1"));
        a->addChild(t, -1);
        t->addChild(plain("t1"));
        return root;
    }

    Strings trace;
    std::map<void*, std::string> names;
};

TEST_F(NodeWalkOrderTest, LifecycleStepsComeInRecursionOrder)
{
    // A script kind that hears the end of each operation (and cleanup at
    // its start).
    test::ScopedScriptEngine script(kScriptTypeOther);
    script.engine->handles = [this](const test::RecordedEvent& event) {
        static const std::map<int, std::string> actions = { { kNodeOnEnter, "entered" }, { kNodeOnExit, "exited" },
            { kNodeOnEnterTransitionDidFinish, "enterDoneEnd" }, { kNodeOnExitTransitionDidStart, "exitStartEnd" },
            { kNodeOnCleanup, "cleanup" } };
        trace.push_back(actions.at(event.action) + " " + names.at(event.object));
        return 0;
    };
    Node* root = buildTree();

    // Children in list order (as added: nothing sorted them yet), each
    // subtree whole before the next sibling; t runs its own step first.
    root->onEnter();
    EXPECT_EQ(trace,
        (Strings { "enter root", "enter a", "enter a1", "entered a1", "enter t", "enter t1", "entered t1", "entered t",
            "entered a", "enter b", "entered b", "enter c", "entered c", "entered root" }));
    trace.clear();
    root->onEnterTransitionDidFinish();
    EXPECT_EQ(trace,
        (Strings { "enterDone root", "enterDone a", "enterDone a1", "enterDoneEnd a1", "enterDone t", "enterDone t1",
            "enterDoneEnd t1", "enterDoneEnd t", "enterDoneEnd a", "enterDone b", "enterDoneEnd b", "enterDone c",
            "enterDoneEnd c", "enterDoneEnd root" }));

    // A visit sorts the lists by local Z; the exit steps follow them.
    root->visit(nullptr, Mat4::Identity, 0);
    trace.clear();
    root->onExitTransitionDidStart();
    EXPECT_EQ(trace,
        (Strings { "exitStart root", "exitStart b", "exitStartEnd b", "exitStart a", "exitStart t", "exitStart t1",
            "exitStartEnd t1", "exitStartEnd t", "exitStart a1", "exitStartEnd a1", "exitStartEnd a", "exitStart c",
            "exitStartEnd c", "exitStartEnd root" }));
    trace.clear();
    root->onExit();
    EXPECT_EQ(trace,
        (Strings { "exit root", "exit b", "exited b", "exit a", "exit t", "exit t1", "exited t1", "exited t", "exit a1",
            "exited a1", "exited a", "exit c", "exited c", "exited root" }));
    trace.clear();
    root->cleanup();
    EXPECT_EQ(trace,
        (Strings { "cleanup root", "cleanup b", "cleanup a", "cleanup t", "cleanup t", "cleanup t1", "cleanup a1",
            "cleanup c" }));
}

TEST_F(NodeWalkOrderTest, ScriptThatTakesOverAnEnterKeepsTheWalkOutOfThatSubtree)
{
    test::ScopedScriptEngine script(kScriptTypeJavascript);
    Node* root = buildTree();
    Node* a = root->getChildren().at(0);
    script.engine->handles
        = [a](const test::RecordedEvent& event) { return event.object == a && event.action == kNodeOnEnter ? 1 : 0; };
    root->onEnter();
    EXPECT_EQ(trace, (Strings { "enter root", "enter a", "enter b", "enter c" }));
    EXPECT_FALSE(a->isRunning());
    EXPECT_FALSE(a->getChildren().at(0)->isRunning());
    EXPECT_TRUE(root->getChildren().at(2)->isRunning());
    EXPECT_TRUE(root->isRunning());
}

TEST_F(NodeDepthTest, DrawOrderFollowsLocalZArrivalAndSubtrees)
{
    auto layer = [](Node* parent, GLubyte r, GLubyte g, GLubyte b, Rect where, int z) {
        LayerColor* layer = LayerColor::create(Color4B(r, g, b, 255), where.size.width, where.size.height);
        layer->setPosition(where.origin);
        parent->addChild(layer, z);
        return layer;
    };
    // x 0-15: a child below its parent (Z -1) is hidden, one at Z 0 shows
    // over it (bottom half).
    LayerColor* p = layer(scene, 255, 0, 0, Rect(0, 0, 16, 64), 0);
    layer(p, 0, 255, 0, Rect(0, 0, 16, 64), -1);
    layer(p, 0, 0, 255, Rect(0, 0, 16, 32), 0);
    // x 16-31: equal Z by arrival; a sibling comes after the whole subtree
    // of the one before it, whatever Z the nodes in that subtree have.
    LayerColor* s1 = layer(scene, 255, 255, 0, Rect(16, 0, 16, 64), 0);
    layer(s1, 255, 0, 255, Rect(0, 0, 16, 64), 5);
    layer(scene, 0, 255, 255, Rect(16, 0, 16, 32), 0);
    // x 32-47: a higher Z comes later although it arrived first.
    layer(scene, 255, 255, 255, Rect(32, 0, 16, 64), 2);
    layer(scene, 128, 128, 128, Rect(32, 0, 16, 64), 1);
    // x 48-63: a node with its own visit (a protected node) between walked
    // nodes: its protected child (Z -1) below, its child's chain of plain
    // nodes drawn in place, the square at the chain's bottom on top.
    auto* own = ProtectedNode::create();
    own->setPosition(48, 0);
    scene->addChild(own);
    own->addProtectedChild(LayerColor::create(Color4B(255, 128, 192, 255), 16, 64), -1);
    LayerColor* k = layer(own, 255, 128, 0, Rect(0, 0, 16, 64), 0);
    Node* chain = chainAbove(LayerColor::create(Color4B(0, 96, 0, 255), 16, 32), 3);
    chain->setPosition(0, 32);
    k->addChild(chain, -1);
    layer(k, 96, 0, 96, Rect(0, 0, 16, 16), -2);

    renderFrame();
    EXPECT_TRUE(pixelNear(8, 48, 255, 0, 0));
    EXPECT_TRUE(pixelNear(8, 16, 0, 0, 255));
    EXPECT_TRUE(pixelNear(24, 48, 255, 0, 255));
    EXPECT_TRUE(pixelNear(24, 16, 0, 255, 255));
    EXPECT_TRUE(pixelNear(40, 32, 255, 255, 255));
    // The chain's square and the purple one are below k (negative Z).
    EXPECT_TRUE(pixelNear(56, 48, 255, 128, 0));
    EXPECT_TRUE(pixelNear(56, 8, 255, 128, 0));
    // Without k's own square the ones below it show.
    k->setContentSize(Size(0, 0));
    renderFrame();
    EXPECT_TRUE(pixelNear(56, 48, 0, 96, 0));
    EXPECT_TRUE(pixelNear(56, 8, 96, 0, 96));
    EXPECT_TRUE(pixelNear(56, 24, 255, 128, 192));
}

} // namespace depth_test
} // namespace calyx
