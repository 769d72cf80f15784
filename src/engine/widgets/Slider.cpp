/*
 * Implements a horizontal slider made of a bar, a progress bar cropped or resized to the current
 * percent, and a ball with normal, pressed and disabled images. Touches map an x position in node
 * space to a percent, which `setPercent` clamps and applies to the ball position and progress bar.
 * `dispatchPercentChanged` then notifies both the selector listener and the callback. Image loads
 * and size changes only set dirty flags; `adaptRenderers` later refits the bars, recomputes
 * `_barLength` and reapplies the percent. Cloning copies settings and images in an order that lets
 * nine-slice and texture state settle before the percent is set.
 */
#include "engine/widgets/Slider.h"

#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/scene/Sprite.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/WidgetImages.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace calyx::ui {

Slider::Slider()
{
    setTouchEnabled(true);
}

Slider::~Slider()
{
    // Clears the listener and selector pair so a destroyed slider holds no stale target.
    _sliderEventListener = nullptr;
    _sliderEventSelector = nullptr;
}

Slider* Slider::create()
{
    // Uses nothrow allocation, so a failed allocation or `init` returns null; a successful one is
    // autoreleased.
    auto* slider = new (std::nothrow) Slider();
    if (slider && slider->init()) {
        slider->autorelease();
        return slider;
    }
    delete slider;
    return nullptr;
}

Ref* Slider::createInstance()
{
    return create();
}

std::string Slider::getDescription() const
{
    return "Slider";
}

void Slider::initRenderer()
{
    _barRenderer = Scale9Sprite::create();
    _progressBarRenderer = Scale9Sprite::create();
    _barRenderer->setScale9Enabled(false);
    _progressBarRenderer->setScale9Enabled(false);
    // The progress bar is anchored at its left middle so it grows rightward from x = 0 as the
    // percent rises.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    // The bars sit at z −2, below the ball at −1.
    addProtectedChild(_barRenderer, -2, -1);
    addProtectedChild(_progressBarRenderer, -2, -1);

    _slidBallNormalRenderer = Sprite::create();
    _slidBallPressedRenderer = Sprite::create();
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer = Sprite::create();
    _slidBallDisabledRenderer->setVisible(false);
    _slidBallRenderer = Node::create();
    _slidBallRenderer->addChild(_slidBallNormalRenderer);
    _slidBallRenderer->addChild(_slidBallPressedRenderer);
    _slidBallRenderer->addChild(_slidBallDisabledRenderer);
    // Cascading lets color and opacity set on the ball holder reach all three state sprites.
    _slidBallRenderer->setCascadeColorEnabled(true);
    _slidBallRenderer->setCascadeOpacityEnabled(true);
    addProtectedChild(_slidBallRenderer, -1, -1);
}

// ---- Images ------------------------------------------------------------------

void Slider::loadBarTexture(const std::string& name, TextureSource source)
{
    // An empty name keeps the previous image and settings.
    if (name.empty())
        return;
    _textureFile = name;
    _barTexType = source;
    loadWidgetImage(_barRenderer, name, source, "Slider");
    refreshDisplayedColorAndOpacity();
    // Both bars are only marked for refitting here; the actual sizing happens in `adaptRenderers`.
    _barRendererAdaptDirty = true;
    _progressBarRendererDirty = true;
    adaptContentSizeToRenderer(_barRenderer->getContentSize());
}

void Slider::loadProgressBarTexture(const std::string& name, TextureSource source)
{
    if (name.empty())
        return;
    _progressBarTextureFile = name;
    _progressBarTexType = source;
    loadWidgetImage(_progressBarRenderer, name, source, "Slider");
    refreshDisplayedColorAndOpacity();
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    // This size is the base for cropping the progress bar in `setPercent` and for scaling it in
    // `fitProgressBarRenderer`.
    _progressBarTextureSize = _progressBarRenderer->getContentSize();
    _progressBarRendererDirty = true;
}

void Slider::loadSlidBallTextures(
    const std::string& normal, const std::string& pressed, const std::string& disabled, TextureSource source)
{
    loadSlidBallTextureNormal(normal, source);
    loadSlidBallTexturePressed(pressed, source);
    loadSlidBallTextureDisabled(disabled, source);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, TextureSource source)
{
    loadBallImage(_slidBallNormalRenderer, _slidBallNormalTextureFile, _ballNTexType, normal, source);
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, TextureSource source)
{
    loadBallImage(_slidBallPressedRenderer, _slidBallPressedTextureFile, _ballPTexType, pressed, source);
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, TextureSource source)
{
    loadBallImage(_slidBallDisabledRenderer, _slidBallDisabledTextureFile, _ballDTexType, disabled, source);
}

void Slider::loadBallImage(
    Sprite* renderer, std::string& file, TextureSource& stored, const std::string& name, TextureSource source)
{
    if (name.empty())
        return;
    file = name;
    stored = source;
    loadWidgetImage(renderer, name, source, "Slider");
    refreshDisplayedColorAndOpacity();
}

// ---- Nine-slice ----------------------------------------------------------------

void Slider::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled)
        return;
    _scale9Enabled = enabled;
    _barRenderer->setScale9Enabled(enabled);
    _progressBarRenderer->setScale9Enabled(enabled);
    // The stored insets are reapplied because the renderers only take them while nine-slice is on.
    switchNineSliceSizing(this, enabled, _prevIgnoreSize);
    setCapInsetsBarRenderer(_capInsetsBarRenderer);
    setCapInsetProgressBarRebderer(_capInsetsProgressBarRenderer);
}

void Slider::ignoreContentAdaptWithSize(bool ignore)
{
    // While nine-slice is on, a request to ignore the content size is dropped. `_prevIgnoreSize`
    // records only accepted values.
    if (_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

void Slider::setCapInsets(const Rect& capInsets)
{
    setCapInsetsBarRenderer(capInsets);
    setCapInsetProgressBarRebderer(capInsets);
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets)
{
    _capInsetsBarRenderer = capInsets;
    if (_scale9Enabled)
        _barRenderer->setCapInsets(capInsets);
}

void Slider::setCapInsetProgressBarRebderer(const Rect& capInsets)
{
    _capInsetsProgressBarRenderer = capInsets;
    if (_scale9Enabled)
        _progressBarRenderer->setCapInsets(capInsets);
}

// ---- Percent -------------------------------------------------------------------

void Slider::setPercent(int percent)
{
    // Clamps to 0–100; the ball then sits at that fraction of `_barLength`, centred vertically.
    _percent = std::clamp(percent, 0, 100);
    const float fraction = static_cast<float>(_percent) / 100.0f;
    const float distance = _barLength * fraction;
    _slidBallRenderer->setPosition(Vec2(distance, _contentSize.height / 2.0f));
    if (_scale9Enabled) {
        _progressBarRenderer->setPreferredSize(Size(distance, _progressBarTextureSize.height));
    } else if (Sprite* sprite = _progressBarRenderer->getSprite()) {
        Rect rect = sprite->getTextureRect();
        rect.size.width = _progressBarTextureSize.width * fraction;
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

int Slider::percentAt(const Vec2& nodePoint) const
{
    // A bar of no length (before the first fit, or zero wide) maps to 0; the
    // ratio is clamped before it becomes an integer.
    if (!(_barLength > 0.0f))
        return 0;
    // Percent of the touch's x along the bar, clamped to −1…101 before conversion so the cast
    // stays in range. For example, bar 200 and x 50 give 25, while x −10 gives −1, which
    // `setPercent` raises to 0.
    const float ratio = nodePoint.x / _barLength * 100.0f;
    if (!std::isfinite(ratio))
        return 0;
    return static_cast<int>(std::clamp(ratio, -1.0f, 101.0f));
}

void Slider::addEventListenerSlider(Ref* target, SEL_SlidPercentChangedEvent selector)
{
    _sliderEventListener = target;
    _sliderEventSelector = selector;
}

void Slider::dispatchPercentChanged()
{
    // A listener may remove and release this slider: it stays alive until
    // every listener has heard the event.
    CalloutGuard keep(this);
    // The selector path runs only when both target and selector are set; the callback is notified
    // independently.
    if (_sliderEventListener && _sliderEventSelector)
        (_sliderEventListener->*_sliderEventSelector)(this, EventType::PERCENT_CHANGED);
    if (_sliderEventCallback)
        _sliderEventCallback(this, EventType::PERCENT_CHANGED);
}

// ---- Touches -------------------------------------------------------------------

bool Slider::hitTest(const Vec2& worldPoint) const
{
    // Only the normal ball sprite's rectangle, in its own space, counts as a hit, so the bar alone
    // does not start a drag.
    const Vec2 local = _slidBallNormalRenderer->convertToNodeSpace(worldPoint);
    const Size& size = _slidBallNormalRenderer->getContentSize();
    return Rect(0.0f, 0.0f, size.width, size.height).containsPoint(local);
}

bool Slider::onTouchBegan(Touch* touch, Event* event)
{
    // The began callbacks may remove the slider: it then stays where it was.
    CalloutGuard keep(this, touch);
    const bool hit = Widget::onTouchBegan(touch, event);
    if (_hitted && keep.stillPlaced()) {
        // A press jumps the ball to the touch point and notifies listeners at once.
        setPercent(percentAt(convertToNodeSpace(_touchBeganPosition)));
        dispatchPercentChanged();
    }
    return hit;
}

void Slider::onTouchMoved(Touch* touch, Event*)
{
    _touchMovePosition = touch->getLocation();
    // Each move sets the percent and dispatches, even when the value is unchanged.
    setPercent(percentAt(convertToNodeSpace(_touchMovePosition)));
    dispatchPercentChanged();
}

// ---- Looks -------------------------------------------------------------------

void Slider::onPressStateChangedToNormal()
{
    _slidBallNormalRenderer->setVisible(true);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToPressed()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(true);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToDisabled()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(true);
}

// ---- Size ----------------------------------------------------------------------

Node* Slider::getVirtualRenderer()
{
    return _barRenderer;
}

Size Slider::getVirtualRendererSize() const
{
    return _barRenderer ? _barRenderer->getContentSize() : Size();
}

void Slider::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
    _progressBarRendererDirty = true;
}

void Slider::adaptRenderers()
{
    // The dirty flags ensure each bar is refitted at most once per batch of changes.
    if (_barRendererAdaptDirty) {
        fitBarRenderer();
        _barRendererAdaptDirty = false;
    }
    if (_progressBarRendererDirty) {
        fitProgressBarRenderer();
        _progressBarRendererDirty = false;
    }
}

void Slider::fitBarRenderer()
{
    // Set before any early return, so `percentAt` and `setPercent` always use the current width.
    _barLength = _contentSize.width;
    if (_unifySize) {
        _barRenderer->setPreferredSize(_contentSize);
    } else if (_ignoreSize) {
        _barRenderer->setScale(1.0f);
    } else if (_scale9Enabled) {
        _barRenderer->setPreferredSize(_contentSize);
    } else {
        const Size textureSize = _barRenderer->getContentSize();
        if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
            _barRenderer->setScale(1.0f);
            return;
        }
        // Stretches the texture to fill the content size. For example, content 200×20 and texture
        // 100×10 give scale 2 on both axes.
        _barRenderer->setScaleX(_contentSize.width / textureSize.width);
        _barRenderer->setScaleY(_contentSize.height / textureSize.height);
    }
    _barRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    setPercent(_percent);
}

void Slider::fitProgressBarRenderer()
{
    const Size& textureSize = _progressBarTextureSize;
    const bool noImage = textureSize.width <= 0.0f || textureSize.height <= 0.0f;
    if (_unifySize) {
        _progressBarRenderer->setPreferredSize(_contentSize);
    } else if (_ignoreSize) {
        if (!_scale9Enabled) {
            // Guarded like the fitted case: no image keeps scale 1.
            if (noImage) {
                _progressBarRenderer->setScale(1.0f);
                return;
            }
            _progressBarRenderer->setScaleX(_contentSize.width / textureSize.width);
            _progressBarRenderer->setScaleY(_contentSize.height / textureSize.height);
        }
    } else if (_scale9Enabled) {
        _progressBarRenderer->setPreferredSize(_contentSize);
        // In nine-slice mode, the preferred size becomes the base size, so `setPercent` keeps the
        // fitted height.
        _progressBarTextureSize = _progressBarRenderer->getContentSize();
    } else {
        if (noImage) {
            _progressBarRenderer->setScale(1.0f);
            return;
        }
        _progressBarRenderer->setScaleX(_contentSize.width / textureSize.width);
        _progressBarRenderer->setScaleY(_contentSize.height / textureSize.height);
    }
    _progressBarRenderer->setPosition(Vec2(0.0f, _contentSize.height / 2.0f));
    setPercent(_percent);
}

// ---- Cloning ---------------------------------------------------------------------

Widget* Slider::createCloneInstance()
{
    return create();
}

void Slider::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<Slider*>(widget);
    if (!model)
        return;
    _prevIgnoreSize = model->_prevIgnoreSize;
    // `_prevIgnoreSize` is copied before `setScale9Enabled` because that call reads it. Nine-slice
    // is set before loading textures so they load into renderers in the right mode.
    setScale9Enabled(model->_scale9Enabled);
    loadBarTexture(model->_textureFile, model->_barTexType);
    loadProgressBarTexture(model->_progressBarTextureFile, model->_progressBarTexType);
    loadSlidBallTextureNormal(model->_slidBallNormalTextureFile, model->_ballNTexType);
    loadSlidBallTexturePressed(model->_slidBallPressedTextureFile, model->_ballPTexType);
    loadSlidBallTextureDisabled(model->_slidBallDisabledTextureFile, model->_ballDTexType);
    // The percent is set after the images so the progress crop uses the copied progress texture
    // size.
    setPercent(model->getPercent());
    // The clone shares the model's listener, selector and callback, so it notifies the same
    // receivers.
    _sliderEventListener = model->_sliderEventListener;
    _sliderEventSelector = model->_sliderEventSelector;
    _sliderEventCallback = model->_sliderEventCallback;
}

} // namespace calyx::ui
