/*
 * Maps a value linearly onto x along the background's width, showing it with a thumb and with a
 * progress sprite whose texture rect is cut to the thumb's x. The create overloads build or take
 * sprites and hand them to initWithSprites, which holds them through setRetained, lays them out
 * and sets the range to 0..1. setValue clamps the value, then needsLayout repositions the thumbs
 * and the progress sprite before VALUE_CHANGED goes out. A touch runs sliderBegan, sliderMoved and
 * sliderEnded, each turning a track location into a value through valueForLocation.
 */
#include "engine/controls/ControlSlider.h"

#include "engine/base/Log.h"
#include "engine/controls/ControlUtils.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/scene/Sprite.h"

#include <cmath>

namespace calyx::extension {

namespace {

// A null file name gives null without a log line; the slider's init then refuses the null sprite
// with its own log line.
Sprite* spriteFromFile(const char* file)
{
    if (file == nullptr)
        return nullptr;
    Sprite* sprite = Sprite::create(file);
    if (sprite == nullptr)
        logMessage("ControlSlider: cannot load the image \"%s\"", file);
    return sprite;
}

} // namespace

ControlSlider::ControlSlider() = default;

ControlSlider::~ControlSlider()
{
    // Each held sprite is let go through setRetained, the same helper the setters use to hold
    // them.
    setRetained(_thumbSprite, static_cast<Sprite*>(nullptr));
    setRetained(_selectedThumbSprite, static_cast<Sprite*>(nullptr));
    setRetained(_progressSprite, static_cast<Sprite*>(nullptr));
    setRetained(_backgroundSprite, static_cast<Sprite*>(nullptr));
}

ControlSlider* ControlSlider::create(const char* bgFile, const char* progressFile, const char* thumbFile)
{
    Sprite* background = spriteFromFile(bgFile);
    Sprite* progress = spriteFromFile(progressFile);
    Sprite* thumb = spriteFromFile(thumbFile);
    return create(background, progress, thumb);
}

ControlSlider* ControlSlider::create(
    const char* bgFile, const char* progressFile, const char* thumbFile, const char* selectedThumbFile)
{
    Sprite* background = spriteFromFile(bgFile);
    Sprite* progress = spriteFromFile(progressFile);
    Sprite* thumb = spriteFromFile(thumbFile);
    Sprite* selected = spriteFromFile(selectedThumbFile);
    return create(background, progress, thumb, selected);
}

ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    auto* slider = new ControlSlider();
    if (!slider->initWithSprites(backgroundSprite, progressSprite, thumbSprite)) {
        slider->release();
        return nullptr;
    }
    slider->autorelease();
    return slider;
}

ControlSlider* ControlSlider::create(
    Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite, Sprite* selectedThumbSprite)
{
    auto* slider = new ControlSlider();
    if (!slider->initWithSprites(backgroundSprite, progressSprite, thumbSprite, selectedThumbSprite)) {
        slider->release();
        return nullptr;
    }
    slider->autorelease();
    return slider;
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    // Only the thumb is checked here, because the selected thumb is copied from it; the
    // four-sprite overload checks the rest.
    if (thumbSprite == nullptr) {
        logMessage("ControlSlider: a slider needs a background, a progress and a thumb sprite");
        return false;
    }
    Sprite* selected = Sprite::createWithTexture(thumbSprite->getTexture(), thumbSprite->getTextureRect(), false);
    if (selected == nullptr)
        return false;
    // The grey tint is what sets the selected copy apart from the thumb while dragging.
    selected->setColor(Color3B(166, 166, 166));
    return initWithSprites(backgroundSprite, progressSprite, thumbSprite, selected);
}

bool ControlSlider::initWithSprites(
    Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite, Sprite* selectedThumbSprite)
{
    if (backgroundSprite == nullptr || progressSprite == nullptr || thumbSprite == nullptr
        || selectedThumbSprite == nullptr) {
        logMessage("ControlSlider: a slider needs a background, a progress and a thumb sprite");
        return false;
    }
    if (!Control::init())
        return false;
    ignoreAnchorPointForPosition(false);
    setBackgroundSprite(backgroundSprite);
    setProgressSprite(progressSprite);
    setThumbSprite(thumbSprite);
    setSelectedThumbSprite(selectedThumbSprite);

    // The content size covers both the track and the thumb, so a thumb taller than the track sets
    // the height.
    const Rect box = ControlUtils::rectUnion(backgroundSprite->getBoundingBox(), thumbSprite->getBoundingBox());
    setContentSize(box.size);
    const float height = box.size.height;

    backgroundSprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    backgroundSprite->setPosition(Vec2(box.size.width / 2, height / 2));
    addChild(backgroundSprite);
    // Anchored at its left edge at x 0, the progress sprite grows rightward from the track's start
    // as needsLayout widens its texture rect.
    progressSprite->setAnchorPoint(Vec2(0.0f, 0.5f));
    progressSprite->setPosition(Vec2(0.0f, height / 2));
    addChild(progressSprite);
    // Both thumbs start at x 0, the minimum end; the setValue call below moves them to the value
    // and already sends a VALUE_CHANGED during init.
    thumbSprite->setPosition(Vec2(0.0f, height / 2));
    addChild(thumbSprite);
    selectedThumbSprite->setPosition(Vec2(0.0f, height / 2));
    selectedThumbSprite->setVisible(false);
    addChild(selectedThumbSprite);

    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    _minimumAllowedValue = 0.0f;
    _maximumAllowedValue = 1.0f;
    setValue(0.0f);
    return true;
}

void ControlSlider::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite != nullptr)
        _thumbSprite->setOpacity(enabled ? 255 : 128);
}

void ControlSlider::setValue(float value)
{
    if (!isNumber(value, "ControlSlider", "value"))
        return;
    if (value < _minimumValue)
        value = _minimumValue;
    if (value > _maximumValue)
        value = _maximumValue;
    _value = value;
    // Layout comes before the event, so handlers see the thumb and the progress sprite already at
    // the new value.
    needsLayout();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSlider::setMinimumValue(float minimumValue)
{
    if (!isNumber(minimumValue, "ControlSlider", "minimum"))
        return;
    _minimumValue = minimumValue;
    // Setting the minimum also resets the allowed minimum, so a narrower allowed range is lost.
    _minimumAllowedValue = minimumValue;
    // Raising the minimum to or past the maximum pushes the maximum one above it: with range 0..1,
    // setMinimumValue(5) gives 5..6, and the value 0 is re-clamped to 5, which sends
    // VALUE_CHANGED.
    if (_minimumValue >= _maximumValue)
        _maximumValue = _minimumValue + 1.0f;
    setValue(_value);
}

void ControlSlider::setMaximumValue(float maximumValue)
{
    if (!isNumber(maximumValue, "ControlSlider", "maximum"))
        return;
    _maximumValue = maximumValue;
    _maximumAllowedValue = maximumValue;
    if (_maximumValue <= _minimumValue)
        _minimumValue = _maximumValue - 1.0f;
    setValue(_value);
}

void ControlSlider::setThumbSprite(Sprite* sprite)
{
    setRetained(_thumbSprite, sprite);
}

void ControlSlider::setSelectedThumbSprite(Sprite* sprite)
{
    setRetained(_selectedThumbSprite, sprite);
}

void ControlSlider::setProgressSprite(Sprite* sprite)
{
    setRetained(_progressSprite, sprite);
}

void ControlSlider::setBackgroundSprite(Sprite* sprite)
{
    setRetained(_backgroundSprite, sprite);
}

bool ControlSlider::isTouchInside(Touch* touch)
{
    // The bounding box is in the parent's space, so the touch is converted there too. A box
    // spanning x 100..300 with a 20-point thumb accepts x 90..310.
    const Vec2 location = _parent ? _parent->convertToNodeSpace(touch->getLocation()) : touch->getLocation();
    Rect box = getBoundingBox();
    const float thumbWidth = _thumbSprite != nullptr ? _thumbSprite->getContentSize().width : 0.0f;
    box.size.width += thumbWidth;
    box.origin.x -= thumbWidth / 2;
    return box.containsPoint(location);
}

Vec2 ControlSlider::locationFromTouch(Touch* touch)
{
    Vec2 location = convertToNodeSpace(touch->getLocation());
    // A slider made without its sprites has no track: every touch is at 0.
    const float width = _backgroundSprite ? _backgroundSprite->getContentSize().width : 0.0f;
    // Clamping x to the track keeps valueForLocation within [minimum, maximum] before the allowed
    // range is applied.
    if (location.x < 0)
        location.x = 0;
    else if (location.x > width)
        location.x = width;
    return location;
}

float ControlSlider::valueForLocation(const Vec2& location) const
{
    const float width = _backgroundSprite ? _backgroundSprite->getContentSize().width : 0.0f;
    // A zero-width track gives percent 0, so the value falls to the minimum before the allowed
    // clamp. With width 200, x 50 and range 0..1 the value is 0.25; with an allowed minimum of 0.3
    // it becomes 0.3.
    const float percent = width > 0.0f ? location.x / width : 0.0f;
    float value = _minimumValue + percent * (_maximumValue - _minimumValue);
    if (value > _maximumAllowedValue)
        value = _maximumAllowedValue;
    if (value < _minimumAllowedValue)
        value = _minimumAllowedValue;
    return value;
}

void ControlSlider::needsLayout()
{
    if (_thumbSprite == nullptr || _selectedThumbSprite == nullptr || _backgroundSprite == nullptr
        || _progressSprite == nullptr)
        return;
    // The minimum and maximum setters push the two apart whenever they meet, and init sets them to
    // 0 and 1, so the divisor is not zero.
    const float percent = (_value - _minimumValue) / (_maximumValue - _minimumValue);
    Vec2 position = _thumbSprite->getPosition();
    // A value of 0.25 on a 200-wide track puts both thumbs at x 50.
    position.x = percent * _backgroundSprite->getContentSize().width;
    _thumbSprite->setPosition(position);
    _selectedThumbSprite->setPosition(position);

    Rect rect = _progressSprite->getTextureRect();
    // Cutting the progress texture rect to the thumb's x shows only the filled part of the bar;
    // the rect's size is also passed as the drawn size.
    rect.size.width = position.x;
    _progressSprite->setTextureRect(rect, _progressSprite->isTextureRectRotated(), rect.size);
}

void ControlSlider::showThumb(bool dragging)
{
    _thumbSprite->setVisible(!dragging);
    _selectedThumbSprite->setVisible(dragging);
}

void ControlSlider::sliderBegan(const Vec2& location)
{
    // Selection is set before the value, so VALUE_CHANGED handlers already see isSelected as true.
    setSelected(true);
    showThumb(true);
    setValue(valueForLocation(location));
}

void ControlSlider::sliderMoved(const Vec2& location)
{
    setValue(valueForLocation(location));
}

void ControlSlider::sliderEnded(const Vec2&)
{
    // The value's handlers may remove the slider: it still lets go of the
    // thumb.
    CalloutGuard keep(this);
    // The final value is read back from the thumb's x, where needsLayout placed it, and held to
    // the allowed range; a slider that is no longer selected keeps its value.
    if (isSelected())
        setValue(valueForLocation(_thumbSprite->getPosition()));
    showThumb(false);
    setSelected(false);
}

bool ControlSlider::onTouchBegan(Touch* touch, Event*)
{
    // A touch outside the slider, or on a disabled or hidden slider, is not claimed.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    sliderBegan(locationFromTouch(touch));
    return true;
}

void ControlSlider::onTouchMoved(Touch* touch, Event*)
{
    sliderMoved(locationFromTouch(touch));
}

void ControlSlider::onTouchEnded(Touch*, Event*)
{
    // sliderEnded ignores its location argument and reads the thumb's position instead.
    sliderEnded(Vec2::Zero);
}

void ControlSlider::onTouchCancelled(Touch*, Event*)
{
    showThumb(false);
    setSelected(false);
}

} // namespace calyx::extension
