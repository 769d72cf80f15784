/*
 * Turns each live particle into a textured quad and hands the quads to the renderer. A
 * self-drawing system keeps its own zeroed quad and index arrays plus GL buffers, fills quads in
 * updateQuadWithParticle, uploads them whole in postStep and queues one quad command in draw. A
 * batched system keeps none of these and writes into its run of the batch node's texture atlas
 * through writableQuads. setTotalParticles and setBatchNode reallocate or hand over the arrays and
 * rebuild the buffers. Texture coordinates are written to every quad at once whenever the texture
 * or capacity changes.
 */
#include "engine/particles/ParticleSystemQuad.h"

#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/core/Director.h"
#include "engine/particles/Autoreleased.h"
#include "engine/particles/ParticleBatchNode.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLExtensions.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/SpriteFrame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace calyx {

namespace {

// Degrees-to-radians factor (pi / 180), used to turn a particle's rotation in degrees into the
// angle passed to cos and sin.
constexpr float kDegreesToRadians = 0.017453292f;
// Position, colour and texture coordinates are interleaved in one vertex, so every attribute
// pointer steps by the whole vertex size.
constexpr GLsizei kVertexStride = sizeof(QuadVertex);

// A colour component as a byte, truncated toward zero. Colours step
// without clamping and may end a life slightly above 1 or below 0: those
// are clamped, where keeping the low 8 bits would flash a white particle
// black for its last frame.
GLubyte colorByte(float component)
{
    const float scaled = component * 255.0f;
    // The negated comparison also sends NaN to 0, since NaN > 0 is false.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<GLubyte>(scaled);
}

} // namespace

ParticleSystemQuad* ParticleSystemQuad::create()
{
    // Each factory hands its init call to makeAutoreleased as a lambda; the by-reference captures
    // are only used during that call.
    return makeAutoreleased<ParticleSystemQuad>([](ParticleSystemQuad& s) { return s.init(); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile)
{
    return makeAutoreleased<ParticleSystemQuad>([&](ParticleSystemQuad& s) { return s.initWithFile(plistFile); });
}

ParticleSystemQuad* ParticleSystemQuad::create(const ValueMap& dictionary)
{
    return makeAutoreleased<ParticleSystemQuad>(
        [&](ParticleSystemQuad& s) { return s.initWithDictionary(dictionary); });
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    return makeAutoreleased<ParticleSystemQuad>(
        [&](ParticleSystemQuad& s) { return s.initWithTotalParticles(numberOfParticles); });
}

ParticleSystemQuad::ParticleSystemQuad() = default;

ParticleSystemQuad::~ParticleSystemQuad()
{
    // A batched system has already freed its arrays and deleted its buffers in setBatchNode, so
    // only a self-drawing one releases them here.
    if (!_batchNode) {
        freeOwnArrays();
        deleteBuffers();
    }
}

bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    // Checked before the base initialisation so that a refused capacity allocates nothing.
    if (numberOfParticles > kMaxQuadParticles) {
        logMessage("ParticleSystemQuad: a capacity of %d particles is more than the %d quads 16-bit indices reach; "
                   "refused",
            numberOfParticles, kMaxQuadParticles);
        return false;
    }
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles))
        return false;
    // Frees arrays from an earlier initialisation so calling init again does not leak them.
    freeOwnArrays();
    if (!_batchNode) {
        if (!allocateOwnArrays(numberOfParticles)) {
            logMessage("ParticleSystemQuad: out of memory for %d quads", numberOfParticles);
            return false;
        }
        initIndices();
        setupBuffers();
    }
    // The program state is set in both modes.
    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

bool ParticleSystemQuad::allocateOwnArrays(int count)
{
    // Zero capacity succeeds with both arrays left null.
    if (count == 0)
        return true;
    _quads = static_cast<TexturedQuad*>(std::calloc(static_cast<size_t>(count), sizeof(TexturedQuad)));
    _indices = static_cast<GLushort*>(std::calloc(static_cast<size_t>(count) * 6, sizeof(GLushort)));
    // On a partial failure both arrays are freed, so the pointers are either both valid or both
    // null.
    if (!_quads || !_indices) {
        freeOwnArrays();
        return false;
    }
    return true;
}

void ParticleSystemQuad::freeOwnArrays()
{
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
}

void ParticleSystemQuad::initIndices()
{
    if (!_indices)
        return;
    // Writes six indices per quad for _totalParticles quads.
    if (_totalParticles > 0)
        writeQuadIndices(_indices, static_cast<size_t>(_totalParticles));
}

void ParticleSystemQuad::deleteBuffers()
{
    // Resetting the names to 0 makes a second call a no-op.
    if (_bufferNames[0] || _bufferNames[1])
        glDeleteBuffers(2, _bufferNames);
    _bufferNames[0] = _bufferNames[1] = 0;
    if (_vaoName) {
        if (glExtensions().hasVertexArrays())
            glExtensions().deleteVertexArrays(1, &_vaoName);
        ccGLBindVAO(0);
        _vaoName = 0;
    }
}

void ParticleSystemQuad::setupBuffers()
{
    // Starting from deleteBuffers lets this run again after a resize or a renderer recreation
    // without keeping old names.
    deleteBuffers();
    const auto vertexBytes = static_cast<GLsizeiptr>(sizeof(TexturedQuad) * static_cast<size_t>(_totalParticles));
    const auto indexBytes = static_cast<GLsizeiptr>(sizeof(GLushort) * 6 * static_cast<size_t>(_totalParticles));
    // With a VAO, the attribute layout and the element buffer binding are recorded once in the
    // VAO.
    if (Configuration::getInstance()->supportsShareableVAO() && glExtensions().hasVertexArrays()) {
        ccGLBindVAO(0);
        glExtensions().genVertexArrays(1, &_vaoName);
        ccGLBindVAO(_vaoName);
        glGenBuffers(2, _bufferNames);
        glBindBuffer(GL_ARRAY_BUFFER, _bufferNames[0]);
        // Dynamic because postStep rewrites the vertex data every step; the index buffer below is
        // static because indices only change with capacity.
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, _quads, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(kVertexAttribPosition);
        glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, kVertexStride,
            reinterpret_cast<const GLvoid*>(offsetof(QuadVertex, position)));
        glEnableVertexAttribArray(kVertexAttribColor);
        glVertexAttribPointer(kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, kVertexStride,
            reinterpret_cast<const GLvoid*>(offsetof(QuadVertex, color)));
        glEnableVertexAttribArray(kVertexAttribTexCoord);
        glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, kVertexStride,
            reinterpret_cast<const GLvoid*>(offsetof(QuadVertex, texCoords)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _bufferNames[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);
        // The VAO is unbound before the element buffer, because unbinding the element buffer while
        // the VAO is bound would remove it from the VAO.
        ccGLBindVAO(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glGenBuffers(2, _bufferNames);
        glBindBuffer(GL_ARRAY_BUFFER, _bufferNames[0]);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, _quads, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _bufferNames[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void ParticleSystemQuad::listenRendererRecreated(EventCustom*)
{
    // A batched system has no buffers of its own to rebuild.
    if (!_batchNode)
        setupBuffers();
}

// ---- texture --------------------------------------------------------------

TexturedQuad* ParticleSystemQuad::writableQuads()
{
    if (!_batchNode)
        return _quads;
    TextureAtlas* atlas = _batchNode->getTextureAtlas();
    // Null unless the whole run fits in the atlas: with _atlasIndex 10 and 20 particles, a
    // capacity of 25 fails because 10 + 20 > 25.
    if (!atlas || !atlas->getQuads() || _atlasIndex < 0 || _atlasIndex + _totalParticles > atlas->getCapacity())
        return nullptr;
    return atlas->getQuads() + _atlasIndex;
}

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
        pointRect.size.height * scale);
    float wide = rect.size.width;
    float high = rect.size.height;
    if (_texture) {
        wide = static_cast<float>(_texture->getPixelsWide());
        high = static_cast<float>(_texture->getPixelsHigh());
    }
    // Points are scaled to pixels and divided by the texture's pixel size. For example, rect
    // (0,0,32,32) at scale 2 on a 128x128 texture gives left 0, upper 0, right 0.5, lower 0.5.
    // Without a texture the rect's own size is the divisor, so the span is 0..1.
    const float left = rect.origin.x / wide;
    const float upper = rect.origin.y / high;
    const float right = left + rect.size.width / wide;
    const float lower = upper + rect.size.height / high;

    TexturedQuad* quads = writableQuads();
    if (!quads)
        return;
    for (int i = 0; i < _totalParticles; ++i) {
        TexturedQuad& q = quads[i];
        // Bottom corners get the larger v coordinate (lower), top corners the smaller (upper).
        q.bottomLeft.texCoords = Tex2F { left, lower };
        q.bottomRight.texCoords = Tex2F { right, lower };
        q.topLeft.texCoords = Tex2F { left, upper };
        q.topRight.texCoords = Tex2F { right, upper };
    }
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    // The base setter is skipped when the new texture has the same GL name, or when it is null and
    // a texture is already set. With no current texture it is called even for null.
    if (!_texture || (texture && texture->getName() != _texture->getName()))
        ParticleSystem::setTexture(texture);
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    if (!texture) {
        logMessage("ParticleSystemQuad::setTexture: null texture refused");
        return;
    }
    const Size size = texture->getContentSize();
    setTextureWithRect(texture, Rect(0.0f, 0.0f, size.width, size.height));
}

void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame || !spriteFrame->getTexture())
        return;
    // Comparing GL names keeps the current texture coordinates when the frame uses the texture
    // already set.
    if (!_texture || spriteFrame->getTexture()->getName() != _texture->getName())
        setTexture(spriteFrame->getTexture());
}

// ---- quads ----------------------------------------------------------------

void ParticleSystemQuad::updateQuadWithParticle(ParticleState* particle, const Vec2& newPosition)
{
    TexturedQuad* quad = nullptr;
    if (_batchNode) {
        TexturedQuad* run = writableQuads();
        // In a batch the slot is the particle's own atlasIndex within the run; out-of-range
        // indices write nothing.
        if (!run || particle->atlasIndex < 0 || particle->atlasIndex >= _totalParticles)
            return;
        quad = run + particle->atlasIndex;
    } else {
        if (!_quads || _updateCursor >= _totalParticles)
            return;
        // A self-drawing system writes at _updateCursor, which this method reads but does not
        // advance.
        quad = _quads + _updateCursor;
    }

    const Color4F& c = particle->color;
    // With _opacityModifyRGB the colour is premultiplied: r = 1, a = 0.5 gives r and a both 127
    // (127.5 truncated).
    const Color4B color = _opacityModifyRGB
        ? Color4B(colorByte(c.r * c.a), colorByte(c.g * c.a), colorByte(c.b * c.a), colorByte(c.a))
        : Color4B(colorByte(c.r), colorByte(c.g), colorByte(c.b), colorByte(c.a));
    quad->bottomLeft.color = color;
    quad->bottomRight.color = color;
    quad->topLeft.color = color;
    quad->topRight.color = color;

    const float x = newPosition.x;
    const float y = newPosition.y;
    const float h = particle->size * 0.5f;
    if (particle->rotation != 0.0f) {
        // The angle is negated, so a positive rotation turns clockwise. At 90 degrees cr = 0 and
        // sr = -1, and the corner offset (h, -h) maps to (-h, -h).
        const float r = -particle->rotation * kDegreesToRadians;
        const float cr = std::cos(r);
        const float sr = std::sin(r);
        auto corner = [&](QuadVertex& v, float ox, float oy) {
            v.position.x = ox * cr - oy * sr + x;
            v.position.y = ox * sr + oy * cr + y;
        };
        corner(quad->bottomLeft, -h, -h);
        corner(quad->bottomRight, h, -h);
        corner(quad->topRight, h, h);
        corner(quad->topLeft, -h, h);
    } else {
        quad->bottomLeft.position.x = x - h;
        quad->bottomLeft.position.y = y - h;
        quad->bottomRight.position.x = x + h;
        quad->bottomRight.position.y = y - h;
        quad->topLeft.position.x = x - h;
        quad->topLeft.position.y = y + h;
        quad->topRight.position.x = x + h;
        quad->topRight.position.y = y + h;
    }
}

void ParticleSystemQuad::postStep()
{
    // Batched systems (null _quads) and systems without buffers upload nothing.
    if (!_bufferNames[0] || !_quads)
        return;
    // The full capacity is uploaded, not just the live quads.
    _lastUploadBytes = sizeof(TexturedQuad) * static_cast<size_t>(_totalParticles);
    glBindBuffer(GL_ARRAY_BUFFER, _bufferNames[0]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(_lastUploadBytes), _quads);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t)
{
    // Without a texture there is nothing to sample: draw nothing.
    if (_updateCursor <= 0 || !_quads || !_texture)
        return;
    // _updateCursor is the quad count passed to the command, so only the quads written this step
    // are drawn.
    _quadCommand.init(
        _globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, _quads, _updateCursor, transform);
    renderer->addCommand(&_quadCommand);
}

std::string ParticleSystemQuad::getDescription() const
{
    return formatToString("<ParticleSystemQuad | Tag = %d, Total Particles = %d>", _tag, _totalParticles);
}

// ---- capacity and batching ------------------------------------------------

void ParticleSystemQuad::setTotalParticles(int totalParticles)
{
    if (totalParticles < 0 || totalParticles > kMaxQuadParticles) {
        logMessage("ParticleSystemQuad::setTotalParticles: %d is outside 0..%d; kept %d", totalParticles,
            kMaxQuadParticles, _totalParticles);
        return;
    }
    if (_batchNode && totalParticles > _totalParticles) {
        // The batch node reserved a run of the current capacity: leave the
        // batch, grow, and come back so that it lays out a larger run.
        ParticleBatchNode* batch = _batchNode;
        // retain and release bracket the removal so the system keeps a reference while it is out
        // of the batch. addChild brings it back with its former z order and tag.
        retain();
        const int z = _localZOrder;
        const int tag = _tag;
        batch->removeChild(this, false);
        setTotalParticles(totalParticles);
        batch->addChild(this, z, tag);
        release();
        return;
    }
    if (totalParticles > _allocatedCount) {
        auto* particles = static_cast<ParticleState*>(
            std::realloc(_particles, sizeof(ParticleState) * static_cast<size_t>(totalParticles)));
        // Each realloc result is stored only on success, so on failure the old block stays owned
        // and valid.
        if (particles)
            _particles = particles;
        TexturedQuad* quads = nullptr;
        GLushort* indices = nullptr;
        if (!_batchNode) {
            quads = static_cast<TexturedQuad*>(
                std::realloc(_quads, sizeof(TexturedQuad) * static_cast<size_t>(totalParticles)));
            if (quads)
                _quads = quads;
            indices = static_cast<GLushort*>(
                std::realloc(_indices, sizeof(GLushort) * 6 * static_cast<size_t>(totalParticles)));
            if (indices)
                _indices = indices;
        }
        // After any failure the capacity fields stay unchanged, even if some blocks were already
        // enlarged.
        if (!particles || (!_batchNode && (!quads || !indices))) {
            logMessage("ParticleSystemQuad::setTotalParticles: out of memory for %d particles; kept %d", totalParticles,
                _totalParticles);
            return;
        }
        // Growing discards all live particles: every array is zeroed and _particleCount restarts
        // at 0.
        std::fill_n(_particles, totalParticles, ParticleState {});
        if (_quads)
            std::fill_n(_quads, totalParticles, TexturedQuad {});
        if (_indices)
            std::memset(_indices, 0, sizeof(GLushort) * 6 * static_cast<size_t>(totalParticles));
        _allocatedCount = totalParticles;
        _totalParticles = totalParticles;
        _particleCount = 0;
        if (_batchNode) {
            for (int i = 0; i < _totalParticles; ++i)
                _particles[i].atlasIndex = i;
        } else {
            initIndices();
            setupBuffers();
        }
        if (_texture) {
            const Size size = _texture->getContentSize();
            // Fresh zeroed quads need texture coordinates again, covering the whole texture.
            initTexCoordsWithRect(Rect(0.0f, 0.0f, size.width, size.height));
        }
    } else {
        // Particles past the new capacity stay counted until the reset below
        // kills them at the next update, which also blanks their batch quads.
        _totalParticles = totalParticles;
    }
    // Both branches end in a reset, so the new capacity takes effect from a clean start.
    resetSystem();
}

void ParticleSystemQuad::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode)
        return;
    ParticleBatchNode* oldBatch = _batchNode;
    ParticleSystem::setBatchNode(batchNode);

    if (!batchNode) {
        // Leaving a batch: own arrays and buffers again.
        if (!allocateOwnArrays(_totalParticles)) {
            logMessage("ParticleSystemQuad: out of memory for %d quads; the system draws nothing", _totalParticles);
            return;
        }
        initIndices();
        // The texture is set before setupBuffers so the first upload already carries texture
        // coordinates.
        if (oldBatch && oldBatch->getTexture())
            setTexture(oldBatch->getTexture());
        setupBuffers();
    } else if (!oldBatch) {
        // Entering a batch: the current quads move into the reserved run.
        TextureAtlas* atlas = batchNode->getTextureAtlas();
        // Quads are copied into the atlas run before the own arrays are freed. If there is no run
        // or atlas, they are dropped.
        TexturedQuad* run = writableQuads();
        if (run && _quads && atlas)
            std::memcpy(run, _quads, sizeof(TexturedQuad) * static_cast<size_t>(_totalParticles));
        freeOwnArrays();
        deleteBuffers();
    }
}

} // namespace calyx
