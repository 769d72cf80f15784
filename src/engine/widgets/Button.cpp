/*
 * A button widget with three Scale9Sprite looks (normal, pressed, disabled) and a title Label
 * drawn above them. loadLook and setLookCapInsets index parallel arrays by the Look value, so each
 * array lists its members in the order normal, pressed, disabled. Size changes only set the
 * per-look dirty flags; adaptRenderers later rescales each flagged look and stores the scale that
 * the press-state handlers zoom from and back to. Texture loading must come after initRenderer,
 * since every look method writes into the renderers it creates.
 */
#include "engine/widgets/Button.h"

#include "engine/actions/ActionMotion.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/text/Label.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/WidgetImages.h"

#include <new>

namespace calyx::ui {

namespace {

constexpr float kZoomDuration = 0.05f;
const Color3B kPressedTint(166, 166, 166);

} // namespace

Button::Button()
{
    // Buttons take touches from the moment they are built.
    setTouchEnabled(true);
}

Button* Button::create()
{
    auto* button = new (std::nothrow) Button();
    if (button && button->init()) {
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
    const std::string& disableImage, TextureSource source)
{
    auto* button = new (std::nothrow) Button();
    if (button && button->init(normalImage, selectedImage, disableImage, source)) {
        button->autorelease();
        return button;
    }
    delete button;
    return nullptr;
}

Ref* Button::createInstance()
{
    return create();
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage, const std::string& disableImage,
    TextureSource source)
{
    if (!Widget::init())
        return false;
    // loadTextures writes into the three renderers, so they must exist by this point. Empty names
    // leave their looks unset.
    loadTextures(normalImage, selectedImage, disableImage, source);
    return true;
}

std::string Button::getDescription() const
{
    return "Button";
}

void Button::initRenderer()
{
    _buttonNormalRenderer = Scale9Sprite::create();
    _buttonClickedRenderer = Scale9Sprite::create();
    _buttonDisableRenderer = Scale9Sprite::create();
    // Nine-slice is off by default; setScale9Enabled turns it on for all three looks together.
    _buttonClickedRenderer->setScale9Enabled(false);
    _buttonNormalRenderer->setScale9Enabled(false);
    _buttonDisableRenderer->setScale9Enabled(false);
    _titleRenderer = Label::create();
    _titleRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The images sit at z -2 and the title at -1, so the title draws over every look.
    addProtectedChild(_buttonNormalRenderer, -2, -1);
    addProtectedChild(_buttonClickedRenderer, -2, -1);
    addProtectedChild(_buttonDisableRenderer, -2, -1);
    addProtectedChild(_titleRenderer, -1, -1);
}

// ---- Images ------------------------------------------------------------------

void Button::loadTextures(
    const std::string& normal, const std::string& selected, const std::string& disabled, TextureSource source)
{
    loadTextureNormal(normal, source);
    loadTexturePressed(selected, source);
    loadTextureDisabled(disabled, source);
}

void Button::loadTextureNormal(const std::string& normal, TextureSource source)
{
    loadLook(NORMAL_LOOK, normal, source);
}

void Button::loadTexturePressed(const std::string& selected, TextureSource source)
{
    loadLook(PRESSED_LOOK, selected, source);
}

void Button::loadTextureDisabled(const std::string& disabled, TextureSource source)
{
    loadLook(DISABLED_LOOK, disabled, source);
}

void Button::loadLook(Look look, const std::string& name, TextureSource source)
{
    // An empty name changes nothing: the look keeps its file, source, size and loaded flag.
    if (name.empty())
        return;
    Scale9Sprite* renderers[] = { _buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer };
    std::string* files[] = { &_normalFileName, &_clickedFileName, &_disabledFileName };
    TextureSource* sources[] = { &_normalTexType, &_pressedTexType, &_disabledTexType };
    Size* sizes[] = { &_normalTextureSize, &_pressedTextureSize, &_disabledTextureSize };
    bool* loaded[] = { &_normalTextureLoaded, &_pressedTextureLoaded, &_disabledTextureLoaded };
    bool* dirty[] = { &_normalTextureAdaptDirty, &_pressedTextureAdaptDirty, &_disabledTextureAdaptDirty };

    *files[look] = name;
    *sources[look] = source;
    loadWidgetImage(renderers[look], name, source, "Button");
    *sizes[look] = renderers[look]->getContentSize();
    updateFlippedX();
    updateFlippedY();
    refreshDisplayedColorAndOpacity();
    // Only the normal image drives the widget's content size.
    if (look == NORMAL_LOOK)
        adaptContentSizeToRenderer(_normalTextureSize);
    *loaded[look] = true;
    *dirty[look] = true;
}

// ---- Cap insets ----------------------------------------------------------------

void Button::setCapInsets(const Rect& capInsets)
{
    setCapInsetsNormalRenderer(capInsets);
    setCapInsetsPressedRenderer(capInsets);
    setCapInsetsDisabledRenderer(capInsets);
}

void Button::setCapInsetsNormalRenderer(const Rect& capInsets)
{
    setLookCapInsets(NORMAL_LOOK, capInsets);
}

void Button::setCapInsetsPressedRenderer(const Rect& capInsets)
{
    setLookCapInsets(PRESSED_LOOK, capInsets);
}

void Button::setCapInsetsDisabledRenderer(const Rect& capInsets)
{
    setLookCapInsets(DISABLED_LOOK, capInsets);
}

void Button::setLookCapInsets(Look look, const Rect& capInsets)
{
    const Size* sizes[] = { &_normalTextureSize, &_pressedTextureSize, &_disabledTextureSize };
    Rect* stored[] = { &_capInsetsNormal, &_capInsetsPressed, &_capInsetsDisabled };
    Scale9Sprite* renderers[] = { _buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer };

    Rect insets = capInsets;
    // Each axis is checked on its own. For a 40-wide texture, insets 50 wide get x origin 0 and
    // width 0, while their height is kept.
    if (sizes[look]->width < insets.size.width) {
        insets.origin.x = 0.0f;
        insets.size.width = 0.0f;
    }
    if (sizes[look]->height < insets.size.height) {
        insets.origin.y = 0.0f;
        insets.size.height = 0.0f;
    }
    *stored[look] = insets;
    // The insets are stored even while nine-slice is off; setScale9Enabled applies the stored ones
    // when it is turned on.
    if (_scale9Enabled)
        renderers[look]->setCapInsets(insets);
}

void Button::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled)
        return;
    _scale9Enabled = enabled;
    _buttonNormalRenderer->setScale9Enabled(enabled);
    _buttonClickedRenderer->setScale9Enabled(enabled);
    _buttonDisableRenderer->setScale9Enabled(enabled);
    // Uses `_prevIgnoreSize` to choose the sizing mode for the new setting.
    switchNineSliceSizing(this, enabled, _prevIgnoreSize);
    setCapInsetsNormalRenderer(_capInsetsNormal);
    setCapInsetsPressedRenderer(_capInsetsPressed);
    setCapInsetsDisabledRenderer(_capInsetsDisabled);
    // Clears the style before setBright, so the current bright state is applied again to the
    // renderers that have just been switched.
    _brightStyle = BrightStyle::NONE;
    setBright(_bright);
}

// ---- Size ----------------------------------------------------------------------

void Button::ignoreContentAdaptWithSize(bool ignore)
{
    // With unified sizing, the content size is forced to the custom size (nine-slice) or to the
    // renderer size, and the ignore flag is left unchanged.
    if (_unifySize) {
        ProtectedNode::setContentSize(_scale9Enabled ? _customSize : getVirtualRendererSize());
        onSizeChanged();
        return;
    }
    // Nine-slice buttons refuse to start ignoring the content size.
    if (_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

Size Button::getVirtualRendererSize() const
{
    // A button with only a title takes the title's size; otherwise it takes the normal texture's
    // size, which is zero until one loads.
    if (!_normalTextureLoaded && _titleRenderer && !_titleRenderer->getString().empty())
        return _titleRenderer->getContentSize();
    return _normalTextureSize;
}

Node* Button::getVirtualRenderer()
{
    if (!_bright)
        return _buttonDisableRenderer;
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        return _buttonNormalRenderer;
    case BrightStyle::HIGHLIGHT:
        return _buttonClickedRenderer;
    default:
        // Null when the bright style is NONE.
        return nullptr;
    }
}

void Button::onSizeChanged()
{
    Widget::onSizeChanged();
    if (_titleRenderer)
        _titleRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    // Only flags the looks here; the actual rescale happens in adaptRenderers.
    _normalTextureAdaptDirty = true;
    _pressedTextureAdaptDirty = true;
    _disabledTextureAdaptDirty = true;
}

void Button::adaptRenderers()
{
    if (_normalTextureAdaptDirty) {
        adaptLook(NORMAL_LOOK);
        _normalTextureAdaptDirty = false;
    }
    if (_pressedTextureAdaptDirty) {
        adaptLook(PRESSED_LOOK);
        _pressedTextureAdaptDirty = false;
    }
    if (_disabledTextureAdaptDirty) {
        adaptLook(DISABLED_LOOK);
        _disabledTextureAdaptDirty = false;
    }
}

void Button::adaptLook(Look look)
{
    Scale9Sprite* renderers[] = { _buttonNormalRenderer, _buttonClickedRenderer, _buttonDisableRenderer };
    const Size* sizes[] = { &_normalTextureSize, &_pressedTextureSize, &_disabledTextureSize };
    // The disabled look keeps no scale, so storeScale skips it.
    float* scaleX[] = { &_normalTextureScaleXInSize, &_pressedTextureScaleXInSize, nullptr };
    float* scaleY[] = { &_normalTextureScaleYInSize, &_pressedTextureScaleYInSize, nullptr };
    Scale9Sprite* renderer = renderers[look];
    const Size& textureSize = *sizes[look];
    auto storeScale = [&](float sx, float sy) {
        if (scaleX[look]) {
            *scaleX[look] = sx;
            *scaleY[look] = sy;
        }
    };

    if (_unifySize) {
        renderer->setPreferredSize(_contentSize);
    } else if (_ignoreSize) {
        if (!_scale9Enabled) {
            renderer->setScale(1.0f);
            storeScale(1.0f, 1.0f);
        }
    } else if (_scale9Enabled) {
        if (look == DISABLED_LOOK)
            renderer->setScale(1.0f);
        renderer->setPreferredSize(_contentSize);
        storeScale(1.0f, 1.0f);
        renderer->setScale(1.0f);
    } else {
        // A look with no texture is reset to scale 1 and returns before it is positioned.
        if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
            renderer->setScale(1.0f);
            return;
        }
        // A 40 x 20 texture in an 80 x 30 button gives scale 2 by 1.5; these values are stored for
        // the press zoom.
        float sx = _contentSize.width / textureSize.width;
        float sy = _contentSize.height / textureSize.height;
        renderer->setScaleX(sx);
        renderer->setScaleY(sy);
        storeScale(sx, sy);
    }
    renderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

// ---- Press states ----------------------------------------------------------------

void Button::onPressStateChangedToNormal()
{
    _buttonNormalRenderer->setVisible(true);
    _buttonClickedRenderer->setVisible(false);
    _buttonDisableRenderer->setVisible(false);
    if (_pressedTextureLoaded) {
        // The visibility changes above still apply when the zoom action is off.
        if (!_pressedActionEnabled)
            return;
        _buttonNormalRenderer->stopAllActions();
        _buttonClickedRenderer->stopAllActions();
        // Scales the normal look back to its stored scale over kZoomDuration, and snaps the hidden
        // pressed look to its own scale. The title runs a clone because one action instance runs
        // on only one node.
        auto* zoom = ScaleTo::create(kZoomDuration, _normalTextureScaleXInSize, _normalTextureScaleYInSize);
        _buttonNormalRenderer->runAction(zoom);
        _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
        _titleRenderer->stopAllActions();
        _titleRenderer->runAction(zoom->clone());
    } else if (_scale9Enabled) {
        // Undoes the grey tint that the pressed state puts on a nine-slice button.
        _buttonNormalRenderer->setColor(Color3B::White);
    } else {
        _buttonNormalRenderer->stopAllActions();
        _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
        _titleRenderer->stopAllActions();
        _titleRenderer->setScaleX(_normalTextureScaleXInSize);
        _titleRenderer->setScaleY(_normalTextureScaleYInSize);
    }
}

void Button::onPressStateChangedToPressed()
{
    if (_pressedTextureLoaded) {
        _buttonNormalRenderer->setVisible(false);
        _buttonClickedRenderer->setVisible(true);
        _buttonDisableRenderer->setVisible(false);
        if (!_pressedActionEnabled)
            return;
        _buttonNormalRenderer->stopAllActions();
        _buttonClickedRenderer->stopAllActions();
        // The press zoom adds to the stored scale: a stored 1.0 with a zoom scale of 0.1 grows to
        // 1.1.
        const float sx = _pressedTextureScaleXInSize + _zoomScale;
        const float sy = _pressedTextureScaleYInSize + _zoomScale;
        auto* zoom = ScaleTo::create(kZoomDuration, sx, sy);
        _buttonClickedRenderer->runAction(zoom);
        // The hidden normal look is set to the grown scale at once, so the two looks match when it
        // is shown.
        _buttonNormalRenderer->setScale(sx, sy);
        _titleRenderer->stopAllActions();
        _titleRenderer->runAction(zoom->clone());
        return;
    }
    // With no pressed image, the normal look stands in for it, tinted grey for nine-slice or else
    // grown by the zoom scale.
    _buttonNormalRenderer->setVisible(true);
    _buttonClickedRenderer->setVisible(true);
    _buttonDisableRenderer->setVisible(false);
    if (_scale9Enabled) {
        _buttonNormalRenderer->setColor(kPressedTint);
    } else {
        const float sx = _normalTextureScaleXInSize + _zoomScale;
        const float sy = _normalTextureScaleYInSize + _zoomScale;
        _buttonNormalRenderer->stopAllActions();
        _buttonNormalRenderer->setScale(sx, sy);
        _titleRenderer->stopAllActions();
        _titleRenderer->setScaleX(sx);
        _titleRenderer->setScaleY(sy);
    }
}

void Button::onPressStateChangedToDisabled()
{
    _buttonNormalRenderer->setVisible(false);
    _buttonClickedRenderer->setVisible(false);
    _buttonDisableRenderer->setVisible(true);
    // Resets both scales, so a later state change starts from the stored scales rather than a
    // mid-zoom value.
    _buttonNormalRenderer->setScale(_normalTextureScaleXInSize, _normalTextureScaleYInSize);
    _buttonClickedRenderer->setScale(_pressedTextureScaleXInSize, _pressedTextureScaleYInSize);
}

void Button::updateFlippedX()
{
    // The title flips through a negative scale, which overwrites any zoom scale it had; the
    // sprites use their flip flags.
    _titleRenderer->setScaleX(_flippedX ? -1.0f : 1.0f);
    _buttonNormalRenderer->setFlippedX(_flippedX);
    _buttonClickedRenderer->setFlippedX(_flippedX);
    _buttonDisableRenderer->setFlippedX(_flippedX);
}

void Button::updateFlippedY()
{
    _titleRenderer->setScaleY(_flippedY ? -1.0f : 1.0f);
    _buttonNormalRenderer->setFlippedY(_flippedY);
    _buttonClickedRenderer->setFlippedY(_flippedY);
    _buttonDisableRenderer->setFlippedY(_flippedY);
}

// ---- Title -----------------------------------------------------------------------

void Button::fitContentToTitle()
{
    // The content follows the renderer size only while the size is ignored; otherwise the fixed
    // size is kept.
    if (_ignoreSize)
        setContentSize(getVirtualRendererSize());
}

void Button::setTitleText(const std::string& text)
{
    _titleRenderer->setString(text);
    fitContentToTitle();
}

const std::string& Button::getTitleText() const
{
    return _titleRenderer->getString();
}

void Button::setTitleColor(const Color3B& color)
{
    _titleRenderer->setColor(color);
}

const Color3B& Button::getTitleColor() const
{
    return _titleRenderer->getColor();
}

void Button::setTitleFontSize(float size)
{
    // Font kind 1 means a TTF file font; any other value sets the size through the system font.
    // The size is truncated to an int: 12.7 becomes 12.
    if (_titleFontKind == 1) {
        TTFConfig config = _titleRenderer->getTTFConfig();
        config.fontSize = static_cast<int>(size);
        _titleRenderer->setTTFConfig(config);
    } else {
        _titleRenderer->setSystemFontSize(size);
    }
    fitContentToTitle();
    _titleFontSize = static_cast<int>(size);
}

void Button::setTitleFontName(const std::string& fontName)
{
    // A name that exists as a file becomes a TTF font at the stored size; any other name is used
    // as a system font name.
    if (FileUtils::getInstance()->isFileExist(fontName)) {
        TTFConfig config = _titleRenderer->getTTFConfig();
        config.fontFilePath = fontName;
        config.fontSize = _titleFontSize;
        _titleRenderer->setTTFConfig(config);
        _titleFontKind = 1;
    } else {
        _titleRenderer->setSystemFontName(fontName);
        // Switching from a TTF font back to a system font asks the label for a system font
        // refresh.
        if (_titleFontKind == 1)
            _titleRenderer->requestSystemFontRefresh();
        _titleFontKind = 0;
    }
    _titleFontName = fontName;
}

// ---- Cloning ---------------------------------------------------------------------

Widget* Button::createCloneInstance()
{
    return create();
}

void Button::copySpecialProperties(Widget* widget)
{
    // A widget that is not a Button copies nothing.
    auto* model = dynamic_cast<Button*>(widget);
    if (!model)
        return;
    // `_prevIgnoreSize` is copied first because setScale9Enabled reads it. Nine-slice is set
    // before the textures and insets, so the insets reach the renderers.
    _prevIgnoreSize = model->_prevIgnoreSize;
    setScale9Enabled(model->_scale9Enabled);
    loadTextureNormal(model->_normalFileName, model->_normalTexType);
    loadTexturePressed(model->_clickedFileName, model->_pressedTexType);
    loadTextureDisabled(model->_disabledFileName, model->_disabledTexType);
    setCapInsetsNormalRenderer(model->_capInsetsNormal);
    setCapInsetsPressedRenderer(model->_capInsetsPressed);
    setCapInsetsDisabledRenderer(model->_capInsetsDisabled);
    setTitleText(model->getTitleText());
    // The font name comes before the size, so the size goes to the right font kind.
    setTitleFontName(model->_titleFontName);
    setTitleFontSize(static_cast<float>(model->_titleFontSize));
    setTitleColor(model->getTitleColor());
    setPressedActionEnabled(model->_pressedActionEnabled);
    setZoomScale(model->_zoomScale);
}

} // namespace calyx::ui
