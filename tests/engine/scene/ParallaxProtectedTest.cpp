/*
 * Tests two scene node kinds: a parallax node that repositions each child added with a ratio and
 * offset from its own world position at visit time, and a protected node whose second child list
 * is drawn interleaved with its ordinary children and follows the node's lifecycle and colour, yet
 * stays hidden from the ordinary child operations. The fixture keeps one trace of strings that
 * TraceNode children and the Panel draw override append to, and draws() visits a root and keeps
 * only the draw entries, in order. Every node here comes from create() or is autoreleased, and
 * TearDown drains the pool after each test.
 */
#include "engine/scene/ParallaxNode.h"
#include "engine/scene/ProtectedNode.h"

#include "NodeTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx {
namespace {

using test::TraceNode;

// Uses EXPECT_FLOAT_EQ, which allows a few units in the last place, so positions derived by
// arithmetic still match.
void expectAt(const Node* node, float x, float y)
{
    EXPECT_FLOAT_EQ(node->getPositionX(), x);
    EXPECT_FLOAT_EQ(node->getPositionY(), y);
}

class ParallaxProtectedTest : public ::testing::Test {
protected:
    // Draining after each test frees the autoreleased nodes, so no node outlives the fixture whose
    // trace it writes to.
    void TearDown() override { test::drainAutoreleasePool(); }

    std::vector<std::string> draws(Node* root)
    {
        // Cleared first so the result holds only this visit's entries.
        trace.clear();
        // Visited with a null renderer and the identity transform; the drawing nodes here only
        // append to the trace.
        root->visit(nullptr, Mat4::Identity, 0);
        std::vector<std::string> drawn;
        for (const std::string& line : trace) {
            // rfind with start position 0 can only match at the front, so this is a prefix test;
            // substr(5) strips "draw " and leaves the node name, e.g. "draw panel" gives "panel".
            if (line.rfind("draw ", 0) == 0)
                drawn.push_back(line.substr(5));
        }
        return drawn;
    }

    // Shared by every TraceNode and Panel the test creates, which hold a pointer to it.
    std::vector<std::string> trace;
};

TEST_F(ParallaxProtectedTest, ParallaxChildrenMoveByTheirRatio)
{
    ParallaxNode* parallax = ParallaxNode::create();
    Node* far = Node::create();
    // Ratio (0.5, 0) and offset (10, 20); until the first visit the child just sits at the offset.
    parallax->addChild(far, 0, Vec2(0.5f, 0.0f), Vec2(10, 20));
    expectAt(far, 10, 20);
    ASSERT_EQ(parallax->getParallaxArray()->count, 1);

    parallax->setPosition(100, 40);
    parallax->visit(nullptr, Mat4::Identity, 0);
    // The expected values fit offset plus ratio times the parallax position, minus that position:
    // x = 10 + 0.5 * 100 - 100 = -40, y = 20 + 0 * 40 - 40 = -20.
    EXPECT_FLOAT_EQ(far->getPositionX(), -40.0f);
    EXPECT_FLOAT_EQ(far->getPositionY(), -20.0f);

    // Ancestors' positions count.
    Node* world = Node::create();
    world->setPosition(20, 0);
    world->addChild(parallax);
    // The world position is now (120, 40), so x = 10 + 60 - 120 = -50, while y stays 20 + 0 - 40 =
    // -20.
    parallax->visit(nullptr, Mat4::Identity, 0);
    EXPECT_FLOAT_EQ(far->getPositionX(), -50.0f);

    // Only the ratio form adds children.
    Node* plain = Node::create();
    // Both the integer-tag and the name overloads of addChild are expected to leave the node
    // unattached.
    parallax->addChild(plain, 0, 5);
    parallax->addChild(plain, 0, std::string("plain"));
    EXPECT_EQ(parallax->getChildrenCount(), 1);
    EXPECT_EQ(plain->getParent(), nullptr);

    // Removing a child must also drop its ratio entry, so the array and the children list keep the
    // same length.
    parallax->removeChild(far);
    EXPECT_EQ(parallax->getParallaxArray()->count, 0);
    EXPECT_EQ(parallax->getChildrenCount(), 0);
    parallax->addChild(far, 1, Vec2(1, 1), Vec2::Zero);
    parallax->addChild(Node::create(), 1, Vec2(2, 2), Vec2::Zero);
    parallax->removeAllChildren();
    EXPECT_EQ(parallax->getParallaxArray()->count, 0);
}

TEST_F(ParallaxProtectedTest, FirstVisitAtTheStartingPositionLeavesChildrenAlone)
{
    ParallaxNode* parallax = ParallaxNode::create();
    // The position is set before any child is added and before any visit.
    parallax->setPosition(-100, -100);
    Node* child = Node::create();
    parallax->addChild(child, 0, Vec2(0.5f, 0.5f), Vec2::Zero);
    child->setPosition(3, 3);
    // This first visit, at the position the node already had, must not reposition the child, so
    // the manual (3, 3) survives.
    parallax->visit(nullptr, Mat4::Identity, 0);
    expectAt(child, 3, 3);
    parallax->setPosition(0, 0);
    // Once the position changes, the formula applies: 0 + 0.5 * 0 - 0 = 0 on each axis.
    parallax->visit(nullptr, Mat4::Identity, 0);
    expectAt(child, 0, 0);
}

TEST_F(ParallaxProtectedTest, ProtectedChildrenInterleaveByZSignOnly)
{
    // A protected node that draws itself into the trace.
    struct Panel : ProtectedNode {
        std::vector<std::string>* trace = nullptr;
        // Records itself in the same trace as its children, so its place in the draw order can be
        // checked.
        void draw(Renderer*, const Mat4&, uint32_t) override { trace->push_back("draw panel"); }
    };
    // Created with new and handed to the autorelease pool, which TearDown drains.
    auto* panel = new Panel();
    panel->trace = &trace;
    panel->autorelease();

    auto make = [&](const char* name) { return TraceNode::create(name, &trace); };
    panel->addChild(make("ordinary-5"), -5);
    panel->addChild(make("ordinary0"), 0);
    panel->addChild(make("ordinary3"), 3);
    panel->addProtectedChild(make("protected-1"), -1);
    panel->addProtectedChild(make("protected0"), 0);
    // The third argument is a tag, used below to find this child; its z of -9 sorts it before
    // protected-1.
    panel->addProtectedChild(make("protected-9"), -9, 44);
    // Expected order: ordinary children with negative z, then protected ones with negative z
    // sorted among themselves, then the panel, then protected and then ordinary children with z of
    // zero or more. The two lists are grouped by sign, not merged by z value.
    EXPECT_EQ(draws(panel),
        (std::vector<std::string> {
            "ordinary-5", "protected-9", "protected-1", "panel", "protected0", "ordinary0", "ordinary3" }));

    // Invisible to the ordinary operations.
    EXPECT_EQ(panel->getChildrenCount(), 3);
    // Tag 44 belongs to a protected child, so the ordinary lookup does not find it.
    EXPECT_EQ(panel->getChildByTag(44), nullptr);
    Node* tagged = panel->getProtectedChildByTag(44);
    ASSERT_NE(tagged, nullptr);
    // Ordinary removeChild is expected to ignore a protected child and leave it attached.
    panel->removeChild(tagged);
    EXPECT_EQ(tagged->getParent(), panel);

    // Reordering a protected child re-sorts the protected list at the next visit.
    panel->reorderProtectedChild(tagged, 1);
    EXPECT_EQ(draws(panel),
        (std::vector<std::string> {
            "ordinary-5", "protected-1", "panel", "protected0", "protected-9", "ordinary0", "ordinary3" }));

    // Removing something that is not a protected child changes nothing.
    Node* ordinary = panel->getChildren().at(0);
    panel->removeProtectedChild(ordinary);
    EXPECT_EQ(panel->getProtectedChildren().size(), 3);
    EXPECT_EQ(ordinary->getParent(), panel);

    panel->removeProtectedChildByTag(44);
    EXPECT_EQ(panel->getProtectedChildren().size(), 2);
    EXPECT_EQ(panel->getProtectedChildByTag(44), nullptr);
}

TEST_F(ParallaxProtectedTest, ProtectedChildrenFollowLifecycleAndColour)
{
    ProtectedNode* panel = ProtectedNode::create();
    TraceNode* inner = TraceNode::create("inner", &trace);
    TraceNode* ordinary = TraceNode::create("ordinary", &trace);
    panel->addProtectedChild(inner);
    panel->addChild(ordinary);

    // Entering the panel also enters its protected children.
    panel->onEnter();
    EXPECT_TRUE(inner->isRunning());
    // After this call the panel counts as fully entered, which is why late gets both enter and
    // enterDone below.
    panel->onEnterTransitionDidFinish();
    // Added to a running node: enters at once.
    TraceNode* late = TraceNode::create("late", &trace);
    trace.clear();
    panel->addProtectedChild(late, 2, 8);
    EXPECT_EQ(trace, (std::vector<std::string> { "enter late", "enterDone late" }));

    // Opacity reaches protected children even without cascading.
    panel->setOpacity(100);
    EXPECT_EQ(inner->getDisplayedOpacity(), 100);
    EXPECT_EQ(ordinary->getDisplayedOpacity(), 255);
    // Colour follows the same rule: protected children take it, ordinary ones keep white.
    panel->setColor(Color3B(255, 0, 128));
    EXPECT_EQ(inner->getDisplayedColor(), Color3B(255, 0, 128));
    EXPECT_EQ(ordinary->getDisplayedColor(), Color3B::White);
    // With cascading on, ordinary children follow the opacity too.
    panel->setCascadeOpacityEnabled(true);
    EXPECT_EQ(ordinary->getDisplayedOpacity(), 100);
    panel->setCascadeOpacityEnabled(false);
    EXPECT_EQ(ordinary->getDisplayedOpacity(), 255);
    EXPECT_EQ(inner->getDisplayedOpacity(), 255) << "disabling resets protected children too";

    trace.clear();
    panel->removeProtectedChild(late);
    // Removing a protected child from a running panel takes it through exit start, exit and
    // cleanup before it is orphaned.
    EXPECT_EQ(trace, (std::vector<std::string> { "exitStart late", "exit late", "cleanup late", "orphan late" }));

    trace.clear();
    // In each phase ordinary children come before protected ones, and each phase finishes for all
    // children before the next one begins.
    panel->onExitTransitionDidStart();
    panel->onExit();
    panel->cleanup();
    EXPECT_EQ(trace,
        (std::vector<std::string> { "exitStart ordinary", "exitStart inner", "exit ordinary", "exit inner",
            "cleanup ordinary", "cleanup inner" }));
    EXPECT_FALSE(inner->isRunning());

    // Retained so inner outlives its removal and its parent can still be read; the retain is
    // balanced by the release at the end.
    inner->retain();
    panel->removeAllProtectedChildren();
    EXPECT_EQ(inner->getParent(), nullptr);
    EXPECT_TRUE(panel->getProtectedChildren().empty());
    inner->release();
}

TEST_F(ParallaxProtectedTest, ScriptOnEnterIsOfferedOnceAndTheCallBackEnters)
{
    // Installs a recording script engine for the scope of this test.
    test::ScopedScriptEngine script(kScriptTypeJavascript);
    ProtectedNode* panel = ProtectedNode::create();
    Node* inner = Node::create();
    panel->addProtectedChild(inner);

    // Reports the panel's events as handled by the script, so the native onEnter defers to it.
    script.engine->handles = [&](const test::RecordedEvent& event) { return event.object == panel ? 1 : 0; };
    panel->onEnter();
    // The script took the call, so the panel did not enter, and exactly one event was offered.
    EXPECT_FALSE(panel->isRunning());
    EXPECT_EQ(script.engine->events.size(), 1u);

    // The script's handler calls the native onEnter: the flag survives the
    // protected node's own check and is cleared by the node's.
    script.engine->setCalledFromScript(true);
    panel->onEnter();
    EXPECT_FALSE(script.engine->isCalledFromScript());
    EXPECT_TRUE(panel->isRunning());
    EXPECT_TRUE(inner->isRunning());
    // Exits so the panel is no longer running when the test ends.
    panel->onExit();
}

} // namespace
} // namespace calyx
