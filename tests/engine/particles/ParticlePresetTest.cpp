// The eleven ready-made effects: their defining constants, the shared
// built-in texture, and each one running and drawing.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleExamples.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"

#include <functional>

namespace calyx {
namespace {

// Adds nothing to ParticleFixture, so each test runs on its 160 x 120 director and running scene.
class ParticlePresetTest : public test::ParticleFixture { };

// One preset's expected constants, with factories for its default and custom-capacity
// construction, so both tests walk the same table.
struct Row {
    const char* name;
    std::function<ParticleSystemQuad*()> create;
    std::function<ParticleSystemQuad*(int)> createWith;
    int capacity;
    float duration, life;
    Vec2 position; // with the window 160 x 120
    Vec2 posVar;
    float fixedRate; // 0: capacity / life
    bool additive;
    // The expected rate is capacity divided by this: the duration when it is positive, otherwise
    // the life. For example, explosion gives 700 / 0.1 = 7000 per second and fire gives 250 / 3 ≈
    // 83.3.
    float rateDivisor() const { return duration > 0 ? duration : life; }
};

template <class T>
Row row(const char* name, float duration, float life, Vec2 position, Vec2 posVar, float fixedRate, bool additive)
{
    // The capacity is read from T::kDefaultCapacity rather than written in the table, so the first
    // test can check it against an independent list.
    return Row { name, [] { return T::create(); }, [](int n) { return T::createWithTotalParticles(n); },
        T::kDefaultCapacity, duration, life, position, posVar, fixedRate, additive };
}

std::vector<Row> rows()
{
    // centre is the middle of the 160 x 120 window; fire spells the same point out as Vec2(80,
    // 60).
    const Vec2 centre(80, 60), none(0, 0);
    // The order matters: the first test pairs each row with its capacity by index.
    return {
        row<ParticleFire>("fire", -1, 3, Vec2(80, 60), Vec2(40, 20), 0, true),
        row<ParticleFireworks>("fireworks", -1, 3.5f, centre, none, 0, false),
        row<ParticleSun>("sun", -1, 1, centre, none, 0, true),
        row<ParticleGalaxy>("galaxy", -1, 4, centre, none, 0, true),
        row<ParticleFlower>("flower", -1, 4, centre, none, 0, true),
        row<ParticleMeteor>("meteor", -1, 2, centre, none, 0, true),
        row<ParticleSpiral>("spiral", -1, 12, centre, none, 0, false),
        row<ParticleExplosion>("explosion", 0.1f, 5, centre, none, 0, false),
        row<ParticleSmoke>("smoke", -1, 4, Vec2(80, 0), Vec2(20, 0), 0, false),
        row<ParticleSnow>("snow", -1, 45, Vec2(80, 130), Vec2(80, 0), 10, false),
        row<ParticleRain>("rain", -1, 4.5f, Vec2(80, 120), Vec2(80, 0), 20, false),
    };
}

TEST_F(ParticlePresetTest, PresetsSetTheirConstantsAndShareTheBuiltInTexture)
{
    // Listed in the same order as rows() and consumed through i.
    const std::vector<int> capacities = { 250, 1500, 350, 200, 250, 150, 500, 700, 200, 700, 1000 };
    size_t i = 0;
    // Set from the first preset's texture; every later preset must return the very same pointer.
    Texture2D* shared = nullptr;
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.capacity, capacities[i++]);
        ParticleSystemQuad* p = r.create();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getTotalParticles(), r.capacity);
        EXPECT_EQ(p->getDuration(), r.duration);
        EXPECT_EQ(p->getLife(), r.life);
        EXPECT_EQ(p->getEmitterMode(), ParticleEmitterMode::GRAVITY);
        EXPECT_EQ(p->getPositionType(), ParticlePositionType::FREE);
        EXPECT_EQ(p->getEndSize(), kParticleStartSizeEqualToEndSize);
        EXPECT_TRUE(p->getPosition().equals(r.position));
        EXPECT_TRUE(p->getPosVar().equals(r.posVar));
        // For snow and rain the fixed rate wins (10 and 20); for the others it is capacity /
        // rateDivisor().
        EXPECT_FLOAT_EQ(p->getEmissionRate(), r.fixedRate ? r.fixedRate : r.capacity / r.rateDivisor());
        EXPECT_EQ(p->isBlendAdditive(), r.additive);
        // Additive presets are checked only through isBlendAdditive; the others must also use
        // non-premultiplied blending.
        if (!r.additive) {
            EXPECT_EQ(p->getBlendFunc(), BlendFunc::NonPremultiplied);
        }
        EXPECT_FALSE(p->isOpacityModifyRGB());
        ASSERT_NE(p->getTexture(), nullptr);
        if (!shared)
            shared = p->getTexture();
        EXPECT_EQ(p->getTexture(), shared);

        // The rate follows the capacity, except for the two fixed rates.
        ParticleSystemQuad* small = r.createWith(100);
        // At capacity 100, fire expects 100 / 3, explosion 100 / 0.1 = 1000, and snow stays at 10.
        EXPECT_FLOAT_EQ(small->getEmissionRate(), r.fixedRate ? r.fixedRate : 100 / r.rateDivisor());
    }
    // The shared texture is the one cached under the built-in key, and it is 32 x 32.
    EXPECT_EQ(director->getTextureCache()->getTextureForKey(kBuiltInParticleTextureKey), shared);
    EXPECT_EQ(shared->getPixelsWide(), 32);
    EXPECT_EQ(shared->getPixelsHigh(), 32);
}

TEST_F(ParticlePresetTest, EveryPresetRunsAndDraws)
{
    // Seeding the engine's generator makes each run, and any saved frames, repeatable.
    randomEngine().seed(5);
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        ParticleSystemQuad* p = r.create();
        scene->addChild(p);
        // Only fire and galaxy save frames, at frames 30, 60 and 90, that is once per simulated
        // second.
        const bool keep = std::string(r.name) == "fire" || std::string(r.name) == "galaxy";
        // 90 steps of 1/30 s make three seconds of simulation.
        for (int frame = 1; frame <= 90; ++frame) {
            p->update(1.0f / 30);
            if (keep && frame % 30 == 0) {
                renderFrame();
                saveFrame(std::string(r.name) + "-" + std::to_string(frame));
            }
        }
        EXPECT_GT(p->getParticleCount(), 0);
        // renderFrame is expected to report 1 here; the quad test expects 0 when no particle is
        // alive.
        EXPECT_EQ(renderFrame(), 1);
        // Snow starts above the window and drifts down slowly: it is not in
        // view within three seconds.
        if (std::string(r.name) != "snow") {
            EXPECT_GT(litPixels(), 0);
        }
        // Removed so that the next preset draws alone in the scene.
        scene->removeChild(p, true);
    }
}

TEST_F(ParticlePresetTest, ExplosionEmitsAboutItsCapacityThenStops)
{
    // Never added to the scene; it is stepped directly.
    ParticleExplosion* explosion = ParticleExplosion::create();
    // Seven steps of 1/60 s come to about 0.117 s, past the 0.1 s duration. At 7000 per second
    // that is roughly 700 births, hence the bound of 600.
    for (int frame = 0; frame < 7; ++frame)
        explosion->update(1.0f / 60);
    EXPECT_FALSE(explosion->isActive());
    EXPECT_GT(explosion->getParticleCount(), 600);
    const int count = explosion->getParticleCount();
    // One more step adds nothing, since emission has ended, and no particle dies this early.
    explosion->update(1.0f / 60);
    EXPECT_EQ(explosion->getParticleCount(), count); // lives of 5 ± 2 s
}

} // namespace
} // namespace calyx
