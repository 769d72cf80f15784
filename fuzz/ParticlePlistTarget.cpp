// Particle plists given as text, read into a quad particle system over a
// real (offscreen) GL context so that embedded images become textures.
// Beyond not crashing, a loaded system keeps its counts within its capacity
// through a few steps.
#include "FuzzSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/TextureCache.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

using calyx::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static calyx::Director* director = calyx::fuzz::openOffscreenDirector();
    if (size > INT_MAX)
        return 0;
    const calyx::ValueMap map = calyx::FileUtils::getInstance()->getValueMapFromData(
        reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (calyx::ParticleSystemQuad* system = calyx::ParticleSystemQuad::create(map)) {
        for (int step = 0; step < 3; ++step) {
            system->update(0.1f);
            require(system->getParticleCount() >= 0 && system->getParticleCount() <= system->getTotalParticles());
            require(system->getUpdateCursor() <= system->getParticleCount());
        }
    }
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    director->getTextureCache()->removeUnusedTextures();
    return 0;
}
