/*
 * Wraps one Label child as a widget. Every text or font setter pushes its value into the label and
 * then calls labelChanged, which gives the widget the label's new size and marks the layout dirty;
 * adaptRenderers later runs layoutRenderer once for each dirty mark. With ignored size the label
 * wraps inside the stored text area and the widget follows the label; with a fixed size the label
 * is bounded by the content size and scaled to fill it. A font name that is an existing file
 * switches the label to TrueType, and any other name to a platform font.
 */
#include "engine/widgets/Text.h"

#include "engine/platform/files/FileUtils.h"
#include "engine/text/Label.h"
#include "engine/widgets/ObjectFactory.h"

#include <algorithm>
#include <new>

namespace calyx::ui {

namespace {

// A side of the label's dimensions in whole points; a negative or NaN side
// is no limit.
unsigned int dimension(float side)
{
    // Casting a float beyond the range of unsigned int is undefined, hence the cap; a NaN fails
    // the comparison and gives 0. Example: 120.7 gives 120, -5 gives 0, 3e9 gives 1000000000.
    return side > 0.0f ? static_cast<unsigned int>(std::min(side, 1.0e9f)) : 0u;
}

} // namespace

Text* Text::create()
{
    // A nothrow new yields null instead of throwing; a failed init deletes the object, and create
    // then returns null.
    auto* text = new (std::nothrow) Text();
    if (text && text->init()) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

Text* Text::create(const std::string& textContent, const std::string& fontName, int fontSize)
{
    auto* text = new (std::nothrow) Text();
    if (text && text->init(textContent, fontName, fontSize)) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

Ref* Text::createInstance()
{
    return create();
}

bool Text::init(const std::string& textContent, const std::string& fontName, int fontSize)
{
    if (!Widget::init())
        return false;
    _labelRenderer->setString(textContent);
    labelChanged();
    // The name goes before the size because setFontSize picks TTF or platform by the _type that
    // setFontName decides; a TTF config built in setFontName still carries the old _fontSize until
    // setFontSize replaces it.
    setFontName(fontName);
    setFontSize(fontSize);
    return true;
}

std::string Text::getDescription() const
{
    return "Label";
}

void Text::initRenderer()
{
    _labelRenderer = Label::create();
    addProtectedChild(_labelRenderer, -1, -1);
}

void Text::labelChanged()
{
    adaptContentSizeToRenderer(_labelRenderer->getContentSize());
    _labelRendererAdaptDirty = true;
}

// ---- Text and font -------------------------------------------------------------

void Text::setString(const std::string& text)
{
    _labelRenderer->setString(text);
    labelChanged();
}

const std::string& Text::getString() const
{
    return _labelRenderer->getString();
}

int Text::getStringLength() const
{
    return _labelRenderer->getStringLength();
}

void Text::setFontName(const std::string& name)
{
    // Example: the name of an existing font file gives Type::TTF at the current size; a name with
    // no such file gives Type::SYSTEM.
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        config.fontSize = _fontSize;
        _labelRenderer->setTTFConfig(config);
        _type = Type::TTF;
    } else {
        _labelRenderer->setSystemFontName(name);
        // Only a switch back from TTF requests a refresh; a platform font replacing another
        // platform font does not.
        if (_type == Type::TTF)
            _labelRenderer->requestSystemFontRefresh();
        _type = Type::SYSTEM;
    }
    _fontName = name;
    labelChanged();
}

void Text::setFontSize(int size)
{
    // Only the current font kind gets the size; the stored _fontSize is what a later switch to TTF
    // in setFontName uses.
    if (_type == Type::TTF) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontSize = size;
        _labelRenderer->setTTFConfig(config);
    } else {
        _labelRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    labelChanged();
}

void Text::setTextAreaSize(const Size& size)
{
    _textAreaSize = size;
    // The label gets the clamped sides, while _textAreaSize keeps the size as given so
    // layoutRenderer can reapply it in ignore-size mode.
    _labelRenderer->setDimensions(dimension(size.width), dimension(size.height));
    labelChanged();
}

const Size& Text::getTextAreaSize() const
{
    // Reads the label's dimensions, not _textAreaSize, so after a layout with a fixed size this
    // reports the content size's sides.
    return _labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _labelRenderer->setAlignment(alignment, _labelRenderer->getVerticalAlignment());
    labelChanged();
}

TextHAlignment Text::getTextHorizontalAlignment() const
{
    return _labelRenderer->getHorizontalAlignment();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment)
{
    _labelRenderer->setAlignment(_labelRenderer->getHorizontalAlignment(), alignment);
    labelChanged();
}

TextVAlignment Text::getTextVerticalAlignment() const
{
    return _labelRenderer->getVerticalAlignment();
}

void Text::setTextColor(const Color4B& color)
{
    // Colour and effects don't call labelChanged, so they leave the widget's size and layout as
    // they are.
    _labelRenderer->setTextColor(color);
}

const Color4B& Text::getTextColor() const
{
    return _labelRenderer->getTextColor();
}

void Text::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    _labelRenderer->enableShadow(shadowColor, offset, blurRadius);
}

void Text::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    _labelRenderer->enableOutline(outlineColor, outlineSize);
}

void Text::enableGlow(const Color4B& glowColor)
{
    if (_type == Type::TTF)
        _labelRenderer->enableGlow(glowColor);
}

void Text::disableEffect()
{
    _labelRenderer->disableEffect();
}

// ---- Looks -------------------------------------------------------------------

void Text::onPressStateChangedToNormal()
{
    if (!_touchScaleChangeEnabled)
        return;
    _labelRenderer->setScaleX(_normalScaleValueX);
    _labelRenderer->setScaleY(_normalScaleValueY);
}

void Text::onPressStateChangedToPressed()
{
    if (!_touchScaleChangeEnabled)
        return;
    // Pressed adds the offset to the normal scale: with the default offset 0.5, a normal scale of
    // 1 becomes 1.5 and a fitted scale of 2 becomes 2.5. Release restores the normal values, which
    // layoutRenderer keeps current.
    _labelRenderer->setScaleX(_normalScaleValueX + _onSelectedScaleOffset);
    _labelRenderer->setScaleY(_normalScaleValueY + _onSelectedScaleOffset);
}

void Text::updateFlippedX()
{
    // Sets the X scale outright to -1 or 1, which also drops any fitting or pressed scale on that
    // axis.
    _labelRenderer->setScaleX(_flippedX ? -1.0f : 1.0f);
}

void Text::updateFlippedY()
{
    _labelRenderer->setScaleY(_flippedY ? -1.0f : 1.0f);
}

// ---- Size ----------------------------------------------------------------------

Node* Text::getVirtualRenderer()
{
    return _labelRenderer;
}

Size Text::getVirtualRendererSize() const
{
    // Before initRenderer has made the label there is none, and an empty size is reported.
    return _labelRenderer ? _labelRenderer->getContentSize() : Size();
}

void Text::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelRendererAdaptDirty = true;
}

void Text::adaptRenderers()
{
    // Layout runs once per mark, however often adaptRenderers is called; labelChanged and
    // onSizeChanged raise the mark.
    if (_labelRendererAdaptDirty) {
        layoutRenderer();
        _labelRendererAdaptDirty = false;
    }
}

void Text::layoutRenderer()
{
    if (_ignoreSize) {
        // The label keeps the text area it was given (none: one free line), so
        // its text wraps inside the area and the widget's size is the area.
        _labelRenderer->setDimensions(dimension(_textAreaSize.width), dimension(_textAreaSize.height));
        // The label is drawn at its natural scale, and the normal scale values follow so that a
        // press scales from 1.
        _labelRenderer->setScale(1.0f);
        _normalScaleValueX = 1.0f;
        _normalScaleValueY = 1.0f;
        // Back from a fixed size the label's size changes here: the widget
        // follows it, as it does after every change of the label.
        const Size labelSize = _labelRenderer->getContentSize();
        // The widget adapts only when the sizes differ.
        if (!labelSize.equals(_contentSize))
            adaptContentSizeToRenderer(labelSize);
    } else {
        _labelRenderer->setDimensions(dimension(_contentSize.width), dimension(_contentSize.height));
        const Size labelSize = _labelRenderer->getContentSize();
        // A label of zero width or height can't be divided by; it gets scale 1, and the method
        // returns before positioning.
        if (labelSize.width <= 0.0f || labelSize.height <= 0.0f) {
            _labelRenderer->setScale(1.0f);
            return;
        }
        // Example: content 200×50 and a label of 100×25 give scales 2 and 2; a label of 100×50
        // gives 2 and 1, which stretches it.
        _normalScaleValueX = _contentSize.width / labelSize.width;
        _normalScaleValueY = _contentSize.height / labelSize.height;
        _labelRenderer->setScaleX(_normalScaleValueX);
        _labelRenderer->setScaleY(_normalScaleValueY);
    }
    // The label goes to the centre of the widget's content area.
    _labelRenderer->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

// ---- Cloning ---------------------------------------------------------------------

Widget* Text::createCloneInstance()
{
    // A blank Text, which copySpecialProperties then gives the model's settings.
    return create();
}

void Text::copySpecialProperties(Widget* widget)
{
    // A model that isn't a Text copies nothing.
    auto* model = dynamic_cast<Text*>(widget);
    if (!model)
        return;
    // The name goes before the size for the same reason as in init; the text area goes last, so
    // the label wraps the copied text inside it.
    setFontName(model->_fontName);
    setFontSize(model->_fontSize);
    setString(model->getString());
    setTouchScaleChangeEnabled(model->_touchScaleChangeEnabled);
    setTextHorizontalAlignment(model->getTextHorizontalAlignment());
    setTextVerticalAlignment(model->getTextVerticalAlignment());
    setTextAreaSize(model->getTextAreaSize());
}

} // namespace calyx::ui
