#pragma once

// A fixture for the grid tests: a fresh director over a headless GL context
// of 160 x 120 pixels (window size in points the same, content scale 1), so
// that a capture texture is 256 x 128 with 160 x 120 content and a 4 x 3
// grid has 40-point cells. Helpers start grid actions on a NodeGrid and read
// its mesh.

#include "engine/actions/ActionGrid.h"
#include "engine/actions/Grid.h"
#include "engine/core/Director.h"
#include "engine/scene/NodeGrid.h"
#include "support/DirectorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace calyx::test {

class GridFixture : public DirectorFixture<160, 120> {
protected:
    void SetUp() override
    {
        DirectorFixture::SetUp();
        if (HasFatalFailure())
            return;
        node = NodeGrid::create();
        node->retain();
    }
    void TearDown() override
    {
        if (node != nullptr)
            node->release();
        node = nullptr;
        DirectorFixture::TearDown();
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

    NodeGrid* node = nullptr;
};

} // namespace calyx::test
