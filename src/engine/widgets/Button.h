#pragma once

#include "engine/widgets/Widget.h"

#include <string>

namespace calyx {

class Label;

namespace ui {

class Scale9Sprite;

// A push button: normal, pressed and disabled images, each drawn through its
// own nine-slice sprite (nine-slice rendering on or off for all three), and a
// centred title. Pressing shows the pressed image, with an optional zoom;
// without a pressed image the normal one is enlarged (plain) or tinted gray
// (nine-slice). Touch is on from the start.
class Button : public Widget {
public:
    static Button* create();
    static Button* create(const std::string& normalImage, const std::string& selectedImage = "",
        const std::string& disableImage = "", TextureSource source = TextureSource::LOCAL_FILE);
    // The object-factory creator.
    static Ref* createInstance();

    using Widget::init;
    virtual bool init(const std::string& normalImage, const std::string& selectedImage, const std::string& disableImage,
        TextureSource source = TextureSource::LOCAL_FILE);

    std::string getDescription() const override;

    // An empty name leaves that image as it was.
    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
        TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureNormal(const std::string& normal, TextureSource source = TextureSource::LOCAL_FILE);
    void loadTexturePressed(const std::string& selected, TextureSource source = TextureSource::LOCAL_FILE);
    void loadTextureDisabled(const std::string& disabled, TextureSource source = TextureSource::LOCAL_FILE);

    // Insets wider or taller than the loaded image collapse to zero on that axis.
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsNormalRenderer(const Rect& capInsets);
    void setCapInsetsPressedRenderer(const Rect& capInsets);
    void setCapInsetsDisabledRenderer(const Rect& capInsets);
    const Rect& getCapInsetsNormalRenderer() const { return _capInsetsNormal; }
    const Rect& getCapInsetsPressedRenderer() const { return _capInsetsPressed; }
    const Rect& getCapInsetsDisabledRenderer() const { return _capInsetsDisabled; }

    virtual void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setPressedActionEnabled(bool enabled) { _pressedActionEnabled = enabled; }
    bool isPressedActionEnabled() const { return _pressedActionEnabled; }
    void setZoomScale(float scale) { _zoomScale = scale; }
    float getZoomScale() const { return _zoomScale; }

    void setTitleText(const std::string& text);
    const std::string& getTitleText() const;
    void setTitleColor(const Color3B& color);
    const Color3B& getTitleColor() const;
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return static_cast<float>(_titleFontSize); }
    // A name of an existing file is a TrueType font file; any other name a
    // system font name.
    void setTitleFontName(const std::string& fontName);
    const std::string& getTitleFontName() const { return _titleFontName; }
    Label* getTitleRenderer() const { return _titleRenderer; }

    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    Scale9Sprite* getNormalRenderer() const { return _buttonNormalRenderer; }
    Scale9Sprite* getPressedRenderer() const { return _buttonClickedRenderer; }
    Scale9Sprite* getDisabledRenderer() const { return _buttonDisableRenderer; }

    Button();

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    // Which of the three looks an operation is about.
    enum Look { NORMAL_LOOK, PRESSED_LOOK, DISABLED_LOOK };

    void loadLook(Look look, const std::string& name, TextureSource source);
    void setLookCapInsets(Look look, const Rect& capInsets);
    void adaptLook(Look look);
    void fitContentToTitle();

    Scale9Sprite* _buttonNormalRenderer = nullptr;
    Scale9Sprite* _buttonClickedRenderer = nullptr;
    Scale9Sprite* _buttonDisableRenderer = nullptr;
    Label* _titleRenderer = nullptr;
    float _zoomScale = 0.1f;
    std::string _normalFileName;
    std::string _clickedFileName;
    std::string _disabledFileName;
    bool _prevIgnoreSize = true;
    bool _scale9Enabled = false;
    Rect _capInsetsNormal;
    Rect _capInsetsPressed;
    Rect _capInsetsDisabled;
    TextureSource _normalTexType = TextureSource::LOCAL_FILE;
    TextureSource _pressedTexType = TextureSource::LOCAL_FILE;
    TextureSource _disabledTexType = TextureSource::LOCAL_FILE;
    Size _normalTextureSize;
    Size _pressedTextureSize;
    Size _disabledTextureSize;
    bool _pressedActionEnabled = false;
    float _normalTextureScaleXInSize = 1.0f;
    float _normalTextureScaleYInSize = 1.0f;
    float _pressedTextureScaleXInSize = 1.0f;
    float _pressedTextureScaleYInSize = 1.0f;
    bool _normalTextureLoaded = false;
    bool _pressedTextureLoaded = false;
    bool _disabledTextureLoaded = false;
    bool _normalTextureAdaptDirty = true;
    bool _pressedTextureAdaptDirty = true;
    bool _disabledTextureAdaptDirty = true;
    std::string _titleFontName = "Thonburi";
    int _titleFontSize = 10;
    int _titleFontKind = 0; // 0 system font, 1 TrueType font file
};

} // namespace ui
} // namespace calyx
