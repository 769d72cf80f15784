#pragma once

#include <memory>

#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/rendering/QuadCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <string>

namespace calyx {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

// A node that draws one textured quad: a rectangle of a texture, possibly
// stored rotated by 90 degrees in it, possibly trimmed (drawn at an offset
// inside a larger untrimmed size), optionally flipped.
//
// Self-rendering, the quad holds positions in the sprite's own space and the
// sprite adds one quad command per frame. Batched (a descendant of a
// SpriteBatchNode), the quad lives in the batch node's atlas at the sprite's
// atlas index with positions in the batch node's space; the sprite never
// draws itself and only rewrites its atlas quad when the batch node calls
// updateTransform and the sprite is dirty.
//
// Blending is (GL_ONE, GL_ONE_MINUS_SRC_ALPHA) and vertex colours carry
// premultiplied opacity, whatever the texture, until set otherwise. Failures
// are answered, not logged. Main thread only.
class Sprite : public Node, public TextureProtocol {
public:
    static constexpr int INDEX_NOT_INITIALIZED = -1;

    // A sprite of the cached 2x2 white texture with an empty rectangle.
    static Sprite* create();
    // Null when the image cannot be loaded.
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    // Null for a null texture.
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    // Null for a null frame.
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    // Null when the sprite-frame cache has no frame of that name.
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    // "<Sprite | Tag = %d, TextureID = %d>".
    std::string getDescription() const override;

    // ---- batch membership ----
    virtual SpriteBatchNode* getBatchNode() const { return _batchNode; }
    // Null returns the sprite to self-rendering (positions rebuilt in its own
    // space); a batch node makes it draw through that node's atlas.
    virtual void setBatchNode(SpriteBatchNode* spriteBatchNode);

    // ---- texture, rectangle and frame ----
    // Loads the image and shows all of it; an image that cannot be loaded
    // changes nothing.
    virtual void setTexture(const std::string& filename);
    // Null selects the cached 2x2 white texture. A batched sprite keeps
    // drawing from the batch node's texture and ignores the call.
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override;
    // Rect in points, not rotated, untrimmed size = the rect's size.
    virtual void setTextureRect(const Rect& rect);
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    // Stores the rect only.
    virtual void setVertexRect(const Rect& rect);
    // Looks the frame up in the sprite-frame cache; an unknown name changes nothing.
    virtual void setSpriteFrame(const std::string& spriteFrameName);
    // A null frame changes nothing.
    virtual void setSpriteFrame(SpriteFrame* newFrame);
    virtual void setSpriteFrameAlias(SpriteFrame* newFrame);
    // True when the frame's rect, texture and offset are the ones shown.
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    // A new autoreleased frame describing what the sprite shows.
    virtual SpriteFrame* getSpriteFrame() const;
    virtual SpriteFrame* getSpriteFrameAlias() const;
    virtual SpriteFrame* getSpriteFrameAlias2() const;
    // Shows frame frameIndex of the cached animation; an unknown animation or
    // an index out of range changes nothing (logged).
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }

    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // ---- initialisers (true on success) ----
    // A null texture answers false.
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    // A null texture selects the cached white texture.
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    // A null frame answers false.
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);

    // Texture coordinates of the quad from a rect in points.
    virtual void updateTextureCoords(const Rect& rect);
    // Nothing here: blending and the opacity flag are not taken from the texture.
    virtual void onTextureChanged() { }
    virtual void markReorderDirtyUpToBatchNode();
    virtual void setDirtyRecursively(bool value);

    // ---- accessors ----
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    const Vec2& getOffsetPosition() const { return _offsetPosition; }
    const TexturedQuad& getQuad() const { return _quad; }
    ssize_t getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(ssize_t atlasIndex) { _atlasIndex = atlasIndex; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas) { _textureAtlas = textureAtlas; }
    bool isRecursiveDirty() const { return _recursiveDirty; }
    bool shouldBeHidden() const { return _shouldBeHidden; }
    // Identity until the sprite is batched.
    const Mat4& getTransformToBatch() const { return _transformToBatch ? *_transformToBatch : Mat4::Identity; }
    bool isInsideBounds() const { return _insideBounds; }

    // A flip that changes recomputes the rect; the same value does nothing.
    void setFlippedX(bool flippedX);
    bool isFlippedX() const { return _flippedX; }
    void setFlippedY(bool flippedY);
    bool isFlippedY() const { return _flippedY; }

    // ---- node operations ----
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float skewX) override;
    void setSkewY(float skewY) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    void ignoreAnchorPointForPosition(bool value) override;

    using Node::addChild;
    // While batched, a child must be a sprite (others are refused with a log
    // line); it joins the batch node's atlas.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int localZOrder) override;
    void sortAllChildren() override;

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // Recomputes the batched quad when dirty and writes it into the atlas,
    // then updates the children.
    void updateTransform() override;

    // Stores the flag; a change recolours the quad.
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    bool init() override;
    void onDisplayedColorChanged() override;

protected:
    Sprite();
    ~Sprite() override;

    // Marks the sprite (and once per burst its children) dirty after a
    // transform setter.
    void markTransformDirtyForBatch();
    // Quad positions in the sprite's own space from the offset and the rect.
    void setSelfRenderVertices();
    // Shared body of both addChild forms.
    bool adoptBatchedChild(Node* child);

    // First: what a transform setter reads and writes.
    bool _dirty = false;
    bool _recursiveDirty = false;
    bool _shouldBeHidden = false;
    SpriteBatchNode* _batchNode = nullptr; // not retained
    TextureAtlas* _textureAtlas = nullptr; // not retained
    ssize_t _atlasIndex = INDEX_NOT_INITIALIZED;
    // Only batched sprites use it: made when the sprite joins a batch node.
    std::unique_ptr<Mat4> _transformToBatch;
    BlendFunc _blendFunc;
    Texture2D* _texture = nullptr; // retained
    QuadCommand _quadCommand;
    Rect _rect;
    bool _rectRotated = false;
    Vec2 _offsetPosition;
    Vec2 _unflippedOffsetPositionFromCenter;
    TexturedQuad _quad {};
    bool _opacityModifyRGB = false;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _insideBounds = true;
};

} // namespace calyx
