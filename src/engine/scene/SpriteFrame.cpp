/*
 * Builds SpriteFrames and keeps each one's points and pixel values in step, using the director's
 * content scale factor. Each create function allocates a frame, runs one init overload through
 * makeFrame, then autoreleases the frame. The short init overloads take a rect in points, convert
 * it to pixels and forward to the full overloads. The full overloads take pixels and divide by the
 * scale to get the points forms. Texture ownership goes only through setTexture, which retains the
 * new texture, and the destructor releases whatever is still held.
 */
#include "engine/scene/SpriteFrame.h"

#include "engine/core/Director.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"

#include <new>

namespace calyx {

namespace {

// The scale is read at every conversion, not cached, so values set at different times use whatever
// factor the director reports at that moment.
float contentScale()
{
    return Director::getInstance()->getContentScaleFactor();
}

// Points to pixels: the rect (10, 20, 30, 40) at scale 2 gives (20, 40, 60, 80); rectOver at the
// same scale turns it back.
Rect rectTimes(const Rect& rect, float factor)
{
    return Rect(rect.origin.x * factor, rect.origin.y * factor, rect.size.width * factor, rect.size.height * factor);
}

Rect rectOver(const Rect& rect, float divisor)
{
    return Rect(
        rect.origin.x / divisor, rect.origin.y / divisor, rect.size.width / divisor, rect.size.height / divisor);
}

Vec2 pointOver(const Vec2& point, float divisor)
{
    return Vec2(point.x / divisor, point.y / divisor);
}

Size sizeOver(const Size& size, float divisor)
{
    return Size(size.width / divisor, size.height / divisor);
}

// This is the shared tail of the four create functions. A null from the nothrow allocation is
// passed through; otherwise init runs and the frame is autoreleased. The init result is not
// checked; every init here answers true.
template <class Init> SpriteFrame* makeFrame(SpriteFrame* frame, Init init)
{
    if (!frame)
        return nullptr;
    init(frame);
    frame->autorelease();
    return frame;
}

} // namespace

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect)
{
    SpriteFrame* frame = new (std::nothrow) SpriteFrame();
    return makeFrame(frame, [&](SpriteFrame* f) { f->initWithTextureFilename(filename, rect); });
}

SpriteFrame* SpriteFrame::create(
    const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize)
{
    SpriteFrame* frame = new (std::nothrow) SpriteFrame();
    return makeFrame(
        frame, [&](SpriteFrame* f) { f->initWithTextureFilename(filename, rect, rotated, offset, originalSize); });
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect)
{
    SpriteFrame* frame = new (std::nothrow) SpriteFrame();
    return makeFrame(frame, [&](SpriteFrame* f) { f->initWithTexture(texture, rect); });
}

SpriteFrame* SpriteFrame::createWithTexture(
    Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize)
{
    SpriteFrame* frame = new (std::nothrow) SpriteFrame();
    return makeFrame(frame, [&](SpriteFrame* f) { f->initWithTexture(texture, rect, rotated, offset, originalSize); });
}

SpriteFrame::~SpriteFrame()
{
    if (_texture)
        _texture->release();
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect)
{
    // The untrimmed size is the rect's own pixel size and the offset is zero, so the frame is
    // untrimmed. The full overload then divides back, so _rect ends up equal to the given rect, up
    // to float rounding.
    const Rect rectInPixels = rectTimes(rect, contentScale());
    return initWithTexture(texture, rectInPixels, false, Vec2::Zero, rectInPixels.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect)
{
    const Rect rectInPixels = rectTimes(rect, contentScale());
    return initWithTextureFilename(filename, rectInPixels, false, Vec2::Zero, rectInPixels.size);
}

bool SpriteFrame::initWithTexture(
    Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize)
{
    // _textureFilename is left unchanged here, so a frame first initialised by file name keeps
    // that name.
    setTexture(texture);
    const float scale = contentScale();
    _rectInPixels = rect;
    _rect = rectOver(rect, scale);
    _offsetInPixels = offset;
    _offset = pointOver(offset, scale);
    _originalSizeInPixels = originalSize;
    _originalSize = sizeOver(originalSize, scale);
    _rotated = rotated;
    return true;
}

bool SpriteFrame::initWithTextureFilename(
    const std::string& filename, const Rect& rect, bool rotated, const Vec2& offset, const Size& originalSize)
{
    // Any held texture is dropped so that getTexture goes to the texture cache by file name.
    setTexture(nullptr);
    _textureFilename = filename;
    const float scale = contentScale();
    _rectInPixels = rect;
    _rect = rectOver(rect, scale);
    _offsetInPixels = offset;
    _offset = pointOver(offset, scale);
    _originalSizeInPixels = originalSize;
    _originalSize = sizeOver(originalSize, scale);
    _rotated = rotated;
    return true;
}

Texture2D* SpriteFrame::getTexture()
{
    if (_texture)
        return _texture;
    if (_textureFilename.empty())
        return nullptr;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // The cached texture is neither stored nor retained by the frame, so each call looks it up in
    // the cache again.
    return cache ? cache->addImage(_textureFilename) : nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture)
{
    // Passing the texture already held returns before any retain or release.
    if (_texture == texture)
        return;
    if (texture)
        texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;
}

void SpriteFrame::setRect(const Rect& rect)
{
    _rect = rect;
    // Both forms are kept consistent: the rect (5, 5, 10, 10) at scale 2 stores (10, 10, 20, 20)
    // in pixels.
    _rectInPixels = rectTimes(rect, contentScale());
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels)
{
    _rectInPixels = rectInPixels;
    _rect = rectOver(rectInPixels, contentScale());
}

void SpriteFrame::setOffset(const Vec2& offset)
{
    _offset = offset;
    _offsetInPixels = offset * contentScale();
}

void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels)
{
    _offsetInPixels = offsetInPixels;
    _offset = pointOver(offsetInPixels, contentScale());
}

SpriteFrame* SpriteFrame::clone() const
{
    SpriteFrame* copy = new (std::nothrow) SpriteFrame();
    if (!copy)
        return nullptr;
    // The pixel values are given again, so the copy's points forms are recomputed with the current
    // scale. setTexture must come after init, because init clears the texture.
    copy->initWithTextureFilename(_textureFilename, _rectInPixels, _rotated, _offsetInPixels, _originalSizeInPixels);
    copy->setTexture(_texture);
    copy->autorelease();
    return copy;
}

} // namespace calyx
