#pragma once

// What the sprite, sprite-frame, animation and cache natives need beyond the
// engine's own declarations: script `new` for classes whose constructor the
// engine keeps to its factories, and the checks that keep the batch node's
// atlas bookkeeping natives (and a sprite's setBatchNode) from acting on
// indexes or sprites the batch node does not own. A refusal logs its reason
// and fails like a failed conversion (Call::argumentsError).

#include "engine/base/Log.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "script/host/Binding.h"

#include <algorithm>
#include <new>
#include <sys/types.h>

namespace calyx::script {

// An engine object exactly as its default constructor leaves it, for classes
// whose factories also run an init that script `new` must not run (a new
// sprite has no texture, a new animation has loops 0). The object is a T in
// every respect the engine and the natives test (virtual calls, dynamic_cast);
// only its run-time type name differs, and the script link always records it
// as a T.
template <class T> class Bare final : public T {
public:
    Bare() = default;
};

// An autoreleased Bare<T>, null when it cannot be allocated.
template <class T> T* newBare()
{
    T* object = new (std::nothrow) Bare<T>();
    if (object)
        object->autorelease();
    return object;
}

namespace detail {

inline bool spriteInBatch(const Sprite* sprite, const SpriteBatchNode* batch)
{
    return sprite->getBatchNode() == batch;
}

} // namespace detail

// removeChildAtIndex: the index must name one of the batch node's children.
inline bool batchChildIndexInRange(jsb::Call& call, SpriteBatchNode* batch, ssize_t index, bool)
{
    if (index < 0 || index >= batch->getChildrenCount())
        return call.refuse("the index names no child of the batch node");
    return true;
}

// insertQuadFromSprite: a quad index from 0 to the atlas's quad count (the
// engine would otherwise grow the atlas up to any index asked for).
inline bool batchQuadIndexInRange(jsb::Call& call, SpriteBatchNode* batch, Sprite*, ssize_t index)
{
    TextureAtlas* atlas = batch->getTextureAtlas();
    if (!atlas)
        return call.refuse("the batch node has no texture atlas");
    if (index < 0 || index > atlas->getTotalQuads())
        return call.refuse("the quad index lies outside the texture atlas");
    return true;
}

// addSpriteWithoutQuad: the sprite must be free to become a child of the
// batch node. The engine records it among the batch's sprites before adding
// it as a child; a sprite the child list then refused would stay recorded,
// unretained, after it is gone.
inline bool batchCanAdoptSprite(jsb::Call& call, SpriteBatchNode* batch, Sprite* sprite, int, int)
{
    if (sprite->getParent() != nullptr)
        return call.refuse("the sprite already has a parent");
    for (const Node* ancestor = batch; ancestor != nullptr; ancestor = ancestor->getParent()) {
        if (ancestor == sprite)
            return call.refuse("the sprite is the batch node or one of its ancestors");
    }
    return true;
}

// removeSpriteFromAtlas: only a sprite drawn by this batch node; another
// one's atlas index would remove an unrelated quad.
inline bool batchOwnsSprite(jsb::Call& call, SpriteBatchNode* batch, Sprite* sprite)
{
    if (!detail::spriteInBatch(sprite, batch))
        return call.refuse("the sprite is not drawn by this batch node");
    return true;
}

// rebuildIndexInOrder: renumbers only sprites drawn by this batch node.
inline bool batchOwnsSpriteAt(jsb::Call& call, SpriteBatchNode* batch, Sprite* sprite, ssize_t)
{
    return batchOwnsSprite(call, batch, sprite);
}

// Sprite.setBatchNode: only the batch node that already draws the sprite. The
// sprite keeps an unretained pointer to the batch node and its atlas, which
// the batch node clears when it goes only for the sprites it draws; any other
// sprite would keep them past the batch node's end.
inline bool spriteDrawnByBatch(jsb::Call& call, Sprite* sprite, SpriteBatchNode* batch)
{
    const auto& drawn = batch->getDescendants();
    if (std::find(drawn.begin(), drawn.end(), sprite) == drawn.end())
        return call.refuse("the batch node does not draw this sprite; add it as a child instead");
    return true;
}

} // namespace calyx::script
