// The particle plist reader: files with every key in both modes, texture
// paths beside the plist, embedded gzip and zlib images, and hostile files
// that must log and fail without harm.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleSystemQuad.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/Texture2D.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GLES2/gl2.h>
#include <zlib.h>

#include <cmath>

namespace calyx {
namespace {

using test::drawLike;
using test::LogCapture;
using test::plistText;
using test::solidPng;
using test::TempDir;
using Bytes = fixtures::Bytes;

Bytes zlibBytes(const Bytes& bytes)
{
    // compressBound sizes the buffer for the worst case. After compress2 at level 9, the vector
    // shrinks to the length actually written.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    Bytes out(length);
    compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), 9);
    out.resize(length);
    return out;
}

// A full gravity-mode settings set as plist strings, with a distinct value per key, so each getter
// can be matched to its key. Tests copy this set and override single keys.
std::map<std::string, std::string> gravityKeys()
{
    return {
        { "maxParticles", "40" },
        { "angle", "90" },
        { "angleVariance", "12.5" },
        { "duration", "-1" },
        { "blendFuncSource", "770" },
        { "blendFuncDestination", "1" },
        { "startColorRed", "0.1" },
        { "startColorGreen", "0.2" },
        { "startColorBlue", "0.3" },
        { "startColorAlpha", "0.4" },
        { "startColorVarianceRed", "0.01" },
        { "startColorVarianceGreen", "0.02" },
        { "startColorVarianceBlue", "0.03" },
        { "startColorVarianceAlpha", "0.04" },
        { "finishColorRed", "0.5" },
        { "finishColorGreen", "0.6" },
        { "finishColorBlue", "0.7" },
        { "finishColorAlpha", "0.8" },
        { "finishColorVarianceRed", "0.05" },
        { "finishColorVarianceGreen", "0.06" },
        { "finishColorVarianceBlue", "0.07" },
        { "finishColorVarianceAlpha", "0.08" },
        { "startParticleSize", "16" },
        { "startParticleSizeVariance", "2" },
        { "finishParticleSize", "4" },
        { "finishParticleSizeVariance", "1" },
        { "sourcePositionx", "80" },
        { "sourcePositiony", "60" },
        { "sourcePositionVariancex", "7" },
        { "sourcePositionVariancey", "3" },
        { "rotationStart", "10" },
        { "rotationStartVariance", "1" },
        { "rotationEnd", "20" },
        { "rotationEndVariance", "2" },
        { "emitterType", "0" },
        { "gravityx", "1.5" },
        { "gravityy", "-9" },
        { "speed", "33" },
        { "speedVariance", "3" },
        { "radialAcceleration", "-4" },
        { "radialAccelVariance", "0.5" },
        { "tangentialAcceleration", "6" },
        { "tangentialAccelVariance", "0.25" },
        { "rotationIsDir", "true" },
        { "particleLifespan", "2" },
        { "particleLifespanVariance", "0.5" },
    };
}

// dir is a temporary folder for the plist and image files each test writes.
class ParticlePlistTest : public test::ParticleFixture {
protected:
    TempDir dir;
};

TEST_F(ParticlePlistTest, GravityFileReadsEveryKeyAndFindsTheTextureBesideIt)
{
    auto keys = gravityKeys();
    // A name with a folder of its own: the plist's folder replaces it.
    keys["textureFileName"] = "elsewhere/spark.png";
    const Bytes png = solidPng(8, 4, 255, 0, 0);
    dir.write("fx/spark.png", std::string(png.begin(), png.end()));
    const std::string file = dir.write("fx/fire.plist", plistText(keys));

    ParticleSystemQuad* system = ParticleSystemQuad::create(file);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getTotalParticles(), 40);
    EXPECT_FLOAT_EQ(system->getAngleVar(), 12.5f);
    EXPECT_EQ(system->getDuration(), kParticleDurationInfinity);
    // Source 770 with destination 1 is expected to read back as the Additive blend function.
    EXPECT_EQ(system->getBlendFunc(), BlendFunc::Additive);
    EXPECT_TRUE(system->isBlendAdditive());
    EXPECT_FLOAT_EQ(system->getStartColorVar().a, 0.04f);
    EXPECT_FLOAT_EQ(system->getEndColor().g, 0.6f);
    EXPECT_FLOAT_EQ(system->getEndColorVar().b, 0.07f);
    EXPECT_FLOAT_EQ(system->getEndSizeVar(), 1);
    EXPECT_TRUE(system->getPosition().equals(Vec2(80, 60)));
    EXPECT_TRUE(system->getPosVar().equals(Vec2(7, 3)));
    EXPECT_FLOAT_EQ(system->getEndSpinVar(), 2);
    EXPECT_EQ(system->getEmitterMode(), ParticleEmitterMode::GRAVITY);
    EXPECT_TRUE(system->getGravity().equals(Vec2(1.5f, -9)));
    EXPECT_FLOAT_EQ(system->getRadialAccelVar(), 0.5f);
    EXPECT_FLOAT_EQ(system->getTangentialAccelVar(), 0.25f);
    EXPECT_TRUE(system->getRotationIsDir());
    // There is no emission-rate key. The expected 20 equals maxParticles 40 divided by
    // particleLifespan 2.
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 20);
    // yCoordFlipped is absent from the keys, and the expected value is 1.
    EXPECT_EQ(system->getYCoordFlipped(), 1);
    ASSERT_NE(system->getTexture(), nullptr);
    EXPECT_EQ(system->getTexture()->getPixelsWide(), 8);
    // Texture coordinates cover the whole texture on every quad.
    const TexturedQuad& last = system->getQuads()[39];
    EXPECT_FLOAT_EQ(last.topRight.texCoords.u, 1);
    EXPECT_FLOAT_EQ(last.bottomLeft.texCoords.v, 1);

    // It runs and draws red quads where the emitter is.
    scene->addChild(system);
    system->update(0.5f);
    EXPECT_GT(system->getUpdateCursor(), 0);
    EXPECT_EQ(renderFrame(), 1);
    saveFrame("plist-gravity");
    // Counts pixels in the window x 60–99, y 40–99 around the emitter at (80, 60) with variance
    // (7, 3) whose red is above 0 and green is 0. Equality with litPixels means every lit pixel is
    // inside the window and has no green.
    int red = 0;
    for (int y = 40; y < 100; ++y)
        for (int x = 60; x < 100; ++x)
            red += pixel(x, y)[0] > 0 && pixel(x, y)[1] == 0 ? 1 : 0;
    EXPECT_GT(red, 50);
    EXPECT_EQ(litPixels(), red);
}

TEST_F(ParticlePlistTest, RadiusFileWithConfigNameAndEmbeddedImagesOrbitsMirrored)
{
    const Bytes png = solidPng(4, 2, 0, 0, 255);
    // The loop runs twice: once with the embedded image gzip-wrapped and once zlib-wrapped, each
    // with its own texture name and plist file.
    for (const bool gzip : { true, false }) {
        // Fractional values are read back as whole numbers: 770.9 gives 770, 30.7 gives 30, and
        // 45.9 gives 45. minRadiusVariance is left out.
        std::map<std::string, std::string> keys = {
            { "maxParticles", "5" },
            { "configName", "orbit" },
            { "angle", "30" },
            { "angleVariance", "20" },
            { "duration", "-1" },
            { "blendFuncSource", "770.9" },
            { "blendFuncDestination", "771" },
            { "startColorAlpha", "1" },
            { "startParticleSize", "8" },
            { "finishParticleSize", "-1" },
            { "emitterType", "1" },
            { "maxRadius", "30.7" },
            { "maxRadiusVariance", "4" },
            { "minRadius", "-1" },
            { "rotatePerSecond", "45.9" },
            { "rotatePerSecondVariance", "10" },
            { "particleLifespan", "2" },
            { "particleLifespanVariance", "0.5" },
            { "yCoordFlipped", "-1" },
            { "textureFileName", gzip ? "orbit-gz.png" : "orbit-z.png" },
            { "textureImageData", fixtures::base64(gzip ? fixtures::gzip(png) : zlibBytes(png)) },
        };
        const std::string file = dir.write(gzip ? "orbit-gz.plist" : "orbit-z.plist", plistText(keys));
        ParticleSystemQuad* system = ParticleSystemQuad::create(file);
        ASSERT_NE(system, nullptr) << gzip;
        // Whole numbers under a configuration name; a missing variance is 0.
        EXPECT_EQ(system->getStartRadius(), 30);
        EXPECT_EQ(system->getEndRadius(), -1);
        EXPECT_EQ(system->getEndRadiusVar(), 0);
        EXPECT_EQ(system->getRotatePerSecond(), 45);
        EXPECT_EQ(system->getBlendFunc().src, 770u);
        EXPECT_EQ(system->getYCoordFlipped(), -1);
        ASSERT_NE(system->getTexture(), nullptr);
        EXPECT_EQ(system->getTexture()->getPixelsWide(), 4);

        // Both generators are seeded with 77. The mirror replays, in order, the draws the system
        // makes for one particle, so the particle's values can be predicted exactly.
        randomEngine().seed(77);
        std::mt19937 mirror(77);
        const float life = 2 + 0.5f * drawLike(mirror);
        for (int i = 0; i < 2 + 8 + 1 + 2; ++i) // position, colours, start size (no end size), spins
            drawLike(mirror);
        // 0.017453292 converts degrees to radians. The angle is 30 ± 20 degrees.
        float angle = (30 + 20 * drawLike(mirror)) * 0.017453292f;
        const float radius = 30 + 4 * drawLike(mirror);
        drawLike(mirror); // the end radius is drawn though it is -1
        const float speed = (45 + 10 * drawLike(mirror)) * 0.017453292f;

        system->update(0.5f); // interval 0.4: one particle, stepped by 0.5
        ASSERT_EQ(system->getParticleCount(), 1);
        const ParticleState& p = system->getParticles()[0];
        // Over the 0.5-second step, the orbit angle advances by its speed per second times 0.5.
        angle += speed * 0.5f;
        EXPECT_FLOAT_EQ(p.lifeLeft, life - 0.5f);
        EXPECT_FLOAT_EQ(p.size, 8); // end size -1 keeps the start size
        EXPECT_FLOAT_EQ(p.orbitRadius, radius);
        // Both coordinates are negated. y is then multiplied by the plist's yCoordFlipped of -1,
        // which mirrors the orbit vertically.
        EXPECT_FLOAT_EQ(p.position.x, -(std::cos(angle) * radius));
        EXPECT_FLOAT_EQ(p.position.y, -(std::sin(angle) * radius) * -1.0f);
    }
}

TEST_F(ParticlePlistTest, EmbeddedImagesUnderAnEmptyNameKeepTheirOwnTextures)
{
    // The settings are built as a ValueMap with no file. The texture name is empty and the image
    // is embedded gzip data.
    auto withImage = [](const Bytes& png) {
        ValueMap map;
        map["maxParticles"] = 4;
        map["particleLifespan"] = 1.0f;
        map["textureFileName"] = "";
        map["textureImageData"] = fixtures::base64(fixtures::gzip(png));
        return map;
    };
    ParticleSystemQuad* red = ParticleSystemQuad::create(withImage(solidPng(4, 4, 255, 0, 0)));
    ParticleSystemQuad* green = ParticleSystemQuad::create(withImage(solidPng(2, 2, 0, 255, 0)));
    ASSERT_NE(red, nullptr);
    ASSERT_NE(green, nullptr);
    ASSERT_NE(red->getTexture(), nullptr);
    ASSERT_NE(green->getTexture(), nullptr);
    // Two images under the same empty name still get separate textures. The green one's width of 2
    // confirms which image it came from.
    EXPECT_NE(red->getTexture(), green->getTexture());
    EXPECT_EQ(green->getTexture()->getPixelsWide(), 2);
    // The same data again finds the cached texture.
    EXPECT_EQ(ParticleSystemQuad::create(withImage(solidPng(4, 4, 255, 0, 0)))->getTexture(), red->getTexture());
}

TEST_F(ParticlePlistTest, HostileFilesLogAndFail)
{
    const Bytes png = solidPng(4, 4, 1, 2, 3);
    Bytes truncated = fixtures::gzip(png);
    // Cutting the gzip stream to half its length leaves it unfinished.
    truncated.resize(truncated.size() / 2);
    const std::string text = "this is not an image at all";
    // 80 MiB of zeros compresses to a small file that inflates far beyond its own size. This case
    // is expected to log "inflate".
    const Bytes bomb = fixtures::gzip(Bytes(size_t(80) << 20, 0));
    // name labels the plist file and any failure message. overrides replace keys from the gravity
    // set. logged is a substring the log must contain.
    struct Case {
        const char* name;
        std::map<std::string, std::string> overrides;
        const char* logged;
    } cases[] = {
        { "emitter type 2", { { "emitterType", "2" } }, "emitterType 2" },
        { "huge capacity", { { "maxParticles", "2000000000" } }, "capacity" },
        { "negative capacity", { { "maxParticles", "-3" } }, "capacity" },
        { "not base64", { { "textureImageData", "@@@@" } }, "Base64" },
        { "truncated gzip", { { "textureImageData", fixtures::base64(truncated) } }, "inflate" },
        { "compressed non-image",
            { { "textureImageData", fixtures::base64(fixtures::gzip(Bytes(text.begin(), text.end()))) } }, "no image" },
        { "inflates past the limit", { { "textureImageData", fixtures::base64(bomb) } }, "inflate" },
    };
    LogCapture log;
    for (const Case& c : cases) {
        auto keys = gravityKeys();
        for (const auto& [key, value] : c.overrides)
            keys[key] = value;
        const std::string file = dir.write(std::string(c.name) + ".plist", plistText(keys));
        // The log is cleared before each case, so the check sees only that case's lines. Every
        // hostile file must give a null system.
        log.clear();
        EXPECT_EQ(ParticleSystemQuad::create(file), nullptr) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
    }

    // A file that cannot be read gives an idle system of capacity 0, and a
    // line naming the file; so does one that holds no dictionary.
    log.clear();
    // This path is never written, so the file cannot be read.
    const std::string missingFile = dir.path() + "missing.plist";
    // Unlike the hostile cases, an unreadable file gives a non-null system. It has capacity 0 and
    // stays empty after an update.
    ParticleSystemQuad* missing = ParticleSystemQuad::create(missingFile);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getTotalParticles(), 0);
    missing->update(1);
    EXPECT_EQ(missing->getParticleCount(), 0);
    EXPECT_TRUE(
        log.contains("ParticleSystem: the particle file \"" + missingFile + "\" was not found; the system is empty"));
    // The file exists but holds plain text, not a property list.
    const std::string textFile = dir.write("text.plist", "no property list");
    log.clear();
    ParticleSystemQuad* empty = ParticleSystemQuad::create(textFile);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getTotalParticles(), 0);
    EXPECT_TRUE(log.contains("ParticleSystem: the particle file \"" + textFile + "\" holds no settings"));
}

} // namespace
} // namespace calyx
