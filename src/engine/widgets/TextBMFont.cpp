/*
 * Shows a bitmap-font label as a widget. The text always lands in _stringValue, but it reaches the
 * label only after a font file is set, and setFntFile then replays the stored text. Each change
 * that reaches the label adapts the widget's size and marks the layout dirty for adaptRenderers.
 */
#include "engine/widgets/TextBMFont.h"

#include "engine/text/Label.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/WidgetImages.h"

#include <new>

namespace calyx::ui {

TextBMFont* TextBMFont::create()
{
    auto* widget = new (std::nothrow) TextBMFont();
    if (widget && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

TextBMFont* TextBMFont::create(const std::string& text, const std::string& filename)
{
    auto* widget = new (std::nothrow) TextBMFont();
    if (widget && widget->init()) {
        // The font goes first. In the other order the text would only be stored and then shown by
        // setFntFile, so both orders end the same.
        widget->setFntFile(filename);
        widget->setString(text);
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Ref* TextBMFont::createInstance()
{
    return create();
}

std::string TextBMFont::getDescription() const
{
    return "TextBMFont";
}

void TextBMFont::initRenderer()
{
    _labelBMFontRenderer = Label::create();
    addProtectedChild(_labelBMFontRenderer, -1, -1);
}

void TextBMFont::setFntFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    _fntFileName = fileName;
    _labelBMFontRenderer->setBMFontFilePath(fileName, Vec2::Zero);
    _fntFileHasInit = true;
    // Replays the text held so far, so text set before any font appears now.
    setString(_stringValue);
}

void TextBMFont::setString(const std::string& value)
{
    _stringValue = value;
    // Without a font the label is left untouched, and the widget's size does not change.
    if (!_fntFileHasInit)
        return;
    _labelBMFontRenderer->setString(value);
    adaptContentSizeToRenderer(_labelBMFontRenderer->getContentSize());
    _labelBMFontRendererAdaptDirty = true;
}

int TextBMFont::getStringLength() const
{
    return _labelBMFontRenderer->getStringLength();
}

Node* TextBMFont::getVirtualRenderer()
{
    return _labelBMFontRenderer;
}

Size TextBMFont::getVirtualRendererSize() const
{
    return _labelBMFontRenderer ? _labelBMFontRenderer->getContentSize() : Size();
}

void TextBMFont::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelBMFontRendererAdaptDirty = true;
}

void TextBMFont::adaptRenderers()
{
    if (_labelBMFontRendererAdaptDirty) {
        // Runs once for each mark raised by setString or onSizeChanged.
        layoutGlyphLabel(this, _labelBMFontRenderer);
        _labelBMFontRendererAdaptDirty = false;
    }
}

Widget* TextBMFont::createCloneInstance()
{
    return create();
}

void TextBMFont::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<TextBMFont*>(widget);
    if (!model)
        return;
    // A model without a font has an empty name, which setFntFile ignores; the text is then only
    // stored, as it is in the model.
    setFntFile(model->_fntFileName);
    setString(model->_stringValue);
}

} // namespace calyx::ui
