#pragma once

#include "engine/particles/Autoreleased.h"
#include "engine/particles/ParticleSystemQuad.h"

namespace calyx {

class Texture2D;

// The texture-cache key of the built-in particle texture.
inline constexpr const char* kBuiltInParticleTextureKey = "/__firePngData";

// The built-in 32 x 32 soft white spot (alpha highest at the centre, 0 from a
// radius of 14.5 pixels), cached under kBuiltInParticleTextureKey on first
// use; null when it cannot be made.
Texture2D* builtInParticleTexture();

// What a ready-made effect sets on top of the quad system's initialisation.
// Positions are fractions of the window size plus an offset in points.
struct ParticlePresetSettings {
    float duration;
    float life, lifeVar;
    float angle, angleVar;
    float speed, speedVar;
    Vec2 gravity;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    Vec2 positionOfWindow, positionOffset;
    Vec2 posVarOfWindow, posVarOffset;
    float startSize, startSizeVar;
    float fixedEmissionRate; // 0: capacity / life (or / duration)
    bool ratePerDuration; // capacity / duration: the whole capacity within the duration
    bool additive;
    bool additiveFirst; // set before anything else, not again after the texture
    Color4F startColor, startColorVar, endColor, endColorVar;
};

// Applies the settings in their fixed order (gravity mode, end size -1, the
// built-in texture, blending last unless set first).
void applyParticlePreset(ParticleSystemQuad* system, const ParticlePresetSettings& settings);

// A ready-made effect: a quad system with a default capacity and fixed
// emitter parameters.
template <class Preset, int DefaultCapacity> class ParticlePreset : public ParticleSystemQuad {
public:
    static constexpr int kDefaultCapacity = DefaultCapacity;

    // Autoreleased, or null when initialisation fails.
    static Preset* create()
    {
        return makeAutoreleased<Preset>([](Preset& p) { return p.init(); });
    }
    static Preset* createWithTotalParticles(int numberOfParticles)
    {
        return makeAutoreleased<Preset>([&](Preset& p) { return p.initWithTotalParticles(numberOfParticles); });
    }

    bool init() override { return initWithTotalParticles(DefaultCapacity); }
    bool initWithTotalParticles(int numberOfParticles) override
    {
        if (!ParticleSystemQuad::initWithTotalParticles(numberOfParticles))
            return false;
        applyParticlePreset(this, Preset::settings());
        return true;
    }
};

class ParticleFire : public ParticlePreset<ParticleFire, 250> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleFireworks : public ParticlePreset<ParticleFireworks, 1500> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleSun : public ParticlePreset<ParticleSun, 350> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleGalaxy : public ParticlePreset<ParticleGalaxy, 200> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleFlower : public ParticlePreset<ParticleFlower, 250> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleMeteor : public ParticlePreset<ParticleMeteor, 150> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleSpiral : public ParticlePreset<ParticleSpiral, 500> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleExplosion : public ParticlePreset<ParticleExplosion, 700> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleSmoke : public ParticlePreset<ParticleSmoke, 200> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleSnow : public ParticlePreset<ParticleSnow, 700> {
public:
    static const ParticlePresetSettings& settings();
};
class ParticleRain : public ParticlePreset<ParticleRain, 1000> {
public:
    static const ParticlePresetSettings& settings();
};

} // namespace calyx
