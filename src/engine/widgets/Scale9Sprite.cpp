/*
 * Draws an image that stretches as nine slices: the cap insets split the untrimmed image into a
 * 3×3 grid whose corners keep their size, whose edges stretch along one axis and whose centre
 * stretches along both. The create helpers go through createWith into an init overload. Every init
 * that gets a sprite ends in updateWithSprite, which retains the source sprite, records its frame
 * geometry and, in nine-slice mode, cuts the slices in sliceSprite. Size and anchor changes only
 * set _positionsDirty; layoutSlices and placeSourceSprite then run lazily from
 * sortAllProtectedChildren. With nine-slice off, draw visits the source sprite itself instead of
 * the slices.
 */
#include "engine/widgets/Scale9Sprite.h"

#include "engine/base/Log.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace calyx::ui {

namespace {

// Values within FLT_EPSILON of zero count as zero, so a rect or size left near zero by float
// arithmetic is still read as "not given".
bool isZero(float value)
{
    return std::fabs(value) <= FLT_EPSILON;
}

bool isZeroRect(const Rect& r)
{
    return isZero(r.origin.x) && isZero(r.origin.y) && isZero(r.size.width) && isZero(r.size.height);
}

bool isZeroSize(const Size& s)
{
    return isZero(s.width) && isZero(s.height);
}

// Any NaN or infinity in the four components fails the check.
bool isFiniteRect(const Rect& r)
{
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width)
        && std::isfinite(r.size.height);
}

// The overlap of two rectangles; an empty overlap keeps a size of 0.
Rect intersection(const Rect& a, const Rect& b)
{
    // The origin takes the larger minimum even when the rectangles do not meet; e.g. a=(0,0,10,10)
    // and b=(12,0,5,5) give x=12 and w=max(0, 10−12)=0, so the result is empty.
    const float x = std::max(a.getMinX(), b.getMinX());
    const float y = std::max(a.getMinY(), b.getMinY());
    const float w = std::max(0.0f, std::min(a.getMaxX(), b.getMaxX()) - x);
    const float h = std::max(0.0f, std::min(a.getMaxY(), b.getMaxY()) - y);
    return Rect(x, y, w, h);
}

} // namespace

// Allocation cannot throw. When allocation or init fails, the object is deleted (deleting null
// does nothing) and null is returned; on success the caller gets an autoreleased sprite.
template <typename Init> Scale9Sprite* Scale9Sprite::createWith(Init init)
{
    auto* sprite = new (std::nothrow) Scale9Sprite();
    if (sprite != nullptr && init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

Scale9Sprite::Scale9Sprite()
{
    // Centre anchor by default, so the node grows evenly around its position.
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scale9Sprite::~Scale9Sprite()
{
    // Drops the references taken in sliceSprite and updateWithSprite.
    for (Sprite*& slice : _slices) {
        if (slice != nullptr)
            slice->release();
        slice = nullptr;
    }
    if (_sprite != nullptr)
        _sprite->release();
}

Scale9Sprite* Scale9Sprite::create()
{
    return createWith([](Scale9Sprite* s) { return s->init(); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithFile(file); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithFile(file, rect, capInsets); });
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithFile(capInsets, file); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithSpriteFrame(spriteFrame, capInsets); });
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name)
{
    Scale9Sprite* sprite = createWith([&](Scale9Sprite* s) { return s->initWithSpriteFrameName(name); });
    if (sprite == nullptr)
        logMessage("Could not allocate Scale9Sprite()");
    return sprite;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name, const Rect& capInsets)
{
    return createWith([&](Scale9Sprite* s) { return s->initWithSpriteFrameName(name, capInsets); });
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const
{
    // The new object shares this one's source sprite and frame geometry and differs only in its
    // cap insets; its updateWithSprite takes its own retain on that sprite.
    return createWith([&](Scale9Sprite* s) {
        return s->init(_sprite, _spriteRect, _spriteFrameRotated, _offset, _originalSize, capInsets);
    });
}

bool Scale9Sprite::init()
{
    // No image: the object is empty but valid until a sprite frame is set.
    return init(nullptr, Rect::Zero, Rect::Zero);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets)
{
    // If Sprite::create yields null, init still returns true and leaves an empty object (see the
    // null check in the six-argument init).
    return init(Sprite::create(file), rect, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect)
{
    return initWithFile(file, rect, Rect::Zero);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file)
{
    return initWithFile(file, Rect::Zero, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file)
{
    return initWithFile(file, Rect::Zero, Rect::Zero);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (spriteFrame == nullptr) {
        logMessage("Scale9Sprite::initWithSpriteFrame: null sprite frame");
        return false;
    }
    spriteFrame->getTexture();
    return init(Sprite::createWithSpriteFrame(spriteFrame), spriteFrame->getRect(), spriteFrame->isRotated(),
        spriteFrame->getOffset(), spriteFrame->getOriginalSize(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    return initWithSpriteFrame(spriteFrame, Rect::Zero);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name, const Rect& capInsets)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (frame == nullptr)
        return false;
    return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name)
{
    return initWithSpriteFrameName(name, Rect::Zero);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    // With a zero offset and the rect's own size as the original size, the image is treated as
    // untrimmed.
    return init(sprite, rect, rotated, Vec2::Zero, rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets)
{
    return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(
    Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize, const Rect& capInsets)
{
    // The result of updateWithSprite is ignored, so init reports success even when the image is
    // refused.
    if (sprite != nullptr)
        updateWithSprite(sprite, rect, rotated, offset, originalSize, capInsets);
    return true;
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, bool rotated, const Rect& capInsets)
{
    if (batchNode == nullptr) {
        logMessage("Scale9Sprite::initWithBatchNode: null batch node");
        return false;
    }
    // rect is taken inside the batch node's texture.
    return init(Sprite::createWithTexture(batchNode->getTexture()), rect, rotated, capInsets);
}

bool Scale9Sprite::initWithBatchNode(SpriteBatchNode* batchNode, const Rect& rect, const Rect& capInsets)
{
    return initWithBatchNode(batchNode, rect, false, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets)
{
    return updateWithSprite(sprite, rect, rotated, Vec2::Zero, rect.size, capInsets);
}

bool Scale9Sprite::updateWithSprite(
    Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize, const Rect& capInsets)
{
    // Captured before the slices are dropped so that the new slices can be given the same colour
    // and opacity at the end.
    const uint8_t opacity = getOpacity();
    const Color3B color = getColor();

    releaseSlices();

    // The new sprite is retained before the old one is released; passing the current sprite leaves
    // its reference count unchanged.
    if (sprite != _sprite) {
        if (sprite != nullptr)
            sprite->retain();
        if (_sprite != nullptr)
            _sprite->release();
        _sprite = sprite;
    }
    // Returning here leaves no slices: they were already released above.
    if (_sprite == nullptr || _sprite->getSpriteFrame() == nullptr)
        return false;

    if (!isFiniteRect(rect) || !std::isfinite(offset.x) || !std::isfinite(offset.y)
        || !std::isfinite(originalSize.width) || !std::isfinite(originalSize.height)) {
        logMessage("Scale9Sprite::updateWithSprite: image rectangle, offset or size not finite; image refused");
        // Bad geometry drops the sprite altogether, so afterwards _sprite is null and draw and
        // layout do nothing with it.
        _sprite->release();
        _sprite = nullptr;
        return false;
    }
    Rect insets = capInsets;
    if (!isFiniteRect(insets)) {
        logMessage("Scale9Sprite::updateWithSprite: cap insets not finite; the default insets are used");
        insets = Rect::Zero;
    }

    _capInsets = insets;
    Rect imageRect = rect;
    // A zero rect means the whole texture; e.g. a 64×32 texture gives (0,0,64,32).
    if (isZeroRect(imageRect)) {
        const Size textureSize
            = _sprite->getTexture() != nullptr ? _sprite->getTexture()->getContentSize() : Size::Zero;
        imageRect = Rect(0.0f, 0.0f, textureSize.width, textureSize.height);
    }
    Size untrimmed = originalSize;
    // A zero original size means the image is untrimmed, so the rect's size is used.
    if (isZeroSize(untrimmed))
        untrimmed = imageRect.size;

    _spriteRect = imageRect;
    _offset = offset;
    _spriteFrameRotated = rotated;
    _originalSize = untrimmed;
    // The preferred size resets to the image's own size on every update.
    _preferredSize = untrimmed;
    _effectiveCapInsets = insets;

    // In plain mode no slices are cut; draw shows the source sprite instead.
    if (_scale9Enabled)
        sliceSprite();

    // This resets the content size to the image size; setCapInsets saves and restores the size
    // around this call.
    setContentSize(_originalSize);

    // Also on the first image: a colour set before it must reach the new slices.
    setOpacity(opacity);
    setColor(color);
    _slicesGenerated = true;
    return true;
}

void Scale9Sprite::releaseSlices()
{
    // Each slot is nulled after removal so that later loops and the destructor skip it.
    for (Sprite*& slice : _slices) {
        if (slice == nullptr)
            continue;
        removeProtectedChild(slice, true);
        slice->release();
        slice = nullptr;
    }
}

Rect Scale9Sprite::clampedInsets(const Rect& insets) const
{
    // Example: a 30×30 image with insets (20,5,20,10) gives left 20, top 5, width
    // clamp(20,0,10)=10 and height 10. The result (20,5,10,10) differs from the input, so it is
    // logged.
    const float w0 = std::max(0.0f, _originalSize.width);
    const float h0 = std::max(0.0f, _originalSize.height);
    const float left = std::clamp(insets.origin.x, 0.0f, w0);
    const float top = std::clamp(insets.origin.y, 0.0f, h0);
    const float width = std::clamp(insets.size.width, 0.0f, w0 - left);
    const float height = std::clamp(insets.size.height, 0.0f, h0 - top);
    const Rect clamped(left, top, width, height);
    if (!clamped.equals(insets)) {
        logMessage("Scale9Sprite: cap insets (%g, %g, %g, %g) reach outside the image of %g x %g; "
                   "clamped to (%g, %g, %g, %g)",
            insets.origin.x, insets.origin.y, insets.size.width, insets.size.height, w0, h0, left, top, width, height);
    }
    return clamped;
}

void Scale9Sprite::sliceSprite()
{
    const float rx = _spriteRect.origin.x;
    const float ry = _spriteRect.origin.y;
    const float rw = _spriteRect.size.width;
    const float rh = _spriteRect.size.height;
    const float w0 = _originalSize.width;
    const float h0 = _originalSize.height;

    // Where the trimmed rectangle lies in the untrimmed image (y down).
    const float px = std::ceil(_offset.x + (w0 - rw) / 2.0f);
    // Example: an untrimmed 100×80 image with a 90×70 trimmed rect and offset (2,−1) gives
    // px=ceil(2+5)=7 and py=ceil(−1+5)=4.
    const float py = std::ceil(_offset.y + (h0 - rh) / 2.0f);
    const Rect trimmed(px, py, rw, rh);

    // Zero insets default to the middle third; e.g. 90×60 gives (30,20,30,20).
    if (isZeroRect(_effectiveCapInsets))
        _effectiveCapInsets = Rect(w0 / 3.0f, h0 / 3.0f, w0 / 3.0f, h0 / 3.0f);
    // Insets past the image's edges would cut outside the frame and read
    // neighbouring atlas texels.
    _effectiveCapInsets = clampedInsets(_effectiveCapInsets);

    // Translates untrimmed-image coordinates into texture coordinates. For a rotated frame the
    // trimmed position's axes swap.
    const float gx = _spriteFrameRotated ? rx - py : rx - px;
    const float gy = _spriteFrameRotated ? ry - px : ry - py;

    const float L = _effectiveCapInsets.origin.x;
    const float T = _effectiveCapInsets.origin.y;
    const float W = _effectiveCapInsets.size.width;
    const float H = _effectiveCapInsets.size.height;
    // Right and bottom margins. They are never negative after clamping, since L+W ≤ w0 and T+H ≤
    // h0.
    const float R = w0 - (L + W);
    const float B = h0 - (T + H);

    std::array<Rect, SLICE_COUNT> rects;
    rects[TOP_LEFT] = Rect(0, 0, L, T);
    rects[TOP] = Rect(L, 0, W, T);
    rects[TOP_RIGHT] = Rect(L + W, 0, R, T);
    rects[LEFT] = Rect(0, T, L, H);
    rects[CENTRE] = Rect(L, T, W, H);
    rects[RIGHT] = Rect(L + W, T, R, H);
    rects[BOTTOM_LEFT] = Rect(0, T + H, L, B);
    rects[BOTTOM] = Rect(L, T + H, W, B);
    rects[BOTTOM_RIGHT] = Rect(L + W, T + H, R, B);
    // Sizes are taken from the untrimmed grid before trimming, so layout stretches by the image's
    // full geometry even where transparent margins were trimmed away.
    const Rect untrimmedCentre = rects[CENTRE];
    _topLeftSize = rects[TOP_LEFT].size;
    _centreSize = untrimmedCentre.size;
    _bottomRightSize = rects[BOTTOM_RIGHT].size;

    // Parts of a slice lying in a trimmed-away margin are dropped; a slice wholly outside the
    // trimmed rect ends with size 0 and is skipped below.
    for (Rect& r : rects)
        r = intersection(r, trimmed);

    auto place = [&](const Rect& r) {
        if (_spriteFrameRotated)
            return Rect(gx + h0 - (r.origin.y + r.size.height), gy + r.origin.x, r.size.width, r.size.height);
        return Rect(r.origin.x + gx, r.origin.y + gy, r.size.width, r.size.height);
    };
    for (Rect& r : rects)
        r = place(r);

    // _centreOffset is how far the trimmed centre's midpoint sits from the untrimmed one's, in
    // node axes with y up (hence the reversed subtraction for y). layoutSlices scales it by the
    // stretch factors.
    const Rect& c = rects[CENTRE];
    const Rect u = place(untrimmedCentre);
    if (_spriteFrameRotated) {
        _centreOffset = Vec2((c.origin.y + c.size.width / 2) - (u.origin.y + u.size.width / 2),
            (c.origin.x + c.size.height / 2) - (u.origin.x + u.size.height / 2));
    } else {
        _centreOffset = Vec2(c.origin.x + c.size.width / 2 - (u.origin.x + u.size.width / 2),
            (u.origin.y + u.size.height / 2) - (c.origin.y + c.size.height / 2));
    }

    Texture2D* texture = _sprite->getTexture();
    for (int i = 0; i < SLICE_COUNT; ++i) {
        const Rect& r = rects[i];
        // Written as a negation so that NaN sizes are skipped as well.
        if (!(r.size.width > 0.0f && r.size.height > 0.0f))
            continue;
        // Each slice is retained and kept as a protected child. A failed creation leaves its slot
        // null, and layout skips it.
        Sprite* slice = Sprite::createWithTexture(texture, r, _spriteFrameRotated);
        if (slice == nullptr)
            continue;
        slice->retain();
        _slices[i] = slice;
        addProtectedChild(slice);
    }
}

void Scale9Sprite::layoutSlices()
{
    // Example: content 200×100, corner sizes 10×10 on all sides and a 30×20 centre give
    // sx=180/30=6, sy=80/20=4, farX=190, farY=90, and midX=100+dx.
    const float cw = _contentSize.width;
    const float ch = _contentSize.height;
    const float Lw = _topLeftSize.width;
    const float Th = _topLeftSize.height;
    const float Rw = _bottomRightSize.width;
    const float Bh = _bottomRightSize.height;

    // A centre of no width (or height) has nothing to stretch: the far column
    // (row) then sits after what the content size leaves, never at an
    // infinite or NaN position.
    float sx = 0.0f;
    float scaledWidth = std::max(0.0f, cw - Lw - Rw);
    if (_centreSize.width > 0.0f) {
        sx = (cw - Lw - Rw) / _centreSize.width;
        scaledWidth = sx * _centreSize.width;
    }
    float sy = 0.0f;
    float scaledHeight = std::max(0.0f, ch - Th - Bh);
    if (_centreSize.height > 0.0f) {
        sy = (ch - Th - Bh) / _centreSize.height;
        scaledHeight = sy * _centreSize.height;
    }
    const float dx = sx * _centreOffset.x;
    const float dy = sy * _centreOffset.y;
    const float midX = Lw + scaledWidth / 2 + dx;
    const float midY = Bh + scaledHeight / 2 + dy;
    const float farX = Lw + scaledWidth;
    const float farY = Bh + scaledHeight;

    struct Placement {
        Vec2 anchor;
        Vec2 position;
    };
    // Entries are read by slice index, so their order has to follow the values of the slice
    // enumeration. Each corner and edge is anchored on its side that faces the centre, so it sits
    // flush against the stretched part.
    const std::array<Placement, SLICE_COUNT> placements = { {
        { Vec2(0.5f, 0.5f), Vec2(midX, midY) }, // centre
        { Vec2(0.5f, 0.0f), Vec2(midX, farY) }, // top
        { Vec2(0.5f, 1.0f), Vec2(midX, Bh) }, // bottom
        { Vec2(1.0f, 0.5f), Vec2(Lw, midY) }, // left
        { Vec2(0.0f, 0.5f), Vec2(farX, midY) }, // right
        { Vec2(1.0f, 0.0f), Vec2(Lw, farY) }, // top-left
        { Vec2(0.0f, 0.0f), Vec2(farX, farY) }, // top-right
        { Vec2(1.0f, 1.0f), Vec2(Lw, Bh) }, // bottom-left
        { Vec2(0.0f, 1.0f), Vec2(farX, Bh) }, // bottom-right
    } };
    for (int i = 0; i < SLICE_COUNT; ++i) {
        Sprite* slice = _slices[i];
        if (slice == nullptr)
            continue;
        slice->setAnchorPoint(placements[i].anchor);
        slice->setPosition(placements[i].position);
    }
    // Corners are never scaled. Left and right stretch only vertically, top and bottom only
    // horizontally.
    if (_slices[CENTRE] != nullptr)
        _slices[CENTRE]->setScale(sx, sy);
    if (_slices[LEFT] != nullptr)
        _slices[LEFT]->setScaleY(sy);
    if (_slices[RIGHT] != nullptr)
        _slices[RIGHT]->setScaleY(sy);
    if (_slices[TOP] != nullptr)
        _slices[TOP]->setScaleX(sx);
    if (_slices[BOTTOM] != nullptr)
        _slices[BOTTOM]->setScaleX(sx);
}

void Scale9Sprite::placeSourceSprite()
{
    // Puts the sprite's anchor at the same relative point of the content box; setAnchorPoint keeps
    // the two anchors equal in plain mode.
    if (_sprite == nullptr)
        return;
    const Vec2& anchor = _sprite->getAnchorPoint();
    _sprite->setPosition(Vec2(_contentSize.width * anchor.x, _contentSize.height * anchor.y));
}

void Scale9Sprite::sortAllProtectedChildren()
{
    // Many size or anchor changes within a frame cost a single layout, done just before the
    // protected children are sorted.
    if (_positionsDirty) {
        layoutSlices();
        placeSourceSprite();
        _positionsDirty = false;
    }
    ProtectedNode::sortAllProtectedChildren();
}

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The plain image sits where the slices would be drawn; ordinary children
    // of negative order are already below it.
    if (!_scale9Enabled && _sprite != nullptr)
        _sprite->visit(renderer, transform, flags);
}

void Scale9Sprite::setScale9Enabled(bool enabled)
{
    if (enabled == _scale9Enabled)
        return;
    _scale9Enabled = enabled;
    // The old slices always go. Enabling re-slices from the saved geometry and resets the content
    // size to the image size; disabling leaves only the source sprite.
    releaseSlices();
    if (_scale9Enabled && _sprite != nullptr)
        updateWithSprite(_sprite, _spriteRect, _spriteFrameRotated, _offset, _originalSize, _capInsets);
    _positionsDirty = true;
}

void Scale9Sprite::setInsetsFrom(const Rect& capInsets)
{
    // Converts the rect into four edge distances; e.g. a 90×60 image with insets (30,20,30,20)
    // gives left 30, top 20, right 30, bottom 20.
    _insetLeft = capInsets.origin.x;
    _insetTop = capInsets.origin.y;
    _insetRight = _originalSize.width - _insetLeft - capInsets.size.width;
    _insetBottom = _originalSize.height - _insetTop - capInsets.size.height;
}

void Scale9Sprite::setCapInsets(const Rect& capInsets)
{
    // Non-finite insets are refused here, whereas updateWithSprite falls back to zero insets for
    // them.
    if (!isFiniteRect(capInsets)) {
        logMessage("Scale9Sprite::setCapInsets: insets (%g, %g, %g, %g) not finite; ignored", capInsets.origin.x,
            capInsets.origin.y, capInsets.size.width, capInsets.size.height);
        return;
    }
    // Saved because updateWithSprite resets the content size to the image size.
    const Size contentSize = _contentSize;
    updateWithSprite(_sprite, _spriteRect, _spriteFrameRotated, _offset, _originalSize, capInsets);
    setInsetsFrom(capInsets);
    setContentSize(contentSize);
}

void Scale9Sprite::capInsetsFromInsets()
{
    // All-zero edges map back to zero insets, which sliceSprite turns into the middle-third
    // default.
    if (_insetLeft == 0.0f && _insetTop == 0.0f && _insetRight == 0.0f && _insetBottom == 0.0f) {
        setCapInsets(Rect::Zero);
        return;
    }
    setCapInsets(Rect(_insetLeft, _insetTop, _originalSize.width - _insetLeft - _insetRight,
        _originalSize.height - _insetTop - _insetBottom));
}

void Scale9Sprite::setInset(float& field, float inset, const char* operation)
{
    // One edge changes and the other three keep their values; the whole rect is then rebuilt
    // through setCapInsets.
    if (!std::isfinite(inset)) {
        logMessage("Scale9Sprite::%s: %g is not finite; ignored", operation, inset);
        return;
    }
    field = inset;
    capInsetsFromInsets();
}

void Scale9Sprite::setInsetLeft(float inset)
{
    setInset(_insetLeft, inset, "setInsetLeft");
}

void Scale9Sprite::setInsetTop(float inset)
{
    setInset(_insetTop, inset, "setInsetTop");
}

void Scale9Sprite::setInsetRight(float inset)
{
    setInset(_insetRight, inset, "setInsetRight");
}

void Scale9Sprite::setInsetBottom(float inset)
{
    setInset(_insetBottom, inset, "setInsetBottom");
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* spriteFrame, const Rect& capInsets)
{
    if (spriteFrame == nullptr) {
        logMessage("Scale9Sprite::setSpriteFrame: null sprite frame ignored");
        return;
    }
    // Unlike setCapInsets, the content size is not restored here, so it becomes the frame's
    // original size.
    Sprite* sprite = Sprite::createWithTexture(spriteFrame->getTexture());
    updateWithSprite(sprite, spriteFrame->getRect(), spriteFrame->isRotated(), spriteFrame->getOffset(),
        spriteFrame->getOriginalSize(), capInsets);
    setInsetsFrom(capInsets);
}

void Scale9Sprite::setPreferredSize(const Size& size)
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
        logMessage("Scale9Sprite::setPreferredSize: %g x %g is not finite; ignored", size.width, size.height);
        return;
    }
    // setContentSize has the same finiteness check, so _preferredSize only takes sizes that the
    // content size also took.
    setContentSize(size);
    _preferredSize = size;
}

void Scale9Sprite::setContentSize(const Size& size)
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
        logMessage("Scale9Sprite::setContentSize: %g x %g is not finite; ignored", size.width, size.height);
        return;
    }
    // Layout is deferred to sortAllProtectedChildren.
    Node::setContentSize(size);
    _positionsDirty = true;
}

void Scale9Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    // The slices carry their own anchors; only the plain sprite follows the node's anchor.
    if (!_scale9Enabled && _sprite != nullptr) {
        _sprite->setAnchorPoint(anchorPoint);
        _positionsDirty = true;
    }
}

void Scale9Sprite::setFlippedX(bool flippedX)
{
    _flippedX = flippedX;
    if (_scale9Enabled) {
        // Nine-slice mode mirrors the whole node with scale −1, which overwrites any X scale set
        // earlier; plain mode flips only the source sprite.
        setScaleX(flippedX ? -1.0f : 1.0f);
    } else if (_sprite != nullptr) {
        _sprite->setFlippedX(flippedX);
    }
}

void Scale9Sprite::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
    if (_scale9Enabled) {
        setScaleY(flippedY ? -1.0f : 1.0f);
    } else if (_sprite != nullptr) {
        _sprite->setFlippedY(flippedY);
    }
}

void Scale9Sprite::updateDisplayedOpacity(uint8_t parentOpacity)
{
    ProtectedNode::updateDisplayedOpacity(parentOpacity);
    // The source sprite gets this node's displayed opacity passed on explicitly, so the plain
    // image follows cascaded opacity.
    if (_sprite != nullptr)
        _sprite->updateDisplayedOpacity(_displayedOpacity);
}

void Scale9Sprite::updateDisplayedColor(const Color3B& parentColor)
{
    ProtectedNode::updateDisplayedColor(parentColor);
    // The same is done for colour: the source sprite takes the node's displayed colour.
    if (_sprite != nullptr)
        _sprite->updateDisplayedColor(_displayedColor);
}

void Scale9Sprite::disableCascadeColor()
{
    ProtectedNode::disableCascadeColor();
    // The source sprite returns to untinted white once colour cascading is turned off.
    if (_sprite != nullptr)
        _sprite->updateDisplayedColor(Color3B::White);
}

} // namespace calyx::ui
