#pragma once

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"

#include <string>

namespace calyx {

class Texture2D;

// One rectangle of a texture as a sprite-sheet tool laid it out: the
// rectangle, whether it is stored rotated by 90 degrees, the trim offset (where
// the rectangle's centre lies relative to the centre of the untrimmed size)
// and the untrimmed size. Each is kept in points and in pixels (points =
// pixels / the director's content scale factor). The frame holds its texture
// (retained) or only the texture's file name. Main thread only.
class SpriteFrame : public Ref, public Clonable {
public:
    // Rect in points; not rotated, zero offset, untrimmed size = the rect's.
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    // Every value in pixels.
    static SpriteFrame* create(
        const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize);
    // Rect in points, as the file-name form.
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    // Every value in pixels.
    static SpriteFrame* createWithTexture(
        Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize);

    ~SpriteFrame() override;

    // Each answers true.
    bool initWithTexture(Texture2D* texture, const Rect& rect);
    bool initWithTexture(
        Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize);
    bool initWithTextureFilename(const std::string& filename, const Rect& rect);
    bool initWithTextureFilename(
        const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize);

    // The texture when set; otherwise the texture cache's texture for the file
    // name (loaded on demand, not stored in the frame); null without either.
    Texture2D* getTexture();
    // Retains the new texture and releases the old one.
    void setTexture(Texture2D* texture);
    const std::string& getTextureFilename() const { return _textureFilename; }

    const Rect& getRect() const { return _rect; }
    // Also sets the rect in pixels.
    void setRect(const Rect& rect);
    const Rect& getRectInPixels() const { return _rectInPixels; }
    // Also sets the rect in points.
    void setRectInPixels(const Rect& rectInPixels);
    bool isRotated() const { return _rotated; }
    void setRotated(bool rotated) { _rotated = rotated; }
    const Vec2& getOffset() const { return _offset; }
    // Also sets the offset in pixels.
    void setOffset(const Vec2& offset);
    const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
    // Also sets the offset in points.
    void setOffsetInPixels(const Vec2& offsetInPixels);
    const Size& getOriginalSize() const { return _originalSize; }
    // Sets the points form only.
    void setOriginalSize(const Size& size) { _originalSize = size; }
    const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
    // Sets the pixels form only.
    void setOriginalSizeInPixels(const Size& sizeInPixels) { _originalSizeInPixels = sizeInPixels; }

    // True for frames the sprite-frame cache built from a sprite sheet.
    bool isFromSpriteSheet() const { return _fromSpriteSheet; }
    void setFromSpriteSheet(bool fromSpriteSheet) { _fromSpriteSheet = fromSpriteSheet; }

    // A new autoreleased frame with the same file name, pixel values and
    // texture; the from-sprite-sheet flag is not copied.
    SpriteFrame* clone() const override;

protected:
    SpriteFrame() = default;

    Vec2 _offset;
    Size _originalSize;
    Rect _rectInPixels;
    bool _rotated = false;
    bool _fromSpriteSheet = false;
    Rect _rect;
    Vec2 _offsetInPixels;
    Size _originalSizeInPixels;
    Texture2D* _texture = nullptr;
    std::string _textureFilename;
};

} // namespace calyx
