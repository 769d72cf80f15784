#include "engine/physics/PhysicsTestSupport.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/DrawNode.h"
#include "support/TempDir.h"

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <vector>

namespace calyx::test {
namespace {

// A body that counts the positions the node hands it.
class CountingBody : public PhysicsBody {
public:
    static CountingBody* make(float radius)
    {
        auto* body = new CountingBody();
        EXPECT_TRUE(body->init());
        body->autorelease();
        body->addShape(PhysicsShapeCircle::create(radius, PhysicsMaterial(1, 0, 0)));
        return body;
    }
    void setPosition(const Vec2& position) override
    {
        ++positionsSet;
        PhysicsBody::setPosition(position);
    }
    int positionsSet = 0;
};

void expectNear(const Vec2& actual, const Vec2& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

class PhysicsNodeTest : public PhysicsFixture { };

TEST_F(PhysicsNodeTest, NodeSettersMoveTheBodyButTheWriteBackDoesNotEcho)
{
    CountingBody* body = CountingBody::make(5.0f);
    Node* node = place(body, Vec2(30, 40));
    node->setAnchorPoint(Vec2(0, 0)); // ignored while a body is attached
    EXPECT_TRUE(node->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    expectNear(body->getPosition(), Vec2(30, 40), 1e-5f);

    const int before = body->positionsSet;
    steps(10);
    EXPECT_EQ(body->positionsSet, before);
    EXPECT_LT(node->getPosition().y, 40.0f);

    node->setPosition(Vec2(70, 50));
    EXPECT_EQ(body->positionsSet, before + 1);
    expectNear(body->getPosition(), Vec2(70, 50), 1e-5f);
    node->setRotation(90.0f);
    EXPECT_NEAR(cpBodyGetAngle(body->getCPBody()), -M_PI / 2, 1e-6);

    // The offsets shift what the simulation holds, not what the node shows.
    body->setPositionOffset(Vec2(5, 0));
    node->setPosition(Vec2(10, 10));
    EXPECT_NEAR(cpBodyGetPosition(body->getCPBody()).x, 15.0, 1e-5);
    body->setGravityEnabled(false);
    body->setVelocity(Vec2(0, 0));
    steps(1);
    expectNear(node->getPosition(), Vec2(10, 10), 1e-4f);

    // Moving an ancestor without a body moves the bodies below it.
    Node* holder = Node::create();
    scene->addChild(holder);
    CountingBody* inner = CountingBody::make(2.0f);
    place(inner, Vec2(5, 5), holder);
    holder->setPosition(Vec2(20, 0));
    expectNear(inner->getPosition(), Vec2(25, 5), 1e-5f);
}

TEST_F(PhysicsNodeTest, BodiesUnderATurnedParentAreWrittenBackInTheParentsSpace)
{
    Node* parent = Node::create();
    parent->setPosition(Vec2(50, 50));
    parent->setRotation(90.0f);
    scene->addChild(parent);
    PhysicsBody* body = PhysicsBody::createCircle(4.0f, PhysicsMaterial(1, 0, 0));
    Node* child = place(body, Vec2(10, 0), parent);
    child->setRotation(15.0f);
    // A clockwise quarter turn takes the parent's (10, 0) to (0, −10).
    expectNear(body->getPosition(), Vec2(50, 40), 1e-4f);
    EXPECT_NEAR(body->getRotation(), 105.0f, 1e-3f);

    body->setAngularVelocity(1.0f);
    steps(30);
    // The node, seen through its parent, sits where the body is.
    expectNear(parent->convertToWorldSpace(child->getPosition()), body->getPosition(), 1e-3f);
    EXPECT_NEAR(child->getRotation(), body->getRotation() - 90.0f, 1e-3f);
    EXPECT_LT(body->getPosition().y, 40.0f);
    EXPECT_GT(child->getPosition().x, 10.0f); // falling is +x in the turned parent
}

TEST_F(PhysicsNodeTest, NodeScaleReachesTheShapesAndSurvivesZero)
{
    PhysicsBody* body = PhysicsBody::createCircle(10.0f, PhysicsMaterial(1, 0, 0), Vec2(1, 0));
    body->setGravityEnabled(false);
    Node* node = place(body, Vec2(40, 40));
    auto* circle = static_cast<PhysicsShapeCircle*>(body->getShapes().at(0));
    node->setScale(2.0f);
    EXPECT_FLOAT_EQ(circle->getRadius(), 10.0f); // at the next update
    steps(1);
    EXPECT_FLOAT_EQ(circle->getRadius(), 20.0f);
    EXPECT_TRUE(circle->getOffset().equals(Vec2(2, 0)));
    node->setScale(0.0f);
    steps(1);
    node->setScale(1.0f);
    steps(1);
    EXPECT_FLOAT_EQ(circle->getRadius(), 10.0f);
    EXPECT_TRUE(circle->getOffset().equals(Vec2(1, 0)));

    // A scaled parent scales the bodies below it; a node attached at scale 0
    // takes its geometry as unscaled.
    Node* parent = Node::create();
    parent->setScale(3.0f);
    scene->addChild(parent);
    Node* zero = Node::create();
    zero->setScale(0.0f);
    PhysicsBody* other = PhysicsBody::createCircle(2.0f);
    zero->setPhysicsBody(other);
    parent->addChild(zero);
    zero->setScale(1.0f);
    steps(1);
    EXPECT_FLOAT_EQ(static_cast<PhysicsShapeCircle*>(other->getShapes().at(0))->getRadius(), 6.0f);
}

TEST_F(PhysicsNodeTest, BodiesFollowTheirNodesInAndOutOfTheWorld)
{
    PhysicsBody* body = PhysicsBody::createCircle(4.0f);
    Node* parent = Node::create();
    Node* node = Node::create();
    node->setPhysicsBody(body);
    parent->addChild(node);
    EXPECT_EQ(body->getWorld(), nullptr);
    scene->addChild(parent); // the subtree's bodies join
    EXPECT_EQ(body->getWorld(), world);
    EXPECT_TRUE(inSpace(body));
    parent->removeFromParent();
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_FALSE(inSpace(body));

    // A body moved to another node leaves the first; a replacement body
    // takes the old one's place in the world.
    scene->addChild(parent);
    Node* second = Node::create();
    scene->addChild(second);
    second->setPhysicsBody(body);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(body->getNode(), second);
    PhysicsBody* replacement = PhysicsBody::createCircle(3.0f);
    second->setPhysicsBody(replacement);
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(body->getNode(), nullptr);
    EXPECT_EQ(replacement->getWorld(), world);
    second->setPhysicsBody(nullptr);
    EXPECT_TRUE(world->getAllBodies().empty());
}

// A suite of its own: the director it runs keeps the scene.
class PhysicsDirectorTest : public PhysicsFixture { };

// The scene steps its world from the update the director's scheduler calls.
TEST_F(PhysicsDirectorTest, APhysicsSceneStepsWithTheDirector)
{
    platform::VirtualWallClock clock;
    director->setWallClock(&clock);
    PhysicsBody* body = PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 0));
    Node* node = place(body, Vec2(40, 500));
    director->runWithScene(scene);
    constexpr int frames = 60;
    for (int i = 0; i < frames; ++i) {
        clock.advance(kStep);
        director->mainLoop();
    }
    // Every frame after the first steps 1/60 s: between 58 and 60 steps.
    const auto fallen = [](int n) { return 98.0 * kStep * kStep * n * (n - 1) / 2.0; };
    EXPECT_LT(node->getPosition().y, 500.0 - fallen(frames - 2) + 1e-2);
    EXPECT_GT(node->getPosition().y, 500.0 - fallen(frames) - 1e-2);
    endTestDirector();
}

TEST_F(PhysicsNodeTest, DebugDrawOutlinesShapesInRedOverTheScene)
{
    placeFloor(Vec2(48, 8), Size(80, 12));
    PhysicsBody* ball = PhysicsBody::createCircle(12.0f, PhysicsMaterial(1, 0, 0));
    place(ball, Vec2(30, 40));
    PhysicsBody* box = PhysicsBody::createBox(Size(16, 16), PhysicsMaterial(1, 0, 0));
    box->setDynamic(false);
    place(box, Vec2(70, 40))->setRotation(45.0f);
    world->addJoint(new PinJoint(ball, box));
    world->setDebugDrawMask(PhysicsWorld::DebugDrawAll);
    scene->onEnter(); // its camera joins
    steps(1);
    ASSERT_NE(world->getDebugDraw(), nullptr);
    EXPECT_EQ(world->getDebugDraw()->getDrawNode()->getParent(), scene);

    context->clear(0, 0, 0, 1);
    scene->render(director->getRenderer());
    std::vector<unsigned char> rgba(static_cast<size_t>(kWidth * kHeight * 4));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const GLTestContext::Pixel p = context->pixel(x, kHeight - 1 - y);
            std::copy(p.begin(), p.end(), rgba.begin() + (y * kWidth + x) * 4);
        }
    }
    TempDir dir;
    Image* image = new Image();
    ASSERT_TRUE(image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), kWidth, kHeight, 8));
    EXPECT_TRUE(image->saveToFile(dir.path() + "/physics-debug.png", false));
    if (const char* keep = std::getenv("CALYX_KEEP_PHYSICS_PNG"))
        image->saveToFile(keep, false);
    image->release();

    // Translucent red inside each shape, black between them, full red on the
    // outlines; the joint in blue with green ends.
    const auto red = [&](int x, int y) { return static_cast<int>(context->pixel(x, y)[0]); };
    const auto green = [&](int x, int y) { return static_cast<int>(context->pixel(x, y)[1]); };
    EXPECT_NEAR(red(48, 8), 77, 12); // floor inside
    EXPECT_NEAR(red(30, 46), 77, 12); // ball inside (it fell 1 step: under a point)
    EXPECT_NEAR(red(70, 46), 77, 12); // box inside
    const auto blue = [&](int x, int y) { return static_cast<int>(context->pixel(x, y)[2]); };
    EXPECT_EQ(red(50, 40), 0); // between ball and box: the joint's blue line
    EXPECT_GT(blue(50, 40), 150);
    EXPECT_EQ(blue(50, 44), 0);
    EXPECT_GT(red(70, 40 + 11), 150); // the turned box's top corner, on the outline
    EXPECT_EQ(red(62, 48), 0); // where an unturned box's corner would be
    EXPECT_GT(green(30, 40), 150); // the joint's ends
    EXPECT_GT(green(70, 40), 150);
    EXPECT_EQ(green(30, 46), 0);

    // Bodies that leave are no longer drawn once the world draws again.
    world->removeAllBodies();
    steps(1);
    context->clear(0, 0, 0, 1);
    scene->render(director->getRenderer());
    EXPECT_EQ(red(48, 8), 0);
    scene->onExit();
}

} // namespace
} // namespace calyx::test
