/*
 * Checks a scene's construction, its default camera and how rendering walks the scene's cameras.
 * RecordingNode logs, for each draw call, the camera being visited, the director's projection and
 * the node transform. Each test builds a scene on the fixture's 96 by 64 window, enters it with
 * onEnter where draws are expected, and calls renderFrame. renderFrame also checks that rendering
 * leaves the projection stack at the same depth and no visiting camera behind. Cameras take part
 * only after onEnter, so tests that expect draws enter first and exit at the end.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Director.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Camera.h"
#include "support/DirectorFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace calyx {
namespace {
namespace scene_test {

// One logged draw call. The camera and projection are captured during the draw, so they show what
// the scene had set up for that camera at that moment.
struct DrawRecord {
    std::string name;
    const Camera* camera;
    Mat4 projection;
    Mat4 transform;
};

// Records, for every draw, the camera being visited and the projection the
// director holds at that moment.
class RecordingNode : public Node {
public:
    // The node is autoreleased, so it lives past the current pool's drain only while something
    // else holds it.
    static RecordingNode* create(const std::string& name, std::vector<DrawRecord>* log)
    {
        auto* node = new RecordingNode(name, log);
        node->autorelease();
        return node;
    }
    // Reads the projection from the director rather than from the camera, so the log shows what is
    // actually loaded on the stack for this draw. The third argument is ignored.
    void draw(Renderer*, const Mat4& transform, uint32_t) override
    {
        _log->push_back({ _name, Camera::getVisitingCamera(),
            Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION), transform });
    }

private:
    RecordingNode(std::string name, std::vector<DrawRecord>* log)
        : _name(std::move(name))
        , _log(log)
    {
    }
    std::string _name;
    std::vector<DrawRecord>* _log;
};

// Applies matrix to the point as (x, y, z, 1) and divides by w, giving normalized device
// coordinates; for the 2D projection the window should span -1 to 1 on x and y.
Vec3 project(const Mat4& matrix, const Vec3& point)
{
    Vec4 clip;
    matrix.transformVector(Vec4(point.x, point.y, point.z, 1.0f), &clip);
    return Vec3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
}

// Compares all 16 elements one by one so a failure names the element. A tolerance of 0 demands
// exact equality.
void expectMatrixNear(const Mat4& actual, const Mat4& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// kWidth and kHeight repeat the fixture's 96 by 64 window. draws is the shared log that every
// RecordingNode in a test appends to.
class SceneTest : public test::DirectorFixture<96, 64> {
protected:
    // The window in points, for the camera arithmetic.
    static constexpr float kWidth = 96.0f;
    static constexpr float kHeight = 64.0f;

    void SetUp() override
    {
        DirectorFixture::SetUp();
        // Sets the projection only when the fixture came up without a fatal failure, because the
        // director may be unusable otherwise. Every test starts from the 2D projection.
        if (!HasFatalFailure())
            director->setProjection(Director::Projection::_2D);
    }

    // One frame's drawing of the scene, as the director asks for it.
    void renderFrame(Scene* scene)
    {
        // Saved so the check after render proves the projection stack is left as deep as it was
        // found, whether cameras were visited or none existed.
        const size_t depth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION);
        scene->render(director->getRenderer());
        EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_PROJECTION), depth);
        EXPECT_EQ(Camera::getVisitingCamera(), nullptr);
    }

    std::vector<DrawRecord> draws;
};

TEST_F(SceneTest, NewSceneIsTheRootOfItsTree)
{
    Scene* scene = Scene::create();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = -1>");
    scene->setTag(12);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = 12>");
    EXPECT_FLOAT_EQ(scene->getContentSize().width, kWidth);
    EXPECT_FLOAT_EQ(scene->getContentSize().height, kHeight);
    EXPECT_TRUE(scene->isIgnoreAnchorPointForPosition());
    EXPECT_FLOAT_EQ(scene->getAnchorPoint().x, 0.5f);

    // The grandchild is two levels deep, so getScene must walk more than one parent to reach the
    // scene.
    Node* child = Node::create();
    Node* grandChild = Node::create();
    child->addChild(grandChild);
    scene->addChild(child, 0, 3);
    EXPECT_EQ(scene->getScene(), scene);
    EXPECT_EQ(grandChild->getScene(), scene);

    Camera* camera = scene->getDefaultCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getParent(), scene);
    EXPECT_EQ(camera->getCameraFlag(), 1);
    // Cameras join when the scene enters, not before.
    EXPECT_TRUE(scene->getCameras().empty());

    // createWithSize uses the given size instead of the window's size.
    Scene* sized = Scene::createWithSize(Size(10.0f, 20.0f));
    EXPECT_FLOAT_EQ(sized->getContentSize().height, 20.0f);
    // Only scenes made with physics own a world, and it knows its scene.
    EXPECT_EQ(sized->getPhysicsWorld(), nullptr);
    Scene* physical = Scene::createWithPhysics();
    ASSERT_NE(physical, nullptr);
    ASSERT_NE(physical->getPhysicsWorld(), nullptr);
    EXPECT_EQ(physical->getPhysicsWorld()->getScene(), physical);
    EXPECT_FLOAT_EQ(physical->getContentSize().width, kWidth);
    EXPECT_TRUE(sized->getLights().empty());
}

TEST_F(SceneTest, DefaultCameraDrawsWithTheDirectors2DProjection)
{
    Scene* scene = Scene::create();
    RecordingNode* node = RecordingNode::create("node", &draws);
    scene->addChild(node);

    Camera* camera = scene->getDefaultCamera();
    EXPECT_EQ(camera->getType(), Camera::Type::ORTHOGRAPHIC);
    expectMatrixNear(
        camera->getViewProjectionMatrix(), director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION), 1e-6f);

    // Entering is what adds the default camera to the scene's camera list; without it the frame
    // would draw nothing.
    scene->onEnter();
    renderFrame(scene);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].camera, camera);
    Mat4 mvp;
    // Projection times node transform, in that order, carries a point from node space to clip
    // space.
    Mat4::multiply(draws[0].projection, draws[0].transform, &mvp);
    // A node at (0, 0) lands in the bottom-left corner of the screen.
    const Vec3 corner = project(mvp, Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(corner.x, -1.0f, 1e-6f);
    EXPECT_NEAR(corner.y, -1.0f, 1e-6f);
    // (96, 64) is the window's top-right corner in points, so reaching (1, 1) shows the 2D
    // projection spans exactly the window.
    const Vec3 far = project(mvp, Vec3(kWidth, kHeight, 0.0f));
    EXPECT_NEAR(far.x, 1.0f, 1e-6f);
    EXPECT_NEAR(far.y, 1.0f, 1e-6f);
    scene->onExit();
}

TEST_F(SceneTest, DefaultCameraFollowsProjectionChanges)
{
    Scene* scene = Scene::create();
    Camera* camera = scene->getDefaultCamera();

    // The camera is not fetched again: the same object must change type when the director switches
    // projection.
    director->setProjection(Director::Projection::_3D);
    const float zEye = director->getZEye();
    EXPECT_EQ(camera->getType(), Camera::Type::PERSPECTIVE);
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), 60.0f);
    // Aspect ratio is 96 / 64 = 1.5.
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), kWidth / kHeight);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), 10.0f);
    // The far plane is the eye distance plus half the height: zEye + 32.
    EXPECT_FLOAT_EQ(camera->getFarPlane(), zEye + kHeight / 2.0f);
    const Vec3 eye = camera->getPosition3D();
    EXPECT_FLOAT_EQ(eye.x, kWidth / 2.0f);
    EXPECT_FLOAT_EQ(eye.y, kHeight / 2.0f);
    EXPECT_FLOAT_EQ(eye.z, zEye);
    Mat4 lookAt;
    // The view must equal a look-at from the eye to the window centre on z = 0 with y up. The 1e-4
    // tolerance allows for float error from the larger z values.
    Mat4::createLookAt(eye, Vec3(kWidth / 2.0f, kHeight / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), &lookAt);
    expectMatrixNear(camera->getViewMatrix(), lookAt, 1e-4f);
    // The eye sits at h / 1.1566, a shade closer than the h / 1.1547 at which
    // the screen's corners on the z = 0 plane would fill the view exactly.
    const Vec3 corner = project(camera->getViewProjectionMatrix(), Vec3(kWidth, kHeight, 0.0f));
    EXPECT_NEAR(corner.x, 1.1566f / 1.1547005f, 1e-4f);
    EXPECT_NEAR(corner.y, 1.1566f / 1.1547005f, 1e-4f);

    // Switching back must restore an orthographic camera at z = 0 with no rotation, again matching
    // the director's 2D matrix.
    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(camera->getType(), Camera::Type::ORTHOGRAPHIC);
    EXPECT_FLOAT_EQ(camera->getPosition3D().z, 0.0f);
    EXPECT_FLOAT_EQ(camera->getRotation3D().x, 0.0f);
    EXPECT_FLOAT_EQ(camera->getRotation3D().y, 0.0f);
    expectMatrixNear(
        camera->getViewProjectionMatrix(), director->getMatrix(MatrixStackType::MATRIX_STACK_PROJECTION), 1e-6f);
}

// A script may take the default camera out of its scene: the scene keeps it
// for projection changes and draws with the cameras it still has.
TEST_F(SceneTest, DefaultCameraTakenOutStaysValid)
{
    Scene* scene = Scene::create();
    // Retained because the pool is drained below, which would otherwise free the scene.
    scene->retain();
    Camera* camera = scene->getDefaultCamera();
    scene->removeAllChildren();
    // Drains the pool so any object left without an owner is freed now. The camera is used
    // afterwards, so the scene must still be holding it.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(scene->getCameras().empty());
    director->setProjection(Director::Projection::_3D);
    EXPECT_EQ(camera->getType(), Camera::Type::PERSPECTIVE);
    // With no cameras left nothing is drawn, but renderFrame still checks that the stack depth and
    // visiting camera are restored.
    renderFrame(scene);
    director->setProjection(Director::Projection::_2D);
    scene->release();
}

TEST_F(SceneTest, EachCameraDrawsItsNodesAndTheDefaultCameraGoesLast)
{
    Scene* scene = Scene::create();
    // The user camera covers twice the window and gets flag 2, so it sees only nodes whose camera
    // mask has bit 2 set.
    Camera* user = Camera::createOrthographic(kWidth * 2.0f, kHeight * 2.0f, -1024.0f, 1024.0f);
    user->setCameraFlag(2);
    RecordingNode* forDefault = RecordingNode::create("mask 1", &draws);
    RecordingNode* forUser = RecordingNode::create("mask 2", &draws);
    forUser->setCameraMask(2);
    RecordingNode* forBoth = RecordingNode::create("mask 3", &draws);
    // Mask 3 has both bits 1 and 2 set, so this node is drawn once for each camera.
    forBoth->setCameraMask(3);
    scene->addChild(forDefault);
    scene->addChild(forUser);
    scene->addChild(forBoth);
    scene->addChild(user);

    // Not yet entered: no camera, nothing drawn.
    renderFrame(scene);
    EXPECT_TRUE(draws.empty());

    scene->onEnter();
    renderFrame(scene);
    ASSERT_EQ(draws.size(), 4u);
    // Draws go camera by camera in the scene's camera order, user camera first and default camera
    // last; within each camera, its nodes draw in child order.
    const std::vector<std::pair<std::string, const Camera*>> expected = {
        { "mask 2", user },
        { "mask 3", user },
        { "mask 1", scene->getDefaultCamera() },
        { "mask 3", scene->getDefaultCamera() },
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].name, expected[i].first);
        EXPECT_EQ(draws[i].camera, expected[i].second);
        // Tolerance 0: while a camera is being visited, the director's projection must be exactly
        // that camera's view-projection.
        expectMatrixNear(draws[i].projection, expected[i].second->getViewProjectionMatrix(), 0.0f);
    }

    // A second flag-1 camera later in the list replaces the default one.
    Camera* other = Camera::createOrthographic(kWidth, kHeight, -1024.0f, 1024.0f);
    scene->addChild(other);
    draws.clear();
    renderFrame(scene);
    ASSERT_EQ(draws.size(), 4u);
    // Positions 2 and 3 are the flag-1 draws, and other now makes them instead of the default
    // camera.
    EXPECT_EQ(draws[2].camera, other);
    EXPECT_EQ(draws[3].camera, other);

    // The extra projection shows in the very next frame.
    Mat4 scale;
    scale.m[0] = 2.0f;
    scale.m[5] = 2.0f;
    const Mat4 before = other->getViewProjectionMatrix();
    other->setAdditionalProjection(scale);
    draws.clear();
    renderFrame(scene);
    ASSERT_EQ(draws.size(), 4u);
    Mat4 scaled;
    // The additional projection is applied on top of the camera's own matrix. The expected value
    // is scale times before, not before times scale.
    Mat4::multiply(scale, before, &scaled);
    expectMatrixNear(draws[2].projection, scaled, 1e-6f);

    // onExit removes the cameras again, mirroring how they joined on onEnter.
    scene->onExit();
    EXPECT_TRUE(scene->getCameras().empty());
}

} // namespace scene_test
} // namespace
} // namespace calyx
