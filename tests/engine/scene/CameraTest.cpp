/*
 * Tests Camera's projection matrices, its view matrix as the node and its ancestors move, lookAt
 * against Mat4::createLookAt, and how a camera is listed in and dropped from a Scene. The helpers
 * push a point through a matrix with the divide by w, compare matrices element by element, empty
 * the current autorelease pool, and search a scene's camera list. The last two tests depend on the
 * order of retain, drain and release, because they check what each side still points at after the
 * other is destroyed.
 */
#include "engine/scene/Camera.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace calyx {
namespace {
namespace camera_test {

// The point gets w = 1 and the result is divided by the clip w, giving normalized device
// coordinates.
Vec3 project(const Mat4& matrix, const Vec3& point)
{
    Vec4 clip;
    matrix.transformVector(Vec4(point.x, point.y, point.z, 1.0f), &clip);
    return Vec3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
}

void expectMatrixNear(const Mat4& actual, const Mat4& expected, float tolerance)
{
    // All 16 entries in the order of m, each failure naming its index; a tolerance of 0 demands
    // exact equality.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

void drainAutoreleasePool()
{
    // Objects that nothing else retained are freed here, so later releases in a test decide when
    // an object dies.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

bool lists(const Scene* scene, const Camera* camera)
{
    const auto& cameras = scene->getCameras();
    return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}

TEST(Camera, PerspectiveAndOrthographicProjections)
{
    // Field of view 60 degrees, aspect 1.5, near 10, far 1000.
    Camera* perspective = Camera::createPerspective(60.0f, 1.5f, 10.0f, 1000.0f);
    ASSERT_NE(perspective, nullptr);
    EXPECT_EQ(perspective->getType(), Camera::Type::PERSPECTIVE);
    const Mat4& p = perspective->getProjectionMatrix();
    // cot(30 degrees) = 1.7320508; depth terms from near 10 and far 1000.
    EXPECT_NEAR(p.m[0], 1.7320508f / 1.5f, 1e-5f);
    EXPECT_NEAR(p.m[5], 1.7320508f, 1e-5f);
    // m[10] is -(far + near) / (far - near) = -1010 / 990, and m[14] is -2 * far * near / (far -
    // near) = -20000 / 990; m[11] of -1 makes clip w equal to -z.
    EXPECT_NEAR(p.m[10], -1010.0f / 990.0f, 1e-5f);
    EXPECT_NEAR(p.m[11], -1.0f, 1e-6f);
    EXPECT_NEAR(p.m[14], -20000.0f / 990.0f, 1e-4f);
    EXPECT_NEAR(p.m[15], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(perspective->getFarPlane(), 1000.0f);

    Camera* ortho = Camera::createOrthographic(480.0f, 320.0f, -1.0f, 1.0f);
    ASSERT_NE(ortho, nullptr);
    EXPECT_EQ(ortho->getType(), Camera::Type::ORTHOGRAPHIC);
    const Mat4& o = ortho->getViewProjectionMatrix();
    // With the camera unmoved, the view projection maps (0, 0) to (-1, -1) and (480, 320) to (1,
    // 1).
    const Vec3 topRight = project(o, Vec3(480.0f, 320.0f, 0.0f));
    const Vec3 bottomLeft = project(o, Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(topRight.x, 1.0f, 1e-6f);
    EXPECT_NEAR(topRight.y, 1.0f, 1e-6f);
    EXPECT_NEAR(bottomLeft.x, -1.0f, 1e-6f);
    EXPECT_NEAR(bottomLeft.y, -1.0f, 1e-6f);
}

TEST(Camera, ViewFollowsTheNodeAndItsParents)
{
    Node* parent = Node::create();
    Camera* camera = Camera::createOrthographic(100.0f, 100.0f, -1.0f, 1.0f);
    parent->addChild(camera);

    camera->setPosition(30.0f, 20.0f);
    // A camera at (30, 20) puts that point at the bottom-left corner of its 100 by 100 view.
    Vec3 origin = project(camera->getViewProjectionMatrix(), Vec3(30.0f, 20.0f, 0.0f));
    EXPECT_NEAR(origin.x, -1.0f, 1e-6f);
    EXPECT_NEAR(origin.y, -1.0f, 1e-6f);

    // An unmoved camera answers the very same numbers again.
    const Mat4 before = camera->getViewProjectionMatrix();
    expectMatrixNear(camera->getViewProjectionMatrix(), before, 0.0f);

    // Moving an ancestor moves the view at the next read.
    parent->setPosition(10.0f, 0.0f);
    // The parent's 10 plus the camera's local 30 gives world x = 40, so the view's translation
    // m[12] becomes -40.
    origin = project(camera->getViewProjectionMatrix(), Vec3(40.0f, 20.0f, 0.0f));
    EXPECT_NEAR(origin.x, -1.0f, 1e-6f);
    EXPECT_NEAR(origin.y, -1.0f, 1e-6f);
    EXPECT_NEAR(camera->getViewMatrix().m[12], -40.0f, 1e-5f);

    // An extra projection applies at once, on the left of the projection.
    Mat4 scale;
    scale.m[0] = 2.0f;
    scale.m[5] = 2.0f;
    camera->setAdditionalProjection(scale);
    // Without the scale the view spans 40..140 by 20..120, so (90, 70) is its centre and stays at
    // 0 when doubled, while the corner x of -1 becomes -2.
    const Vec3 centre = project(camera->getViewProjectionMatrix(), Vec3(90.0f, 70.0f, 0.0f));
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    const Vec3 corner = project(camera->getViewProjectionMatrix(), Vec3(40.0f, 20.0f, 0.0f));
    EXPECT_NEAR(corner.x, -2.0f, 1e-5f);
    EXPECT_EQ(camera->getType(), Camera::Type::ORTHOGRAPHIC);
}

TEST(Camera, LookAtGivesTheViewOfAnEyeLookingAtTheTarget)
{
    struct Case {
        Vec3 eye;
        Vec3 target;
        Vec3 up;
    };
    // The last case looks straight down Y, so up is taken along -Z, which is not parallel to the
    // view direction.
    const Case cases[] = {
        { Vec3(0.0f, 0.0f, 10.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f) },
        { Vec3(10.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f) },
        { Vec3(480.0f, 320.0f, 554.0f), Vec3(480.0f, 320.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f) },
        { Vec3(3.0f, 4.0f, 5.0f), Vec3(1.0f, -2.0f, 0.5f), Vec3(0.0f, 1.0f, 0.0f) },
        // A tilted up vector rolls the camera; the roll must turn the right way.
        { Vec3(0.0f, 0.0f, 10.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 0.0f) },
        { Vec3(5.0f, -3.0f, 8.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(-0.3f, 1.0f, 0.4f) },
        // Straight down the Y axis.
        { Vec3(0.0f, 10.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, -1.0f) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "eye " << c.eye.x << "," << c.eye.y << "," << c.eye.z);
        // lookAt takes no eye, so each fresh camera gets its position first and the view is built
        // from it.
        Camera* camera = Camera::createPerspective(60.0f, 1.0f, 1.0f, 100.0f);
        camera->setPosition3D(c.eye);
        camera->lookAt(c.target, c.up);
        Mat4 expected;
        Mat4::createLookAt(c.eye, c.target, c.up, &expected);
        expectMatrixNear(camera->getViewMatrix(), expected, 2e-3f);
    }
}

TEST(Camera, JoinsAndLeavesTheSceneWithItsLifecycle)
{
    Scene* scene = Scene::createWithSize(Size(100.0f, 100.0f));
    Camera* camera = Camera::createOrthographic(100.0f, 100.0f, -1.0f, 1.0f);
    camera->setCameraFlag(2);
    Node* holder = Node::create();
    holder->addChild(camera);
    scene->addChild(holder);
    // Before onEnter not even the default camera is listed.
    EXPECT_TRUE(scene->getCameras().empty());

    scene->onEnter();
    // The default camera comes first, and a camera under a child of the scene is still listed.
    ASSERT_EQ(scene->getCameras().size(), 2u);
    EXPECT_EQ(scene->getCameras()[0], scene->getDefaultCamera());
    EXPECT_EQ(scene->getCameras()[1], camera);
    EXPECT_EQ(camera->getOwningScene(), scene);

    // Taking the camera out of the running tree drops it from the list at once.
    holder->removeChild(camera);
    EXPECT_FALSE(lists(scene, camera));
    scene->onExit();
    EXPECT_TRUE(scene->getCameras().empty());
}

TEST(Camera, SceneAndCameraNeverKeepPointersToTheDead)
{
    Scene* scene = Scene::createWithSize(Size(10.0f, 10.0f));
    Camera* camera = Camera::createOrthographic(10.0f, 10.0f, -1.0f, 1.0f);
    scene->retain();
    camera->retain();
    drainAutoreleasePool(); // the test's references are now the only ones

    camera->setScene(scene);
    // Setting the same scene twice lists the camera only once.
    camera->setScene(scene);
    EXPECT_EQ(std::count(scene->getCameras().begin(), scene->getCameras().end(), camera), 1);
    // This release drops the last reference, so the camera's destruction itself must take it off
    // the list.
    camera->release(); // dies while listed
    EXPECT_TRUE(scene->getCameras().empty());

    Camera* survivor = Camera::createOrthographic(10.0f, 10.0f, -1.0f, 1.0f);
    survivor->retain();
    drainAutoreleasePool();
    survivor->setScene(scene);
    scene->release(); // dies while the camera points at it
    EXPECT_EQ(survivor->getOwningScene(), nullptr);
    // The scene is already destroyed, so clearing the scene must not touch it.
    survivor->setScene(nullptr);
    survivor->release();
}

} // namespace camera_test
} // namespace
} // namespace calyx
