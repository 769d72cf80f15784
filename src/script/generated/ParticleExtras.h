#pragma once

// What the particle natives need beyond the engine's own declarations: the
// quad emitter's plist file-name argument, and the checks made before an
// index or a batch node reaches the engine. A refused call logs its reason
// and fails like a failed conversion (Call::refuse).

#include "engine/particles/ParticleBatchNode.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/rendering/TextureAtlas.h"
#include "script/host/Binding.h"

#include <string>

namespace calyx::script {

// A particle plist's file name given to ParticleSystem.create. An object is
// no file name: create then reads it as a dictionary instead of loading a
// file called "[object Object]".
struct ParticleFileName {
    std::string path;
};

inline ParticleSystemQuad* quadFromFile(const ParticleFileName& file)
{
    return ParticleSystemQuad::create(file.path);
}

// ---- the batch node -----------------------------------------------------------

// removeChildAtIndex: one of the node's children.
inline bool childOfBatch(jsb::Call& call, ParticleBatchNode* batch, int index, bool)
{
    if (index < 0 || static_cast<ssize_t>(index) >= batch->getChildrenCount())
        return call.refuse("no child at that index");
    return true;
}

// disableParticle: one of the atlas's quads.
inline bool quadOfBatch(jsb::Call& call, ParticleBatchNode* batch, int index)
{
    const TextureAtlas* atlas = batch->getTextureAtlas();
    if (!atlas || index < 0 || static_cast<ssize_t>(index) >= atlas->getCapacity())
        return call.refuse("no quad at that index in the atlas");
    return true;
}

// insertChild: a quad system that no batch node holds yet (a batched system
// already has its run; a second one would book its quads twice).
inline bool systemForBatch(jsb::Call& call, ParticleBatchNode*, ParticleSystem* system, int)
{
    if (!dynamic_cast<ParticleSystemQuad*>(system))
        return call.refuse("only quad particle systems go into a batch node");
    if (system->getBatchNode())
        return call.refuse("the system is in a batch node already");
    return true;
}

inline void insertSystem(ParticleBatchNode* batch, ParticleSystem* system, int index)
{
    batch->insertChild(static_cast<ParticleSystemQuad*>(system), index);
}

// ---- the emitter ----------------------------------------------------------------

// setBatchNode: the batch node the system is a child of. The engine keeps
// the batch node without retaining it and writes into its atlas, so any
// other batch node could be gone, or another system's run, by the next frame.
inline bool batchOfSystem(jsb::Call& call, ParticleSystem* system, ParticleBatchNode* batch)
{
    if (system->getParent() != batch)
        return call.refuse("the system is not a child of that batch node");
    return true;
}

// setAtlasIndex: an index an atlas can hold, so the run's end and the
// particles' quads past it stay within integers.
inline bool atlasIndexOfSystem(jsb::Call& call, ParticleSystem*, int index)
{
    if (index < 0 || static_cast<ssize_t>(index) > TextureAtlas::kMaxQuads)
        return call.refuse("the index is outside any atlas");
    return true;
}

} // namespace calyx::script

namespace jsb {

template <> struct Convert<calyx::script::ParticleFileName> {
    static bool from(JSContext* cx, JS::HandleValue v, calyx::script::ParticleFileName* out)
    {
        return !v.isObject() && jsval_to_std_string(cx, v, &out->path);
    }
};

} // namespace jsb
