/*
 * Shows a character-map label as a widget. setProperty keeps every argument so that a clone can
 * replay it, configures the label's char map and string, then adapts the widget's size to the
 * label and marks the layout dirty. adaptRenderers hands the positioning to layoutGlyphLabel once
 * for each mark.
 */
#include "engine/widgets/TextAtlas.h"

#include "engine/text/Label.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/WidgetImages.h"

#include <new>

namespace calyx::ui {

TextAtlas* TextAtlas::create()
{
    auto* widget = new (std::nothrow) TextAtlas();
    if (widget && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
    int itemHeight, const std::string& startCharMap)
{
    // A null from create is passed on without calling setProperty.
    TextAtlas* widget = create();
    if (widget)
        widget->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    return widget;
}

Ref* TextAtlas::createInstance()
{
    return create();
}

std::string TextAtlas::getDescription() const
{
    return "TextAtlas";
}

void TextAtlas::initRenderer()
{
    _labelAtlasRenderer = Label::create();
    _labelAtlasRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_labelAtlasRenderer, -1, -1);
}

void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
    int itemHeight, const std::string& startCharMap)
{
    _stringValue = stringValue;
    _charMapFileName = charMapFile;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startCharMap = startCharMap;
    // The cast goes through signed char, so a byte above 127 gives a negative start value rather
    // than a large one; "0" gives 48 and an empty string gives 0.
    const int startChar = startCharMap.empty() ? 0 : static_cast<int>(static_cast<signed char>(startCharMap[0]));
    _labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, startChar);
    _labelAtlasRenderer->setString(stringValue);
    adaptContentSizeToRenderer(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::setString(const std::string& value)
{
    _stringValue = value;
    // _stringValue is updated as well, so a clone gets this text and not the one from setProperty.
    _labelAtlasRenderer->setString(value);
    adaptContentSizeToRenderer(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

const std::string& TextAtlas::getString() const
{
    return _labelAtlasRenderer->getString();
}

int TextAtlas::getStringLength() const
{
    return _labelAtlasRenderer->getStringLength();
}

Node* TextAtlas::getVirtualRenderer()
{
    return _labelAtlasRenderer;
}

Size TextAtlas::getVirtualRendererSize() const
{
    // The size is empty until initRenderer has made the label.
    return _labelAtlasRenderer ? _labelAtlasRenderer->getContentSize() : Size();
}

void TextAtlas::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::adaptRenderers()
{
    // Layout runs once for each mark raised by setProperty, setString or onSizeChanged.
    if (_labelAtlasRendererAdaptDirty) {
        layoutGlyphLabel(this, _labelAtlasRenderer);
        _labelAtlasRendererAdaptDirty = false;
    }
}

Widget* TextAtlas::createCloneInstance()
{
    return create();
}

void TextAtlas::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<TextAtlas*>(widget);
    if (!model)
        return;
    // Replays the model's stored arguments, so the char map, cell size, start character and text
    // all match.
    setProperty(
        model->_stringValue, model->_charMapFileName, model->_itemWidth, model->_itemHeight, model->_startCharMap);
}

} // namespace calyx::ui
