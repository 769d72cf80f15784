/*
 * Checks the physics world through the shared fixture: bodies are put on nodes with place,
 * advanced with steps or direct update calls, and then their nodes' positions, velocities and
 * contact events are compared with numbers worked out from gravity, sizes and step lengths.
 * Contact events reach a test through listen, which registers a dispatcher listener that TearDown
 * later removes, so a test that removes one itself must also pop it from listeners. Several tests
 * rely on the world queuing membership changes made during a step and applying them at the next
 * update.
 */
#include "engine/physics/PhysicsTestSupport.h"
#include "support/LogCapture.h"

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <vector>

namespace calyx::test {
namespace {

using Stage = PhysicsContact::Stage;

class PhysicsWorldTest : public PhysicsFixture { };

TEST_F(PhysicsWorldTest, ABodyFallsAsGravityIntegratesAndItsNodeFollows)
{
    PhysicsBody* body = PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 0));
    Node* node = place(body, Vec2(40, 500));
    EXPECT_TRUE(inSpace(body));
    constexpr int n = 60;
    steps(n);
    // Chipmunk moves each body with the velocity it had before the step,
    // then adds gravity: y(n) = y0 − g·dt²·n(n−1)/2, v(n) = −g·n·dt.
    const double dt = kStep;
    // With n = 60 and dt = 1/60 the fall is 98·1770/3600 ≈ 48.18, so the node should sit near y ≈
    // 451.82, and the velocity after 60 steps is −98·60/60 = −98.
    const double expectedY = 500.0 - 98.0 * dt * dt * n * (n - 1) / 2.0;
    EXPECT_NEAR(node->getPosition().y, expectedY, 1e-2);
    EXPECT_NEAR(node->getPosition().x, 40.0f, 1e-4f);
    EXPECT_NEAR(body->getVelocity().y, -98.0f, 1e-2f);

    // A body whose gravity is off keeps its velocity.
    PhysicsBody* floating = PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 0));
    floating->setGravityEnabled(false);
    Node* floatingNode = place(floating, Vec2(10, 300));
    floating->setVelocity(Vec2(6, 0));
    steps(30);
    EXPECT_NEAR(floatingNode->getPosition().y, 300.0f, 1e-4f);
    // 6 points per second over 30 steps of 1/60 s is 3 points, so x goes from 10 to 13.
    EXPECT_NEAR(floatingNode->getPosition().x, 13.0f, 1e-2f);
    floating->setGravityEnabled(true);
    // One step is enough to show gravity acting again, because it adds to the velocity at the end
    // of the step.
    steps(1);
    EXPECT_LT(floating->getVelocity().y, 0.0f);

    // A velocity limit caps the fall.
    PhysicsBody* limited = PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 0));
    limited->setVelocityLimit(20.0f);
    place(limited, Vec2(80, 300));
    // Free fall would reach 98 downwards after these 60 steps, so a speed of exactly 20 shows the
    // cap holding.
    steps(60);
    EXPECT_NEAR(limited->getVelocity().y, -20.0f, 1e-3f);
}

TEST_F(PhysicsWorldTest, BoxesAndBallsLandOnAStaticFloorAndRest)
{
    placeFloor(Vec2(100, 10));
    Node* box = place(PhysicsBody::createBox(Size(20, 20), PhysicsMaterial(1, 0, 1)), Vec2(60, 100));
    Node* ball = place(PhysicsBody::createCircle(8.0f, PhysicsMaterial(1, 0, 1)), Vec2(140, 60));
    steps(240);
    // The floor's top is at y = 20.
    EXPECT_NEAR(box->getPosition().y, 30.0f, 0.3f);
    EXPECT_NEAR(ball->getPosition().y, 28.0f, 0.3f);
    EXPECT_NEAR(box->getRotation(), 0.0f, 0.5f);
    EXPECT_LT(std::fabs(box->getPhysicsBody()->getVelocity().y), 1.0f);
    EXPECT_LT(std::fabs(ball->getPhysicsBody()->getVelocity().y), 1.0f);

    // A stacked box rests on the first.
    Node* top = place(PhysicsBody::createBox(Size(20, 20), PhysicsMaterial(1, 0, 1)), Vec2(60, 80));
    steps(240);
    // The first box's top is at 40 and this one is also 20 high, so its centre rests at 50 while
    // the lower box stays at 30.
    EXPECT_NEAR(top->getPosition().y, 50.0f, 0.5f);
    EXPECT_NEAR(box->getPosition().y, 30.0f, 0.5f);
}

TEST_F(PhysicsWorldTest, ContactStagesArriveInOrderThroughTheDispatcher)
{
    Node* floor = placeFloor(Vec2(100, 10));
    PhysicsBody* ballBody = PhysicsBody::createCircle(8.0f, PhysicsMaterial(1, 0, 1));
    // Both shapes get every test bit, since the mask cases below show that a pair with a zero test
    // mask is never reported.
    for (PhysicsShape* shape : { ballBody->getShapes().at(0), floor->getPhysicsBody()->getShapes().at(0) })
        shape->setContactTestBitmask(0xFFFFFFFF);
    place(ballBody, Vec2(100, 40));

    std::vector<Stage> stages;
    std::vector<PhysicsContact*> contacts;
    PhysicsShape* firstA = nullptr;
    listen([&](PhysicsContact& contact) {
        stages.push_back(contact.getStage());
        contacts.push_back(&contact);
        EXPECT_EQ(contact.getWorld(), world);
        if (contact.getStage() == Stage::BEGIN) {
            firstA = contact.getShapeA();
            EXPECT_GT(contact.getContactData().count, 0);
        }
    });
    steps(60);
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages[0], Stage::BEGIN);
    EXPECT_EQ(stages[1], Stage::PRE_SOLVE);
    EXPECT_EQ(stages[2], Stage::POST_SOLVE);
    // After the first three stages a resting pair only repeats the solve stages, and every one
    // arrives through the same contact object, so the world keeps one PhysicsContact per touching
    // pair.
    for (size_t i = 1; i < stages.size(); ++i) {
        EXPECT_NE(stages[i], Stage::BEGIN) << i;
        EXPECT_NE(stages[i], Stage::SEPARATE) << i;
        EXPECT_EQ(contacts[i], contacts[0]) << i;
    }
    // Which shape comes first in the pair is not fixed, so either one is accepted as A.
    EXPECT_TRUE(firstA == ballBody->getShapes().at(0) || firstA == floor->getPhysicsBody()->getShapes().at(0));

    // Taking the ball out separates the pair: the contact's last stage.
    const size_t before = stages.size();
    // Outside a step the removal separates the pair at once: exactly one SEPARATE event arrives,
    // and later steps add nothing.
    ballBody->removeFromWorld();
    ASSERT_EQ(stages.size(), before + 1);
    EXPECT_EQ(stages.back(), Stage::SEPARATE);
    steps(5);
    EXPECT_EQ(stages.size(), before + 1);
}

// A ball dropped on the floor under each mask setting: whether listeners
// hear of the pair, and whether it lands or passes through.
TEST_F(PhysicsWorldTest, MasksAndGroupsDecideReportsAndCollisions)
{
    struct Case {
        const char* name;
        uint32_t ballCategory, ballCollision, ballTest;
        int ballGroup, floorGroup;
        bool reported, lands;
    };
    // Read from the table, a report needs each shape's test mask to meet the other's category: the
    // first case fails on the ball's zero test mask and the fourth on 0x2 against the floor's 0x1.
    // Equal negative groups never collide, equal positive groups collide even with a zero
    // collision mask, and different groups fall back to the masks. Pairs that pass through can
    // still be reported.
    const Case cases[] = {
        { "initial masks: silent, collides", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, false, true },
        { "test masks meet", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, true, true },
        { "collision mask misses", 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0, true, false },
        { "category misses the floor's test mask", 0x2, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, false, true },
        { "same negative group", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, -3, -3, true, false },
        { "same positive group beats the masks", 0xFFFFFFFF, 0, 0xFFFFFFFF, 4, 4, true, true },
        { "different groups use the masks", 0xFFFFFFFF, 0, 0xFFFFFFFF, 4, 5, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty world, so no body from an earlier case can touch this
        // ball.
        world->removeAllBodies();
        Node* floor = placeFloor(Vec2(100, 10));
        PhysicsShape* floorShape = floor->getPhysicsBody()->getShapes().at(0);
        floorShape->setCategoryBitmask(0x1);
        floorShape->setContactTestBitmask(0x1);
        floorShape->setGroup(c.floorGroup);
        PhysicsBody* ball = PhysicsBody::createCircle(8.0f, PhysicsMaterial(1, 0, 1));
        PhysicsShape* ballShape = ball->getShapes().at(0);
        ballShape->setCategoryBitmask(c.ballCategory);
        ballShape->setCollisionBitmask(c.ballCollision);
        ballShape->setContactTestBitmask(c.ballTest);
        ballShape->setGroup(c.ballGroup);
        Node* ballNode = place(ball, Vec2(100, 40));
        int events = 0;
        // The listener captures this iteration's counter by reference, so it is removed and popped
        // at the end of the case; popping keeps TearDown from removing it a second time.
        listen([&](PhysicsContact&) { ++events; });
        steps(90);
        EXPECT_EQ(events > 0, c.reported);
        if (c.lands)
            EXPECT_NEAR(ballNode->getPosition().y, 28.0f, 0.3f);
        else
            EXPECT_LT(ballNode->getPosition().y, 0.0f);
        dispatcher->removeEventListener(listeners.back());
        listeners.pop_back();
        floor->removeFromParent();
        ballNode->removeFromParent();
    }
}

TEST_F(PhysicsWorldTest, AFalseResultAtBeginLetsThePairPassAndIsResetForTheNextCallback)
{
    Node* floor = placeFloor(Vec2(100, 10));
    floor->getPhysicsBody()->getShapes().at(0)->setContactTestBitmask(0xFFFFFFFF);
    PhysicsBody* ball = PhysicsBody::createCircle(8.0f, PhysicsMaterial(1, 0, 1));
    ball->getShapes().at(0)->setContactTestBitmask(0xFFFFFFFF);
    Node* ballNode = place(ball, Vec2(100, 40));
    std::vector<Stage> stages;
    bool resultAfterBegin = false;
    PhysicsContact* seen = nullptr;
    listen([&](PhysicsContact& contact) {
        stages.push_back(contact.getStage());
        if (contact.getStage() == Stage::BEGIN) {
            // A false answer at begin makes the pair ignored for the whole contact, so no solve
            // stages follow and the ball drops through the floor.
            contact.setResult(false);
            seen = &contact;
        }
    });
    // Reads the flag right after the begin dispatch was answered.
    listen([&](PhysicsContact& contact) {
        if (contact.getStage() == Stage::SEPARATE)
            resultAfterBegin = contact.getResult();
    });
    steps(90);
    // After 90 steps the ball is far past the floor's bottom at 0, so the only later stage is the
    // one separate event.
    EXPECT_LT(ballNode->getPosition().y, -20.0f);
    ASSERT_EQ(stages.size(), 2u); // begin, then separate once through; no solve stages
    EXPECT_EQ(stages[0], Stage::BEGIN);
    EXPECT_EQ(stages[1], Stage::SEPARATE);
    // The second listener reads true at SEPARATE although the first answered false at BEGIN, so
    // the result is set back to true before each later dispatch.
    EXPECT_TRUE(resultAfterBegin);
    EXPECT_NE(seen, nullptr);
}

TEST_F(PhysicsWorldTest, RequestsMadeInsideAStepWaitForTheNextUpdate)
{
    Node* floor = placeFloor(Vec2(100, 10));
    floor->getPhysicsBody()->getShapes().at(0)->setContactTestBitmask(0xFFFFFFFF);
    PhysicsBody* ball = PhysicsBody::createCircle(8.0f, PhysicsMaterial(1, 0, 1));
    ball->getShapes().at(0)->setContactTestBitmask(0xFFFFFFFF);
    // Both bodies are retained so they stay alive after being taken out of the world and can still
    // be inspected.
    ball->retain();
    // The floor's top is at 20 and the radius is 8, so the centre at 27.5 overlaps by half a point
    // and BEGIN comes during the very first step.
    place(ball, Vec2(100, 27.5f)); // already touching the floor

    PhysicsBody* visitor = PhysicsBody::createCircle(3.0f, PhysicsMaterial(1, 0, 0));
    visitor->retain();
    // The count is recorded so the test can show that adding and removing within one step leaves
    // no extra reference behind.
    const unsigned int visitorRefs = visitor->getReferenceCount();
    bool removedInside = false;
    bool spaceLockedInside = false;
    listen([&](PhysicsContact& contact) {
        // Only the first BEGIN does the work, so the nested requests are made exactly once.
        if (contact.getStage() != Stage::BEGIN || removedInside)
            return;
        removedInside = true;
        spaceLockedInside = world->isLocked();
        // Queued: the body stays in the space until the next update.
        ball->removeFromWorld();
        EXPECT_TRUE(inSpace(ball));
        // Added and removed in one step: never reaches the space.
        world->addBody(visitor);
        world->removeBody(visitor);
        // A step inside the step is refused.
        world->update(kStep, true);
    });
    LogCapture log;
    steps(1);
    EXPECT_TRUE(log.contains("cannot step inside its own step"));
    ASSERT_TRUE(removedInside);
    EXPECT_TRUE(spaceLockedInside);
    // The body already reports no world while its shape stays in the space until the queued
    // removal runs.
    EXPECT_EQ(ball->getWorld(), nullptr);
    EXPECT_TRUE(inSpace(ball));
    EXPECT_FALSE(inSpace(visitor));
    EXPECT_EQ(visitor->getReferenceCount(), visitorRefs);
    const Vec2 before = ball->getPosition();
    steps(1);
    EXPECT_FALSE(inSpace(ball));
    // The queued removal is applied at the start of the next update, before integration, so the
    // ball's position does not change.
    EXPECT_TRUE(ball->getPosition().equals(before)); // left before the step moved it
    EXPECT_FALSE(inSpace(visitor));
    // These releases match the two retains above.
    ball->release();
    visitor->release();
}

TEST_F(PhysicsWorldTest, MembershipMistakesAreNoOps)
{
    PhysicsBody* body = PhysicsBody::createCircle(4.0f);
    body->setTag(7);
    place(body, Vec2(10, 10));
    PhysicsBody* stranger = PhysicsBody::createCircle(4.0f);
    // Adding a body that is already present, removing one that never joined, an unknown tag or
    // null all leave exactly the one body in place.
    world->addBody(body); // twice
    world->removeBody(stranger);
    world->removeBody(99);
    world->removeBody(nullptr);
    world->addBody(nullptr);
    EXPECT_EQ(world->getAllBodies().size(), 1);
    EXPECT_EQ(world->getBody(7), body);
    // Removing by tag finds the body that setTag gave the tag 7.
    world->removeBody(7);
    EXPECT_TRUE(world->getAllBodies().empty());
    EXPECT_FALSE(inSpace(body));

    // A body of one world moved to another leaves the first.
    Scene* other = Scene::createWithPhysics();
    // The body joins the second scene's world first; adding it to this world then takes it out of
    // the other.
    other->getPhysicsWorld()->addBody(body);
    world->addBody(body);
    EXPECT_TRUE(other->getPhysicsWorld()->getAllBodies().empty());
    EXPECT_EQ(body->getWorld(), world);
}

TEST_F(PhysicsWorldTest, UpdateRateAccumulatesFramesAndSubstepsSplitThem)
{
    PhysicsBody* body = PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 0));
    body->setGravityEnabled(false);
    body->setVelocity(Vec2(60, 0));
    Node* node = place(body, Vec2(0, 0));
    std::vector<float> moves;
    // With an update rate of 3 the world waits for three update calls and then takes one step of
    // their summed time, multiplied by the speed.
    world->setUpdateRate(3);
    world->setSpeed(2.0f);
    world->update(kStep);
    world->update(kStep);
    EXPECT_FLOAT_EQ(node->getPosition().x, 0.0f);
    world->update(kStep);
    // One step of 3/60 × speed 2 = 0.1 s at 60 points per second.
    EXPECT_NEAR(node->getPosition().x, 6.0f, 1e-3f);
    world->setUpdateRate(1);
    world->setSubsteps(4);
    world->update(0.1f);
    // Speed 2 makes update(0.1) a 0.2 s step, split into four substeps of 0.05 s; at 60 points per
    // second that is 12 more points, giving 6 + 12 = 18.
    EXPECT_NEAR(node->getPosition().x, 18.0f, 1e-3f);

    // Rates, counts and limits that mean nothing are refused.
    LogCapture log;
    // Each refused value logs one line and keeps the previous setting: the rate stays 1, the
    // substeps stay 4 and the limit stays infinite, so three lines are logged.
    world->setUpdateRate(0);
    world->setSubsteps(-2);
    body->setVelocityLimit(-1.0f);
    EXPECT_EQ(world->getUpdateRate(), 1);
    EXPECT_EQ(world->getSubsteps(), 4);
    EXPECT_TRUE(std::isinf(body->getVelocityLimit()));
    EXPECT_EQ(log.count(), 3u);
}

TEST_F(PhysicsWorldTest, AStaticBodyStopsAndHoldsOthers)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(200, 20), PhysicsMaterial(1, 0, 1));
    Node* shelf = place(body, Vec2(100, 200));
    steps(10);
    EXPECT_LT(shelf->getPosition().y, 200.0f);
    // Making the body static also sets its velocity to zero, so the fall it had gathered does not
    // carry over.
    body->setDynamic(false);
    EXPECT_TRUE(body->getVelocity().equals(Vec2(0, 0)));
    const float y = shelf->getPosition().y;
    // Moving the node moves the static body, and others collide with it there.
    shelf->setPosition(Vec2(100, 100));
    Node* ball = place(PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 1)), Vec2(100, 150));
    steps(180);
    EXPECT_FLOAT_EQ(shelf->getPosition().y, 100.0f);
    // The shelf had fallen below 200 before it was made static, so a height of exactly 100 can
    // only come from setPosition.
    EXPECT_NE(y, 100.0f);
    // The shelf is 20 high and centred at 100, so its top is at 110 and the ball of radius 5 rests
    // at 115.
    EXPECT_NEAR(ball->getPosition().y, 115.0f, 0.3f);
    // A static body scaled by its node is found where it now reaches.
    shelf->setScale(1.0f, 3.0f);
    steps(120);
    EXPECT_NEAR(ball->getPosition().y, 135.0f, 0.5f);
}

TEST_F(PhysicsWorldTest, JointsHoldBodiesTogetherAndKeepTheirShapesApartUnlessAllowed)
{
    placeFloor(Vec2(100, 10));
    PhysicsBody* a = PhysicsBody::createCircle(10.0f, PhysicsMaterial(1, 0, 1));
    PhysicsBody* b = PhysicsBody::createCircle(10.0f, PhysicsMaterial(1, 0, 1));
    place(a, Vec2(100, 100));
    // The circles, each of radius 10, lie 5 apart and overlap, so if the jointed pair collided
    // they would be pushed apart.
    place(b, Vec2(105, 100)); // overlapping: the joint keeps them from colliding
    auto* joint = new PinJoint(a, b);
    world->addJoint(joint);
    EXPECT_EQ(a->getJoints().size(), 1u);
    steps(120);
    // The pin keeps the 5-point distance the centres had when the joint was made.
    EXPECT_NEAR((a->getPosition() - b->getPosition()).length(), 5.0f, 0.2f);

    // Removing a body deletes its joints and both bodies forget them.
    a->removeFromWorld();
    EXPECT_TRUE(world->getAllJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
    EXPECT_TRUE(a->getJoints().empty());

    // So does removing every body, and a joint deleted by its maker leaves the world.
    PhysicsBody* c = PhysicsBody::createCircle(10.0f);
    place(c, Vec2(130, 100));
    world->addJoint(new PinJoint(b, c));
    auto* deleted = new PinJoint(b, c);
    // Of the two joints added only one is left, because deleting a joint takes it out of the
    // world.
    world->addJoint(deleted);
    delete deleted;
    EXPECT_EQ(world->getAllJoints().size(), 1u);
    world->removeAllBodies();
    EXPECT_TRUE(world->getAllJoints().empty());
    EXPECT_TRUE(c->getJoints().empty());
    // One more step runs the world with no bodies or joints left after the clearing.
    steps(1);
}

} // namespace
} // namespace calyx::test
