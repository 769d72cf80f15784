#pragma once

#include "engine/scene/ProtectedNode.h"

#include <array>
#include <string>

namespace calyx {

class Sprite;
class SpriteBatchNode;
class SpriteFrame;

namespace ui {

// An image cut by a cap-inset rectangle into nine slices so that it can be
// resized without distorting its borders: the corners keep their size, the
// edges stretch along their length and the centre both ways. The image may be
// a whole texture, a rectangle of one, or a sprite frame trimmed and rotated
// inside its atlas. With nine-slice rendering off the image is drawn as one
// plain, unscaled sprite.
//
// Rectangles and insets are in points. The zero rectangle (every component
// within single-precision epsilon of 0) means "not given": the whole texture
// for an image rectangle, the middle third each way for cap insets. Cap insets
// that reach outside the image are clamped to it, with a log line.
//
// Main thread only, like every node.
class Scale9Sprite : public ProtectedNode {
public:
    // Each answers an autoreleased sprite, or null when initialisation fails.
    // A missing image file still gives an empty nine-slice sprite.
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    // Null, with the log line "Could not allocate Scale9Sprite()", for an
    // unknown name.
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name);
    // Null for an unknown name, without a log line.
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name, const Rect& capInsets);

    // A new sprite of this one's image with other cap insets; null when it
    // cannot be made.
    Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;

    bool init() override;
    virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
    virtual bool initWithFile(const std::string& file, const Rect& rect);
    virtual bool initWithFile(const Rect& capInsets, const std::string& file);
    virtual bool initWithFile(const std::string& file);
    // False for a null frame.
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    // False for a name the sprite-frame cache does not know.
    virtual bool initWithSpriteFrameName(const std::string& name, const Rect& capInsets);
    virtual bool initWithSpriteFrameName(const std::string& name);
    // These answer true even without an image (a null sprite).
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
    virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize,
        const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets);

    // Takes a new image and cuts it; the content size and preferred size
    // become the image's original size. False, with no image left, for a
    // null sprite or one without a sprite frame.
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
    virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
        const Size& originalSize, const Rect& capInsets);
    // The frame's image with the given insets; the content size becomes the
    // frame's original size. Nothing for a null frame.
    virtual void setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets);
    void setSpriteFrame(SpriteFrame* spriteFrame) { setSpriteFrame(spriteFrame, Rect::Zero); }

    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }

    // Lays the slices out when something moved them, then sorts them.
    void sortAllProtectedChildren() override;

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }

    // Re-cuts the image and keeps the content size. Insets with a component
    // that is not finite are refused with a log line.
    void setCapInsets(const Rect& capInsets);
    // The insets as the caller gave them (zero: the default is in use).
    const Rect& getCapInsets() const { return _capInsets; }
    // Border widths; each re-cuts the image. A value that is not finite is
    // refused with a log line.
    void setInsetLeft(float inset);
    void setInsetTop(float inset);
    void setInsetRight(float inset);
    void setInsetBottom(float inset);
    float getInsetLeft() const { return _insetLeft; }
    float getInsetTop() const { return _insetTop; }
    float getInsetRight() const { return _insetRight; }
    float getInsetBottom() const { return _insetBottom; }

    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return _preferredSize; }
    const Size& getOriginalSize() const { return _originalSize; }
    // The image being cut; null when there is none.
    Sprite* getSprite() const { return _sprite; }

    // A size with a component that is not finite is refused with a log line.
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    using Node::setContentSize;

    // The image itself also follows the node's displayed colour and opacity.
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeColor() override;

    // With nine-slice rendering off, draws the plain image.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Slices in the order they are made.
    enum Slice { CENTRE, TOP, BOTTOM, LEFT, RIGHT, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, SLICE_COUNT };
    // The slice sprite, or null when that slice is empty or nine-slice
    // rendering is off.
    Sprite* getSlice(Slice slice) const { return _slices[slice]; }

    Scale9Sprite();

protected:
    ~Scale9Sprite() override;

private:
    // Runs `init` on a new sprite: autoreleased on success, deleted otherwise.
    template <typename Init> static Scale9Sprite* createWith(Init init);

    void releaseSlices();
    void sliceSprite();
    void layoutSlices();
    void placeSourceSprite();
    // The insets clamped into the original size; logs when they had to move.
    Rect clampedInsets(const Rect& insets) const;
    void setInsetsFrom(const Rect& capInsets);
    void capInsetsFromInsets();
    // Stores a finite border width and re-cuts; logs and ignores any other.
    void setInset(float& field, float inset, const char* operation);

    bool _slicesGenerated = false;
    Rect _spriteRect;
    bool _spriteFrameRotated = false;
    Rect _effectiveCapInsets;
    bool _positionsDirty = true;
    Sprite* _sprite = nullptr;
    std::array<Sprite*, SLICE_COUNT> _slices {};
    bool _scale9Enabled = true;
    Size _topLeftSize;
    Size _centreSize;
    Size _bottomRightSize;
    Vec2 _centreOffset;
    Size _originalSize;
    Vec2 _offset;
    Size _preferredSize;
    Rect _capInsets;
    float _insetLeft = 0.0f;
    float _insetTop = 0.0f;
    float _insetRight = 0.0f;
    float _insetBottom = 0.0f;
    bool _flippedX = false;
    bool _flippedY = false;
};

} // namespace ui
} // namespace calyx
