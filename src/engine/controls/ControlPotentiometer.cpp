/*
 * Turns a circular knob, made of a track sprite, a progress timer and a rotating thumb, into a
 * value control. The value is clamped to [minimum, maximum]. Its fraction of that range sets both
 * the timer's percentage and the thumb's rotation, after which VALUE_CHANGED is sent. A touch
 * starts only inside the knob's inscribed circle. Each move then adds the angle turned round the
 * timer's position since the previous location, scaled to the range.
 */
#include "engine/controls/ControlPotentiometer.h"

#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"

#include <algorithm>
#include <cmath>

namespace calyx::extension {

namespace {

const Color3B kThumbPressed(166, 166, 166);

// A null file name is logged as an empty one.
Sprite* spriteFromFile(const char* file)
{
    Sprite* sprite = file != nullptr ? Sprite::create(file) : nullptr;
    if (sprite == nullptr)
        logMessage("ControlPotentiometer: cannot load the image \"%s\"", file != nullptr ? file : "");
    return sprite;
}

} // namespace

ControlPotentiometer::ControlPotentiometer() = default;

ControlPotentiometer::~ControlPotentiometer()
{
    setRetained(_thumbSprite, static_cast<Sprite*>(nullptr));
    setRetained(_progressTimer, static_cast<ProgressTimer*>(nullptr));
}

// A missing image leaves its part null; init then logs a line and fails, and the knob is released.
ControlPotentiometer* ControlPotentiometer::create(
    const char* backgroundFile, const char* progressFile, const char* thumbFile)
{
    Sprite* track = spriteFromFile(backgroundFile);
    Sprite* thumb = spriteFromFile(thumbFile);
    Sprite* progress = spriteFromFile(progressFile);
    ProgressTimer* timer = progress != nullptr ? ProgressTimer::create(progress) : nullptr;
    auto* knob = new ControlPotentiometer();
    if (!knob->initWithTrackSprite_ProgressTimer_ThumbSprite(track, timer, thumb)) {
        knob->release();
        return nullptr;
    }
    knob->autorelease();
    return knob;
}

bool ControlPotentiometer::initWithTrackSprite_ProgressTimer_ThumbSprite(
    Sprite* trackSprite, ProgressTimer* progressTimer, Sprite* thumbSprite)
{
    if (trackSprite == nullptr || progressTimer == nullptr || thumbSprite == nullptr) {
        logMessage("ControlPotentiometer: a knob needs a track, a progress timer and a thumb");
        return false;
    }
    if (!Control::init())
        return false;
    setProgressTimer(progressTimer);
    setThumbSprite(thumbSprite);
    // The thumb sits on the timer. Through the z orders 2, 1 and the default, it is drawn above
    // the timer, and the timer above the track.
    thumbSprite->setPosition(progressTimer->getPosition());
    addChild(thumbSprite, 2);
    addChild(progressTimer, 1);
    addChild(trackSprite);
    setContentSize(trackSprite->getContentSize());
    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    setValue(0.0f);
    return true;
}

void ControlPotentiometer::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite != nullptr)
        _thumbSprite->setOpacity(enabled ? 255 : 128);
}

void ControlPotentiometer::setValue(float value)
{
    if (!isNumber(value, "ControlPotentiometer", "value"))
        return;
    if (value < _minimumValue)
        value = _minimumValue;
    if (value > _maximumValue)
        value = _maximumValue;
    _value = value;
    // For the range 0..1, a value of 0.25 gives 25 percent on the timer and 90 degrees of thumb
    // rotation. Values outside the range are clamped before this.
    const float fraction = (value - _minimumValue) / (_maximumValue - _minimumValue);
    // A potentiometer made without parts keeps the value only.
    if (_progressTimer)
        _progressTimer->setPercentage(fraction * 100.0f);
    if (_thumbSprite)
        _thumbSprite->setRotation(fraction * 360.0f);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlPotentiometer::setMinimumValue(float minimumValue)
{
    if (!isNumber(minimumValue, "ControlPotentiometer", "minimum"))
        return;
    _minimumValue = minimumValue;
    // Keeps the minimum below the maximum: a minimum of 5 with a maximum of 1 moves the maximum to
    // 6.
    if (_minimumValue >= _maximumValue)
        _maximumValue = _minimumValue + 1.0f;
    setValue(_maximumValue);
}

void ControlPotentiometer::setMaximumValue(float maximumValue)
{
    if (!isNumber(maximumValue, "ControlPotentiometer", "maximum"))
        return;
    _maximumValue = maximumValue;
    // In the same way, a maximum at or below the minimum moves the minimum to one below it.
    if (_maximumValue <= _minimumValue)
        _minimumValue = _maximumValue - 1.0f;
    setValue(_minimumValue);
}

void ControlPotentiometer::setThumbSprite(Sprite* sprite)
{
    setRetained(_thumbSprite, sprite);
}

void ControlPotentiometer::setProgressTimer(ProgressTimer* timer)
{
    setRetained(_progressTimer, timer);
}

bool ControlPotentiometer::isTouchInside(Touch* touch)
{
    const Vec2 location = getTouchLocation(touch);
    const float distance = distanceBetweenPointAndPoint(_progressTimer->getPosition(), location);
    // The touch must fall inside the circle that fits the content size: 100 by 80 gives a radius
    // of 40 round the timer.
    return distance < std::min(getContentSize().width / 2, getContentSize().height / 2);
}

float ControlPotentiometer::distanceBetweenPointAndPoint(const Vec2& point1, const Vec2& point2)
{
    const float dx = point1.x - point2.x;
    const float dy = point1.y - point2.y;
    return std::sqrt(dx * dx + dy * dy);
}

float ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
    const Vec2& beginLineA, const Vec2& endLineA, const Vec2& beginLineB, const Vec2& endLineB)
{
    // atan2 takes x before y here, so angles are measured from the y axis with clockwise counted
    // as positive. A line to the right and a line straight up differ by 90 degrees.
    const double a = std::atan2(endLineA.x - beginLineA.x, endLineA.y - beginLineA.y);
    const double b = std::atan2(endLineB.x - beginLineB.x, endLineB.y - beginLineB.y);
    return static_cast<float>((a - b) * 180.0 / M_PI);
}

void ControlPotentiometer::potentiometerBegan(const Vec2&)
{
    setSelected(true);
    // Greys the thumb while it is pressed; potentiometerEnded turns it white again.
    if (_thumbSprite)
        _thumbSprite->setColor(kThumbPressed);
}

void ControlPotentiometer::potentiometerMoved(const Vec2& location)
{
    // The angle is measured round the progress timer: without one there is none.
    if (!_progressTimer) {
        _previousLocation = location;
        return;
    }
    float angle = angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
        _progressTimer->getPosition(), location, _progressTimer->getPosition(), _previousLocation);
    // Wraps a turn that crosses the seam into the short way round: going from 170 to -170 degrees
    // gives -340, which becomes +20.
    if (angle > 180)
        angle -= 360;
    else if (angle < -180)
        angle += 360;
    // The value's handlers may remove the potentiometer.
    CalloutGuard keep(this);
    // On the range 0..1, a quarter turn clockwise adds 0.25.
    setValue(_value + angle / 360.0f * (_maximumValue - _minimumValue));
    _previousLocation = location;
}

void ControlPotentiometer::potentiometerEnded(const Vec2&)
{
    if (_thumbSprite)
        _thumbSprite->setColor(Color3B::White);
    setSelected(false);
}

bool ControlPotentiometer::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    // Stored first, so the first move is measured from the touch-down point.
    _previousLocation = getTouchLocation(touch);
    potentiometerBegan(_previousLocation);
    return true;
}

void ControlPotentiometer::onTouchMoved(Touch* touch, Event*)
{
    potentiometerMoved(getTouchLocation(touch));
}

void ControlPotentiometer::onTouchEnded(Touch* touch, Event*)
{
    potentiometerEnded(getTouchLocation(touch));
}

void ControlPotentiometer::onTouchCancelled(Touch* touch, Event*)
{
    // A cancelled touch ends the turn the same way a lifted one does.
    potentiometerEnded(getTouchLocation(touch));
}

} // namespace calyx::extension
