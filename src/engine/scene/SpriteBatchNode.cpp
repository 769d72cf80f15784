/*
 * Keeps the quads of every batched sprite in one texture atlas and draws them all as a single
 * batch command. addChild parents a sprite and appendChild puts it and its sprite subtree at the
 * end of the atlas and of _descendants, the list of batched sprites held in atlas-index order.
 * Before drawing, visit runs sortAllChildren, which sorts children by z and walks the tree in draw
 * order, swapping atlas quads until each sprite's slot matches its place. draw then lets each
 * child rewrite its dirty quad and queues one command. Removal, removeAllChildrenWithCleanup and
 * the destructor detach sprites so none keeps pointing at this node.
 */
#include "engine/scene/SpriteBatchNode.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Sprite.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

namespace calyx {

namespace {

// Shared tail of the factories: a failed allocation answers null, a failed init releases the new
// node and answers null, and a success is autoreleased.
template <class Init> SpriteBatchNode* makeBatch(SpriteBatchNode* batch, Init init)
{
    if (!batch)
        return nullptr;
    if (!init(batch)) {
        batch->release();
        return nullptr;
    }
    batch->autorelease();
    return batch;
}

} // namespace

// The constructor is protected: a local subclass lets the factories allocate.
struct SpriteBatchNodeAllocator : SpriteBatchNode {
    static SpriteBatchNode* make() { return new (std::nothrow) SpriteBatchNodeAllocator(); }
};

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    return makeBatch(
        SpriteBatchNodeAllocator::make(), [&](SpriteBatchNode* b) { return b->initWithTexture(texture, capacity); });
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity)
{
    return makeBatch(
        SpriteBatchNodeAllocator::make(), [&](SpriteBatchNode* b) { return b->initWithFile(fileImage, capacity); });
}

SpriteBatchNode::SpriteBatchNode() = default;

SpriteBatchNode::~SpriteBatchNode()
{
    // Children that outlive this node (retained elsewhere) must not keep
    // pointing at it or at its atlas.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    // Releases the atlas that initWithTexture created or setTextureAtlas retained.
    if (_textureAtlas)
        _textureAtlas->release();
}

std::string SpriteBatchNode::getDescription() const
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "<SpriteBatchNode | tag = %d>", _tag);
    return buffer;
}

// ---- initialisation -------------------------------------------------------

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (!texture) {
        logMessage("SpriteBatchNode: no texture; the batch node is not created");
        return false;
    }
    _blendFunc = BlendFunc::Premultiplied;
    // Zero or a negative capacity falls back to DEFAULT_CAPACITY; init() relies on this by passing
    // 0.
    if (capacity <= 0)
        capacity = DEFAULT_CAPACITY;
    TextureAtlas* atlas = new (std::nothrow) TextureAtlas();
    if (!atlas)
        return false;
    // On failure only the new atlas is released; any atlas from an earlier init stays in place.
    if (!atlas->initWithTexture(texture, capacity)) {
        atlas->release();
        return false;
    }
    if (_textureAtlas)
        _textureAtlas->release();
    // Kept without a retain call, whereas setTextureAtlas retains what it is given.
    _textureAtlas = atlas;

    _children.reserve(capacity);
    _descendants.reserve(static_cast<size_t>(capacity));

    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity)
{
    // A missing cache is treated like an image that cannot be loaded: logged, and false.
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(fileImage) : nullptr;
    if (!texture) {
        logMessage("SpriteBatchNode: cannot load '%s'; the batch node is not created", fileImage.c_str());
        return false;
    }
    return initWithTexture(texture, capacity);
}

bool SpriteBatchNode::init()
{
    // A blank texture, autoreleased; capacity 0 selects DEFAULT_CAPACITY.
    Texture2D* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return false;
    texture->autorelease();
    return initWithTexture(texture, 0);
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    // Without an atlas the call changes nothing.
    if (_textureAtlas)
        _textureAtlas->setTexture(texture);
}

void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    // The early return for the same pointer keeps the release below from freeing the atlas about
    // to be kept.
    if (textureAtlas == _textureAtlas)
        return;
    if (textureAtlas)
        textureAtlas->retain();
    if (_textureAtlas)
        _textureAtlas->release();
    _textureAtlas = textureAtlas;
}

// ---- atlas bookkeeping ----------------------------------------------------

bool SpriteBatchNode::increaseAtlasCapacity()
{
    if (!_textureAtlas)
        return false;
    // Grows by about a third, rounding up: capacity 29 becomes (116 + 4) / 3 = 40, 3 becomes 5,
    // and 0 becomes 1.
    const ssize_t quantity = (_textureAtlas->getCapacity() * 4 + 4) / 3;
    if (!_textureAtlas->resizeCapacity(quantity)) {
        logMessage("SpriteBatchNode: the atlas cannot grow to %zd quads; the sprite is not added", quantity);
        return false;
    }
    return true;
}

void SpriteBatchNode::appendChild(Sprite* sprite)
{
    if (!sprite || !_textureAtlas)
        return;
    // The sprite goes at the end whatever its z, so the next sortAllChildren must reorder the
    // atlas.
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);

    // Growth is tried only when every slot is taken; a failed growth undoes setBatchNode.
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity() && !increaseAtlasCapacity()) {
        // Without room the sprite stays out of the atlas and draws nothing.
        sprite->setBatchNode(nullptr);
        return;
    }

    _descendants.push_back(sprite);
    // The index equals the sprite's position in _descendants, which is how swap finds it.
    const ssize_t index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);

    // Depth first, each sprite before its own sprite children; non-sprite children are skipped,
    // and z order is left to sortAllChildren.
    for (Node* child : sprite->getChildren()) {
        if (Sprite* childSprite = dynamic_cast<Sprite*>(child))
            appendChild(childSprite);
    }
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    if (!sprite || !_textureAtlas || index < 0)
        return;
    // Grows until index is below capacity and a free slot exists; if growth fails the sprite is
    // left unchanged.
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads()) {
        if (!increaseAtlasCapacity())
            return;
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    _textureAtlas->insertQuad(&sprite->getQuad(), index);
    sprite->setDirty(true);
    // Touches only the atlas and the sprite itself; updateTransform writes the dirty quad into the
    // atlas at once.
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int aTag)
{
    if (!child)
        return this;
    // z is used directly as the atlas index; no quad is inserted.
    child->setAtlasIndex(z);
    // Keeps _descendants sorted by atlas index: with indices 0, 1, 3 and z = 2 the child goes
    // before the 3.
    auto position = std::find_if(
        _descendants.begin(), _descendants.end(), [z](Sprite* sprite) { return sprite->getAtlasIndex() >= z; });
    _descendants.insert(position, child);
    Node::addChild(child, z, aTag);
    // Clearing the flag means the next sortAllChildren does nothing unless something else sets it
    // again.
    _reorderChildDirty = false;
    return this;
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    if (!sprite)
        return;
    const ssize_t index = sprite->getAtlasIndex();
    // An index outside the atlas still detaches the sprite and fixes the list below.
    if (_textureAtlas && index >= 0 && index < _textureAtlas->getTotalQuads())
        _textureAtlas->removeQuadAtIndex(index);
    sprite->setBatchNode(nullptr);

    auto found = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (found != _descendants.end()) {
        // Every later sprite moves down one slot so indices keep matching positions after the
        // erase.
        for (auto later = found + 1; later != _descendants.end(); ++later)
            (*later)->setAtlasIndex((*later)->getAtlasIndex() - 1);
        _descendants.erase(found);
    }

    for (Node* child : sprite->getChildren()) {
        if (Sprite* childSprite = dynamic_cast<Sprite*>(child))
            removeSpriteFromAtlas(childSprite);
    }
}

// Assigns indices in draw order: negative-z children, then the sprite, then the rest, returning
// the next free index. Sprite A with children B (z -1) and C (z 1), starting at 0, gives B 0, A 1,
// C 2 and returns 3.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Node* parent, ssize_t index)
{
    if (!parent)
        return index;
    for (Node* child : parent->getChildren()) {
        if (child->getLocalZOrder() < 0)
            index = rebuildIndexInOrder(child, index);
    }
    if (parent != this) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(parent)) {
            sprite->setAtlasIndex(index);
            ++index;
        }
    }
    for (Node* child : parent->getChildren()) {
        if (child->getLocalZOrder() >= 0)
            index = rebuildIndexInOrder(child, index);
    }
    return index;
}

ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    // Follows the last child while it is a sprite; the deepest one holds the subtree's highest
    // index. Null answers 0.
    while (sprite && !sprite->getChildren().empty()) {
        Sprite* last = dynamic_cast<Sprite*>(sprite->getChildren().back());
        if (!last)
            break;
        sprite = last;
    }
    return sprite ? sprite->getAtlasIndex() : 0;
}

// The same walk along first children gives the subtree's lowest index.
ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    while (sprite && !sprite->getChildren().empty()) {
        Sprite* first = dynamic_cast<Sprite*>(sprite->getChildren().front());
        if (!first)
            break;
        sprite = first;
    }
    return sprite ? sprite->getAtlasIndex() : 0;
}

// Where a sprite at z would go in the atlas, from its place among its siblings; a sprite not found
// among them counts as the first.
ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    if (!sprite || !sprite->getParent())
        return 0;
    Node* parent = sprite->getParent();
    const Vector<Node*>& siblings = parent->getChildren();
    const ssize_t position = siblings.getIndex(sprite);
    Sprite* previous = position > 0 ? dynamic_cast<Sprite*>(siblings.at(position - 1)) : nullptr;

    if (parent == this)
        return position <= 0 ? 0 : highestAtlasIndexInChild(previous) + 1;

    Sprite* parentSprite = dynamic_cast<Sprite*>(parent);
    if (!parentSprite)
        return 0;
    if (position <= 0)
        return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
    // After a sibling on the same side of zero the sprite follows that sibling's subtree; the
    // first non-negative child after negative ones follows the parent.
    if (previous && ((previous->getLocalZOrder() < 0) == (z < 0)))
        return highestAtlasIndexInChild(previous) + 1;
    return parentSprite->getAtlasIndex() + 1;
}

// ---- children -------------------------------------------------------------

bool SpriteBatchNode::acceptsChild(Node* child) const
{
    // A refused child is neither parented nor appended.
    if (!canAdopt(child, "SpriteBatchNode::addChild"))
        return false;
    if (!dynamic_cast<Sprite*>(child)) {
        logMessage("SpriteBatchNode::addChild: only sprites can be children of a batch node");
        return false;
    }
    return true;
}

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    if (!acceptsChild(child))
        return;
    Node::addChild(child, zOrder, tag);
    appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!acceptsChild(child))
        return;
    Node::addChild(child, zOrder, name);
    appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    if (!child)
        return;
    // Only direct children leave the atlas here; removeSpriteFromAtlas takes their sprite subtrees
    // too.
    if (child->getParent() == this) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(child))
            removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup)
{
    Node* child = _children.at(index);
    if (child)
        removeChild(child, doCleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // Detached before the nodes go so none keeps this node or its atlas.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    if (_textureAtlas)
        _textureAtlas->removeAllQuads();
}

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    // The same z changes nothing.
    if (!child || zOrder == child->getLocalZOrder())
        return;
    Node::reorderChild(child, zOrder);
}

void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty)
        return;
    // Stable, so children of equal z keep their existing order.
    std::stable_sort(_children.begin(), _children.end(), childOrderLess);
    if (!_children.empty()) {
        for (Node* child : _children)
            child->sortAllChildren();
        // Children sort their own children first, then the walk renumbers every sprite from 0 in
        // draw order.
        ssize_t index = 0;
        for (Node* child : _children) {
            if (Sprite* sprite = dynamic_cast<Sprite*>(child))
                updateAtlasIndex(sprite, &index);
        }
    }
    _reorderChildDirty = false;
}

void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, ssize_t* curIndex)
{
    // Gives a sprite the next index, resets its order of arrival and, when its slot moves, swaps
    // it with the sprite in the target slot.
    auto place = [this, curIndex](Sprite* placed) {
        const ssize_t oldIndex = placed->getAtlasIndex();
        placed->setAtlasIndex(*curIndex);
        placed->setOrderOfArrival(0);
        if (oldIndex != *curIndex)
            swap(oldIndex, *curIndex);
        ++*curIndex;
    };

    const Vector<Node*>& children = sprite->getChildren();
    if (children.empty()) {
        place(sprite);
        return;
    }
    // The sprite is placed before its first non-negative-z sprite child, or after all children
    // when every one is negative; non-sprite children take no index.
    bool needNewIndex = true;
    if (children.front()->getLocalZOrder() >= 0) {
        place(sprite);
        needNewIndex = false;
    }
    for (Node* child : children) {
        Sprite* childSprite = dynamic_cast<Sprite*>(child);
        if (!childSprite)
            continue;
        if (needNewIndex && childSprite->getLocalZOrder() >= 0) {
            place(sprite);
            needNewIndex = false;
        }
        updateAtlasIndex(childSprite, curIndex);
    }
    if (needNewIndex)
        place(sprite);
}

void SpriteBatchNode::swap(ssize_t oldIndex, ssize_t newIndex)
{
    const ssize_t count = static_cast<ssize_t>(_descendants.size());
    // Both indices must be inside _descendants and the atlas capacity, or nothing is swapped.
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count || !_textureAtlas
        || oldIndex >= _textureAtlas->getCapacity() || newIndex >= _textureAtlas->getCapacity()) {
        logMessage(
            "SpriteBatchNode: atlas index %zd or %zd outside the %zd sprites; not swapped", oldIndex, newIndex, count);
        return;
    }
    TexturedQuad* quads = _textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    // The sprite now in the target slot takes the old index. With S moving from 3 to 1 over T, the
    // quads swap, T gets 3 and the list entries swap.
    _descendants[static_cast<size_t>(newIndex)]->setAtlasIndex(oldIndex);
    std::swap(_descendants[static_cast<size_t>(oldIndex)], _descendants[static_cast<size_t>(newIndex)]);
}

// ---- drawing --------------------------------------------------------------

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // An invisible node returns before sorting, so its pending reorder waits.
    if (!_visible)
        return;
    // Sorting comes first so the atlas is in draw order before any quad is written.
    sortAllChildren();
    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    if (!isVisibleToVisitingCamera())
        return;
    Director* director = Director::getInstance();
    // Children are not visited one by one; the whole atlas is drawn under this node's transform.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    (void)flags;
    // An empty atlas queues no command.
    if (!_textureAtlas || _textureAtlas->getTotalQuads() == 0)
        return;
    // Each child rewrites its quad when dirty and then updates its own children, filling the atlas
    // before it is drawn.
    for (Node* child : _children)
        child->updateTransform();
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform);
    renderer->addCommand(&_batchCommand);
}

} // namespace calyx
