/*
 * Draws a bar filled to a percentage with one renderer anchored at its left or right end. Without
 * nine-slice, the sprite's texture rect is cut to that share of the texture width and the renderer
 * is scaled to the widget. With nine-slice, the renderer's preferred width is that share of
 * _totalLength. fitBarRenderer sets the length and scale and places the renderer; a size change
 * only marks it for adaptRenderers.
 */
#include "engine/widgets/LoadingBar.h"

#include "engine/scene/Sprite.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/WidgetImages.h"

#include <new>

namespace calyx::ui {

LoadingBar* LoadingBar::create()
{
    auto* bar = new (std::nothrow) LoadingBar();
    if (bar && bar->init()) {
        bar->autorelease();
        return bar;
    }
    delete bar;
    return nullptr;
}

LoadingBar* LoadingBar::create(const std::string& textureName, float percentage)
{
    LoadingBar* bar = create();
    if (bar) {
        bar->loadTexture(textureName);
        bar->setPercent(percentage);
    }
    return bar;
}

Ref* LoadingBar::createInstance()
{
    return create();
}

std::string LoadingBar::getDescription() const
{
    return "LoadingBar";
}

void LoadingBar::initRenderer()
{
    _barRenderer = Scale9Sprite::create();
    _barRenderer->setScale9Enabled(false);
    addProtectedChild(_barRenderer, -1, -1);
    _barRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
}

void LoadingBar::loadTexture(const std::string& texture, TextureSource source)
{
    if (texture.empty())
        return;
    _renderBarTexType = source;
    _textureFile = texture;
    loadWidgetImage(_barRenderer, texture, source, "LoadingBar");
    _barRendererTextureSize = _barRenderer->getContentSize();
    // RIGHT anchors the renderer at its right end and mirrors the sprite, so a shorter bar stays
    // against the right edge.
    const bool right = _direction == Direction::RIGHT;
    _barRenderer->setAnchorPoint(right ? Vec2(1.0f, 0.5f) : Vec2(0.0f, 0.5f));
    if (!_scale9Enabled) {
        if (Sprite* sprite = _barRenderer->getSprite())
            sprite->setFlippedX(right);
    }
    _barRenderer->setCapInsets(_capInsets);
    refreshDisplayedColorAndOpacity();
    fitBarRenderer();
    adaptContentSizeToRenderer(_barRendererTextureSize);
    _barRendererAdaptDirty = true;
}

void LoadingBar::setPercent(float percent)
{
    // Values outside 0..100 are ignored. Until _totalLength is positive, the value is only stored.
    if (percent < 0.0f || percent > 100.0f)
        return;
    _percent = percent;
    if (_totalLength <= 0.0f)
        return;
    if (_scale9Enabled) {
        sizeNineSliceBar();
    } else if (Sprite* sprite = _barRenderer->getSprite()) {
        Rect rect = sprite->getTextureRect();
        // The cut is in texture points, and the renderer's scale stretches it: a 200-point texture
        // at 25% keeps 50 points.
        rect.size.width = _barRendererTextureSize.width * (_percent / 100.0f);
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

void LoadingBar::sizeNineSliceBar()
{
    // A length of 300 at 40% gives a 120-point bar of the widget's height.
    _barRenderer->setPreferredSize(Size(_totalLength * _percent / 100.0f, _contentSize.height));
}

void LoadingBar::setDirection(Direction direction)
{
    if (_direction == direction)
        return;
    _direction = direction;
    const bool right = _direction == Direction::RIGHT;
    _barRenderer->setAnchorPoint(right ? Vec2(1.0f, 0.5f) : Vec2(0.0f, 0.5f));
    placeBar();
    if (!_scale9Enabled)
        _barRenderer->setFlippedX(right);
}

void LoadingBar::placeBar()
{
    // For RIGHT, length 300 and height 20 put the anchor at (300, 10); otherwise it goes to (0,
    // 10).
    const float x = _direction == Direction::RIGHT ? _totalLength : 0.0f;
    _barRenderer->setPosition(Vec2(x, _contentSize.height / 2.0f));
}

void LoadingBar::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled)
        return;
    _scale9Enabled = enabled;
    _barRenderer->setScale9Enabled(enabled);
    // Insets are set again because setCapInsets passes them on only in nine-slice mode. setPercent
    // then cuts or resizes the bar for the new mode.
    switchNineSliceSizing(this, enabled, _prevIgnoreSize);
    setCapInsets(_capInsets);
    setPercent(_percent);
}

void LoadingBar::setCapInsets(const Rect& capInsets)
{
    _capInsets = capInsets;
    if (_scale9Enabled)
        _barRenderer->setCapInsets(capInsets);
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore)
{
    // Ignoring the size is refused in nine-slice mode; _prevIgnoreSize keeps the last accepted
    // value for the sizing switch.
    if (_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

Node* LoadingBar::getVirtualRenderer()
{
    return _barRenderer;
}

void LoadingBar::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
}

void LoadingBar::adaptRenderers()
{
    if (_barRendererAdaptDirty) {
        fitBarRenderer();
        _barRendererAdaptDirty = false;
    }
}

void LoadingBar::fitBarRenderer()
{
    // Unified size uses the widget width as full length, and ignored size without nine-slice uses
    // the texture width at scale 1. Otherwise the widget width is used with the sprite scaled:
    // 300x20 over a 150x10 texture gives 2 and 2.
    if (_unifySize) {
        _totalLength = _contentSize.width;
        setPercent(_percent);
    } else if (_ignoreSize) {
        if (!_scale9Enabled) {
            _totalLength = _barRendererTextureSize.width;
            _barRenderer->setScale(1.0f);
        }
    } else {
        _totalLength = _contentSize.width;
        if (_scale9Enabled) {
            sizeNineSliceBar();
        } else {
            const Size& textureSize = _barRendererTextureSize;
            // A texture with no area would divide by zero, so the scale resets and the bar is not
            // repositioned.
            if (textureSize.width <= 0.0f || textureSize.height <= 0.0f) {
                _barRenderer->setScale(1.0f);
                return;
            }
            _barRenderer->setScaleX(_contentSize.width / textureSize.width);
            _barRenderer->setScaleY(_contentSize.height / textureSize.height);
        }
    }
    placeBar();
}

Widget* LoadingBar::createCloneInstance()
{
    return create();
}

void LoadingBar::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<LoadingBar*>(widget);
    if (!model)
        return;
    // Copied first because setScale9Enabled hands it to the sizing switch. The mode is set before
    // the texture loads, and the percentage after it.
    _prevIgnoreSize = model->_prevIgnoreSize;
    setScale9Enabled(model->_scale9Enabled);
    loadTexture(model->_textureFile, model->_renderBarTexType);
    setCapInsets(model->_capInsets);
    setPercent(model->_percent);
    setDirection(model->_direction);
}

} // namespace calyx::ui
