#include "engine/scene/RenderTexture.h"

#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/files/StoragePaths.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

#include "SpriteTestSupport.h"
#include "support/LogCapture.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace calyx {
namespace {

using Texel = std::array<int, 4>; // R, G, B, A (A 255 for images without alpha)

Texel texelOf(const Image* image, int x, int y)
{
    const int channels = image->getRenderFormat() == Texture2D::PixelFormat::RGB888 ? 3 : 4;
    const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * channels;
    return { p[0], p[1], p[2], channels == 4 ? p[3] : 255 };
}

::testing::AssertionResult texelNear(const Image* image, int x, int y, const Texel& expected, int tolerance = 3)
{
    const Texel t = texelOf(image, x, y);
    for (int c = 0; c < 4; ++c) {
        if (std::abs(t[c] - expected[c]) > tolerance) {
            return ::testing::AssertionFailure()
                << "texel (" << x << ", " << y << ") is (" << t[0] << ", " << t[1] << ", " << t[2] << ", " << t[3]
                << "), expected about (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

bool sameMatrix(const Mat4& a, const Mat4& b)
{
    return std::equal(std::begin(a.m), std::end(a.m), std::begin(b.m));
}

const Texel kOpaqueRed { 255, 0, 0, 255 };
const Texel kOpaqueGreen { 0, 255, 0, 255 };
const Texel kOpaqueBlue { 0, 0, 255, 255 };
const Texel kOpaqueBlack { 0, 0, 0, 255 };
const Texel kClear { 0, 0, 0, 0 };

class RenderTextureTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        renderer = director->getRenderer();
        savedPaths = platform::storagePaths();
        platform::setStoragePaths({ temp.path(), temp.path() + "documents/" });
        writable = FileUtils::getInstance()->getWritablePath();
    }
    void TearDown() override
    {
        platform::setStoragePaths(savedPaths);
        SpriteFixture::TearDown();
    }

    // The texture's pixels now, top row first; released by the test.
    static Image* readBack(RenderTexture* texture, bool flipped = true)
    {
        Image* image = texture->newImage(flipped);
        EXPECT_NE(image, nullptr);
        return image;
    }

    // Clears the texture, draws the node into it, renders and reads back.
    Image* drawAndReadBack(RenderTexture* texture, Node* node, const Color4F& clear)
    {
        texture->beginWithClear(clear.r, clear.g, clear.b, clear.a, 1.0f, 0);
        node->visit();
        texture->end();
        renderer->render();
        return readBack(texture);
    }

    // A clipping node whose stencil is the filled rectangle between the corners.
    static ClippingNode* rectClipper(const Vec2& from, const Vec2& to)
    {
        DrawNode* stencil = DrawNode::create();
        stencil->drawSolidRect(from, to, Color4F(1, 1, 1, 1));
        return ClippingNode::create(stencil);
    }

    // The quadrant sprite of SpriteTestSupport, 32 x 32, centred on `at`.
    Sprite* quadrantSprite(const Vec2& at)
    {
        Texture2D* texture
            = makeTexture("quadrants", 32, 32, [](int x, int y) { return test::quadrantTexel(x, y, 32, 32); });
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->setPosition(at);
        return sprite;
    }

    // The files in the writable folder, temporary ones included.
    std::vector<std::string> writableFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(writable))
            names.push_back(entry.path().filename().string());
        return names;
    }

    Renderer* renderer = nullptr;
    platform::StoragePaths savedPaths;
    std::string writable;
};

TEST_F(RenderTextureTest, ClearsFillTheTextureAndPutTheGLClearValuesBack)
{
    struct Case {
        const char* name;
        std::function<void(RenderTexture*)> clear;
        GLbitfield flags;
    };
    const Case cases[] = {
        { "colour", [](RenderTexture* t) { t->beginWithClear(1, 0, 0, 1); }, GL_COLOR_BUFFER_BIT },
        { "colour and depth", [](RenderTexture* t) { t->beginWithClear(1, 0, 0, 1, 0.25f); },
            GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT },
        { "colour, depth and stencil", [](RenderTexture* t) { t->beginWithClear(1, 0, 0, 1, 0.25f, 7); },
            GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT },
        { "explicit flags", [](RenderTexture* t) { t->beginWithClear(1, 0, 0, 1, 0.25f, 7, GL_COLOR_BUFFER_BIT); },
            GL_COLOR_BUFFER_BIT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTexture* texture
            = RenderTexture::create(16, 8, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
        ASSERT_NE(texture, nullptr);
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
        glClearDepthf(0.5f);
        glClearStencil(3);

        c.clear(texture);
        texture->end();
        EXPECT_EQ(texture->getClearFlags(), c.flags);
        renderer->render();

        Image* image = readBack(texture);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->getWidth(), 16);
        EXPECT_EQ(image->getHeight(), 8);
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 15, 0 }, { 0, 7 }, { 15, 7 } })
            EXPECT_TRUE(texelNear(image, x, y, kOpaqueRed));
        image->release();

        GLfloat color[4];
        GLfloat depth = 0;
        GLint stencil = 0;
        glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
        EXPECT_NEAR(color[0], 0.1f, 1e-3f);
        EXPECT_NEAR(color[3], 0.4f, 1e-3f);
        EXPECT_FLOAT_EQ(depth, 0.5f);
        EXPECT_EQ(stencil, 3);
    }

    // The depth and stencil clears of their own leave the GL values alone too.
    RenderTexture* texture = RenderTexture::create(4, 4, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    texture->clearDepth(0.75f);
    renderer->render();
    texture->clearStencil(9);
    GLfloat depth = 0;
    GLint stencil = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    EXPECT_FLOAT_EQ(depth, 0.5f);
    EXPECT_EQ(stencil, 3);
    EXPECT_FLOAT_EQ(texture->getClearDepth(), 0.75f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1);
    glClearStencil(0);
}

TEST_F(RenderTextureTest, ASpriteDrawnIntoTheTextureReadsBackAndShowsUprightOnScreen)
{
    RenderTexture* texture = RenderTexture::create(64, 64);
    ASSERT_NE(texture, nullptr);
    Sprite* sprite = quadrantSprite(Vec2(16, 48)); // the top-left quarter of the texture

    Image* image = drawAndReadBack(texture, sprite, Color4F(0, 0, 0, 0));
    ASSERT_NE(image, nullptr);
    // Top row first: the sprite's red quadrant is at the image's top left.
    EXPECT_TRUE(texelNear(image, 8, 8, kOpaqueRed));
    EXPECT_TRUE(texelNear(image, 24, 8, kOpaqueGreen));
    EXPECT_TRUE(texelNear(image, 8, 24, kOpaqueBlue));
    EXPECT_TRUE(texelNear(image, 24, 24, { 255, 255, 0, 255 }));
    EXPECT_TRUE(texelNear(image, 48, 48, kClear));

    // As GL reads them: the bottom row first.
    Image* asRead = readBack(texture, false);
    ASSERT_NE(asRead, nullptr);
    for (int y : { 0, 8, 24, 40, 63 }) {
        for (int x : { 8, 24, 48 })
            EXPECT_EQ(texelOf(asRead, x, 63 - y), texelOf(image, x, y)) << x << ", " << y;
    }
    asRead->release();
    image->release();

    // On screen the node shows the texture centred on its position, upright.
    texture->setPosition(Vec2(96, 64)); // the texture covers 64..128 x 32..96
    scene->addChild(texture);
    renderFrame();
    EXPECT_TRUE(pixelNear(64 + 8, 96 - 8, 255, 0, 0));
    EXPECT_TRUE(pixelNear(64 + 24, 96 - 8, 0, 255, 0));
    EXPECT_TRUE(pixelNear(64 + 8, 96 - 24, 0, 0, 255));
    EXPECT_TRUE(pixelNear(64 + 48, 32 + 16, 0, 0, 0));
    EXPECT_TRUE(texture->getSprite()->isFlippedY());
    EXPECT_EQ(texture->getSprite()->getBlendFunc(), BlendFunc::Premultiplied);
}

TEST_F(RenderTextureTest, BeginAndEndPutTheStacksViewportAndFrameBufferBack)
{
    for (bool keepMatrix : { false, true }) {
        SCOPED_TRACE(keepMatrix ? "keep matrix" : "texture projection");
        RenderTexture* texture = RenderTexture::create(64, 32);
        ASSERT_NE(texture, nullptr);
        texture->setKeepMatrix(keepMatrix);

        GLint frameBufferBefore = -1;
        GLint viewportBefore[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBufferBefore);
        glGetIntegerv(GL_VIEWPORT, viewportBefore);
        const Mat4 projectionBefore = director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION);
        const Mat4 modelViewBefore = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
        const size_t projectionDepth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION);
        const size_t modelViewDepth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW);

        // What the renderer sees between the begin and end commands.
        GLint frameBufferInside = -1;
        GLint viewportInside[4] = {};
        Vec4 cornerInside;
        CustomCommand probe;
        probe.init(0);
        probe.func = [&]() {
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBufferInside);
            glGetIntegerv(GL_VIEWPORT, viewportInside);
            director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION)
                .transformVector(Vec4(64, 32, 0, 1), &cornerInside);
        };

        texture->begin();
        EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION), projectionDepth + 1);
        EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), modelViewDepth + 1);
        renderer->addCommand(&probe);
        texture->end();
        EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION), projectionDepth);
        EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), modelViewDepth);
        renderer->render();

        EXPECT_NE(frameBufferInside, frameBufferBefore);
        EXPECT_EQ(viewportInside[2], 64);
        EXPECT_EQ(viewportInside[3], 32);
        if (keepMatrix) {
            const Mat4 inside = projectionBefore;
            Vec4 expected;
            inside.transformVector(Vec4(64, 32, 0, 1), &expected);
            EXPECT_NEAR(cornerInside.x, expected.x, 1e-4f);
        } else {
            // The texture's top-right corner is the top right of clip space.
            EXPECT_NEAR(cornerInside.x / cornerInside.w, 1.0f, 1e-4f);
            EXPECT_NEAR(cornerInside.y / cornerInside.w, 1.0f, 1e-4f);
        }

        GLint frameBufferAfter = -1;
        GLint viewportAfter[4] = {};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frameBufferAfter);
        glGetIntegerv(GL_VIEWPORT, viewportAfter);
        EXPECT_EQ(frameBufferAfter, frameBufferBefore);
        EXPECT_EQ(std::vector<GLint>(viewportAfter, viewportAfter + 4),
            std::vector<GLint>(viewportBefore, viewportBefore + 4));
        EXPECT_TRUE(sameMatrix(director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION), projectionBefore));
        EXPECT_TRUE(sameMatrix(director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW), modelViewBefore));
    }
}

TEST_F(RenderTextureTest, AVirtualViewportShiftsTheDrawingAndRefusesEmptySizes)
{
    RenderTexture* texture = RenderTexture::create(32, 32);
    ASSERT_NE(texture, nullptr);
    LayerColor* rightHalf = LayerColor::create(Color4B(255, 0, 0, 255), 16, 32);
    rightHalf->setPosition(Vec2(16, 0));

    test::LogCapture log;
    texture->setVirtualViewport(Vec2(0, 0), Rect(0, 0, 0, 32), Rect(0, 0, 32, 32));
    texture->setVirtualViewport(Vec2(0, 0), Rect(0, 0, 32, 32), Rect(0, 0, 32, -1));
    EXPECT_EQ(log.count(), 2u);
    EXPECT_TRUE(log.contains("setVirtualViewport"));

    // The texture is the part of a larger target that starts 16 points
    // further right: what lies at 16..32 there lands at 0..16 here.
    texture->setVirtualViewport(Vec2(16, 0), Rect(0, 0, 32, 32), Rect(0, 0, 32, 32));
    Image* image = drawAndReadBack(texture, rightHalf, Color4F(0, 0, 0, 1));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(texelNear(image, 4, 16, kOpaqueRed));
    EXPECT_TRUE(texelNear(image, 28, 16, kOpaqueBlack));
    image->release();
}

TEST_F(RenderTextureTest, SizesAreInPointsAtTheContentScaleFactor)
{
    director->setContentScaleFactor(2.0f);
    RenderTexture* texture = RenderTexture::create(100, 50);
    ASSERT_NE(texture, nullptr);
    Texture2D* pixels = texture->getSprite()->getTexture();
    EXPECT_EQ(pixels->getPixelsWide(), 200);
    EXPECT_EQ(pixels->getPixelsHigh(), 100);
    EXPECT_TRUE(texture->getSprite()->getContentSize().equals(Size(100, 50)));
    Image* image = readBack(texture);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 200);
    EXPECT_EQ(image->getHeight(), 100);
    image->release();
}

TEST_F(RenderTextureTest, SavedFilesReadBackInTheFormatTheirNamesChoose)
{
    RenderTexture* texture = RenderTexture::create(8, 4);
    ASSERT_NE(texture, nullptr);
    // Drawn colours are premultiplied: half-transparent full red.
    texture->clear(0.5f, 0, 0, 0.5f);

    struct Case {
        const char* name;
        bool isRGBA;
        Image::Format type;
        Texel texel;
    };
    const Case cases[] = {
        // Stored as straight alpha (255, 0, 0, 128); decoding premultiplies again.
        { "alpha.png", true, Image::Format::PNG, { 128, 0, 0, 128 } },
        // Without alpha the premultiplied colour is kept.
        { "opaque.PNG", false, Image::Format::PNG, { 128, 0, 0, 255 } },
        { "photo.jpg", true, Image::Format::JPG, { 128, 0, 0, 255 } },
        { "no-extension", true, Image::Format::JPG, { 128, 0, 0, 255 } },
    };
    std::vector<std::string> calledBack;
    for (const Case& c : cases) {
        EXPECT_TRUE(texture->saveToFile(c.name, c.isRGBA, [&](RenderTexture* saved, const std::string& path) {
            EXPECT_EQ(saved, texture);
            calledBack.push_back(path);
        }));
    }
    EXPECT_TRUE(calledBack.empty()); // the saves wait for the renderer
    renderer->render();

    ASSERT_EQ(calledBack.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calledBack[i], writable + c.name);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithImageFile(writable + c.name));
        EXPECT_EQ(image->getFileType(), c.type);
        EXPECT_EQ(image->getWidth(), 8);
        EXPECT_EQ(image->getHeight(), 4);
        EXPECT_TRUE(texelNear(image, 3, 2, c.texel));
        image->release();
    }
}

TEST_F(RenderTextureTest, BadSavesFailCleanly)
{
    RenderTexture* texture = RenderTexture::create(8, 8);
    ASSERT_NE(texture, nullptr);
    texture->clear(0, 0, 1, 1);
    test::LogCapture log;
    int calls = 0;
    auto count = [&](RenderTexture*, const std::string&) { ++calls; };

    // Refused at once: nothing queued, no callback.
    for (const char* name : { "", "../outside.png", "sub/../../outside.png", ".." }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(texture->saveToFile(name, true, count));
    }
    // Queued, but the folder does not exist: the callback still runs.
    EXPECT_TRUE(texture->saveToFile("missing-folder/shot.png", true, count));
    // A render texture never initialised has nothing to write.
    auto* bare = new RenderTexture();
    EXPECT_TRUE(bare->saveToFile("bare.png", true, count));
    EXPECT_EQ(bare->newImage(), nullptr);
    // A save asked for from a save's callback, while the frame renders, would
    // be lost with the frame's queues: refused.
    bool savedAgain = true;
    EXPECT_TRUE(texture->saveToFile("first.png", true, [&](RenderTexture* saved, const std::string&) {
        ++calls;
        savedAgain = saved->saveToFile("again.png", true, count);
    }));
    renderer->render();
    bare->release();
    renderer->render();

    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(savedAgain);
    EXPECT_TRUE(log.contains("\"again.png\" is asked for while the frame is being rendered"));
    EXPECT_TRUE(log.contains("\"../outside.png\" is not a file name under the writable path"));
    EXPECT_TRUE(log.contains("missing-folder/shot.png\" was not written"));
    EXPECT_TRUE(log.contains("has no texture"));
    EXPECT_EQ(writableFiles(), std::vector<std::string> { "first.png" });
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "outside.png"));
}

TEST_F(RenderTextureTest, CreateRefusesWhatGLCannotDrawInto)
{
    const int tooWide = Configuration::getInstance()->getMaxTextureSize() + 1;
    struct Case {
        const char* name;
        int width;
        int height;
        Texture2D::PixelFormat format;
        GLuint depthStencil;
        bool made;
    };
    const Case cases[] = {
        { "empty", 0, 0, Texture2D::PixelFormat::RGBA8888, 0, false },
        { "negative", -5, 10, Texture2D::PixelFormat::RGBA8888, 0, false },
        { "wider than a texture", tooWide, 4, Texture2D::PixelFormat::RGBA8888, 0, false },
        { "unknown pixel format", 4, 4, static_cast<Texture2D::PixelFormat>(999), 0, false },
        { "not a render-buffer format", 4, 4, Texture2D::PixelFormat::RGBA8888, 0x1234, false },
        { "stencil only as depth", 4, 4, Texture2D::PixelFormat::RGBA8888, GL_STENCIL_INDEX8, false },
        { "RGB565", 4, 4, Texture2D::PixelFormat::RGB565, 0, true },
        { "RGBA4444 with depth", 4, 4, Texture2D::PixelFormat::RGBA4444, GL_DEPTH_COMPONENT16, true },
        { "packed depth-stencil", 4, 4, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        RenderTexture* texture = RenderTexture::create(c.width, c.height, c.format, c.depthStencil);
        EXPECT_EQ(texture != nullptr, c.made);
        EXPECT_EQ(log.contains("nothing made"), !c.made);
        // A refusal leaves no GL error for the next upload to trip on.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Nothing half-built: an object whose init failed does nothing and says so.
    auto* failed = new RenderTexture();
    EXPECT_FALSE(failed->initWithWidthAndHeight(4, 4, Texture2D::PixelFormat::RGBA8888, 0x1234));
    EXPECT_EQ(failed->getSprite(), nullptr);
    EXPECT_EQ(failed->getChildrenCount(), 0);
    test::LogCapture log;
    const size_t depth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION);
    failed->begin();
    failed->end();
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION), depth);
    EXPECT_TRUE(log.contains("has no frame buffer"));
    EXPECT_TRUE(log.contains("no begin to end"));
    failed->release();
}

// Each way of making a render texture clips as the screen does; one made
// without a stencil buffer gets one when a clipping node first draws into it.
TEST_F(RenderTextureTest, AClippingNodeClipsInsideEveryKindOfRenderTexture)
{
    struct Form {
        const char* name;
        std::function<RenderTexture*()> make;
    };
    const Form forms[] = {
        { "create(w, h)", [] { return RenderTexture::create(32, 32); } },
        { "RGBA8888", [] { return RenderTexture::create(32, 32, Texture2D::PixelFormat::RGBA8888); } },
        { "RGB565", [] { return RenderTexture::create(32, 32, Texture2D::PixelFormat::RGB565); } },
        { "RGBA4444 with a depth-only buffer",
            [] { return RenderTexture::create(32, 32, Texture2D::PixelFormat::RGBA4444, GL_DEPTH_COMPONENT16); } },
        { "packed depth-stencil",
            [] { return RenderTexture::create(32, 32, Texture2D::PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES); } },
    };
    for (const Form& form : forms) {
        for (const bool inverted : { false, true }) {
            SCOPED_TRACE(std::string(form.name) + (inverted ? ", inverted" : ""));
            RenderTexture* texture = form.make();
            ASSERT_NE(texture, nullptr);
            // The stencil is the left half; the child a red band across the
            // middle rows, so above and below it nothing may show, neither
            // the child nor anything the stencil draws.
            ClippingNode* clipper = rectClipper(Vec2(0, 0), Vec2(16, 32));
            clipper->setInverted(inverted);
            LayerColor* band = LayerColor::create(Color4B(255, 0, 0, 255), 32, 16);
            band->setPosition(Vec2(0, 8));
            clipper->addChild(band);

            // The first frame makes the stencil buffer, the second finds it.
            for (int frame = 0; frame < 2; ++frame) {
                SCOPED_TRACE(frame);
                Image* image = drawAndReadBack(texture, clipper, Color4F(0, 0, 0, 1));
                ASSERT_NE(image, nullptr);
                EXPECT_TRUE(texelNear(image, 4, 16, inverted ? kOpaqueBlack : kOpaqueRed));
                EXPECT_TRUE(texelNear(image, 28, 16, inverted ? kOpaqueRed : kOpaqueBlack));
                for (const auto& [x, y] : { std::pair { 4, 2 }, { 28, 2 }, { 4, 29 }, { 28, 29 } })
                    EXPECT_TRUE(texelNear(image, x, y, kOpaqueBlack)) << x << ", " << y;
                image->release();
            }
            EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

// What the renderer finds between a render texture's begin and end commands.
class SessionProbe {
public:
    SessionProbe()
    {
        _command.func = [this]() { glGetIntegerv(GL_STENCIL_BITS, &stencilBits); };
    }
    void add(Renderer* renderer)
    {
        _command.init(0);
        renderer->addCommand(&_command);
    }
    GLint stencilBits = -1;

private:
    CustomCommand _command;
};

// A stencil buffer costs four bytes a pixel: a render texture without one
// gets it only once clipping draws into it, keeps it, and from then on its
// clears with a stencil value reach it.
TEST_F(RenderTextureTest, AStencilBufferComesWhenClippingFirstDrawsIntoTheTexture)
{
    RenderTexture* texture = RenderTexture::create(32, 32);
    ASSERT_NE(texture, nullptr);
    ClippingNode* clipper = rectClipper(Vec2(0, 0), Vec2(32, 32));

    SessionProbe before;
    texture->begin();
    before.add(renderer);
    texture->end();
    renderer->render();
    EXPECT_EQ(before.stencilBits, 0);

    // A red layer drawn only where stencil bit 7 is set: the clipping node
    // owns bit 0, so bit 7 is what the clear of the session left.
    CustomCommand testBit7;
    testBit7.func = []() {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_EQUAL, 0x80, 0x80);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    };
    CustomCommand stopTesting;
    stopTesting.func = []() {
        glDisable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
    };
    LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 32, 32);
    struct Frame {
        int clearStencil;
        bool clip;
        GLint stencilBits;
        Texel shown;
    };
    const Frame frames[] = {
        // The new buffer starts as the session's clear would have left it...
        { 0x80, true, 8, kOpaqueRed },
        // ... stays, and later clears reach it, with or without clipping.
        { 0, false, 8, kOpaqueBlack },
        { 0x80, false, 8, kOpaqueRed },
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.clearStencil);
        SessionProbe probe;
        texture->beginWithClear(0, 0, 0, 1, 1.0f, f.clearStencil);
        if (f.clip)
            clipper->visit();
        probe.add(renderer);
        testBit7.init(0);
        renderer->addCommand(&testBit7);
        red->visit();
        stopTesting.init(0);
        renderer->addCommand(&stopTesting);
        texture->end();
        renderer->render();
        EXPECT_EQ(probe.stencilBits, f.stencilBits);
        Image* image = readBack(texture);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(texelNear(image, 16, 16, f.shown));
        image->release();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A render texture drawn inside a clipping node on screen has a stencil of
// its own: the screen's clipping limits where its sprite shows, not what is
// drawn into it, and a clipping node drawn into it clips by its own stencil.
TEST_F(RenderTextureTest, ClippingAroundARenderTextureDoesNotReachIntoIt)
{
    for (const GLuint depthStencil : { 0u, static_cast<GLuint>(GL_DEPTH24_STENCIL8_OES) }) {
        SCOPED_TRACE(depthStencil);
        RenderTexture* texture = RenderTexture::create(32, 32, Texture2D::PixelFormat::RGBA8888, depthStencil);
        ASSERT_NE(texture, nullptr);
        ClippingNode* inner = rectClipper(Vec2(0, 0), Vec2(32, 16));
        inner->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 32, 32));
        texture->addChild(inner);
        texture->setClearColor(Color4F(0, 0, 1, 1));
        texture->setClearFlags(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        texture->setAutoDraw(true);
        // At the origin, so its children land in the texture as placed; the
        // sprite shows the texture at 0..32 x 0..32 of the window.
        texture->getSprite()->setPosition(Vec2(16, 16));
        ClippingNode* outer = rectClipper(Vec2(0, 0), Vec2(96, 128));
        outer->addChild(texture);
        // Drawn after the texture, and still clipped by the screen's stencil.
        LayerColor* green = LayerColor::create(Color4B(0, 255, 0, 255), 192, 64);
        green->setPosition(Vec2(0, 64));
        outer->addChild(green);
        scene->addChild(outer);

        // The sprite is drawn before the texture is: it shows the last frame's.
        renderFrame();
        renderFrame();
        Image* image = readBack(texture);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(texelNear(image, 16, 24, kOpaqueRed)); // the bottom half
        EXPECT_TRUE(texelNear(image, 16, 8, kOpaqueBlue)); // the clear colour above
        image->release();
        EXPECT_TRUE(pixelNear(8, 8, 255, 0, 0));
        EXPECT_TRUE(pixelNear(8, 24, 0, 0, 255));
        EXPECT_TRUE(pixelNear(40, 100, 0, 255, 0));
        EXPECT_TRUE(pixelNear(150, 100, 0, 0, 0));
        EXPECT_EQ(ClippingNode::getCurrentLayer(), -1);
        scene->removeChild(outer);
    }
}

TEST_F(RenderTextureTest, AutoDrawRedrawsTheChildrenIntoTheTextureEachFrame)
{
    RenderTexture* texture = RenderTexture::create(32, 32);
    ASSERT_NE(texture, nullptr);
    LayerColor* child = LayerColor::create(Color4B(0, 0, 255, 255), 16, 32); // the left half
    texture->addChild(child);
    texture->setClearColor(Color4F(0, 1, 0, 1));
    texture->setClearFlags(GL_COLOR_BUFFER_BIT);
    texture->setAutoDraw(true);
    // At the origin, so the children's places in the node are places in the
    // texture; its sprite then covers -16..16 on screen.
    scene->addChild(texture);

    for (const Texel& expected : { kOpaqueBlue, kOpaqueRed }) {
        renderFrame();
        Image* image = readBack(texture);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(texelNear(image, 4, 16, expected));
        EXPECT_TRUE(texelNear(image, 28, 16, kOpaqueGreen));
        image->release();
        child->setColor(Color3B(255, 0, 0));
    }
    // The children show only through the texture the sprite draws: its right
    // half is green, and above the sprite the child itself is not drawn.
    EXPECT_TRUE(pixelNear(4, 8, 0, 255, 0));
    EXPECT_TRUE(pixelNear(4, 24, 0, 0, 0));
}

TEST_F(RenderTextureTest, SeveralUsesInOneFrameEachDrawOnceWithTheirOwnValues)
{
    RenderTexture* texture = RenderTexture::create(8, 8);
    ASSERT_NE(texture, nullptr);
    Texture2D* halfWhite = makeTexture("half-white", 8, 8, [](int, int) { return Color4B(128, 128, 128, 128); });
    Sprite* translucent = Sprite::createWithTexture(halfWhite);
    translucent->setPosition(Vec2(4, 4));

    texture->clear(1, 0, 0, 1);
    ASSERT_TRUE(texture->saveToFile("first.png"));
    texture->clear(0, 0, 1, 1);
    ASSERT_TRUE(texture->saveToFile("second.png"));
    texture->begin();
    translucent->visit();
    texture->end();
    ASSERT_TRUE(texture->saveToFile("third.png"));
    renderer->render();

    const std::pair<const char*, Texel> expected[] = {
        { "first.png", kOpaqueRed },
        { "second.png", kOpaqueBlue },
        // Half white over blue once; twice would be (192, 192, 255).
        { "third.png", { 128, 128, 255, 255 } },
    };
    for (const auto& [name, texel] : expected) {
        SCOPED_TRACE(name);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithImageFile(writable + name));
        EXPECT_TRUE(texelNear(image, 4, 4, texel));
        image->release();
    }
}

// A render texture used while another is drawn into gives the outer one its
// viewport back: what is drawn into the outer texture after the inner one's
// end lands where it would have without it.
TEST_F(RenderTextureTest, ATextureDrawnInsideAnotherGivesItsViewportBack)
{
    RenderTexture* outer = RenderTexture::create(64, 64);
    RenderTexture* inner = RenderTexture::create(16, 16);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    LayerColor* patch = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
    patch->setPosition(Vec2(20, 20));

    outer->beginWithClear(0, 0, 0, 0);
    inner->beginWithClear(0, 0, 1, 1);
    inner->end();
    patch->visit();
    outer->end();
    renderer->render();

    // Red texels, and those of them inside the patch's square.
    Image* picture = readBack(outer, false);
    ASSERT_NE(picture, nullptr);
    int red = 0;
    int redInside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (texelOf(picture, x, y) != kOpaqueRed)
                continue;
            ++red;
            redInside += x >= 20 && x < 40 && y >= 20 && y < 40;
        }
    }
    EXPECT_EQ(red, 400);
    EXPECT_EQ(redInside, 400);
    picture->release();
    Image* innerPicture = readBack(inner);
    ASSERT_NE(innerPicture, nullptr);
    EXPECT_TRUE(texelNear(innerPicture, 8, 8, kOpaqueBlue));
    innerPicture->release();
}

TEST_F(RenderTextureTest, TheTextureOutlivesTheSpriteAndTheNodeOutlivesItsCommands)
{
    auto* texture = new RenderTexture();
    ASSERT_TRUE(texture->initWithWidthAndHeight(8, 8, Texture2D::PixelFormat::RGBA8888));
    // A script can swap the sprite and take the children out: the texture stays.
    texture->setSprite(Sprite::create());
    texture->removeAllChildren();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();

    texture->clear(0, 1, 0, 1);
    std::string savedTo;
    ASSERT_TRUE(
        texture->saveToFile("late.png", true, [&](RenderTexture*, const std::string& path) { savedTo = path; }));
    // The last reference goes before the frame is drawn: the queued commands
    // keep the node until they have run.
    texture->release();
    renderer->render();
    EXPECT_EQ(savedTo, writable + "late.png");
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(savedTo));
    EXPECT_TRUE(texelNear(image, 4, 4, kOpaqueGreen));
    image->release();
}

// The node visits its sprite: an ancestor is refused as the sprite, and a
// sprite that becomes one later (the node added under it) is drawn once.
TEST_F(RenderTextureTest, ASpriteThatReachesTheNodeIsRefusedOrDrawnOnce)
{
    RenderTexture* texture = RenderTexture::create(8, 8);
    ASSERT_NE(texture, nullptr);
    Sprite* shown = texture->getSprite();
    Sprite* parent = quadrantSprite(Vec2(50, 50));
    parent->addChild(texture);
    test::LogCapture log;
    texture->setSprite(parent);
    EXPECT_EQ(texture->getSprite(), shown);
    EXPECT_TRUE(log.contains("RenderTexture::setSprite"));

    parent->removeChild(texture, false);
    texture->setSprite(parent);
    parent->addChild(texture);
    scene->addChild(parent);
    // The node, reached again through its sprite, adds nothing more: the
    // frame ends and draws the parent.
    renderFrame();
    EXPECT_GE(renderer->getDrawnBatches(), 1);
    scene->removeChild(parent);
    // The sprite holds the node and the node its sprite: the test breaks the circle.
    texture->setSprite(shown);
}

TEST_F(RenderTextureTest, TheCopyTexturePathKeepsWhatWasDrawn)
{
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    Configuration::getInstance()->gatherGPUInfo(extensions + " GL_QCOM");
    RenderTexture* texture = RenderTexture::create(8, 8);
    Configuration::getInstance()->gatherGPUInfo();
    ASSERT_NE(texture, nullptr);

    texture->clear(0, 1, 0, 1);
    renderer->render();
    Image* image = readBack(texture);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(texelNear(image, 4, 4, kOpaqueGreen));
    image->release();
}

// What the renderer is given while it runs its commands (a script node's
// draw) it drops: a begin there is refused, and the node keeps no hold on
// itself for commands that would never run.
TEST_F(RenderTextureTest, ABeginWhileTheCommandsRunIsRefused)
{
    RenderTexture* texture = RenderTexture::create(8, 8);
    ASSERT_NE(texture, nullptr);
    CustomCommand drawing;
    drawing.init(0);
    drawing.func = [&] {
        texture->begin();
        texture->end();
    };
    renderer->addCommand(&drawing);
    test::LogCapture log;
    renderer->render();
    EXPECT_TRUE(log.contains("RenderTexture::begin: called while the frame's commands are being rendered"))
        << log.count();
    EXPECT_TRUE(log.contains("RenderTexture::end: no begin to end; ignored"));
    // Only the autorelease pool's.
    EXPECT_EQ(texture->getReferenceCount(), 1u);
}

// The real director's frames, each case with a director of its own.
class RenderTextureFrameTest : public RenderTextureTest {
protected:
    void SetUp() override
    {
        test::endTestDirector();
        if (context->ok())
            test::giveDirectorHeadlessView(kWidth, kHeight);
        RenderTextureTest::SetUp();
        director->setWallClock(&clock);
    }
    void TearDown() override
    {
        RenderTextureTest::TearDown();
        test::endTestDirector();
    }

    void frame()
    {
        clock.advance(1.0 / 60);
        director->mainLoop();
    }

    static Scene* filled(const Color4B& colour)
    {
        Scene* filledScene = Scene::create();
        filledScene->addChild(LayerColor::create(colour));
        return filledScene;
    }

    static GLint boundFrameBuffer()
    {
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        return bound;
    }

    platform::VirtualWallClock clock;
};

// A begin left without its end (a script that forgot it, or threw in
// between) is ended for it, with one log line naming the render texture,
// and gives its hold on the node back. One begun before the frame (in an
// update) ends before the scene is drawn, so that very frame shows the
// scene; one begun after the scene was drawn (an after-visit listener) ends
// before the renderer runs its commands. The frames after, and a scene that
// replaces the running one, draw on screen as ever.
TEST_F(RenderTextureFrameTest, ABeginLeftOpenEndsWithTheFrameAndTheWindowShowsTheScene)
{
    director->runWithScene(filled(Color4B(255, 0, 0, 255)));
    frame();
    frame();
    ASSERT_TRUE(pixelNear(10, 10, 255, 0, 0));
    const GLint windowFrameBuffer = boundFrameBuffer();
    RenderTexture* texture = RenderTexture::create(16, 8);
    ASSERT_NE(texture, nullptr);
    texture->setName("forgotten");
    texture->retain();
    const std::string line = "RenderTexture 16 x 8 \"forgotten\": begin() was not followed by end() ";

    {
        SCOPED_TRACE("begun before the frame");
        test::LogCapture log;
        texture->begin();
        frame();
        EXPECT_EQ(boundFrameBuffer(), windowFrameBuffer);
        EXPECT_TRUE(pixelNear(10, 10, 255, 0, 0));
        EXPECT_EQ(log.lines(), std::vector<std::string> { line + "before the frame's scene was drawn; ended" });
        EXPECT_EQ(texture->getReferenceCount(), 1u);
    }
    {
        SCOPED_TRACE("begun after the scene was drawn");
        EventDispatcher* dispatcher = director->getEventDispatcher();
        auto* listener
            = dispatcher->addCustomEventListener(Director::EVENT_AFTER_VISIT, [&](EventCustom*) { texture->begin(); });
        test::LogCapture log;
        frame();
        dispatcher->removeEventListener(listener);
        EXPECT_EQ(log.lines(), std::vector<std::string> { line + "before the frame's commands were rendered; ended" });
        frame();
        EXPECT_EQ(boundFrameBuffer(), windowFrameBuffer);
        EXPECT_TRUE(pixelNear(10, 10, 255, 0, 0));
        EXPECT_EQ(texture->getReferenceCount(), 1u);
    }
    {
        SCOPED_TRACE("a scene replacing the running one");
        texture->begin();
        director->replaceScene(filled(Color4B(0, 0, 255, 255)));
        frame();
        EXPECT_TRUE(pixelNear(10, 10, 0, 0, 255));
        frame();
        EXPECT_TRUE(pixelNear(10, 10, 0, 0, 255));
        EXPECT_EQ(texture->getReferenceCount(), 1u);
    }
    texture->release();
}

// A game that leaves a begin open every frame is told so once in full, then
// in counts, at most one line a second; the count still open is told when
// the director ends.
TEST_F(RenderTextureFrameTest, ABeginLeftOpenEveryFrameIsLoggedOnceThenCounted)
{
    director->runWithScene(filled(Color4B(255, 0, 0, 255)));
    RenderTexture* texture = RenderTexture::create(16, 8);
    ASSERT_NE(texture, nullptr);
    texture->setName("every frame");
    texture->retain();
    const std::string line
        = "RenderTexture 16 x 8 \"every frame\": begin() was not followed by end() before the frame's scene was drawn; "
          "ended";
    constexpr int kFrames = 600;
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        texture->begin();
        frame();
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    director->end();
    director->mainLoop();
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), line);
    long counted = 0;
    const std::string lead = "the same warning again (";
    for (size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind(lead, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("): " + line), std::string::npos) << lines[i];
        counted += std::stol(lines[i].substr(lead.size()));
    }
    EXPECT_EQ(counted, kFrames - 1);
    EXPECT_LE(lines.size(), static_cast<size_t>(seconds) + 3) << "more than one summary a second";
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    test::giveDirectorHeadlessView(kWidth, kHeight);
    director = Director::getInstance();
    texture->release();
}

// A director that ends drops the begins still open, logged, with their
// hold on the nodes.
TEST_F(RenderTextureFrameTest, AnEndingDirectorDropsTheBeginsLeftOpen)
{
    RenderTexture* texture = RenderTexture::create(8, 8);
    ASSERT_NE(texture, nullptr);
    texture->retain();
    const unsigned int held = texture->getReferenceCount();
    texture->begin();
    {
        test::LogCapture log;
        director->end();
        director->mainLoop();
        EXPECT_EQ(log.lines(),
            std::vector<std::string> {
                "RenderTexture 8 x 8: begin() was not followed by end() when the director ended; dropped" });
    }
    EXPECT_EQ(texture->getReferenceCount(), held);
    // A director again for the node's last release and the fixture.
    test::giveDirectorHeadlessView(kWidth, kHeight);
    director = Director::getInstance();
    texture->release();
}

} // namespace
} // namespace calyx
