#include "engine/scene/ClippingNode.h"

#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

#include "NodeTestSupport.h"
#include "SpriteTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace calyx {
namespace {
namespace clippingnode_test {

const Color4B kRed(255, 0, 0, 255);
const Color4B kGreen(0, 255, 0, 255);

// Records, when the renderer reaches it, which stencil layer is active and
// the stencil test the clipping node set for the children.
class LayerProbe : public Node {
public:
    static LayerProbe* create()
    {
        auto* probe = new LayerProbe();
        probe->init();
        probe->autorelease();
        return probe;
    }
    void draw(Renderer* renderer, const Mat4&, uint32_t) override
    {
        _command.init(_globalZOrder);
        _command.func = [this]() {
            layer = ClippingNode::getCurrentLayer();
            glGetIntegerv(GL_STENCIL_REF, &reference);
            glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
        };
        renderer->addCommand(&_command);
    }

    int layer = -2;
    GLint reference = -1;
    GLint valueMask = -1;

private:
    CustomCommand _command;
};

class ClippingNodeTest : public test::SpriteFixture {
protected:
    // A drawing of a filled rectangle, in the stencil's own space.
    static DrawNode* rectStencil(float x0, float y0, float x1, float y1)
    {
        DrawNode* stencil = DrawNode::create();
        stencil->drawSolidRect(Vec2(x0, y0), Vec2(x1, y1), Color4F(1, 1, 1, 1));
        return stencil;
    }

    // A clipping node holding a full-window layer of the colour.
    static ClippingNode* clipperOver(Node* stencil, const Color4B& color)
    {
        ClippingNode* clipper = ClippingNode::create(stencil);
        clipper->addChild(LayerColor::create(color));
        return clipper;
    }
};

TEST_F(ClippingNodeTest, ACircleStencilShowsTheChildrenInsideOrInvertedOutside)
{
    struct Case {
        bool inverted;
        bool redInside;
        bool redOutside;
    };
    for (const Case& c : { Case { false, true, false }, Case { true, false, true } }) {
        SCOPED_TRACE(c.inverted ? "inverted" : "plain");
        DrawNode* circle = DrawNode::create();
        circle->drawSolidCircle(Vec2(96, 64), 30, 0, 48, Color4F(1, 1, 1, 1));
        ClippingNode* clipper = clipperOver(circle, kRed);
        clipper->setInverted(c.inverted);
        scene->addChild(clipper);

        renderFrame();
        const int inside = c.redInside ? 255 : 0;
        const int outside = c.redOutside ? 255 : 0;
        EXPECT_TRUE(pixelNear(96, 64, inside, 0, 0));
        EXPECT_TRUE(pixelNear(96 + 24, 64, inside, 0, 0));
        EXPECT_TRUE(pixelNear(96 + 36, 64, outside, 0, 0)); // just past the rim
        EXPECT_TRUE(pixelNear(96, 64 + 36, outside, 0, 0));
        EXPECT_TRUE(pixelNear(5, 5, outside, 0, 0));
        // The stencil itself draws no colour.
        EXPECT_NE(context->pixel(96, 64), (test::GLTestContext::Pixel { 255, 255, 255, 255 }));
        EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
        scene->removeChild(clipper);
    }
    EXPECT_EQ(ClippingNode::getStencilBits(), 8);
}

TEST_F(ClippingNodeTest, NestedClippingNodesClipAgainstBothStencilsWithTheNextBit)
{
    // Outer: the left half; inner: the bottom half. The outer child shows in
    // the left half, the inner child only in the bottom-left quarter.
    ClippingNode* outer = clipperOver(rectStencil(0, 0, 96, 128), kGreen);
    ClippingNode* inner = clipperOver(rectStencil(0, 0, 192, 64), kRed);
    LayerProbe* outerProbe = LayerProbe::create();
    LayerProbe* innerProbe = LayerProbe::create();
    outer->addChild(outerProbe);
    outer->addChild(inner);
    inner->addChild(innerProbe);
    scene->addChild(outer);

    renderFrame();
    EXPECT_TRUE(pixelNear(40, 30, 255, 0, 0)); // both stencils
    EXPECT_TRUE(pixelNear(40, 100, 0, 255, 0)); // outer only
    EXPECT_TRUE(pixelNear(150, 30, 0, 0, 0)); // inner only
    EXPECT_TRUE(pixelNear(150, 100, 0, 0, 0)); // neither

    EXPECT_EQ(outerProbe->layer, 0);
    EXPECT_EQ(outerProbe->reference, 1);
    EXPECT_EQ(outerProbe->valueMask, 1);
    EXPECT_EQ(innerProbe->layer, 1);
    EXPECT_EQ(innerProbe->reference, 3); // bit 1 and the bit below it
    EXPECT_EQ(innerProbe->valueMask, 3);
    EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
}

TEST_F(ClippingNodeTest, AnAlphaThresholdLetsOnlyOpaqueTexelsOfASpriteStencilClipIn)
{
    // 32 x 32: the left half opaque, the right half clear.
    Texture2D* halfOpaque = makeTexture(
        "half-opaque", 32, 32, [](int x, int) { return x < 16 ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 0); });
    ASSERT_NE(halfOpaque, nullptr);

    struct Case {
        float threshold;
        bool rightHalfClipsIn;
    };
    for (const Case& c : { Case { 1.0f, true }, Case { 0.5f, false } }) {
        SCOPED_TRACE(c.threshold);
        Sprite* stencil = Sprite::createWithTexture(halfOpaque);
        stencil->setPosition(Vec2(96, 64)); // covers 80..112 x 48..80
        ClippingNode* clipper = clipperOver(stencil, kRed);
        clipper->setAlphaThreshold(c.threshold);
        scene->addChild(clipper);

        renderFrame();
        EXPECT_TRUE(pixelNear(86, 64, 255, 0, 0));
        EXPECT_TRUE(pixelNear(106, 64, c.rightHalfClipsIn ? 255 : 0, 0, 0));
        EXPECT_TRUE(pixelNear(60, 64, 0, 0, 0));
        GLProgram* alphaTest
            = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV);
        EXPECT_EQ(stencil->getGLProgram() == alphaTest, c.threshold < 1.0f);
        scene->removeChild(clipper);
    }
}

// With an alpha threshold below 1 a draw node stencil marks the pixels of
// its shapes more opaque than the threshold, where the node places them; a
// sprite stencil is the control. All stencils are centred on (96, 64); a
// dot's triangles cover the square around its disc.
TEST_F(ClippingNodeTest, AnAlphaThresholdClipsToADrawNodesShapesWhereTheyAre)
{
    Texture2D* disc = makeTexture("disc", 64, 64, [](int x, int y) {
        const float dx = x - 31.5f;
        const float dy = y - 31.5f;
        return dx * dx + dy * dy <= 900.0f ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 0);
    });
    ASSERT_NE(disc, nullptr);
    auto dot = [](float alpha) -> Node* {
        DrawNode* node = DrawNode::create();
        node->drawDot(Vec2(0, 0), 30, Color4F(1, 1, 1, alpha));
        return node;
    };
    auto square = [](float alpha) -> Node* {
        DrawNode* node = DrawNode::create();
        node->drawSolidRect(Vec2(-30, -30), Vec2(30, 30), Color4F(1, 1, 1, alpha));
        return node;
    };
    // Two points wide: the alpha test covers the node's lines too.
    auto line = [](float alpha) -> Node* {
        DrawNode* node = DrawNode::create();
        for (float y : { -0.5f, 0.5f })
            node->drawLine(Vec2(-30, y), Vec2(30, y), Color4F(1, 1, 1, alpha));
        return node;
    };
    auto sprite = [disc](float) -> Node* { return Sprite::createWithTexture(disc); };

    struct Case {
        const char* name;
        std::function<Node*(float alpha)> make;
        float alpha; // of the shape's colour
        float threshold;
        bool inverted;
        bool centre; // red at the centre
        bool corner; // red at (+24, +24): inside the square, outside the disc
    };
    const Case cases[] = {
        { "dot, 1", dot, 1.0f, 1.0f, false, true, true },
        { "dot, 0.5", dot, 1.0f, 0.5f, false, true, false },
        { "dot, 0", dot, 1.0f, 0.0f, false, true, false },
        { "dot, 0.5, inverted", dot, 1.0f, 0.5f, true, false, true },
        { "square, 0.5", square, 1.0f, 0.5f, false, true, true },
        { "square, 0.5, inverted", square, 1.0f, 0.5f, true, false, false },
        { "faint square, 0.5", square, 0.4f, 0.5f, false, false, false },
        { "faint square, 0.25", square, 0.4f, 0.25f, false, true, true },
        { "faint line, 0.5", line, 0.4f, 0.5f, false, false, false },
        { "faint line, 0.25", line, 0.4f, 0.25f, false, true, false },
        { "sprite, 1", sprite, 1.0f, 1.0f, false, true, true },
        { "sprite, 0.5", sprite, 1.0f, 0.5f, false, true, false },
        { "sprite, 0.5, inverted", sprite, 1.0f, 0.5f, true, false, true },
    };
    GLProgram* shapesAlphaTest
        = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR_ALPHA_TEST);
    ASSERT_NE(shapesAlphaTest, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* stencil = c.make(c.alpha);
        stencil->setPosition(Vec2(96, 64));
        ClippingNode* clipper = clipperOver(stencil, kRed);
        clipper->setAlphaThreshold(c.threshold);
        clipper->setInverted(c.inverted);
        scene->addChild(clipper);

        renderFrame();
        const int outside = c.inverted ? 255 : 0;
        EXPECT_TRUE(pixelNear(96, 64, c.centre ? 255 : 0, 0, 0));
        EXPECT_TRUE(pixelNear(96 + 24, 64 + 24, c.corner ? 255 : 0, 0, 0));
        EXPECT_TRUE(pixelNear(96 + 40, 64, outside, 0, 0));
        // Not drawn near the window's origin either.
        for (const auto& [x, y] : { std::pair { 2, 2 }, { 15, 5 }, { 5, 25 } })
            EXPECT_TRUE(pixelNear(x, y, outside, 0, 0));
        if (dynamic_cast<DrawNode*>(stencil) != nullptr) {
            EXPECT_EQ(stencil->getGLProgram() == shapesAlphaTest, c.threshold < 1.0f);
        }
        scene->removeChild(clipper);
    }
}

// Where the frame buffer has no stencil buffer every stencil test passes:
// the children then show unclipped, and marking the stencil paints nothing.
TEST_F(ClippingNodeTest, WithoutAStencilBufferNothingOfTheStencilIsPainted)
{
    GLint screen = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen);
    GLuint texture = 0;
    GLuint frameBuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 192, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint stencilBits = -1;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_EQ(stencilBits, 0);

    ClippingNode* clipper = ClippingNode::create(rectStencil(0, 0, 96, 128));
    LayerColor* box = LayerColor::create(kRed, 40, 40);
    box->setPosition(Vec2(120, 40));
    clipper->addChild(box);
    scene->addChild(clipper);
    renderFrame();
    EXPECT_TRUE(pixelNear(20, 20, 0, 0, 0)); // under the stencil
    EXPECT_TRUE(pixelNear(180, 120, 0, 0, 0)); // under the quad that clears the stencil
    EXPECT_TRUE(pixelNear(140, 60, 255, 0, 0));

    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
    glDeleteFramebuffers(1, &frameBuffer);
    glDeleteTextures(1, &texture);
}

TEST_F(ClippingNodeTest, TwoThresholdsInOneFrameEachClipWithTheirOwn)
{
    // Half-transparent everywhere: a threshold below one half keeps every
    // texel, one above discards them all. Both nodes share the alpha-test
    // program, and the later traversal must not decide for the earlier one.
    Texture2D* half = makeTexture("half-alpha", 32, 32, [](int, int) { return Color4B(128, 128, 128, 128); });
    ASSERT_NE(half, nullptr);
    const float thresholds[] = { 0.25f, 0.75f };
    for (int i = 0; i < 2; ++i) {
        Sprite* stencil = Sprite::createWithTexture(half);
        stencil->setPosition(Vec2(48 + 96 * i, 64));
        ClippingNode* clipper = clipperOver(stencil, kRed);
        clipper->setAlphaThreshold(thresholds[i]);
        scene->addChild(clipper);
    }
    renderFrame();
    EXPECT_TRUE(pixelNear(48, 64, 255, 0, 0));
    EXPECT_TRUE(pixelNear(144, 64, 0, 0, 0));
}

TEST_F(ClippingNodeTest, TheStencilAndDepthStateComeBackAsTheyWere)
{
    struct GLStencilState {
        GLboolean enabled;
        GLint writeMask, func, reference, valueMask, fail, depthFail, depthPass;
        GLboolean depthWrite;
        bool operator==(const GLStencilState&) const = default;
    };
    auto read = []() {
        GLStencilState s {};
        s.enabled = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &s.writeMask);
        glGetIntegerv(GL_STENCIL_FUNC, &s.func);
        glGetIntegerv(GL_STENCIL_REF, &s.reference);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &s.valueMask);
        glGetIntegerv(GL_STENCIL_FAIL, &s.fail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &s.depthFail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &s.depthPass);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthWrite);
        return s;
    };
    auto apply = [](const GLStencilState& s) {
        if (s.enabled)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        glStencilMask(static_cast<GLuint>(s.writeMask));
        glStencilFunc(static_cast<GLenum>(s.func), s.reference, static_cast<GLuint>(s.valueMask));
        glStencilOp(static_cast<GLenum>(s.fail), static_cast<GLenum>(s.depthFail), static_cast<GLenum>(s.depthPass));
        glDepthMask(s.depthWrite);
    };

    scene->addChild(clipperOver(rectStencil(0, 0, 96, 128), kRed));
    const GLStencilState cases[] = {
        { GL_FALSE, 0xF0, GL_LEQUAL, 3, 0x0F, GL_INCR, GL_DECR, GL_INVERT, GL_TRUE },
        // Enabled, with a test every pixel passes, so the frame still draws.
        { GL_TRUE, 0xFF, GL_ALWAYS, 0, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP, GL_FALSE },
    };
    for (const GLStencilState& before : cases) {
        SCOPED_TRACE(before.enabled ? "enabled before" : "disabled before");
        apply(before);
        renderFrame();
        EXPECT_TRUE(pixelNear(40, 60, 255, 0, 0));
        EXPECT_TRUE(pixelNear(150, 60, 0, 0, 0));
        EXPECT_EQ(read(), before);
    }
    apply({ GL_FALSE, 0xFF, GL_ALWAYS, 0, 0xFF, GL_KEEP, GL_KEEP, GL_KEEP, GL_TRUE });
}

TEST_F(ClippingNodeTest, InvisibleOrStencilLessNodesDrawAsDocumented)
{
    struct Case {
        const char* name;
        bool visible;
        bool withStencil;
        bool inverted;
        int red; // the child's colour at a point the stencil would not cover
        int batches; // drawn by the frame
    };
    const Case cases[] = {
        { "invisible", false, true, false, 0, 0 },
        // Nothing marks the layer: the children draw nowhere, or everywhere inverted.
        { "no stencil", true, false, false, 0, 2 },
        { "no stencil, inverted", true, false, true, 255, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClippingNode* clipper = clipperOver(c.withStencil ? rectStencil(0, 0, 10, 10) : nullptr, kRed);
        clipper->setVisible(c.visible);
        clipper->setInverted(c.inverted);
        scene->addChild(clipper);
        renderFrame();
        EXPECT_TRUE(pixelNear(100, 100, c.red, 0, 0));
        // The full-screen stencil clear is one batch, the layer another.
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), c.batches);
        EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
        scene->removeChild(clipper);
    }
}

TEST_F(ClippingNodeTest, TheStencilRunsWithTheNodeAndCannotBeTheNodeOrAnAncestor)
{
    std::vector<std::string> order;
    Node* stencil = Node::create();
    ClippingNode* clipper = ClippingNode::create(stencil);
    clipper->setOnEnterCallback([&] { order.push_back("node enter"); });
    clipper->setOnExitCallback([&] { order.push_back("node exit"); });
    stencil->setOnEnterCallback([&] { order.push_back("stencil enter"); });
    stencil->setOnExitCallback([&] { order.push_back("stencil exit"); });

    scene->addChild(clipper);
    EXPECT_TRUE(stencil->isRunning());
    // A stencil set on a running node starts running; the one it replaces stops.
    Node* replacement = Node::create();
    clipper->setStencil(replacement);
    EXPECT_TRUE(replacement->isRunning());
    EXPECT_FALSE(stencil->isRunning());
    EXPECT_EQ(order, (std::vector<std::string> { "node enter", "stencil enter", "stencil exit" }));

    order.clear();
    replacement->setOnExitCallback([&] { order.push_back("replacement exit"); });
    scene->removeChild(clipper, false);
    EXPECT_EQ(order, (std::vector<std::string> { "replacement exit", "node exit" }));
    EXPECT_FALSE(replacement->isRunning());

    test::LogCapture log;
    Node* parent = Node::create();
    parent->addChild(clipper);
    clipper->setStencil(clipper);
    clipper->setStencil(parent);
    EXPECT_EQ(clipper->getStencil(), replacement);
    EXPECT_EQ(log.count(), 2u);
    EXPECT_TRUE(log.contains("ClippingNode::setStencil"));
}

// A stencil can come to reach its clipping node after it was set: the node
// added under its stencil, or two clipping nodes each the other's stencil.
// Each node then enters, exits and is drawn once per frame instead of
// recursing without end.
TEST_F(ClippingNodeTest, AStencilThatComesToReachItsNodeIsWalkedOnce)
{
    for (const bool mutual : { false, true }) {
        SCOPED_TRACE(mutual ? "each the other's stencil" : "under its own stencil");
        ClippingNode* clipper = clipperOver(nullptr, kRed);
        Node* stencil = nullptr;
        Node* top = nullptr;
        if (mutual) {
            ClippingNode* other = clipperOver(rectStencil(0, 0, 10, 10), kGreen);
            clipper->setStencil(other);
            other->setStencil(clipper);
            stencil = other;
            top = clipper;
        } else {
            stencil = rectStencil(0, 0, 50, 50);
            clipper->setStencil(stencil);
            stencil->addChild(clipper);
            top = stencil;
        }
        int clipperEnters = 0;
        int stencilEnters = 0;
        int stencilExits = 0;
        clipper->setOnEnterCallback([&] { ++clipperEnters; });
        stencil->setOnEnterCallback([&] { ++stencilEnters; });
        stencil->setOnExitCallback([&] { ++stencilExits; });

        scene->addChild(top);
        EXPECT_EQ(clipperEnters, 1);
        EXPECT_EQ(stencilEnters, 1);
        EXPECT_TRUE(stencil->isRunning());
        renderFrame();
        EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
        if (!mutual) {
            // The stencil draws the rectangle; the children show inside it only.
            EXPECT_TRUE(pixelNear(20, 20, 255, 0, 0));
            EXPECT_TRUE(pixelNear(100, 100, 0, 0, 0));
        }
        scene->removeChild(top);
        EXPECT_EQ(stencilExits, 1);
        EXPECT_FALSE(stencil->isRunning());
        // The stencil holds the node and the node its stencil: the test breaks the circle.
        clipper->setStencil(nullptr);
    }
}

TEST_F(ClippingNodeTest, AScriptNodeOffersItsEnterOnceAndTheCallBackEntersTheStencil)
{
    test::ScopedScriptEngine script(kScriptTypeJavascript);
    Node* stencil = Node::create();
    ClippingNode* clipper = ClippingNode::create(stencil);

    script.engine->handles = [&](const test::RecordedEvent& event) { return event.object == clipper ? 1 : 0; };
    clipper->onEnter();
    EXPECT_FALSE(clipper->isRunning());
    EXPECT_FALSE(stencil->isRunning());
    EXPECT_EQ(script.engine->events.size(), 1u);

    // The script's handler calls the native onEnter: the node's own onEnter
    // clears the flag, and the stencil enters with it.
    script.engine->setCalledFromScript(true);
    clipper->onEnter();
    EXPECT_FALSE(script.engine->isCalledFromScript());
    EXPECT_TRUE(clipper->isRunning());
    EXPECT_TRUE(stencil->isRunning());
    clipper->onExit();
}

} // namespace clippingnode_test
} // namespace
} // namespace calyx
