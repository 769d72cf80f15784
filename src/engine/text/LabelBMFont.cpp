/*
 * Wraps a bitmap-font Label that the constructor creates, retains and adds as a child, and
 * forwards text, alignment, width, blend and letter calls to it. Calls that can change the layout
 * copy the label's content size back into this node at once, and getContentSize copies it again on
 * every call. The factories allocate through a local subclass. They release the node when the
 * inner label or the font load fails, and otherwise return it autoreleased.
 */
#include "engine/text/LabelBMFont.h"

#include "engine/scene/Sprite.h"
#include "engine/text/Label.h"

#include <new>

namespace calyx {

namespace {

// The protected constructor is reachable from this derived type, and nothrow new turns an
// allocation failure into null.
struct LabelBMFontAllocator : LabelBMFont {
    static LabelBMFont* make() { return new (std::nothrow) LabelBMFontAllocator(); }
};

unsigned int toWidth(float width)
{
    // The comparison is false for negative, zero and NaN widths, which all give 0; other widths
    // are truncated, so 120.9 gives 120.
    return width > 0.0f ? static_cast<unsigned int>(width) : 0u;
}

} // namespace

LabelBMFont::LabelBMFont()
{
    setRetained(_label, Label::create());
    if (_label) {
        // A zero anchor puts the label's lower-left corner at this node's origin, so both content
        // boxes line up.
        _label->setAnchorPoint(Vec2::Zero);
        addChild(_label);
    }
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _cascadeOpacityEnabled = true;
}

LabelBMFont::~LabelBMFont()
{
    setRetained(_label, static_cast<Label*>(nullptr));
}

LabelBMFont* LabelBMFont::create()
{
    LabelBMFont* node = LabelBMFontAllocator::make();
    if (!node)
        return nullptr;
    // Every other method dereferences _label, so a node without one is released instead of
    // returned.
    if (!node->_label) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

LabelBMFont* LabelBMFont::create(
    const std::string& str, const std::string& fntFile, float width, TextHAlignment alignment, const Vec2& imageOffset)
{
    LabelBMFont* node = LabelBMFontAllocator::make();
    if (!node)
        return nullptr;
    if (!node->_label || !node->initWithString(str, fntFile, width, alignment, imageOffset)) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

bool LabelBMFont::initWithString(
    const std::string& str, const std::string& fntFile, float width, TextHAlignment alignment, const Vec2& imageOffset)
{
    // A failed load returns before _fntFile, the wrap width, the alignment or the text are set.
    if (!_label->setBMFontFilePath(fntFile, imageOffset))
        return false;
    _fntFile = fntFile;
    _label->setMaxLineWidth(toWidth(width));
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    _label->setString(str);
    // Copied last, once text, width and alignment have all been applied.
    setContentSize(_label->getContentSize());
    return true;
}

void LabelBMFont::setString(const std::string& newString)
{
    _label->setString(newString);
    setContentSize(_label->getContentSize());
}

const std::string& LabelBMFont::getString() const
{
    return _label->getString();
}

void LabelBMFont::setAlignment(TextHAlignment alignment)
{
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    setContentSize(_label->getContentSize());
}

void LabelBMFont::setWidth(float width)
{
    _label->setMaxLineWidth(toWidth(width));
    setContentSize(_label->getContentSize());
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    _label->setLineBreakWithoutSpace(breakWithoutSpace);
    setContentSize(_label->getContentSize());
}

void LabelBMFont::setBlendFunc(const BlendFunc& blendFunc)
{
    _label->setBlendFunc(blendFunc);
}

const BlendFunc& LabelBMFont::getBlendFunc() const
{
    return _label->getBlendFunc();
}

Sprite* LabelBMFont::getLetter(int index)
{
    return _label->getLetter(index);
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset)
{
    // An unchanged name returns early even when imageOffset differs.
    if (fntFile == _fntFile)
        return;
    _fntFile = fntFile;
    _label->setBMFontFilePath(fntFile, imageOffset);
}

std::string LabelBMFont::getDescription() const
{
    return "<LabelBMFont | Tag = " + std::to_string(_tag) + ", Label = '" + _label->getString() + "'>";
}

void LabelBMFont::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    _label->setOpacityModifyRGB(isOpacityModifyRGB);
    // _children holds the inner label while it is attached, so the label receives the flag a
    // second time here.
    for (Node* child : _children)
        child->setOpacityModifyRGB(isOpacityModifyRGB);
}

bool LabelBMFont::isOpacityModifyRGB() const
{
    return _label->isOpacityModifyRGB();
}

void LabelBMFont::setColor(const Color3B& color)
{
    _label->setColor(color);
}

Node* LabelBMFont::getChildByTag(int tag) const
{
    return _label->getLetter(tag);
}

const Size& LabelBMFont::getContentSize() const
{
    // Copied on every read because setFntFile, and calls made directly on the render label, leave
    // this node's size stale; the const_cast lets a const getter store it.
    const_cast<LabelBMFont*>(this)->setContentSize(_label->getContentSize());
    return _contentSize;
}

} // namespace calyx
