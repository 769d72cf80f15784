/*
 * Wraps a system-font Label that the constructor creates, retains and adds as a child, and
 * forwards every setter to it. Setters that may change the label's size only set _contentDirty,
 * and visit copies the label's content size into this node before drawing. getContentSize and
 * getBoundingBox copy that size at once on each call. The argument factories build on the plain
 * create, so they return the autoreleased node whatever the init methods do. Shadow and stroke
 * settings map onto the label's shadow and outline effects, and each mustUpdateTexture flag is
 * ignored.
 */
#include "engine/text/LabelTTF.h"

#include "engine/text/Label.h"

#include <charconv>
#include <new>

namespace calyx {

namespace {

struct LabelTTFAllocator : LabelTTF {
    // Nothrow new through this derived type reaches the protected constructor and yields null when
    // allocation fails.
    static LabelTTF* make() { return new (std::nothrow) LabelTTFAllocator(); }
};

unsigned int toDimension(float value)
{
    // Negative and NaN sizes give 0; other sizes are truncated, so 99.5 gives 99.
    return value > 0.0f ? static_cast<unsigned int>(value) : 0u;
}

} // namespace

LabelTTF::LabelTTF()
{
    setRetained(_renderLabel, Label::create());
    if (_renderLabel) {
        _renderLabel->setAnchorPoint(Vec2::Zero);
        addChild(_renderLabel);
    }
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _cascadeColorEnabled = true;
    // Both cascades are on so that colour and opacity set on this node reach the inner label.
    _cascadeOpacityEnabled = true;
}

LabelTTF::~LabelTTF()
{
    setRetained(_renderLabel, static_cast<Label*>(nullptr));
}

LabelTTF* LabelTTF::create()
{
    LabelTTF* label = LabelTTFAllocator::make();
    if (!label)
        return nullptr;
    if (!label->_renderLabel) {
        label->release();
        return nullptr;
    }
    label->autorelease();
    return label;
}

LabelTTF* LabelTTF::create(const std::string& string, const std::string& fontName, float fontSize,
    const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    LabelTTF* label = create();
    if (label)
        label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment);
    return label;
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& string, FontDefinition& textDefinition)
{
    LabelTTF* label = create();
    if (label)
        label->initWithStringAndTextDefinition(string, textDefinition);
    return label;
}

bool LabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
    const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    _renderLabel->setString(string);
    _renderLabel->setSystemFontSize(fontSize);
    _renderLabel->setDimensions(toDimension(dimensions.width), toDimension(dimensions.height));
    _renderLabel->setAlignment(hAlignment, vAlignment);
    _renderLabel->setSystemFontName(fontName);
    // The size is copied on the next visit or size query, not here.
    _contentDirty = true;
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& string, FontDefinition& textDefinition)
{
    _renderLabel->setFontDefinition(textDefinition);
    _renderLabel->setString(string);
    _contentDirty = true;
    return true;
}

void LabelTTF::setString(const std::string& label)
{
    _renderLabel->setString(label);
    _contentDirty = true;
}

const std::string& LabelTTF::getString() const
{
    return _renderLabel->getString();
}

void LabelTTF::setBlendFunc(const BlendFunc& blendFunc)
{
    _renderLabel->setBlendFunc(blendFunc);
}

const BlendFunc& LabelTTF::getBlendFunc() const
{
    return _renderLabel->getBlendFunc();
}

void LabelTTF::setFlippedX(bool flippedX)
{
    // Flipping replaces any scale X the render label had with 1 or -1.
    _renderLabel->setScaleX(flippedX ? -1.0f : 1.0f);
}

void LabelTTF::setFlippedY(bool flippedY)
{
    _renderLabel->setScaleY(flippedY ? -1.0f : 1.0f);
}

void LabelTTF::setFontName(const std::string& fontName)
{
    _renderLabel->setSystemFontName(fontName);
    _contentDirty = true;
}

const std::string& LabelTTF::getFontName() const
{
    return _renderLabel->getSystemFontName();
}

void LabelTTF::setFontSize(float fontSize)
{
    _renderLabel->setSystemFontSize(fontSize);
    _contentDirty = true;
}

float LabelTTF::getFontSize() const
{
    return _renderLabel->getSystemFontSize();
}

void LabelTTF::setDimensions(const Size& dimensions)
{
    _renderLabel->setDimensions(toDimension(dimensions.width), toDimension(dimensions.height));
    _contentDirty = true;
}

const Size& LabelTTF::getDimensions() const
{
    return _renderLabel->getDimensions();
}

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment)
{
    _renderLabel->setAlignment(alignment, _renderLabel->getVerticalAlignment());
    _contentDirty = true;
}

TextHAlignment LabelTTF::getHorizontalAlignment() const
{
    return _renderLabel->getHorizontalAlignment();
}

void LabelTTF::setVerticalAlignment(TextVAlignment alignment)
{
    _renderLabel->setAlignment(_renderLabel->getHorizontalAlignment(), alignment);
    _contentDirty = true;
}

TextVAlignment LabelTTF::getVerticalAlignment() const
{
    return _renderLabel->getVerticalAlignment();
}

void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture)
{
    (void)mustUpdateTexture;
    // Clamped to 0..1, then scaled and truncated, so 0.5 gives alpha 127 and 1.5 gives 255; the
    // shadow colour is always black, and the blur is truncated to an int.
    const float alpha = shadowOpacity < 0.0f ? 0.0f : (shadowOpacity > 1.0f ? 1.0f : shadowOpacity);
    _renderLabel->enableShadow(
        Color4B(0, 0, 0, static_cast<uint8_t>(alpha * 255)), shadowOffset, static_cast<int>(shadowBlur));
    _contentDirty = true;
}

void LabelTTF::disableShadow(bool mustUpdateTexture)
{
    (void)mustUpdateTexture;
    // This is the same call that disableStroke makes.
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture)
{
    (void)mustUpdateTexture;
    // The outline is fully opaque, and the stroke size is truncated to an int.
    _renderLabel->enableOutline(
        Color4B(strokeColor.r, strokeColor.g, strokeColor.b, 255), static_cast<int>(strokeSize));
    _contentDirty = true;
}

void LabelTTF::disableStroke(bool mustUpdateTexture)
{
    (void)mustUpdateTexture;
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture)
{
    (void)mustUpdateTexture;
    // Unlike the other setters, this one leaves _contentDirty unchanged.
    _renderLabel->setTextColor(Color4B(tintColor.r, tintColor.g, tintColor.b, 255));
}

void LabelTTF::setTextDefinition(const FontDefinition& theDefinition)
{
    _renderLabel->setFontDefinition(theDefinition);
    _contentDirty = true;
}

const FontDefinition& LabelTTF::getTextDefinition() const
{
    return _renderLabel->getFontDefinition();
}

std::string LabelTTF::getDescription() const
{
    // "%f" of the C locale, whatever the process locale.
    char size[64];
    // One byte is held back for the terminator written through result.ptr; a size of 24 gives
    // 24.000000.
    const auto result = std::to_chars(size, size + sizeof size - 1,
        static_cast<double>(_renderLabel->getSystemFontSize()), std::chars_format::fixed, 6);
    *result.ptr = '\0';
    return "<LabelTTF | FontName = " + _renderLabel->getSystemFontName() + ", FontSize = " + size + ", Label = '"
        + _renderLabel->getString() + "'>";
}

const Size& LabelTTF::getContentSize() const
{
    // The const_cast lets a const getter store the label's current size.
    const_cast<LabelTTF*>(this)->setContentSize(_renderLabel->getContentSize());
    return _contentSize;
}

Rect LabelTTF::getBoundingBox() const
{
    const_cast<LabelTTF*>(this)->setContentSize(_renderLabel->getContentSize());
    return Node::getBoundingBox();
}

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_contentDirty) {
        // The flag is cleared only after the copy, so setters called between visits are caught by
        // the next one.
        setContentSize(_renderLabel->getContentSize());
        _contentDirty = false;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace calyx
