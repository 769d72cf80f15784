#pragma once

// A fixture for the grid tests: a fresh director over a headless GL context
// of 160 x 120 pixels (window size in points the same, content scale 1), so
// that a capture texture is 256 x 128 with 160 x 120 content and a 4 x 3
// grid has 40-point cells. Helpers start grid actions on a NodeGrid and read
// its mesh.

#include "engine/actions/ActionGrid.h"
#include "engine/actions/Grid.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/scene/NodeGrid.h"
#include "support/DirectorGLSession.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace calyx::test {

class GridFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    static void SetUpTestSuite() { context = openDirectorGLSession(kWidth, kHeight); }
    static void TearDownTestSuite() { closeDirectorGLSession(context); }

    void SetUp() override
    {
        ASSERT_TRUE(context->ok()) << context->error();
        director = Director::getInstance();
        node = NodeGrid::create();
        node->retain();
    }
    void TearDown() override
    {
        node->release();
        node = nullptr;
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Starts the action on the fixture's node (as the action manager would)
    // and applies progress t.
    template <class A> A* run(A* action, float t)
    {
        EXPECT_NE(action, nullptr);
        action->startWithTarget(node);
        action->update(t);
        return action;
    }

    Grid3D* grid3D() const { return dynamic_cast<Grid3D*>(node->getGrid()); }
    TiledGrid3D* tiledGrid() const { return dynamic_cast<TiledGrid3D*>(node->getGrid()); }

    static ::testing::AssertionResult near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-3f)
    {
        if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance
            && std::fabs(actual.z - expected.z) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                             << expected.x << ", " << expected.y << ", " << expected.z << ")";
    }

    static GLTestContext* context;
    Director* director = nullptr;
    NodeGrid* node = nullptr;
};

inline GLTestContext* GridFixture::context = nullptr;

} // namespace calyx::test
