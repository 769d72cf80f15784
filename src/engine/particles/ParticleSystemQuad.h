#pragma once

#include "engine/math/Types.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/rendering/QuadCommand.h"

#include <GLES2/gl2.h>

#include <string>

namespace calyx {

class EventCustom;
class SpriteFrame;

// The drawable particle system: every live particle becomes one textured quad
// and the live quads go to the renderer as one quad command per frame. A
// self-drawing system owns its quads, indices and GL buffers (with a vertex
// array object when the configuration says VAOs are shareable); a batched
// system owns none of them and writes its quads into its run of the batch
// node's atlas instead. setBatchNode moves between the two and carries the
// quads across. Main thread; the GL work needs the engine's context.
class ParticleSystemQuad : public ParticleSystem {
public:
    // Highest capacity: quad indices are 16-bit.
    static constexpr int kMaxQuadParticles = 16384;

    // Autoreleased systems, or null when initialisation fails: capacity 150;
    // a particle plist; a plist already read (no directory prefix); a capacity.
    static ParticleSystemQuad* create();
    static ParticleSystemQuad* create(const std::string& plistFile);
    static ParticleSystemQuad* create(const ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ParticleSystemQuad();
    ~ParticleSystemQuad() override;

    // The base initialisation, then zeroed quads and indices and the GL
    // buffers. False (logged) above kMaxQuadParticles or when memory runs out.
    bool initWithTotalParticles(int numberOfParticles) override;

    // Every quad's texture coordinates cover the whole texture.
    void setTexture(Texture2D* texture) override;
    // Sets the texture when its GL name differs from the current one, then
    // maps `rect` (points) onto every quad.
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    // The frame's whole texture; its rectangle is not used.
    void setDisplayFrame(SpriteFrame* spriteFrame);

    void updateQuadWithParticle(ParticleState* particle, const Vec2& newPosition) override;
    // Uploads the whole quad array into the vertex buffer.
    void postStep() override;
    // Grows by reallocating (up to kMaxQuadParticles; a failure keeps the old
    // capacity), then resets the system. A batched system cannot grow past
    // the run its batch node reserved: it leaves and re-enters the batch so
    // the node lays out a larger run.
    void setTotalParticles(int totalParticles) override;
    void setBatchNode(ParticleBatchNode* batchNode) override;

    // Queues the quad command for the live quads (none when no particle was
    // drawn by the last update or there is no texture).
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // "<ParticleSystemQuad | Tag = %d, Total Particles = %d>"
    std::string getDescription() const override;

    // Makes the GL buffers again after the context was lost.
    void listenRendererRecreated(EventCustom* event);

    // Inspection: own arrays (null while batched) and GL names.
    const TexturedQuad* getQuads() const { return _quads; }
    const GLushort* getIndices() const { return _indices; }
    GLuint getVAOName() const { return _vaoName; }
    GLuint getVertexBufferName() const { return _bufferNames[0]; }
    GLuint getIndexBufferName() const { return _bufferNames[1]; }
    // Bytes the last postStep uploaded.
    size_t getLastUploadBytes() const { return _lastUploadBytes; }

private:
    bool allocateOwnArrays(int count);
    void freeOwnArrays();
    void initIndices();
    void setupBuffers();
    void deleteBuffers();
    void initTexCoordsWithRect(const Rect& pointRect);
    // The quads this system writes: its own, or its run of the batch atlas.
    TexturedQuad* writableQuads();

    TexturedQuad* _quads = nullptr; // malloc'd, _allocatedCount entries; null while batched
    GLushort* _indices = nullptr; // six per quad; null while batched
    GLuint _vaoName = 0;
    GLuint _bufferNames[2] = { 0, 0 }; // vertex, index
    QuadCommand _quadCommand;
    size_t _lastUploadBytes = 0;
};

} // namespace calyx
