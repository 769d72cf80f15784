/*
 * Supplies the particle presets. A soft round texture is built in memory once and cached under a
 * fixed key. One routine turns a settings record into calls on a quad system in gravity mode, and
 * each preset keeps one function-static settings record. Window-relative positions and the
 * emission rate are worked out when a preset is applied, from the current window size and the
 * system's particle count.
 */
#include "engine/particles/ParticleExamples.h"

#include "engine/core/Director.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureCache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace calyx {

namespace {

constexpr int kSpotSize = 32;
constexpr float kSpotRadius = 14.5f;

// Builds a 32 by 32 RGBA spot. Every pixel is white, and alpha falls linearly from the centre to
// zero at 14.5 pixels. The four pixels around the centre, 0.71 away, get alpha 243; the corners
// get 0.
std::vector<uint8_t> softSpotPixels()
{
    std::vector<uint8_t> pixels(kSpotSize * kSpotSize * 4);
    const float centre = kSpotSize / 2.0f;
    for (int y = 0; y < kSpotSize; ++y) {
        for (int x = 0; x < kSpotSize; ++x) {
            const float distance = std::hypot(x + 0.5f - centre, y + 0.5f - centre);
            const float alpha = std::clamp(1.0f - distance / kSpotRadius, 0.0f, 1.0f);
            uint8_t* p = &pixels[static_cast<size_t>((y * kSpotSize + x) * 4)];
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(std::lround(alpha * 255.0f));
        }
    }
    return pixels;
}

} // namespace

Texture2D* builtInParticleTexture()
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache)
        return nullptr;
    // Later calls find the texture under its key and build nothing.
    if (Texture2D* texture = cache->getTextureForKey(kBuiltInParticleTextureKey))
        return texture;
    const std::vector<uint8_t> pixels = softSpotPixels();
    auto* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    Texture2D* texture = nullptr;
    if (image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSpotSize, kSpotSize, 8))
        texture = cache->addImage(image, kBuiltInParticleTextureKey);
    // The image's own reference is dropped whether or not a texture was made; a failed raw-data
    // initialisation answers null.
    image->release();
    return texture;
}

void applyParticlePreset(ParticleSystemQuad* system, const ParticlePresetSettings& s)
{
    // With additiveFirst, the additive blend is set before the texture. Otherwise s.additive is
    // set after the texture, as the last step.
    if (s.additiveFirst)
        system->setBlendAdditive(true);
    system->setDuration(s.duration);
    system->setEmitterMode(ParticleEmitterMode::GRAVITY);
    system->setGravity(s.gravity);
    system->setSpeed(s.speed);
    system->setSpeedVar(s.speedVar);
    system->setRadialAccel(s.radialAccel);
    system->setRadialAccelVar(s.radialAccelVar);
    system->setTangentialAccel(s.tangentialAccel);
    system->setTangentialAccelVar(s.tangentialAccelVar);
    system->setAngle(s.angle);
    system->setAngleVar(s.angleVar);

    const Size window = Director::getInstance()->getWinSize();
    // Position and its variance are a fraction of the window plus an offset: Fire's (0.5, 0) and
    // (0, 60) in a 480 by 320 window place it at (240, 60).
    system->Node::setPosition(s.positionOfWindow.x * window.width + s.positionOffset.x,
        s.positionOfWindow.y * window.height + s.positionOffset.y);
    system->setPosVar(Vec2(
        s.posVarOfWindow.x * window.width + s.posVarOffset.x, s.posVarOfWindow.y * window.height + s.posVarOffset.y));

    system->setLife(s.life);
    system->setLifeVar(s.lifeVar);
    system->setStartSize(s.startSize);
    system->setStartSizeVar(s.startSizeVar);
    system->setEndSize(kParticleStartSizeEqualToEndSize);
    const float capacity = static_cast<float>(system->getTotalParticles());
    // A nonzero fixed rate wins. Otherwise the whole capacity is spread over the life, or over the
    // duration when ratePerDuration is set. A system of 250 particles with life 3 emits about 83 a
    // second; the explosion's 0.1 s duration gives 2500.
    if (s.fixedEmissionRate != 0.0f)
        system->setEmissionRate(s.fixedEmissionRate);
    else
        system->setEmissionRate(capacity / (s.ratePerDuration ? s.duration : s.life));
    system->setStartColor(s.startColor);
    system->setStartColorVar(s.startColorVar);
    system->setEndColor(s.endColor);
    system->setEndColorVar(s.endColorVar);

    if (Texture2D* texture = builtInParticleTexture())
        system->setTexture(texture);
    if (!s.additiveFirst)
        system->setBlendAdditive(s.additive);
}

namespace {

// kNone serves alike as zero gravity, zero window fraction and zero offset.
constexpr Vec2 kNone(0.0f, 0.0f);
constexpr Vec2 kCentre(0.5f, 0.5f);
constexpr Color4F kClear(0.0f, 0.0f, 0.0f, 0.0f);
constexpr Color4F kBlack(0.0f, 0.0f, 0.0f, 1.0f);

} // namespace

// duration, life ± var, angle ± var, speed ± var, gravity, radial ± var,
// tangential ± var, position (of window, offset), posVar (of window, offset),
// start size ± var, fixed rate, rate per duration, additive, additive first,
// colours.
const ParticlePresetSettings& ParticleFire::settings()
{
    // Fire rises from the bottom centre, 60 units up, with a position variance of 40 by 20 and
    // additive blending.
    static const ParticlePresetSettings s { -1, 3, 0.25f, 90, 10, 60, 20, kNone, 0, 0, 0, 0, Vec2(0.5f, 0), Vec2(0, 60),
        kNone, Vec2(40, 20), 54, 10, 0, false, true, false, Color4F(0.76f, 0.25f, 0.12f, 1), kClear, kBlack, kClear };
    return s;
}

const ParticlePresetSettings& ParticleFireworks::settings()
{
    // Fireworks start at the window centre and fall under gravity (0, -90), with an angle variance
    // of 180 about 90.
    static const ParticlePresetSettings s { -1, 3.5f, 1, 90, 20, 180, 50, Vec2(0, -90), 0, 0, 0, 0, kCentre, kNone,
        kNone, kNone, 8, 2, 0, false, false, false, Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0.1f),
        Color4F(0.1f, 0.1f, 0.1f, 0.2f), Color4F(0.1f, 0.1f, 0.1f, 0.2f) };
    return s;
}

const ParticlePresetSettings& ParticleSun::settings()
{
    // Sun is the only preset with additiveFirst, so its blend is set before the texture.
    static const ParticlePresetSettings s { -1, 1, 0.5f, 90, 360, 20, 5, kNone, 0, 0, 0, 0, kCentre, kNone, kNone,
        kNone, 30, 10, 0, false, true, true, Color4F(0.76f, 0.25f, 0.12f, 1), kClear, kBlack, kClear };
    return s;
}

const ParticlePresetSettings& ParticleGalaxy::settings()
{
    static const ParticlePresetSettings s { -1, 4, 1, 90, 360, 60, 10, kNone, -80, 0, 80, 0, kCentre, kNone, kNone,
        kNone, 37, 10, 0, false, true, false, Color4F(0.12f, 0.25f, 0.76f, 1), kClear, kBlack, kClear };
    return s;
}

const ParticlePresetSettings& ParticleFlower::settings()
{
    static const ParticlePresetSettings s { -1, 4, 1, 90, 360, 80, 10, kNone, -60, 0, 15, 0, kCentre, kNone, kNone,
        kNone, 30, 10, 0, false, true, false, Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0.5f), kBlack,
        kClear };
    return s;
}

const ParticlePresetSettings& ParticleMeteor::settings()
{
    static const ParticlePresetSettings s { -1, 2, 1, 90, 360, 15, 5, Vec2(-200, 200), 0, 0, 0, 0, kCentre, kNone,
        kNone, kNone, 60, 10, 0, false, true, false, Color4F(0.2f, 0.4f, 0.7f, 1), Color4F(0, 0, 0.2f, 0.1f), kBlack,
        kClear };
    return s;
}

const ParticlePresetSettings& ParticleSpiral::settings()
{
    // Spiral sets the variance of life, angle, speed and size to zero.
    static const ParticlePresetSettings s { -1, 12, 0, 90, 0, 150, 0, kNone, -380, 0, 45, 0, kCentre, kNone, kNone,
        kNone, 20, 0, 0, false, false, false, Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0),
        Color4F(0.5f, 0.5f, 0.5f, 1), Color4F(0.5f, 0.5f, 0.5f, 0) };
    return s;
}

const ParticlePresetSettings& ParticleExplosion::settings()
{
    // Explosion is the only preset with a finite duration and with ratePerDuration, so it emits
    // its capacity in about 0.1 s.
    static const ParticlePresetSettings s { 0.1f, 5, 2, 90, 360, 70, 40, kNone, 0, 0, 0, 0, kCentre, kNone, kNone,
        kNone, 15, 10, 0, true, false, false, Color4F(0.7f, 0.1f, 0.2f, 1), Color4F(0.5f, 0.5f, 0.5f, 0),
        Color4F(0.5f, 0.5f, 0.5f, 0), Color4F(0.5f, 0.5f, 0.5f, 0) };
    return s;
}

const ParticlePresetSettings& ParticleSmoke::settings()
{
    // Smoke starts at the bottom centre with a horizontal position variance of 20.
    static const ParticlePresetSettings s { -1, 4, 1, 90, 5, 25, 10, kNone, 0, 0, 0, 0, Vec2(0.5f, 0), kNone, kNone,
        Vec2(20, 0), 60, 10, 0, false, false, false, Color4F(0.8f, 0.8f, 0.8f, 1), Color4F(0.02f, 0.02f, 0.02f, 0),
        kBlack, kClear };
    return s;
}

const ParticlePresetSettings& ParticleSnow::settings()
{
    // Snow and rain start at the top centre, snow 10 units above it. Both have a position variance
    // of half the window width, and they use fixed rates of 10 and 20 a second.
    static const ParticlePresetSettings s { -1, 45, 15, -90, 5, 5, 1, Vec2(0, -1), 0, 1, 0, 1, Vec2(0.5f, 1),
        Vec2(0, 10), Vec2(0.5f, 0), kNone, 10, 5, 10, false, false, false, Color4F(1, 1, 1, 1), kClear,
        Color4F(1, 1, 1, 0), kClear };
    return s;
}

const ParticlePresetSettings& ParticleRain::settings()
{
    // Rain moves at speed 130 ± 30 under gravity (10, -10), so it slants.
    static const ParticlePresetSettings s { -1, 4.5f, 0, -90, 5, 130, 30, Vec2(10, -10), 0, 1, 0, 1, Vec2(0.5f, 1),
        kNone, Vec2(0.5f, 0), kNone, 4, 2, 20, false, false, false, Color4F(0.7f, 0.8f, 1, 1), kClear,
        Color4F(0.7f, 0.8f, 1, 0.5f), kClear };
    return s;
}

} // namespace calyx
