#include "WidgetTestSupport.h"

#include "engine/platform/gl/PngWriter.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "engine/scene/RenderTexture.h"
#include "engine/widgets/Boxes.h"
#include "engine/widgets/LayoutParameter.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WindowShapes.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace calyx::test {
namespace {

using ui::Layout;

// A plain coloured square node, so that what a layout clips is easy to see.
LayerColor* patch(const Color4B& color, float x, float y, float w, float h, int z = 0)
{
    LayerColor* layer = LayerColor::create(color, w, h);
    layer->setPosition(Vec2(x, y));
    layer->setLocalZOrder(z);
    return layer;
}

Layout* layoutAt(float x, float y, float w, float h)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(w, h));
    layout->setPosition(Vec2(x, y));
    return layout;
}

// Two scissor layouts, one in the other, with a red patch filling the inner
// one and a green one drawn after it in the outer one. Outer: x 10..60,
// y 10..50. Inner starts left of it: x 5..35, y 30..70, so red shows in
// 10..35 x 30..50 and green in 40..60 x 10..50.
struct NestedScissorLayouts {
    Layout* outer;
    Layout* inner;
};

NestedScissorLayouts nestedScissorLayouts()
{
    Layout* outer = layoutAt(10, 10, 50, 40);
    outer->setClippingEnabled(true);
    outer->setClippingType(Layout::ClippingType::SCISSOR);
    Layout* inner = layoutAt(-5, 20, 30, 40);
    inner->setClippingEnabled(true);
    inner->setClippingType(Layout::ClippingType::SCISSOR);
    inner->addChild(patch(Color4B(255, 0, 0, 255), -50, -50, 200, 200));
    outer->addChild(inner, 0);
    // Drawn after the inner layout, still inside the outer one.
    outer->addChild(patch(Color4B(0, 255, 0, 255), 30, -10, 100, 100), 1);
    return { outer, inner };
}

// What the nested layouts show where nothing cuts them further.
const std::vector<PictureArea> kNestedScissorPicture {
    { Rect(10, 30, 25, 20), Color4B(255, 0, 0, 255) },
    { Rect(40, 10, 20, 40), Color4B(0, 255, 0, 255) },
};

class LayoutTest : public WidgetFixture {
protected:
    // An opaque w x h PNG of one colour in the temporary folder.
    std::string solidPng(const std::string& name, int w, int h, const Color4B& c)
    {
        std::vector<uint8_t> data(static_cast<size_t>(w * h * 4));
        for (size_t i = 0; i < data.size(); i += 4) {
            data[i] = c.r;
            data[i + 1] = c.g;
            data[i + 2] = c.b;
            data[i + 3] = c.a;
        }
        const std::string path = temp.write(name, "");
        platform::PngImage image;
        image.pixels = data.data();
        image.width = w;
        image.height = h;
        EXPECT_TRUE(platform::writePng(path, image));
        return path;
    }

    TempDir temp;
};

TEST_F(LayoutTest, BackgroundColourLayersFollowTheType)
{
    Layout* layout = layoutAt(10, 10, 40, 30);
    EXPECT_EQ(layout->getLayoutType(), Layout::Type::ABSOLUTE);
    EXPECT_FALSE(layout->isIgnoreContentAdaptWithSize());
    EXPECT_TRUE(layout->isLayoutPending());
    EXPECT_EQ(layout->getDescription(), "Layout");
    // Stored while there is no layer, used when one is made.
    layout->setBackGroundColorOpacity(128);
    layout->setBackGroundColor(Color3B(255, 0, 0));
    layout->setBackGroundColor(Color3B(0, 255, 0), Color3B(0, 0, 255));
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    ASSERT_NE(layout->getBackGroundColorLayer(), nullptr);
    EXPECT_EQ(layout->getBackGroundColorLayer()->getOpacity(), 128);
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    EXPECT_EQ(layout->getBackGroundColorLayer(), nullptr);
    LayerGradient* gradient = layout->getBackGroundGradientLayer();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getLocalZOrder(), -2);
    EXPECT_EQ(gradient->getOpacity(), 128);
    EXPECT_EQ(layout->getProtectedChildren().size(), 1);

    // Drawn: an opaque solid square, then a gradient from green at the top
    // to blue at the bottom; black around.
    scene->addChild(layout);
    layout->setBackGroundColorOpacity(255);
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    renderFrame();
    saveFrame("layout-solid");
    EXPECT_TRUE(pixelNear(12, 12, 255, 0, 0));
    EXPECT_TRUE(pixelNear(48, 38, 255, 0, 0));
    EXPECT_TRUE(pixelNear(52, 20, 0, 0, 0));
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    // Resizing reaches the layer.
    layout->setContentSize(Size(60, 40));
    renderFrame();
    saveFrame("layout-gradient");
    EXPECT_TRUE(pixelNear(40, 48, 0, 245, 10, 12));
    EXPECT_TRUE(pixelNear(40, 11, 0, 10, 245, 12));
    EXPECT_TRUE(pixelNear(68, 30, 0, 255, 0, 140));
    EXPECT_TRUE(pixelNear(72, 30, 0, 0, 0));
}

TEST_F(LayoutTest, BackgroundImagePlainAndNineSliced)
{
    Layout* layout = layoutAt(10, 10, 40, 30);
    scene->addChild(layout);
    layout->setBackGroundImage("");
    layout->removeBackGroundImage();
    EXPECT_EQ(layout->getBackGroundImage(), nullptr);

    layout->setBackGroundImage(solidPng("bg.png", 10, 10, Color4B(0, 255, 0, 255)));
    EXPECT_TRUE(layout->getBackGroundImageTextureSize().equals(Size(10, 10)));
    renderFrame();
    saveFrame("layout-image-plain");
    // Unscaled, centred: x 25..35, y 20..30.
    EXPECT_TRUE(pixelNear(30, 25, 0, 255, 0));
    EXPECT_TRUE(pixelNear(15, 15, 0, 0, 0));

    // Nine-sliced, the image is stretched to the whole layout at once.
    layout->setBackGroundImageScale9Enabled(true);
    renderFrame();
    saveFrame("layout-image-nine");
    EXPECT_TRUE(pixelNear(11, 11, 0, 255, 0));
    EXPECT_TRUE(pixelNear(48, 38, 0, 255, 0));
    EXPECT_TRUE(pixelNear(52, 38, 0, 0, 0));
    // Green tinted magenta is black.
    layout->setBackGroundImageColor(Color3B(255, 0, 255));
    renderFrame();
    EXPECT_TRUE(pixelNear(30, 25, 0, 0, 0));

    layout->removeBackGroundImage();
    EXPECT_TRUE(layout->getBackGroundImageFileName().empty());
    EXPECT_TRUE(layout->isBackGroundImageScale9Enabled());
    renderFrame();
    EXPECT_TRUE(pixelNear(30, 25, 0, 0, 0));

    // A file that is not there leaves an empty image and the engine running.
    LogCapture logs;
    layout->setBackGroundImage(temp.path() + "missing.png");
    renderFrame();
    EXPECT_TRUE(pixelNear(30, 25, 0, 0, 0));
}

TEST_F(LayoutTest, StencilClippingNestsAndRestoresTheState)
{
    // Outer: x 10..50, y 10..40. Inner (in the outer): x 30..70, y 20..60.
    Layout* outer = layoutAt(10, 10, 40, 30);
    outer->setClippingEnabled(true);
    ASSERT_NE(outer->getClippingStencil(), nullptr);
    outer->addChild(patch(Color4B(255, 0, 0, 255), -10, -10, 200, 200));
    Layout* inner = layoutAt(20, 10, 40, 40);
    inner->setClippingEnabled(true);
    inner->addChild(patch(Color4B(0, 0, 255, 255), -50, -50, 200, 200));
    outer->addChild(inner, 1);
    // A clipping node inside takes the next stencil bit: its strip (world
    // y 0..15) is still cut to the outer layout.
    DrawNode* strip = DrawNode::create();
    strip->drawSolidRect(Vec2(-10, -10), Vec2(86, 5), Color4F(1, 1, 1, 1));
    ClippingNode* clipper = ClippingNode::create(strip);
    clipper->addChild(patch(Color4B(255, 255, 0, 255), -10, -10, 96, 64));
    outer->addChild(clipper, 2);
    scene->addChild(outer);
    // Drawn after the clipping layout: not clipped.
    scene->addChild(patch(Color4B(0, 255, 0, 255), 80, 50, 10, 10));

    glStencilFunc(GL_LEQUAL, 0, 0xFF);
    renderFrame();
    saveFrame("layout-stencil");
    EXPECT_TRUE(pixelNear(15, 20, 255, 0, 0));
    EXPECT_TRUE(pixelNear(45, 35, 0, 0, 255));
    EXPECT_TRUE(pixelNear(15, 12, 255, 255, 0));
    EXPECT_TRUE(pixelNear(5, 12, 0, 0, 0));
    EXPECT_TRUE(pixelNear(60, 12, 0, 0, 0));
    EXPECT_TRUE(pixelNear(45, 45, 0, 0, 0)); // inner only
    EXPECT_TRUE(pixelNear(60, 30, 0, 0, 0)); // inner only
    EXPECT_TRUE(pixelNear(5, 5, 0, 0, 0));
    EXPECT_TRUE(pixelNear(85, 55, 0, 255, 0));
    EXPECT_EQ(Layout::getStencilLayer(), -1);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    GLint func = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    EXPECT_EQ(func, GL_LEQUAL);

    // Switching to the scissor drops the stencil node and keeps clipping on.
    outer->setClippingType(Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(outer->isClippingEnabled());
    EXPECT_EQ(outer->getClippingStencil(), nullptr);
    outer->setClippingEnabled(false);
    renderFrame();
    EXPECT_TRUE(pixelNear(5, 30, 255, 0, 0));
}

// The stencil lets through exactly the layout's pixels: x 10..49, y 10..39,
// nothing in the rows and columns just outside any edge.
TEST_F(LayoutTest, StencilClipEndsAtEveryEdge)
{
    Layout* layout = layoutAt(10, 10, 40, 30);
    layout->setClippingEnabled(true);
    layout->addChild(patch(Color4B(255, 0, 0, 255), -20, -20, 200, 200));
    scene->addChild(layout);
    renderFrame();
    saveFrame("layout-stencil-edges");
    const struct {
        const char* edge;
        int insideX, insideY, outsideX, outsideY;
    } edges[] = {
        { "bottom", 30, 10, 30, 9 },
        { "top", 30, 39, 30, 40 },
        { "left", 10, 20, 9, 20 },
        { "right", 49, 20, 50, 20 },
    };
    for (const auto& e : edges) {
        EXPECT_TRUE(pixelNear(e.insideX, e.insideY, 255, 0, 0)) << e.edge << " inside";
        EXPECT_TRUE(pixelNear(e.outsideX, e.outsideY, 0, 0, 0)) << e.edge << " outside";
    }
}

TEST_F(LayoutTest, ScissorClippingNestsAndPutsTheOuterBoxBack)
{
    const NestedScissorLayouts layouts = nestedScissorLayouts();
    Layout* outer = layouts.outer;
    Layout* inner = layouts.inner;
    scene->addChild(outer);

    renderFrame();
    saveFrame("layout-scissor");
    const Rect rect = inner->getClippingRect();
    EXPECT_TRUE(rect.equals(Rect(10, 30, 25, 20)))
        << rect.origin.x << " " << rect.origin.y << " " << rect.size.width << " " << rect.size.height;
    EXPECT_TRUE(pixelNear(20, 40, 255, 0, 0));
    EXPECT_TRUE(pixelNear(50, 20, 0, 255, 0));
    EXPECT_TRUE(pixelNear(80, 30, 0, 0, 0)); // green, but outside the outer box
    EXPECT_TRUE(pixelNear(20, 20, 0, 0, 0));
    EXPECT_TRUE(pixelNear(7, 40, 0, 0, 0));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // Moving the outer layout moves both rectangles.
    outer->setPosition(Vec2(20, 0));
    renderFrame();
    EXPECT_TRUE(inner->getClippingRect().equals(Rect(20, 20, 25, 20)));
    EXPECT_TRUE(pixelNear(30, 30, 255, 0, 0));
    EXPECT_TRUE(pixelNear(20, 40, 0, 0, 0));
}

// A scissor clip drawn into a render texture cuts the texture's own pixels:
// the same picture whatever the window's size, policy and scale, whether the
// layouts are drawn between begin and end (with the texture's projection or
// the window's kept, into the texture or into a part of a larger target) or
// as the texture's auto-drawn children.
TEST_F(LayoutTest, ScissorClipsDrawnIntoATextureCutTheSamePixelsInEveryWindow)
{
    enum class Way { BeginAndEnd, KeepMatrix, VirtualViewport, AutoDraw };
    const struct {
        const char* name;
        Way way;
        // Where the picture lands in the texture, from its place in points.
        Vec2 shift;
    } ways[] = {
        { "begin, visit, end", Way::BeginAndEnd, Vec2(0, 0) },
        { "begin, visit, end with the window's projection", Way::KeepMatrix, Vec2(0, 0) },
        { "begin, visit, end into the part of a target 8 right and 4 up", Way::VirtualViewport, Vec2(-8, -4) },
        { "auto draw", Way::AutoDraw, Vec2(0, 0) },
    };
    for (const WindowShape& shape : kWindowShapes) {
        const ScopedWindowShape window(shape);
        const float scale = shape.contentScaleFactor;
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(shape.name) + ", " + way.name);
            Layout* layouts = nestedScissorLayouts().outer;
            RenderTexture* texture = nullptr;
            if (way.way == Way::KeepMatrix) {
                // The window's projection covers a texture of the design size.
                texture = RenderTexture::create(320, 240);
                ASSERT_NE(texture, nullptr);
                texture->setKeepMatrix(true);
            } else {
                texture = RenderTexture::create(64, 64);
                ASSERT_NE(texture, nullptr);
            }
            if (way.way == Way::VirtualViewport)
                texture->setVirtualViewport(Vec2(8, 4), Rect(0, 0, 64, 64), Rect(0, 0, 64 * scale, 64 * scale));
            if (way.way == Way::AutoDraw) {
                // At the origin, so the children land in the texture as placed.
                texture->addChild(layouts);
                texture->setClearFlags(GL_COLOR_BUFFER_BIT);
                texture->setAutoDraw(true);
                scene->addChild(texture);
                renderFrame();
                scene->removeChild(texture);
            } else {
                texture->beginWithClear(0, 0, 0, 0);
                layouts->visit();
                texture->end();
                director->getRenderer()->render();
            }
            std::vector<PictureArea> picture = kNestedScissorPicture;
            for (PictureArea& area : picture)
                area.rect.origin = area.rect.origin + way.shift;
            Image* image = texture->newImage(false);
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(pictureIs(image, picture, scale));
            image->release();
            EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        }
    }
}

// A render texture drawn inside a scissor clip on screen: the screen's clip
// does not cut what is drawn or cleared in the texture, and holds again for
// what the clipping layout draws after it.
TEST_F(LayoutTest, AScissorClipAroundARenderTextureDoesNotReachIntoIt)
{
    Layout* screenClip = layoutAt(60, 10, 30, 30);
    screenClip->setClippingEnabled(true);
    screenClip->setClippingType(Layout::ClippingType::SCISSOR);
    RenderTexture* texture = RenderTexture::create(32, 32);
    ASSERT_NE(texture, nullptr);
    texture->addChild(patch(Color4B(255, 0, 0, 255), 0, 16, 32, 16));
    texture->setClearColor(Color4F(0, 0, 1, 1));
    texture->setClearFlags(GL_COLOR_BUFFER_BIT);
    texture->setAutoDraw(true);
    // At the window's origin: its children land in the texture as placed.
    texture->setPosition(Vec2(-60, -10));
    screenClip->addChild(texture, 0);
    screenClip->addChild(patch(Color4B(0, 255, 0, 255), -60, -10, 96, 64), 1);
    scene->addChild(screenClip);

    renderFrame();
    saveFrame("layout-scissor-around-texture");
    Image* image = texture->newImage(false);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(pictureIs(image,
        { { Rect(0, 0, 32, 16), Color4B(0, 0, 255, 255) }, { Rect(0, 16, 32, 16), Color4B(255, 0, 0, 255) } }, 1.0f));
    image->release();
    EXPECT_TRUE(pixelNear(75, 25, 0, 255, 0));
    for (const auto& [x, y] : { std::pair { 55, 25 }, { 93, 25 }, { 75, 45 }, { 75, 5 }, { 10, 10 } })
        EXPECT_TRUE(pixelNear(x, y, 0, 0, 0)) << x << ", " << y;
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(LayoutTest, ClippingLayoutStopsTouchesOutsideIt)
{
    Layout* clip = layoutAt(10, 10, 30, 30);
    clip->setClippingEnabled(true);
    ProbeWidget* big = ProbeWidget::sized(80, 60, 40, 30);
    big->setTouchEnabled(true);
    listen(big, "big");
    clip->addChild(big);
    scene->addChild(clip);
    touch(EventTouch::EventCode::BEGAN, 60, 50);
    touch(EventTouch::EventCode::ENDED, 60, 50);
    EXPECT_TRUE(log.empty());
    touch(EventTouch::EventCode::BEGAN, 20, 20);
    touch(EventTouch::EventCode::ENDED, 20, 20);
    EXPECT_EQ(log, (std::vector<std::string> { "big BEGAN", "big ENDED", "big click" }));
    EXPECT_TRUE(big->isAffectByClipping());
}

TEST_F(LayoutTest, LayoutPassRunsLazilyAndAfterResizing)
{
    ui::VBox* box = ui::VBox::create(Size(100, 100));
    ProbeWidget* a = ProbeWidget::sized(20, 20, 0, 0);
    ProbeWidget* b = ProbeWidget::sized(20, 20, 0, 0);
    box->addChild(a);
    box->addChild(b);
    scene->addChild(box);
    EXPECT_TRUE(a->getPosition().equals(Vec2(0, 0)));
    renderFrame();
    EXPECT_TRUE(a->getPosition().equals(Vec2(10, 90)));
    EXPECT_TRUE(b->getPosition().equals(Vec2(10, 70)));

    // A taller box moves the stack up at the next frame.
    box->setContentSize(Size(100, 200));
    EXPECT_TRUE(box->isLayoutPending());
    renderFrame();
    EXPECT_TRUE(a->getPosition().equals(Vec2(10, 190)));

    // Hidden: no pass until visible again. A margin change needs a request.
    dynamic_cast<ui::LayoutParameter*>(a->getLayoutParameter())->setMargin(ui::Margin(0, 10, 0, 0));
    box->requestDoLayout();
    box->setVisible(false);
    renderFrame();
    EXPECT_TRUE(a->getPosition().equals(Vec2(10, 190)));
    box->setVisible(true);
    renderFrame();
    EXPECT_TRUE(a->getPosition().equals(Vec2(10, 180)));
    EXPECT_FALSE(box->isLayoutPending());

    // Removing a child closes the gap; forceDoLayout does not wait.
    box->removeChild(a);
    box->forceDoLayout();
    EXPECT_TRUE(b->getPosition().equals(Vec2(10, 190)));

    // A child sized in percent follows the box.
    ProbeWidget* half = ProbeWidget::sized(1, 1, 0, 0);
    half->setSizeType(ui::Widget::SizeType::PERCENT);
    half->setSizePercent(Vec2(0.5f, 0.25f));
    box->addChild(half);
    box->setContentSize(Size(80, 40));
    EXPECT_TRUE(half->getContentSize().equals(Size(40, 10)));
}

TEST_F(LayoutTest, FactoryCreatesEachRegisteredClass)
{
    // Registered without any static record of the test binary naming them.
    ObjectFactory* factory = ObjectFactory::getInstance();
    EXPECT_NE(dynamic_cast<Layout*>(factory->createObject("Layout")), nullptr);
    for (const auto& [name, record] : factory->getTypes()) {
        if (name.rfind("Test", 0) == 0)
            continue;
        SCOPED_TRACE(name);
        EXPECT_NE(dynamic_cast<ui::Widget*>(factory->createObject(name)), nullptr);
    }
}

} // namespace
} // namespace calyx::test
