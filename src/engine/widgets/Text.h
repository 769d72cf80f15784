#pragma once

#include "engine/platform/text/FontDefinition.h"
#include "engine/widgets/Widget.h"

#include <string>

namespace calyx {

class Label;

namespace ui {

// A label as a widget: sized, laid out, flipped, scaled while pressed and
// cloned like the other widgets. A font name that names an existing file is a
// TrueType font file; any other name a platform font name.
class Text : public Widget {
public:
    enum class Type { SYSTEM = 0, TTF = 1 };

    static Text* create();
    static Text* create(const std::string& textContent, const std::string& fontName, int fontSize);
    // The object-factory creator.
    static Ref* createInstance();

    using Widget::init;
    virtual bool init(const std::string& textContent, const std::string& fontName, int fontSize);

    std::string getDescription() const override;

    void setString(const std::string& text);
    const std::string& getString() const;
    // UTF-16 units of the shown text.
    int getStringLength() const;
    void setFontName(const std::string& name);
    const std::string& getFontName() const { return _fontName; }
    void setFontSize(int size);
    int getFontSize() const { return _fontSize; }
    Type getType() const { return _type; }

    void setTextAreaSize(const Size& size);
    const Size& getTextAreaSize() const;
    void setTextHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getTextHorizontalAlignment() const;
    void setTextVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getTextVerticalAlignment() const;
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const;

    // The current scale is not touched.
    void setTouchScaleChangeEnabled(bool enabled) { _touchScaleChangeEnabled = enabled; }
    bool isTouchScaleChangeEnabled() const { return _touchScaleChangeEnabled; }

    void enableShadow(
        const Color4B& shadowColor = Color4B::Black, const Size& offset = Size(2, -2), int blurRadius = 0);
    void enableOutline(const Color4B& outlineColor, int outlineSize = 1);
    // TrueType fonts only; ignored for a platform font.
    void enableGlow(const Color4B& glowColor);
    void disableEffect();

    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    Label* getLabel() const { return _labelRenderer; }

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override { }
    void updateFlippedX() override;
    void updateFlippedY() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    // The widget takes the label's new size and lays it out before the next draw.
    void labelChanged();
    void layoutRenderer();

    bool _touchScaleChangeEnabled = false;
    float _normalScaleValueX = 1.0f;
    float _normalScaleValueY = 1.0f;
    std::string _fontName = "Thonburi";
    int _fontSize = 10;
    float _onSelectedScaleOffset = 0.5f;
    Label* _labelRenderer = nullptr;
    // The last size given to setTextAreaSize; while the widget's size follows
    // the label, the label wraps inside it.
    Size _textAreaSize;
    bool _labelRendererAdaptDirty = true;
    Type _type = Type::SYSTEM;
};

} // namespace ui
} // namespace calyx
