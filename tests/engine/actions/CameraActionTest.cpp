#include "engine/actions/ActionCamera.h"

#include "MotionTestSupport.h"
#include "engine/math/Mat4.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace calyx {
namespace {

using test::kFrame;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class CameraActionTest : public test::ActionFixture { };

void expectMatrixNear(const Mat4& actual, const Mat4& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
}

Mat4 lookAt(const Vec3& eye)
{
    Mat4 m;
    Mat4::createLookAt(eye, Vec3(0, 0, 0), Vec3(0, 1, 0), &m);
    return m;
}

TEST_F(CameraActionTest, FreshCameraAndNaNParametersStartFromTheCurrentEye)
{
    OrbitCamera* camera = OrbitCamera::create(1.0f, 5.0f, 0.0f, 10.0f, 0.0f, 20.0f, 0.0f);
    ASSERT_NE(camera, nullptr);
    float radius = -1.0f, zenith = -1.0f, azimuth = -1.0f;
    camera->sphericalRadius(&radius, &zenith, &azimuth);
    EXPECT_FLOAT_EQ(radius, 1.0f);
    EXPECT_FLOAT_EQ(zenith, 0.0f);
    EXPECT_FLOAT_EQ(azimuth, 0.0f);

    // NaN radius and angles continue from the eye: radius 1, zenith 0,
    // azimuth 0; a clone taken after the start carries the filled values.
    Node* node = makeNode();
    OrbitCamera* resumed = OrbitCamera::create(1.0f, kNaN, 0.0f, kNaN, 90.0f, kNaN, 0.0f);
    resumed->startWithTarget(node);
    resumed->step(0.0f);
    EXPECT_FLOAT_EQ(resumed->getEye().x, 0.0f);
    EXPECT_FLOAT_EQ(resumed->getEye().y, 0.0f);
    EXPECT_FLOAT_EQ(resumed->getEye().z, FLT_EPSILON);
    OrbitCamera* filled = resumed->clone();
    Node* other = makeNode();
    test::driveToEnd(filled, other, 0.5f);
    const float za = 90.0f * 0.017453292f;
    EXPECT_FLOAT_EQ(filled->getEye().x, FLT_EPSILON * std::sin(za));
    EXPECT_FLOAT_EQ(filled->getEye().z, FLT_EPSILON * std::cos(za));
}

TEST_F(CameraActionTest, OrbitNumbersAndTheTransformTheNodeGets)
{
    // A quarter turn of the zenith: the node is seen edge-on.
    Node* node = makeNode();
    OrbitCamera* edgeOn = OrbitCamera::create(1.0f, 1.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    test::driveToEnd(edgeOn, node, 0.25f);
    const float za = 90.0f * 0.017453292f;
    const Vec3 eye(FLT_EPSILON * std::sin(za) * std::cos(0.0f), FLT_EPSILON * std::sin(za) * std::sin(0.0f),
        FLT_EPSILON * std::cos(za));
    EXPECT_FLOAT_EQ(edgeOn->getEye().x, eye.x);
    EXPECT_FLOAT_EQ(edgeOn->getEye().y, eye.y);
    EXPECT_FLOAT_EQ(edgeOn->getEye().z, eye.z);
    // Anchor (0, 0): the bare look-at matrix, kept after the action ended.
    expectMatrixNear(node->getNodeToParentTransform(), lookAt(eye));

    // Half a turn: seen from behind, mirrored in x.
    Node* behind = makeNode();
    test::driveToEnd(OrbitCamera::create(1.0f, 1.0f, 0.0f, 0.0f, 180.0f, 0.0f, 0.0f), behind, 0.25f);
    EXPECT_NEAR(behind->getNodeToParentTransform().m[0], -1.0f, 1e-5f);

    // With an anchor the view turns the node about it: T(a)·L·T(-a) on top of
    // the node's own T(-a).
    Node* anchored = makeNode();
    anchored->setContentSize(Size(100, 50));
    anchored->setAnchorPoint(Vec2(0.5f, 0.5f));
    OrbitCamera* turn = OrbitCamera::create(1.0f, 1.0f, 0.0f, 0.0f, 45.0f, 0.0f, 30.0f);
    test::driveToEnd(turn, anchored, 0.25f);
    Mat4 expected = lookAt(turn->getEye());
    expected.translate(-50.0f, -25.0f, 0.0f);
    expectMatrixNear(anchored->getNodeToParentTransform(), expected);

    // The reverse runs a copy from the end back to the start.
    Node* back = makeNode();
    ActionInterval* reverse = edgeOn->reverse();
    ASSERT_NE(reverse, nullptr);
    reverse->startWithTarget(back);
    reverse->step(0.0f);
    expectMatrixNear(back->getNodeToParentTransform(), lookAt(eye));
    while (!reverse->isDone())
        reverse->step(0.25f);
    expectMatrixNear(back->getNodeToParentTransform(), lookAt(Vec3(0, 0, FLT_EPSILON)));
}

TEST_F(CameraActionTest, PlainCameraStoresVectorsAndAppliesThemOnlyWithATarget)
{
    ActionCamera* camera = new ActionCamera();
    camera->autorelease();
    // Before a start the setters only store (scripts can call them on a
    // camera that never ran).
    camera->setEye(Vec3(0, 0, 10));
    camera->setCenter(Vec3(1, 0, 0));
    camera->setUp(Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(camera->getEye().z, 10.0f);

    Node* node = makeNode();
    camera->startWithTarget(node);
    expectMatrixNear(node->getNodeToParentTransform(), Mat4()); // nothing applied at start
    camera->setUp(Vec3(0, 1, 0));
    camera->setCenter(Vec3(0, 0, 0));
    camera->setEye(3.0f, 0.0f, 4.0f);
    expectMatrixNear(node->getNodeToParentTransform(), lookAt(Vec3(3, 0, 4)));

    // A clone is a fresh camera whatever the source holds.
    ActionCamera* copy = camera->clone();
    EXPECT_FLOAT_EQ(copy->getEye().z, FLT_EPSILON);
    EXPECT_FLOAT_EQ(copy->getCenter().x, 0.0f);
    EXPECT_FLOAT_EQ(copy->getUp().y, 1.0f);
    EXPECT_EQ(copy->getDuration(), 0.0f);
    // Duration 0: done after its first step.
    copy->startWithTarget(node);
    copy->step(kFrame);
    EXPECT_TRUE(copy->isDone());
}

} // namespace
} // namespace calyx
