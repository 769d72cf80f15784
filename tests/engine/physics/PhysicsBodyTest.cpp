/*
 * Checks that PhysicsBody and its shapes keep mass, moment, body type, placement and scaling in
 * step with the Chipmunk body they wrap. Each test builds bodies and shapes through their
 * factories, then compares the wrapper's getters with the raw values read through getCPBody and
 * getHolder. A body without shapes falls back to mass 1 and moment 200. Shape scale changes take
 * effect only at the next update. Objects kept past a pool clear need an explicit retain and
 * release.
 */
#include "engine/physics/PhysicsBody.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/physics/PhysicsShape.h"

#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <limits>

namespace calyx {
namespace {

// Stands for infinite mass or density, and negated, for the -infinity the body must ignore.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265358979f;

class PhysicsBodyTest : public ::testing::Test {
protected:
    // Clearing the current autorelease pool after each test keeps one test's objects from living
    // into the next.
    void TearDown() override { AutoreleasePoolStack::getInstance()->getCurrentPool()->clear(); }
};

TEST_F(PhysicsBodyTest, MassAndMomentFollowShapesAndFallBackToTheDefaults)
{
    PhysicsBody* body = PhysicsBody::create();
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    EXPECT_FLOAT_EQ(body->getMoment(), 200.0f);
    EXPECT_TRUE(body->isMassDefault());

    // Density 1 over area π·10² gives a mass of 100π ≈ 314.16. Chipmunk's moment for a solid disc
    // is m·r²/2 = 5000π ≈ 15708, hence the loose tolerance of 0.1.
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10.0f, PhysicsMaterial(1, 0, 0));
    body->addShape(circle);
    const float circleMoment = static_cast<float>(cpMomentForCircle(100.0 * M_PI, 0, 10, cpvzero));
    EXPECT_NEAR(body->getMass(), 100.0f * kPi, 1e-3f);
    EXPECT_NEAR(body->getMoment(), circleMoment, 1e-1f);
    EXPECT_FALSE(body->isMassDefault());
    EXPECT_NEAR(cpBodyGetMass(body->getCPBody()), 100.0 * M_PI, 1e-3);
    // Density is mass over shape area, which returns the material's 1.
    EXPECT_NEAR(body->getDensity(), 1.0f, 1e-5f);
    // Adding it again changes nothing.
    body->addShape(circle);
    // The shape is already attached, so the second add leaves the mass unchanged.
    EXPECT_NEAR(body->getMass(), 100.0f * kPi, 1e-3f);

    // Negative mass or density on a shape, and -infinity on the body, are ignored.
    circle->setMass(-5.0f);
    circle->setDensity(-1.0f);
    // Neither the invalid shape values nor the -infinity added to the body shift mass or moment.
    body->addMass(-kInf);
    body->addMoment(-kInf);
    EXPECT_NEAR(body->getMass(), 100.0f * kPi, 1e-3f);
    EXPECT_NEAR(body->getMoment(), circleMoment, 1e-1f);
    // A density change on an attached shape moves the body's mass with it.
    circle->setDensity(2.0f);
    // Doubling the density doubles the mass, to 200π ≈ 628.3.
    EXPECT_NEAR(body->getMass(), 200.0f * kPi, 1e-2f);

    // With its last shape gone, the body drops back to the defaults in both the wrapper and the
    // cpBody.
    body->removeShape(circle);
    EXPECT_EQ(circle->getBody(), nullptr);
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    EXPECT_FLOAT_EQ(body->getMoment(), 200.0f);
    EXPECT_TRUE(body->isMassDefault());
    EXPECT_TRUE(body->isMomentDefault());
    EXPECT_DOUBLE_EQ(cpBodyGetMass(body->getCPBody()), 1.0);
}

TEST_F(PhysicsBodyTest, InfiniteMassMakesAMovingBodyKinematicUntilTheMassIsFiniteAgain)
{
    PhysicsBody* body = PhysicsBody::createCircle(5.0f, PhysicsMaterial(1, 0, 0));
    PhysicsShape* shape = body->getShapes().at(0);
    // Infinite density gives infinite mass, and a moving body with infinite mass is switched to
    // kinematic in Chipmunk.
    shape->setDensity(kInf);
    EXPECT_TRUE(std::isinf(body->getMass()));
    EXPECT_EQ(cpBodyGetType(body->getCPBody()), CP_BODY_TYPE_KINEMATIC);
    // Forces are ignored on infinite masses; impulses are not filtered.
    body->applyForce(Vec2(10, 0));
    // The force on the cpBody stays 0.
    EXPECT_DOUBLE_EQ(cpBodyGetForce(body->getCPBody()).x, 0.0);

    PhysicsBody* other = PhysicsBody::create();
    other->addMass(kInf);
    // infinity + 3 is still infinity.
    other->addMass(3.0f); // infinity stays infinity
    EXPECT_TRUE(std::isinf(other->getMass()));
    // A body that is not dynamic becomes static, whatever its mass.
    other->setDynamic(false);
    EXPECT_EQ(cpBodyGetType(other->getCPBody()), CP_BODY_TYPE_STATIC);
}

TEST_F(PhysicsBodyTest, RotationLockAndTorqueReachChipmunkAsTheBodySays)
{
    PhysicsBody* body = PhysicsBody::createCircle(10.0f, PhysicsMaterial(1, 0, 0));
    const float moment = body->getMoment();
    // Locking rotation sets the Chipmunk moment to infinity, while getMoment keeps the stored
    // value so that unlocking can restore it.
    body->setRotationEnabled(false);
    EXPECT_TRUE(std::isinf(cpBodyGetMoment(body->getCPBody())));
    EXPECT_FLOAT_EQ(body->getMoment(), moment);
    body->setRotationEnabled(true);
    EXPECT_NEAR(cpBodyGetMoment(body->getCPBody()), moment, 1e-2);

    body->applyTorque(5.0f);
    body->applyTorque(5.0f);
    // Two calls of 5 leave a torque of 5, so the torque is not summed across calls.
    EXPECT_FLOAT_EQ(body->getTorque(), 5.0f);

    body->setDynamic(false);
    EXPECT_EQ(cpBodyGetType(body->getCPBody()), CP_BODY_TYPE_STATIC);
    body->setVelocity(Vec2(5, 5)); // static bodies keep still
    // The velocity set on a static body reads back as zero.
    EXPECT_TRUE(body->getVelocity().equals(Vec2(0, 0)));
    body->setDynamic(true);
    EXPECT_EQ(cpBodyGetType(body->getCPBody()), CP_BODY_TYPE_DYNAMIC);
    // Back to dynamic, the cpBody regains the wrapper's mass and moment.
    EXPECT_NEAR(cpBodyGetMass(body->getCPBody()), body->getMass(), 1e-3);
    EXPECT_NEAR(cpBodyGetMoment(body->getCPBody()), moment, 1e-2);
}

TEST_F(PhysicsBodyTest, PlacementCarriesTheOffsetsAndTurnsDegreesClockwise)
{
    PhysicsBody* body = PhysicsBody::create();
    body->setPositionOffset(Vec2(3, 4));
    body->setPosition(Vec2(10, 20));
    // The offset is added on the Chipmunk side (10 + 3, 20 + 4) and taken off again by
    // getPosition.
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getCPBody()).x, 13.0);
    EXPECT_DOUBLE_EQ(cpBodyGetPosition(body->getCPBody()).y, 24.0);
    EXPECT_TRUE(body->getPosition().equals(Vec2(10, 20)));

    body->setRotationOffset(10.0f);
    body->setRotation(80.0f);
    // Offset 10 plus rotation 80 makes 90 degrees; clockwise degrees map to a counter-clockwise
    // radian angle, so -π/2.
    EXPECT_NEAR(cpBodyGetAngle(body->getCPBody()), -M_PI / 2, 1e-6);
    EXPECT_NEAR(body->getRotation(), 80.0f, 1e-4f);
}

// Circles scale uniformly from their unscaled radius and offset; polygons
// scale per axis and keep their winding when mirrored. Scaling to 0 and back
// restores the geometry.
TEST_F(PhysicsBodyTest, ScalesApplyAtTheNextUpdateFromTheUnscaledGeometry)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10.0f, PhysicsMaterial(1, 0, 0), Vec2(2, 3));
    // The scale is only stored here; the radius stays 10 until update.
    circle->setScale(2.0f);
    EXPECT_FLOAT_EQ(circle->getRadius(), 10.0f);
    circle->update(0.0f);
    EXPECT_FLOAT_EQ(circle->getRadius(), 20.0f);
    // The offset scales with the radius: (2, 3) · 2 = (4, 6).
    EXPECT_TRUE(circle->getOffset().equals(Vec2(4, 6)));
    circle->setScale(0.0f);
    circle->update(0.0f);
    EXPECT_FLOAT_EQ(circle->getRadius(), 0.0f);
    circle->setScale(1.0f);
    circle->update(0.0f);
    // Scaling from 0 back to 1 restores radius 10 because scaling starts from the unscaled
    // geometry.
    EXPECT_FLOAT_EQ(circle->getRadius(), 10.0f);
    EXPECT_TRUE(circle->getOffset().equals(Vec2(2, 3)));

    const Vec2 triangle[3] = { Vec2(0, 0), Vec2(10, 0), Vec2(0, 20) };
    PhysicsShapePolygon* polygon = PhysicsShapePolygon::create(triangle, 3, PhysicsMaterial(1, 0, 0));
    const float area = polygon->computeArea();
    // Legs of 10 and 20 give an area of 10 · 20 / 2 = 100.
    EXPECT_FLOAT_EQ(area, 100.0f);
    polygon->setScale(-1.0f, 1.0f);
    polygon->update(0.0f);
    // Mirrored in X, still counter-clockwise (a positive area).
    EXPECT_FLOAT_EQ(polygon->computeArea(), 100.0f);
    for (const Vec2& point : polygon->getPoints())
        EXPECT_LE(point.x, 0.0f);
    polygon->setScale(0.0f, 0.0f);
    polygon->update(0.0f);
    polygon->setScale(1.0f, 1.0f);
    polygon->update(0.0f);
    // After collapsing to zero, scale 1 yields exactly the input points in their input order.
    const std::vector<Vec2> restored = polygon->getPoints();
    ASSERT_EQ(restored.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(restored[i].equals(triangle[i])) << i;

    // Clockwise input is turned round rather than colliding inside out.
    const Vec2 clockwise[3] = { Vec2(0, 0), Vec2(0, 20), Vec2(10, 0) };
    // Clockwise input, given with no material, still reports a positive area of 100.
    EXPECT_FLOAT_EQ(PhysicsShapePolygon::create(clockwise, 3)->computeArea(), 100.0f);
}

TEST_F(PhysicsBodyTest, ShapesRefuseGeometryTheyCannotHold)
{
    const Vec2 two[2] = { Vec2(0, 0), Vec2(1, 1) };
    // Fewer than three points, or a null point array, yields no polygon.
    EXPECT_EQ(PhysicsShapePolygon::create(two, 2), nullptr);
    EXPECT_EQ(PhysicsShapePolygon::create(nullptr, 4), nullptr);
    EXPECT_EQ(PhysicsShapeCircle::create(-1.0f), nullptr);
    // A negative or NaN radius yields no circle.
    EXPECT_EQ(PhysicsShapeCircle::create(std::nanf("")), nullptr);
    // A body whose shape could not be made is still a body, without shapes.
    PhysicsBody* body = PhysicsBody::createPolygon(two, 2);
    // The polygon factory still returns a body, with an empty shape list.
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->getShapes().empty());
    // A null shape is refused, and nullptr is returned.
    EXPECT_EQ(body->addShape(nullptr), nullptr);
}

TEST_F(PhysicsBodyTest, AShapeMovedToAnotherBodyLeavesTheFirstAndSurvivesIt)
{
    PhysicsBody* first = PhysicsBody::createCircle(10.0f, PhysicsMaterial(1, 0, 0));
    // Retained so that the first body stays alive while its shape moves.
    first->retain();
    PhysicsShape* shape = first->getShapes().at(0);
    // Retained so the shape outlives both bodies.
    shape->retain();
    PhysicsBody* second = PhysicsBody::create();
    // Adding the shape to the second body takes it from the first, which then drops back to mass
    // 1.
    second->addShape(shape);
    EXPECT_TRUE(first->getShapes().empty());
    EXPECT_FLOAT_EQ(first->getMass(), 1.0f);
    EXPECT_EQ(shape->getBody(), second);
    // The shape's Chipmunk shape is reattached to the second body's cpBody.
    EXPECT_EQ(cpShapeGetBody(shape->getHolder()->shapes()[0]), second->getCPBody());
    first->release();

    second->retain();
    second->release();
    // With retain and release paired, the second body is left to the pool; once the pool is
    // cleared, the assertions below expect it gone.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The body is gone; the shape hangs on the shared static body.
    EXPECT_EQ(shape->getBody(), nullptr);
    // The detached shape's Chipmunk shape is moved onto the holder's shared static body.
    EXPECT_EQ(cpShapeGetBody(shape->getHolder()->shapes()[0]), PhysicsShapeHolder::sharedStaticBody());
    shape->release();
}

} // namespace
} // namespace calyx
