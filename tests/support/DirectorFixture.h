#pragma once

// The director of test suites that render real frames: a fresh director
// drawing into a headless GL context of a fixed size through a HeadlessGLView
// (window size in points the same, 2D projection), and DirectorFixture, the
// test fixture over it with an optional running scene. Header-only: the
// suites that use it link the engine themselves.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace calyx::test {

// Ends the director a previous suite left (it holds GL objects of a context
// that is gone) and releases what the frame autoreleased.
inline void endTestDirector()
{
    if (Director* director = Director::peekInstance()) {
        director->end();
        director->mainLoop();
    }
    CCDirectorCaller::destroy();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// Gives the director (made now when there is none) a headless view of width
// x height points over the current context and the 2D projection.
inline Director* giveDirectorHeadlessView(float width, float height)
{
    Director* director = Director::getInstance();
    director->setOpenGLView(HeadlessGLView::create(width, height));
    director->setProjection(Director::Projection::_2D);
    return director;
}

// Opens a width x height context and gives a fresh director a headless view
// of that size over it. The caller owns the context; check ok() before use.
inline GLTestContext* openDirectorGLSession(int width, int height)
{
    endTestDirector();
    auto* context = new GLTestContext(width, height);
    if (context->ok())
        giveDirectorHeadlessView(static_cast<float>(width), static_cast<float>(height));
    return context;
}

inline void closeDirectorGLSession(GLTestContext*& context)
{
    endTestDirector();
    delete context;
    context = nullptr;
}

// What a DirectorFixture runs in each test.
enum class FixtureScene {
    None,
    // A scene made, retained and entered before each test, left and released
    // after it.
    Running,
    // A running scene that is also the root of the director's event
    // dispatcher, so that its nodes hear events.
    RunningAsEventRoot,
};

// A suite's director session of Width x Height pixels (opened once for the
// suite, with the context current in every test) and, as chosen, a running
// scene. What a test autoreleased is released after it.
template <int Width, int Height, FixtureScene SceneKind = FixtureScene::None>
class DirectorFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = Width;
    static constexpr int kHeight = Height;

    static void SetUpTestSuite() { context = openDirectorGLSession(kWidth, kHeight); }
    static void TearDownTestSuite() { closeDirectorGLSession(context); }
    void SetUp() override
    {
        ASSERT_TRUE(context->ok()) << context->error();
        context->makeCurrent();
        director = Director::getInstance();
        if (SceneKind == FixtureScene::None)
            return;
        scene = Scene::create();
        scene->retain();
        if (SceneKind == FixtureScene::RunningAsEventRoot)
            director->getEventDispatcher()->setSceneGraphRoot(scene);
        scene->onEnter();
    }
    void TearDown() override
    {
        if (SceneKind != FixtureScene::None && scene != nullptr) {
            if (SceneKind == FixtureScene::RunningAsEventRoot)
                director->getEventDispatcher()->setSceneGraphRoot(nullptr);
            scene->onExit();
            scene->cleanup();
            scene->release();
            scene = nullptr;
        }
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Clears to opaque black and renders the scene once, as the frame does;
    // answers the draw calls.
    ssize_t renderFrame()
    {
        context->clear(0.0f, 0.0f, 0.0f, 1.0f);
        Renderer* renderer = director->getRenderer();
        renderer->clearDrawStats();
        scene->render(renderer);
        return renderer->getDrawnBatches();
    }

    // The pixel at (x, y), bottom-left origin.
    GLTestContext::Pixel pixel(int x, int y) const { return context->pixel(x, y); }

    static std::string describe(const GLTestContext::Pixel& p)
    {
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", "
            + std::to_string(p[3]) + ")";
    }

    // Each channel of the pixel at (x, y) (bottom-left origin) within
    // `tolerance` of (r, g, b).
    ::testing::AssertionResult pixelNear(int x, int y, int r, int g, int b, int tolerance = 3) const
    {
        const GLTestContext::Pixel p = pixel(x, y);
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << describe(p)
                                             << ", expected about (" << r << ", " << g << ", " << b << ")";
    }

    static inline GLTestContext* context = nullptr;
    Director* director = nullptr;
    // The running scene; with FixtureScene::None, one the suite may keep
    // and release itself.
    Scene* scene = nullptr;
};

} // namespace calyx::test
