// The emitter: the order of its random draws against a generator the test
// keeps in step, the per-frame step, emission timing, auto-removal, reset
// and the capacity guards.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleSystemQuad.h"
#include "support/LogCapture.h"

#include <cmath>

namespace calyx {
namespace {

using test::drawLike;
using test::LogCapture;

class ParticleSystemTest : public test::ParticleFixture { };

struct Expected {
    Vec2 position, velocity;
    Color4F color, colorStep;
    float size, sizeStep, rotation, rotationStep, lifeLeft, radial, tangential;
};

TEST_F(ParticleSystemTest, GravityParticleFollowsSeededDrawsAndIntegration)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(3);
    ASSERT_NE(system, nullptr);
    system->setPositionType(ParticlePositionType::GROUPED);
    system->setDuration(kParticleDurationInfinity);
    system->setLife(10);
    system->setLifeVar(1);
    system->setSourcePosition(Vec2(1, 2));
    system->setPosVar(Vec2(3, 4));
    system->setStartColor(Color4F(0.5f, 0.5f, 0.5f, 1));
    system->setStartColorVar(Color4F(0.2f, 0.3f, 0.4f, 0.1f));
    system->setEndColor(Color4F(0.1f, 0.2f, 0.3f, 0.5f));
    system->setEndColorVar(Color4F(0.1f, 0.1f, 0.1f, 0.1f));
    system->setStartSize(10);
    system->setStartSizeVar(2);
    system->setEndSize(20);
    system->setEndSizeVar(4);
    system->setStartSpin(15);
    system->setStartSpinVar(5);
    system->setEndSpin(90);
    system->setEndSpinVar(10);
    system->setAngle(30);
    system->setAngleVar(10);
    system->setSpeed(50);
    system->setSpeedVar(5);
    system->setRadialAccel(7);
    system->setRadialAccelVar(1);
    system->setTangentialAccel(3);
    system->setTangentialAccelVar(1);
    system->setGravity(Vec2(0, -10));
    system->setEmissionRate(0.5f); // one particle every 2 s

    randomEngine().seed(1234);
    std::mt19937 mirror(1234);
    Expected e {};
    e.lifeLeft = std::max(0.0f, 10 + 1 * drawLike(mirror));
    e.position.x = 1 + 3 * drawLike(mirror);
    e.position.y = 2 + 4 * drawLike(mirror);
    auto color = [&](Color4F base, Color4F var) {
        Color4F c;
        c.r = std::clamp(base.r + var.r * drawLike(mirror), 0.0f, 1.0f);
        c.g = std::clamp(base.g + var.g * drawLike(mirror), 0.0f, 1.0f);
        c.b = std::clamp(base.b + var.b * drawLike(mirror), 0.0f, 1.0f);
        c.a = std::clamp(base.a + var.a * drawLike(mirror), 0.0f, 1.0f);
        return c;
    };
    const Color4F start = color(system->getStartColor(), system->getStartColorVar());
    const Color4F end = color(system->getEndColor(), system->getEndColorVar());
    e.color = start;
    e.colorStep = Color4F((end.r - start.r) / e.lifeLeft, (end.g - start.g) / e.lifeLeft,
        (end.b - start.b) / e.lifeLeft, (end.a - start.a) / e.lifeLeft);
    e.size = std::max(0.0f, 10 + 2 * drawLike(mirror));
    e.sizeStep = (std::max(0.0f, 20 + 4 * drawLike(mirror)) - e.size) / e.lifeLeft;
    e.rotation = 15 + 5 * drawLike(mirror);
    e.rotationStep = (90 + 10 * drawLike(mirror) - e.rotation) / e.lifeLeft;
    const float a = (30 + 10 * drawLike(mirror)) * 0.017453292f;
    const float s = 50 + 5 * drawLike(mirror);
    e.velocity = Vec2(std::cos(a), std::sin(a)) * s;
    e.radial = 7 + 1 * drawLike(mirror);
    e.tangential = 3 + 1 * drawLike(mirror);

    auto step = [&](float dt) {
        e.lifeLeft -= dt;
        Vec2 radial;
        if (e.position.x != 0.0f || e.position.y != 0.0f)
            radial = e.position.getNormalized();
        Vec2 tangential = Vec2(-radial.y, radial.x) * e.tangential;
        radial = radial * e.radial;
        e.velocity = e.velocity + (radial + tangential + Vec2(0, -10)) * dt;
        e.position = e.position + e.velocity * dt * 1.0f;
        e.color.r += e.colorStep.r * dt;
        e.color.a += e.colorStep.a * dt;
        e.size = std::max(0.0f, e.size + e.sizeStep * dt);
        e.rotation += e.rotationStep * dt;
    };

    // Born in the first update and advanced by that update's whole dt.
    system->update(2.5f);
    step(2.5f);
    for (int i = 0; i < 6; ++i) {
        system->update(0.25f);
        step(0.25f);
    }
    // The accumulator now equals the interval exactly: still one particle.
    ASSERT_EQ(system->getParticleCount(), 1);
    const ParticleState& p = system->getParticles()[0];
    EXPECT_FLOAT_EQ(p.lifeLeft, e.lifeLeft);
    EXPECT_FLOAT_EQ(p.position.x, e.position.x);
    EXPECT_FLOAT_EQ(p.position.y, e.position.y);
    EXPECT_FLOAT_EQ(p.velocity.x, e.velocity.x);
    EXPECT_FLOAT_EQ(p.color.r, e.color.r);
    EXPECT_FLOAT_EQ(p.color.a, e.color.a);
    EXPECT_FLOAT_EQ(p.size, e.size);
    EXPECT_FLOAT_EQ(p.rotation, e.rotation);
    // The engine drew exactly as many numbers as the mirror.
    EXPECT_EQ(randomEngine()(), mirror());

    // Grouped mode draws the particle where it is: the quad is centred there.
    const TexturedQuad& quad = system->getQuads()[0];
    EXPECT_NEAR((quad.bottomLeft.position.x + quad.topRight.position.x) / 2, e.position.x, 1e-3);
    EXPECT_NEAR((quad.bottomLeft.position.y + quad.topRight.position.y) / 2, e.position.y, 1e-3);
}

TEST_F(ParticleSystemTest, EmissionTimingDurationAndReset)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(20);
    ASSERT_NE(system, nullptr);
    system->setLife(5);
    system->setEmissionRate(4); // interval 0.25 s

    // Duration 0 (as made by code): nothing without time, one burst in the
    // first update with time, then inactive.
    system->update(0);
    EXPECT_EQ(system->getParticleCount(), 0);
    EXPECT_TRUE(system->isActive());
    system->update(0.6f);
    EXPECT_EQ(system->getParticleCount(), 2);
    EXPECT_FALSE(system->isActive());
    EXPECT_FLOAT_EQ(system->getParticles()[0].lifeLeft, 5 - 0.6f);
    system->update(0.6f);
    EXPECT_EQ(system->getParticleCount(), 2);

    // Reset: all live particles die at the next update, emission restarts.
    system->setDuration(kParticleDurationInfinity);
    system->resetSystem();
    EXPECT_TRUE(system->isActive());
    system->update(0);
    EXPECT_EQ(system->getParticleCount(), 0);
    EXPECT_EQ(system->getUpdateCursor(), 0);

    // A full system does not bank time: no burst when room frees up.
    ParticleSystemQuad* small = ParticleSystemQuad::createWithTotalParticles(2);
    small->setDuration(kParticleDurationInfinity);
    small->setLife(1);
    small->setEmissionRate(10);
    small->update(0.25f);
    EXPECT_TRUE(small->isFull());
    small->update(0.7f); // still full: the time is not owed
    small->update(0.1f); // both die (life 1 - 1.05)
    EXPECT_EQ(small->getParticleCount(), 0);
    small->update(0.08f); // 0.05 left from the first update + 0.08: one interval
    EXPECT_EQ(small->getParticleCount(), 1);
}

TEST_F(ParticleSystemTest, AutoRemoveOnFinishLeavesTheParentAtTheLastDeath)
{
    ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(4);
    system->retain();
    scene->addChild(system);
    system->setDuration(kParticleDurationInfinity);
    system->setLife(0.5f);
    system->setEmissionRate(1);
    system->setAutoRemoveOnFinish(true);
    system->update(0.5f);
    EXPECT_EQ(system->getParent(), scene);
    // Born and dead in the same update: the count reaches 0 and the still
    // active emitter removes itself.
    system->update(1.0f);
    EXPECT_EQ(system->getParent(), nullptr);
    system->release();
}

TEST_F(ParticleSystemTest, CapacityGuards)
{
    LogCapture log;
    struct Case {
        int count;
        bool quad;
        bool accepted;
    } cases[] = {
        { -1, false, false },
        { ParticleSystem::kMaxParticles + 1, false, false },
        { 0, false, true },
        { -5, true, false },
        { ParticleSystemQuad::kMaxQuadParticles + 1, true, false },
        { ParticleSystemQuad::kMaxQuadParticles, true, true },
        { 0, true, true },
    };
    for (const Case& c : cases) {
        log.clear();
        ParticleSystem* system = c.quad ? ParticleSystemQuad::createWithTotalParticles(c.count)
                                        : ParticleSystem::createWithTotalParticles(c.count);
        EXPECT_EQ(system != nullptr, c.accepted) << c.count << (c.quad ? " quad" : " base");
        EXPECT_EQ(log.count() > 0, !c.accepted) << c.count;
    }

    // The base class never grows past its records; the quad system
    // reallocates and can then fill the new capacity.
    ParticleSystem* base = ParticleSystem::createWithTotalParticles(2);
    log.clear();
    base->setTotalParticles(50);
    EXPECT_EQ(base->getTotalParticles(), 2);
    EXPECT_TRUE(log.contains("allocated"));

    ParticleSystemQuad* quad = ParticleSystemQuad::createWithTotalParticles(2);
    quad->setDuration(kParticleDurationInfinity);
    quad->setLife(10);
    quad->setEmissionRate(1000);
    quad->update(0.1f);
    EXPECT_EQ(quad->getParticleCount(), 2);
    quad->setTotalParticles(50);
    EXPECT_EQ(quad->getTotalParticles(), 50);
    EXPECT_EQ(quad->getAllocatedCount(), 50);
    quad->update(0.1f);
    EXPECT_EQ(quad->getParticleCount(), 50);
    EXPECT_EQ(quad->getUpdateCursor(), 50);
    quad->setTotalParticles(10); // shrinking keeps the records and resets
    EXPECT_EQ(quad->getAllocatedCount(), 50);
    quad->update(0.1f);
    EXPECT_EQ(quad->getParticleCount(), 0);
    quad->update(0.1f);
    EXPECT_EQ(quad->getParticleCount(), 10);
}

} // namespace
} // namespace calyx
