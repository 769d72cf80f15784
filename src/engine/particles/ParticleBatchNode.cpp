/*
 * Keeps quad particle systems as children of one node, so that all their quads sit in one texture
 * atlas and draw with one batch command. Adding a child sorts it into _children by local Z, opens
 * a run of its capacity in the atlas after its predecessor's run, and only then attaches the
 * child. Removing, reordering and the destructor detach the child or shift its run.
 * updateAllAtlasIndexes renumbers every run from the order of _children, so that order and the
 * atlas layout must always change together. visit draws the atlas and never visits the children.
 */
#include "engine/particles/ParticleBatchNode.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/particles/Autoreleased.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"

#include <algorithm>
#include <new>

namespace calyx {

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* texture, int capacity)
{
    // A failed atlas still gives a node: it simply holds no quads.
    return makeAutoreleased<ParticleBatchNode>([&](ParticleBatchNode& node) {
        // initWithTexture always answers true, so only a failed allocation makes either factory
        // return null.
        node.initWithTexture(texture, capacity);
        return true;
    });
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& imageFile, int capacity)
{
    return makeAutoreleased<ParticleBatchNode>([&](ParticleBatchNode& node) {
        node.initWithFile(imageFile, capacity);
        return true;
    });
}

ParticleBatchNode::ParticleBatchNode() = default;

ParticleBatchNode::~ParticleBatchNode()
{
    // A child that someone else keeps alive must not point at this node any
    // more: it takes its own quads back.
    for (Node* child : _children)
        static_cast<ParticleSystemQuad*>(child)->setBatchNode(nullptr);
    if (_textureAtlas)
        _textureAtlas->release();
}

bool ParticleBatchNode::initWithTexture(Texture2D* texture, int capacity)
{
    // Re-initialising releases any atlas held before. The new atlas is kept even when its own
    // initialisation fails, which is only logged.
    setTextureAtlas(nullptr);
    _textureAtlas = new (std::nothrow) TextureAtlas();
    const bool ready = _textureAtlas && _textureAtlas->initWithTexture(texture, capacity);
    // Reserves slots for the children alone, bounded to 0..64: a capacity of 500 reserves 64 slots
    // and a negative capacity reserves none.
    _children.reserve(std::clamp(capacity, 0, 64));
    _blendFunc = BlendFunc::Premultiplied;
    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    if (!ready)
        logMessage("ParticleBatchNode: no atlas for capacity %d; the node draws nothing", capacity);
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(fileImage) : nullptr;
    return initWithTexture(texture, capacity);
}

// ---- children -------------------------------------------------------------

bool ParticleBatchNode::acceptsChild(Node* child) const
{
    if (!canAdopt(child, "ParticleBatchNode::addChild"))
        return false;
    auto* system = dynamic_cast<ParticleSystemQuad*>(child);
    if (!system) {
        logMessage("ParticleBatchNode::addChild: only quad particle systems can be children of a particle batch node");
        return false;
    }
    // The new run must fit beside every quad already used: with 16000 used, a system of 500
    // particles (16500) is refused against the 16384-quad limit.
    const ssize_t used = _textureAtlas ? _textureAtlas->getTotalQuads() : 0;
    if (!_textureAtlas || used + system->getTotalParticles() > TextureAtlas::kMaxQuads) {
        logMessage("ParticleBatchNode::addChild: %d more quads do not fit the atlas (%zd of %zd used); refused",
            system->getTotalParticles(), used, TextureAtlas::kMaxQuads);
        return false;
    }
    return true;
}

template <class TagOrName> void ParticleBatchNode::addSystem(Node* child, int zOrder, const TagOrName& tagOrName)
{
    if (!acceptsChild(child))
        return;
    // The first child decides the blend function of the whole batch, since all the quads share one
    // draw.
    if (_children.empty())
        _blendFunc = static_cast<ParticleSystemQuad*>(child)->getBlendFunc();
    // Node::addChild runs first; adoptChild then treats the last element of _children as the
    // newcomer and moves it into place.
    Node::addChild(child, zOrder, tagOrName);
    adoptChild(static_cast<ParticleSystemQuad*>(child), zOrder);
}

void ParticleBatchNode::addChild(Node* child, int zOrder, int tag)
{
    addSystem(child, zOrder, tag);
}

void ParticleBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    addSystem(child, zOrder, name);
}

void ParticleBatchNode::adoptChild(ParticleSystemQuad* child, int zOrder)
{
    // The children stay sorted as they arrive: before the first of greater Z.
    const ssize_t last = _children.size() - 1;
    ssize_t pos = 0;
    while (pos < last && _children.at(pos)->getLocalZOrder() <= zOrder)
        ++pos;
    if (pos < last)
        std::rotate(_children.begin() + pos, _children.begin() + last, _children.end());
    _reorderChildDirty = false;

    int atlasIndex = 0;
    // The run starts where the predecessor's run ends: a predecessor at atlas index 100 with 50
    // particles puts the new child at 150. A first child starts at 0.
    if (pos > 0) {
        auto* previous = static_cast<ParticleSystemQuad*>(_children.at(pos - 1));
        atlasIndex = previous->getAtlasIndex() + previous->getTotalParticles();
    }
    if (!insertChild(child, atlasIndex)) {
        // When the atlas cannot take the run, the child is taken out through Node alone, because
        // none of its quads entered the atlas.
        Node::removeChild(child, true);
        return;
    }
    child->setBatchNode(this);
}

bool ParticleBatchNode::insertChild(ParticleSystemQuad* system, int index)
{
    if (!system || !_textureAtlas)
        return false;
    const int total = system->getTotalParticles();
    const ssize_t used = _textureAtlas->getTotalQuads();
    if (index < 0 || index > used || used + total > TextureAtlas::kMaxQuads) {
        logMessage("ParticleBatchNode::insertChild: a run of %d quads at %d does not fit the atlas (%zd used)", total,
            index, used);
        return false;
    }
    system->setAtlasIndex(index);
    // Growth is exact, to used + total: with 300 of 300 used and 100 more, the atlas grows to 400
    // and quads 300 to 399 are cleared.
    if (used + total > _textureAtlas->getCapacity()) {
        if (!_textureAtlas->resizeCapacity(used + total)) {
            logMessage("ParticleBatchNode::insertChild: the atlas cannot grow to %zd quads", used + total);
            return false;
        }
        _textureAtlas->clearQuadsFromIndex(_textureAtlas->getCapacity() - total, total);
    }
    if (index + total != used)
        _textureAtlas->shiftQuadsFromIndex(index, index + total);
    _textureAtlas->increaseTotalQuadsWith(total);
    updateAllAtlasIndexes();
    return true;
}

void ParticleBatchNode::removeChild(Node* child, bool cleanup)
{
    if (!child)
        return;
    auto* system = dynamic_cast<ParticleSystemQuad*>(child);
    if (!system || child->getParent() != this) {
        Node::removeChild(child, cleanup);
        return;
    }
    const int total = system->getTotalParticles();
    if (_textureAtlas && total > 0) {
        // The run is cut out while the child's atlas index still names it. The `total` slots this
        // frees at the end of the used quads are then cleared.
        _textureAtlas->removeQuadsAtIndex(system->getAtlasIndex(), total);
        _textureAtlas->clearQuadsFromIndex(_textureAtlas->getTotalQuads(), total);
    }
    // Detaching gives the child its own arrays again before Node drops it; the remaining runs are
    // then renumbered to close the gap.
    system->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
    updateAllAtlasIndexes();
}

void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup)
{
    if (index < 0 || index >= _children.size()) {
        logMessage("ParticleBatchNode::removeChildAtIndex: no child at %d", index);
        return;
    }
    removeChild(_children.at(index), doCleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup)
{
    // Each child is detached before the atlas is emptied, so no child is left pointing into quads
    // that are about to go.
    for (Node* child : _children)
        static_cast<ParticleSystemQuad*>(child)->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(doCleanup);
    if (_textureAtlas)
        _textureAtlas->removeAllQuads();
}

// Finds the child's current slot and the slot for Z z, which is before the first child of greater
// Z, counted as if the child were already gone. With Z [1 (A), 3, 5] and A moved to 4, A is met
// first (minusOne -1) and Z 5 is met at 2, so newIndex is 1. With no greater Z, the child takes
// the last slot.
void ParticleBatchNode::getCurrentIndex(int* oldIndex, int* newIndex, Node* child, int z)
{
    bool foundCurrent = false;
    bool foundNew = false;
    int minusOne = 0;
    *oldIndex = 0;
    *newIndex = 0;
    const int count = static_cast<int>(_children.size());
    for (int i = 0; i < count; ++i) {
        Node* node = _children.at(i);
        if (!foundNew && node->getLocalZOrder() > z) {
            *newIndex = i;
            foundNew = true;
        }
        if (node == child) {
            *oldIndex = i;
            foundCurrent = true;
            // The new place is counted without the moved child.
            if (!foundNew)
                minusOne = -1;
        }
        if (foundCurrent && foundNew)
            break;
    }
    if (!foundNew)
        *newIndex = count;
    *newIndex += minusOne;
}

void ParticleBatchNode::reorderChild(Node* child, int zOrder)
{
    if (!child || child->getParent() != this) {
        logMessage("ParticleBatchNode::reorderChild: not a child of this node; ignored");
        return;
    }
    // The child's Z may already be the new one (the Node's setLocalZOrder
    // stores it before it asks the parent), so the place in the children
    // decides whether anything moves.
    int oldIndex = 0;
    int newIndex = 0;
    getCurrentIndex(&oldIndex, &newIndex, child, zOrder);
    // Each rotation moves only the child from oldIndex to newIndex; the children between those two
    // slots shift by one place.
    if (oldIndex != newIndex) {
        auto* system = static_cast<ParticleSystemQuad*>(child);
        auto first = _children.begin();
        if (oldIndex < newIndex)
            std::rotate(first + oldIndex, first + oldIndex + 1, first + newIndex + 1);
        else
            std::rotate(first + newIndex, first + oldIndex, first + oldIndex + 1);
        // The child's index before and after renumbering gives where its quads are and where they
        // must go. For runs A (0, 100) and B (100, 50), moving A after B gives B index 0 and A
        // index 50, so 100 quads move from 0 to 50.
        const int oldAtlasIndex = system->getAtlasIndex();
        updateAllAtlasIndexes();
        const int newAtlasIndex = system->getAtlasIndex();
        if (_textureAtlas && system->getTotalParticles() > 0)
            _textureAtlas->moveQuadsFromIndex(oldAtlasIndex, system->getTotalParticles(), newAtlasIndex);
        system->updateWithNoTime();
    }
    child->setLocalZOrder(zOrder);
}

void ParticleBatchNode::updateAllAtlasIndexes()
{
    int index = 0;
    for (Node* child : _children) {
        auto* system = static_cast<ParticleSystemQuad*>(child);
        // Runs are laid end to end in children order: totals 100, 50 and 20 get indexes 0, 100 and
        // 150.
        system->setAtlasIndex(index);
        index += system->getTotalParticles();
    }
}

void ParticleBatchNode::disableParticle(int particleIndex)
{
    // The bound is the atlas capacity, not the used quads, so a slot beyond every run may also be
    // flattened.
    if (!_textureAtlas || particleIndex < 0 || particleIndex >= _textureAtlas->getCapacity()) {
        logMessage("ParticleBatchNode::disableParticle: no quad %d in the atlas", particleIndex);
        return;
    }
    TexturedQuad& quad = _textureAtlas->getQuads()[particleIndex];
    // Only x and y are zeroed, which collapses the quad to one point so it covers no pixels.
    for (QuadVertex* v : { &quad.bottomLeft, &quad.bottomRight, &quad.topLeft, &quad.topRight }) {
        v->position.x = 0.0f;
        v->position.y = 0.0f;
    }
}

// ---- drawing --------------------------------------------------------------

void ParticleBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    if (!isVisibleToVisitingCamera())
        return;
    // Children are not visited: their quads are in the atlas.
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t)
{
    if (!_textureAtlas || _textureAtlas->getTotalQuads() == 0)
        return;
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform);
    renderer->addCommand(&_batchCommand);
}

// ---- texture --------------------------------------------------------------

Texture2D* ParticleBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture)
{
    if (_textureAtlas)
        _textureAtlas->setTexture(texture);
    // Only the premultiplied default is switched. A blend function set by hand is kept, and the
    // switch is not undone when a premultiplied texture follows.
    if (texture && !texture->hasPremultipliedAlpha() && _blendFunc == BlendFunc::Premultiplied)
        _blendFunc = BlendFunc::NonPremultiplied;
}

void ParticleBatchNode::setTextureAtlas(TextureAtlas* atlas)
{
    // Setting the atlas already held does nothing. Otherwise the new atlas is retained and the old
    // one released; null just lets go of the current atlas.
    if (atlas == _textureAtlas)
        return;
    if (atlas)
        atlas->retain();
    if (_textureAtlas)
        _textureAtlas->release();
    _textureAtlas = atlas;
}

} // namespace calyx
