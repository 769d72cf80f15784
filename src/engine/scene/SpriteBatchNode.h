#pragma once

#include "engine/rendering/BatchCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <string>
#include <vector>

namespace calyx {

class Sprite;
class Texture2D;
class TextureAtlas;

// Draws all its descendant sprites with one batch command. Every descendant
// keeps its quad in the node's texture atlas at an atlas index that follows
// the sprite tree's drawing order (a parent before its children of
// non-negative local Z, after those of negative local Z). The node never
// visits its children: at draw time it asks each child to update its quad
// and hands the atlas to the renderer.
//
// Invariants: the atlas holds one quad per descendant and descendants[i] has
// atlas index i. Children must be sprites drawing from the atlas's texture;
// other children are refused with a log line. Main thread only.
class SpriteBatchNode : public Node, public TextureProtocol {
public:
    // The capacity used when 0 is asked for.
    static constexpr ssize_t DEFAULT_CAPACITY = 29;

    // Null for a null texture.
    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    // Null when the image cannot be loaded.
    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    // "<SpriteBatchNode | tag = %d>".
    std::string getDescription() const override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // False (and no atlas) for a null texture or an atlas that cannot be made.
    bool initWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    // False when the image cannot be loaded.
    bool initWithFile(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);
    // An empty texture.
    bool init() override;

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Retains the new atlas, releases the old one.
    void setTextureAtlas(TextureAtlas* textureAtlas);
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    // Puts the sprite and its subtree into the atlas at the end (the order is
    // corrected by the next sortAllChildren). Refused with a log line when the
    // atlas cannot grow.
    void appendChild(Sprite* sprite);
    // Places the sprite's quad at the index without adding it to the tree.
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    // Adds the sprite as a child at atlas index z without appending a quad;
    // answers this node.
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int aTag);
    // Takes the sprite and its subtree out of the atlas; they become
    // self-rendering again.
    void removeSpriteFromAtlas(Sprite* sprite);
    // Removes the child at that position of the children list; an index out
    // of range does nothing.
    void removeChildAtIndex(ssize_t index, bool doCleanup);
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }
    // Grows the atlas by about a third; false (logged) when it cannot grow.
    bool increaseAtlasCapacity();
    // Renumbers the subtree of parent (a sprite, or this node for the whole
    // batch) in drawing order starting at index;
    // answers the next free index.
    ssize_t rebuildIndexInOrder(Node* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    // Where a sprite that is already among its parent's children at local Z
    // z belongs in the atlas.
    ssize_t atlasIndexForChild(Sprite* sprite, int z);

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    SpriteBatchNode();
    ~SpriteBatchNode() override;

    void updateAtlasIndex(Sprite* sprite, ssize_t* curIndex);
    void swap(ssize_t oldIndex, ssize_t newIndex);
    // True when the child may join (a sprite); logs otherwise.
    bool acceptsChild(Node* child) const;

    TextureAtlas* _textureAtlas = nullptr; // retained
    BlendFunc _blendFunc;
    BatchCommand _batchCommand;
    std::vector<Sprite*> _descendants; // not retained: the tree owns them
};

} // namespace calyx
