/*
 * Builds and keeps a textured quad node. Factories allocate through a local subclass, run one
 * initialiser and autorelease the result. Every initialiser ends in initWithTexture(texture, rect,
 * rotated), which resets the state, picks the no-MVP position-texture-colour shader and sets the
 * texture and the rect. setTextureRect derives the content size, the texture coordinates and the
 * quad's offset from the rect, the flips and the frame offset. A sprite on its own writes
 * node-space vertices and draws them as one quad command. A sprite inside a batch node is marked
 * dirty instead, and updateTransform later writes batch-space positions into the batch's atlas at
 * its index. Transform setters and child operations set the dirty and reorder flags that
 * updateTransform and sortAllChildren consume.
 */
#include "engine/scene/Sprite.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Animation.h"
#include "engine/scene/AnimationCache.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace calyx {

namespace {

// Cache key of the shared white texture that stands in when a sprite is given no texture.
const char* const kWhiteTextureKey = "/cc_2x2_white_image";

TextureCache* textureCache()
{
    return Director::getInstance()->getTextureCache();
}

// The cached 2x2 white texture, made on first use; null without a texture cache.
Texture2D* whiteTexture()
{
    TextureCache* cache = textureCache();
    if (!cache)
        return nullptr;
    Texture2D* texture = cache->getTextureForKey(kWhiteTextureKey);
    if (texture)
        return texture;
    // 16 bytes are 2x2 pixels of 4 bytes each, all 0xFF.
    unsigned char pixels[16];
    std::memset(pixels, 0xFF, sizeof pixels);
    Image* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    // Stored in the cache under the key so that later calls find it there; when the upload fails,
    // texture stays null.
    if (image->initWithRawData(pixels, sizeof pixels, 2, 2, 8, false))
        texture = cache->addImage(image, kWhiteTextureKey);
    // The image's construction reference is given back whether or not the texture was made.
    image->release();
    return texture;
}

// Allocates, initialises and autoreleases; null when allocation or init fails.
template <class Init> Sprite* makeSprite(Sprite* sprite, Init init)
{
    // An allocation failure arrives here as a null sprite.
    if (!sprite)
        return nullptr;
    if (!init(sprite)) {
        // Releasing the only reference frees the sprite whose init failed.
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

// The cached frame of that name. A miss is logged: the sprite asking for it
// would otherwise stay blank without a word.
SpriteFrame* namedFrame(const std::string& name)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!frame)
        logMessage("Sprite: no sprite frame named \"%s\" in the SpriteFrameCache", name.c_str());
    return frame;
}

} // namespace

// ---- creation -------------------------------------------------------------

// The constructor is protected: a local subclass lets the factories allocate.
struct SpriteAllocator : Sprite {
    static Sprite* make() { return new (std::nothrow) SpriteAllocator(); }
};

Sprite* Sprite::create()
{
    return makeSprite(SpriteAllocator::make(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return makeSprite(SpriteAllocator::make(), [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::create(const std::string& filename, const Rect& rect)
{
    return makeSprite(SpriteAllocator::make(), [&](Sprite* s) { return s->initWithFile(filename, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    return makeSprite(SpriteAllocator::make(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return makeSprite(SpriteAllocator::make(), [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    // A null frame, such as a name miss already logged by namedFrame, yields null without
    // allocating anything.
    if (!spriteFrame)
        return nullptr;
    return makeSprite(SpriteAllocator::make(), [&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    return createWithSpriteFrame(namedFrame(spriteFrameName));
}

Sprite::Sprite() = default;

Sprite::~Sprite()
{
    // Balances the retain taken in setTexture.
    if (_texture)
        _texture->release();
}

std::string Sprite::getDescription() const
{
    GLuint name = 0;
    // A batched sprite reports the atlas texture's GL name because it draws from that texture;
    // otherwise it reports its own texture, or 0 when there is neither.
    if (_batchNode && _textureAtlas && _textureAtlas->getTexture())
        name = _textureAtlas->getTexture()->getName();
    else if (_texture)
        name = _texture->getName();
    char buffer[96];
    // snprintf cuts an overlong result to the buffer size.
    std::snprintf(buffer, sizeof buffer, "<Sprite | Tag = %d, TextureID = %d>", _tag, static_cast<int>(name));
    return buffer;
}

// ---- initialisers ---------------------------------------------------------

bool Sprite::init()
{
    // A null texture is replaced with the white one by setTexture, and the zero rect gives a zero
    // content size.
    return initWithTexture(nullptr, Rect::Zero, false);
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    // Without a texture there is no size to show.
    if (!texture)
        return false;
    // The rect covers the whole texture, in points.
    const Size size = texture->getContentSize();
    return initWithTexture(texture, Rect(0, 0, size.width, size.height), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = false;
    // If Node::init fails, the fields below are left untouched and the result stays false, yet the
    // dirty flags after the block are still set.
    if (Node::init()) {
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _opacityModifyRGB = true;
        // The premultiplied blend goes with _opacityModifyRGB set to true: onDisplayedColorChanged
        // scales the RGB values by opacity.
        _blendFunc = BlendFunc::Premultiplied;
        _flippedX = _flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2::Zero;

        // Zeroes the positions and texture coordinates of all four vertices before their colours
        // are set to white.
        std::memset(static_cast<void*>(&_quad), 0, sizeof _quad);
        const Color4B white(255, 255, 255, 255);
        _quad.bottomLeft.color = white;
        _quad.bottomRight.color = white;
        _quad.topLeft.color = white;
        _quad.topRight.color = white;

        setGLProgramState(
            GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
        // The texture must be set before the rect, because updateTextureCoords divides by the
        // texture's pixel size.
        setTexture(texture);
        // The untrimmed size equals the rect size, so the centring term in setTextureRect is zero.
        setTextureRect(rect, rotated, rect.size);
        // With no batch node, this resets the atlas index and writes the node-space vertices for
        // drawing on its own.
        setBatchNode(nullptr);
        result = true;
    }
    // The sprite is marked dirty whatever the outcome, so its first updateTransform inside a batch
    // writes its quad.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame)
        return false;
    // Only the frame's rect is used here; setSpriteFrame then applies the rotation, the original
    // size and the offset. It runs even when init failed.
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect());
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    return initWithSpriteFrame(namedFrame(spriteFrameName));
}

bool Sprite::initWithFile(const std::string& filename)
{
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture)
        return false;
    const Size size = texture->getContentSize();
    // The rect is the texture's full content size, in points.
    return initWithTexture(texture, Rect(0, 0, size.width, size.height), false);
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture)
        return false;
    return initWithTexture(texture, rect, false);
}

// ---- texture, rectangle and frame -----------------------------------------

void Sprite::setTexture(const std::string& filename)
{
    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    if (!texture)
        return;
    setTexture(texture);
    const Size size = texture->getContentSize();
    setTextureRect(Rect(0, 0, size.width, size.height));
}

void Sprite::setTexture(Texture2D* texture)
{
    // A null texture becomes the shared white one, so a texture cache always gives the sprite
    // something to sample.
    if (!texture)
        texture = whiteTexture();
    // A batched sprite draws from the batch node's atlas texture.
    if (_batchNode)
        return;
    // Setting the same texture again does no retain or release and skips onTextureChanged.
    if (_texture == texture)
        return;
    // The sprite holds exactly one reference to its current texture, and the destructor gives it
    // back.
    if (texture)
        texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;
    onTextureChanged();
}

Texture2D* Sprite::getTexture() const
{
    return _texture;
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    // The content size is the untrimmed size; a trimmed frame's rect can be smaller than it.
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    updateTextureCoords(rect);

    Vec2 relativeOffset = _unflippedOffsetPositionFromCenter;
    if (_flippedX)
        relativeOffset.x = -relativeOffset.x;
    if (_flippedY)
        relativeOffset.y = -relativeOffset.y;
    // Example: an untrimmed size of 100x80, a rect of 60x40 and a frame offset of (5,-3) give
    // (25,17). With flippedX the result is (-5+20, 17) = (15,17): the trimmed quad sits centred in
    // the content box, shifted by the offset and mirrored when flipped.
    _offsetPosition.x = relativeOffset.x + (_contentSize.width - _rect.size.width) / 2;
    _offsetPosition.y = relativeOffset.y + (_contentSize.height - _rect.size.height) / 2;

    // Inside a batch, positions wait for updateTransform; on its own, the sprite writes node-space
    // vertices now.
    if (_batchNode)
        setDirty(true);
    else
        setSelfRenderVertices();
}

void Sprite::setSelfRenderVertices()
{
    // The node-space quad is the rect's size placed at the offset with z at 0; the transform
    // passed to draw positions it.
    const float x1 = _offsetPosition.x;
    const float y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width;
    const float y2 = y1 + _rect.size.height;
    _quad.bottomLeft.position = Vec3(x1, y1, 0);
    _quad.bottomRight.position = Vec3(x2, y1, 0);
    _quad.topLeft.position = Vec3(x1, y2, 0);
    _quad.topRight.position = Vec3(x2, y2, 0);
}

void Sprite::setVertexRect(const Rect& rect)
{
    _rect = rect;
}

void Sprite::updateTextureCoords(const Rect& rectInPoints)
{
    // Points become pixels because the texture's width and height are in pixels. Example: at scale
    // 2, the rect (10,0,30,20) on a 128x64 texture gives left 20/128 = 0.15625, right 80/128 =
    // 0.625, top 0 and bottom 40/64 = 0.625.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rect(rectInPoints.origin.x * scale, rectInPoints.origin.y * scale, rectInPoints.size.width * scale,
        rectInPoints.size.height * scale);

    Texture2D* texture = _batchNode ? (_textureAtlas ? _textureAtlas->getTexture() : nullptr) : _texture;
    // With no texture (for example, batched with no atlas), the coordinates keep their earlier
    // values.
    if (!texture)
        return;
    const float atlasWidth = static_cast<float>(texture->getPixelsWide());
    const float atlasHeight = static_cast<float>(texture->getPixelsHigh());

    float left;
    float right;
    float top;
    float bottom;
    // A rotated region lies across the texture, so its height extends x and its width extends y.
    // For the same reason, flipX swaps top and bottom and flipY swaps left and right.
    if (_rectRotated) {
        left = rect.origin.x / atlasWidth;
        right = (rect.origin.x + rect.size.height) / atlasWidth;
        top = rect.origin.y / atlasHeight;
        bottom = (rect.origin.y + rect.size.width) / atlasHeight;
        if (_flippedX)
            std::swap(top, bottom);
        if (_flippedY)
            std::swap(left, right);
        _quad.bottomLeft.texCoords = { left, top };
        _quad.bottomRight.texCoords = { left, bottom };
        _quad.topLeft.texCoords = { right, top };
        _quad.topRight.texCoords = { right, bottom };
    } else {
        left = rect.origin.x / atlasWidth;
        right = (rect.origin.x + rect.size.width) / atlasWidth;
        top = rect.origin.y / atlasHeight;
        bottom = (rect.origin.y + rect.size.height) / atlasHeight;
        if (_flippedX)
            std::swap(left, right);
        if (_flippedY)
            std::swap(top, bottom);
        // The rect's first row, which has the smaller v, goes to the quad's top edge.
        _quad.bottomLeft.texCoords = { left, bottom };
        _quad.bottomRight.texCoords = { right, bottom };
        _quad.topLeft.texCoords = { left, top };
        _quad.topRight.texCoords = { right, top };
    }
}

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    setSpriteFrame(namedFrame(spriteFrameName));
}

void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame)
        return;
    // Stored first because setTextureRect uses it to compute _offsetPosition.
    _unflippedOffsetPositionFromCenter = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    // Inside a batch, setTexture ignores the frame's texture.
    if (texture != _texture)
        setTexture(texture);
    _rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), _rectRotated, newFrame->getOriginalSize());
}

void Sprite::setSpriteFrameAlias(SpriteFrame* newFrame)
{
    setSpriteFrame(newFrame);
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame)
        return false;
    Texture2D* frameTexture = frame->getTexture();
    // Textures are compared by GL name, and a null texture counts as 0. The frame counts as shown
    // when its rect, texture and offset all match.
    const GLuint frameName = frameTexture ? frameTexture->getName() : 0;
    const GLuint ownName = _texture ? _texture->getName() : 0;
    return frame->getRect().equals(_rect) && frameName == ownName
        && frame->getOffset().equals(_unflippedOffsetPositionFromCenter);
}

SpriteFrame* Sprite::getSpriteFrame() const
{
    // Builds a new frame on each call from the current state, converting the rect, the offset and
    // the content size back to pixels: at scale 2, the rect (10,0,30,20) becomes (20,0,60,40).
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rectInPixels(
        _rect.origin.x * scale, _rect.origin.y * scale, _rect.size.width * scale, _rect.size.height * scale);
    return SpriteFrame::createWithTexture(
        _texture, rectInPixels, _rectRotated, _unflippedOffsetPositionFromCenter * scale, _contentSize * scale);
}

SpriteFrame* Sprite::getSpriteFrameAlias() const
{
    return getSpriteFrame();
}

SpriteFrame* Sprite::getSpriteFrameAlias2() const
{
    return getSpriteFrame();
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    if (!animation) {
        logMessage("Sprite::setDisplayFrameWithAnimationName: no animation named '%s'", animationName.c_str());
        return;
    }
    const Vector<AnimationFrame*>& frames = animation->getFrames();
    // The index is signed, so a negative index is caught here along with one past the last frame.
    if (frameIndex < 0 || frameIndex >= frames.size()) {
        logMessage("Sprite::setDisplayFrameWithAnimationName: animation '%s' has no frame %zd", animationName.c_str(),
            frameIndex);
        return;
    }
    setSpriteFrame(frames.at(frameIndex)->getSpriteFrame());
}

void Sprite::setFlippedX(bool flippedX)
{
    // Setting the same flip again does nothing; a change recomputes the coordinates and the offset
    // from the current rect, rotation and content size.
    if (_flippedX == flippedX)
        return;
    _flippedX = flippedX;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

void Sprite::setFlippedY(bool flippedY)
{
    if (_flippedY == flippedY)
        return;
    _flippedY = flippedY;
    setTextureRect(_rect, _rectRotated, _contentSize);
}

// ---- batch membership -----------------------------------------------------

void Sprite::setBatchNode(SpriteBatchNode* spriteBatchNode)
{
    // Leaving a batch resets the atlas index, drops the atlas, clears the dirty flags and writes
    // node-space vertices for drawing on its own.
    _batchNode = spriteBatchNode;
    if (!_batchNode) {
        _atlasIndex = INDEX_NOT_INITIALIZED;
        _textureAtlas = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        setSelfRenderVertices();
    } else {
        // Joining a batch resets the transform to identity, or creates it, and takes the batch
        // node's atlas; the atlas index is not set here.
        if (_transformToBatch)
            *_transformToBatch = Mat4::Identity;
        else
            _transformToBatch = std::make_unique<Mat4>();
        _textureAtlas = _batchNode->getTextureAtlas();
    }
}

void Sprite::updateTransform()
{
    // Only a dirty sprite recomputes its quad; Node::updateTransform runs in either case.
    if (isDirty()) {
        Sprite* parentSprite = nullptr;
        // A parent that is the batch node itself does not count as a parent sprite.
        if (_parent && _parent != _batchNode)
            parentSprite = dynamic_cast<Sprite*>(_parent);
        // A hidden sprite, or one under a hidden sprite, collapses all four corners to the origin,
        // so the atlas quad covers no pixels. _shouldBeHidden is what its child sprites check.
        if (!_visible || (parentSprite && parentSprite->_shouldBeHidden)) {
            _quad.bottomLeft.position = Vec3(0, 0, 0);
            _quad.bottomRight.position = Vec3(0, 0, 0);
            _quad.topLeft.position = Vec3(0, 0, 0);
            _quad.topRight.position = Vec3(0, 0, 0);
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            if (!_transformToBatch)
                _transformToBatch = std::make_unique<Mat4>();
            // A direct child of the batch uses its node-to-parent transform as is; deeper sprites
            // compose it with their parent's transform to the batch.
            if (!parentSprite)
                *_transformToBatch = getNodeToParentTransform();
            else
                Mat4::multiply(
                    parentSprite->getTransformToBatch(), getNodeToParentTransform(), _transformToBatch.get());

            const float* m = _transformToBatch->m;
            const float x1 = _offsetPosition.x;
            const float y1 = _offsetPosition.y;
            const float x2 = x1 + _rect.size.width;
            const float y2 = y1 + _rect.size.height;
            const float z = _positionZ;
            // Only the 2D affine terms of the matrix are used, and z comes from positionZ.
            // Example: a translation of (10,5) with a 20x10 rect at offset (0,0) gives the corners
            // (10,5), (30,5), (10,15) and (30,15).
            auto corner = [m, z](float x, float y) {
                return Vec3(m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13], z);
            };
            _quad.bottomLeft.position = corner(x1, y1);
            _quad.bottomRight.position = corner(x2, y1);
            _quad.topLeft.position = corner(x1, y2);
            _quad.topRight.position = corner(x2, y2);
        }
        // Without an atlas, the quad is only kept on the sprite.
        if (_textureAtlas)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

void Sprite::setDirtyRecursively(bool value)
{
    // This sprite takes the value, the sprites below it (through sprites
    // only) are marked dirty; walked without recursion.
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->getChildren(); },
        [this, value](Node* node, Node*) {
            // A child that is not a sprite stops the walk down that branch.
            auto* sprite = dynamic_cast<Sprite*>(node);
            if (sprite == nullptr)
                return false;
            const bool dirty = sprite == this ? value : true;
            sprite->_recursiveDirty = dirty;
            sprite->setDirty(dirty);
            return true;
        });
}

void Sprite::markTransformDirtyForBatch()
{
    // A sprite already marked is left as it is, so repeated setters in one frame do no extra work.
    if (_recursiveDirty)
        return;
    _recursiveDirty = true;
    setDirty(true);
    if (!_children.empty())
        setDirtyRecursively(true);
}

void Sprite::markReorderDirtyUpToBatchNode()
{
    if (_reorderChildDirty)
        return;
    _reorderChildDirty = true;
    // Every sprite above, up to the batch node, is marked too.
    for (Node* node = _parent; node && node != _batchNode; node = node->getParent()) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(node))
            sprite->_reorderChildDirty = true;
    }
}

// ---- transform setters ----------------------------------------------------

void Sprite::setScaleX(float scaleX)
{
    Node::setScaleX(scaleX);
    // Each transform setter below marks this sprite, and through it any sprite descendants, dirty,
    // so that updateTransform rewrites their quads.
    markTransformDirtyForBatch();
}

void Sprite::setScaleY(float scaleY)
{
    Node::setScaleY(scaleY);
    markTransformDirtyForBatch();
}

void Sprite::setScale(float scale)
{
    Node::setScale(scale);
    markTransformDirtyForBatch();
}

void Sprite::setScale(float scaleX, float scaleY)
{
    Node::setScale(scaleX, scaleY);
    markTransformDirtyForBatch();
}

void Sprite::setPosition(const Vec2& position)
{
    Node::setPosition(position);
    markTransformDirtyForBatch();
}

void Sprite::setPosition(float x, float y)
{
    Node::setPosition(x, y);
    markTransformDirtyForBatch();
}

void Sprite::setPositionZ(float positionZ)
{
    Node::setPositionZ(positionZ);
    markTransformDirtyForBatch();
}

void Sprite::setSkewX(float skewX)
{
    Node::setSkewX(skewX);
    markTransformDirtyForBatch();
}

void Sprite::setSkewY(float skewY)
{
    Node::setSkewY(skewY);
    markTransformDirtyForBatch();
}

void Sprite::setAnchorPoint(const Vec2& anchorPoint)
{
    Node::setAnchorPoint(anchorPoint);
    markTransformDirtyForBatch();
}

void Sprite::setVisible(bool visible)
{
    Node::setVisible(visible);
    markTransformDirtyForBatch();
}

void Sprite::setRotation(float rotation)
{
    Node::setRotation(rotation);
    markTransformDirtyForBatch();
}

void Sprite::setRotationSkewX(float rotationX)
{
    Node::setRotationSkewX(rotationX);
    markTransformDirtyForBatch();
}

void Sprite::setRotationSkewY(float rotationY)
{
    Node::setRotationSkewY(rotationY);
    markTransformDirtyForBatch();
}

void Sprite::ignoreAnchorPointForPosition(bool value)
{
    Node::ignoreAnchorPointForPosition(value);
}

// ---- children -------------------------------------------------------------

bool Sprite::adoptBatchedChild(Node* child)
{
    // Outside a batch, any child goes on to Node::addChild.
    if (!_batchNode)
        return true;
    // A refused child is not added at all.
    if (!canAdopt(child, "Sprite::addChild"))
        return false;
    Sprite* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite) {
        logMessage("Sprite::addChild: a sprite inside a batch node only takes sprites as children");
        return false;
    }
    // The child sprite joins the batch node before Node::addChild links it to this sprite.
    _batchNode->appendChild(sprite);
    if (!_reorderChildDirty)
        markReorderDirtyUpToBatchNode();
    return true;
}

void Sprite::addChild(Node* child, int localZOrder, int tag)
{
    if (adoptBatchedChild(child))
        Node::addChild(child, localZOrder, tag);
}

void Sprite::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (adoptBatchedChild(child))
        Node::addChild(child, localZOrder, name);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    // Only a child of this sprite is taken out of the atlas; Node::removeChild runs in every case.
    if (_batchNode && child && child->getParent() == this) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(child))
            _batchNode->removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_batchNode) {
        // Atlas removal happens while the children are still attached.
        for (Node* child : _children) {
            if (Sprite* sprite = dynamic_cast<Sprite*>(child))
                _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::reorderChild(Node* child, int localZOrder)
{
    // The batch node is asked to reorder only once per dirty period.
    if (_batchNode && !_reorderChildDirty) {
        markReorderDirtyUpToBatchNode();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, localZOrder);
}

void Sprite::sortAllChildren()
{
    // A stable sort keeps children with equal order in the order they were inserted.
    if (!_reorderChildDirty)
        return;
    std::stable_sort(_children.begin(), _children.end(), childOrderLess);
    if (_batchNode) {
        // Inside a batch, the sort reaches down the whole subtree from here.
        for (Node* child : _children)
            child->sortAllChildren();
    }
    _reorderChildDirty = false;
}

// ---- drawing and colour ---------------------------------------------------

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Visibility is rechecked only when the transform changed; otherwise the last result is
    // reused. A sprite found off screen adds no command.
    if (flags & FLAGS_TRANSFORM_DIRTY)
        _insideBounds = renderer->isOnScreen(transform, _contentSize);
    if (!_insideBounds)
        return;
    _quadCommand.init(
        _globalZOrder, _texture ? _texture->getName() : 0, getGLProgramState(), _blendFunc, &_quad, 1, transform);
    renderer->addCommand(&_quadCommand);
}

void Sprite::setOpacityModifyRGB(bool modify)
{
    // Setting the same value again skips the colour recompute.
    if (_opacityModifyRGB == modify)
        return;
    _opacityModifyRGB = modify;
    onDisplayedColorChanged();
}

void Sprite::onDisplayedColorChanged()
{
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_opacityModifyRGB) {
        // Example: a colour of (200,100,50) at opacity 128 gives alpha 0.50196 and, after
        // truncation, (100,50,25).
        const double alpha = _displayedOpacity / 255.0;
        color.r = static_cast<uint8_t>(color.r * alpha);
        color.g = static_cast<uint8_t>(color.g * alpha);
        color.b = static_cast<uint8_t>(color.b * alpha);
    }
    _quad.bottomLeft.color = color;
    _quad.bottomRight.color = color;
    _quad.topLeft.color = color;
    _quad.topRight.color = color;

    // Inside a batch, the atlas quad is written now when the index is known; otherwise the sprite
    // is marked dirty for updateTransform.
    if (_batchNode) {
        if (_atlasIndex != INDEX_NOT_INITIALIZED && _textureAtlas)
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        else
            setDirty(true);
    }
}

} // namespace calyx
