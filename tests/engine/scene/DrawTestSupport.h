#pragma once

// A fixture for the layer and draw-node tests: a fresh director over a
// headless GL context of 96 × 64 pixels (window size in points the same),
// a running scene whose nodes hear the director's event dispatcher, and a
// helper that draws one frame and reads pixels back.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/GLView.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "support/DirectorGLSession.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace calyx::test {

class DrawFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    static void SetUpTestSuite() { context = openDirectorGLSession(kWidth, kHeight); }
    static void TearDownTestSuite() { closeDirectorGLSession(context); }
    void SetUp() override
    {
        ASSERT_TRUE(context->ok()) << context->error();
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        scene = Scene::create();
        scene->retain();
        dispatcher->setSceneGraphRoot(scene);
        scene->onEnter();
    }
    void TearDown() override
    {
        dispatcher->setSceneGraphRoot(nullptr);
        scene->onExit();
        scene->cleanup();
        scene->release();
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Clears to opaque black and renders the scene once, as the frame does.
    void renderFrame()
    {
        context->clear(0.0f, 0.0f, 0.0f, 1.0f);
        Renderer* renderer = director->getRenderer();
        renderer->clearDrawStats();
        scene->render(renderer);
    }

    GLTestContext::Pixel pixel(int x, int y) const { return context->pixel(x, y); }

    static std::string describe(const GLTestContext::Pixel& p)
    {
        return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", "
            + std::to_string(p[3]) + ")";
    }

    // Each channel of the pixel at (x, y) within `tolerance` of (r, g, b).
    ::testing::AssertionResult pixelNear(int x, int y, int r, int g, int b, int tolerance = 3) const
    {
        const GLTestContext::Pixel p = pixel(x, y);
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << describe(p)
                                             << ", expected about (" << r << ", " << g << ", " << b << ")";
    }

    static GLTestContext* context;
    Director* director = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;
};

inline GLTestContext* DrawFixture::context = nullptr;

} // namespace calyx::test
