#pragma once

// A fixture for the layer and draw-node tests: a fresh director over a
// headless GL context of 96 × 64 pixels (window size in points the same),
// a running scene whose nodes hear the director's event dispatcher, and a
// helper that draws one frame and reads pixels back.

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Scene.h"
#include "support/DirectorFixture.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace calyx::test {

class DrawFixture : public DirectorFixture<96, 64, FixtureScene::RunningAsEventRoot> {
protected:
    void SetUp() override
    {
        DirectorFixture::SetUp();
        if (!HasFatalFailure())
            dispatcher = director->getEventDispatcher();
    }

    EventDispatcher* dispatcher = nullptr;
};

} // namespace calyx::test
