/*
 * Implements a two-part stepper: a minus sprite on the left and a plus sprite beside it, each
 * carrying a sign label whose colour shows whether that direction can still move. A touch marks
 * the pressed part through updateLayoutUsingTouchLocation and, with autorepeat on, schedules
 * update to step the value while the touch is held. Ending the touch inside applies one more step,
 * chosen by the half it ended on. Every value goes through setValueWithSendingEvent, which clamps
 * or wraps, recolours the labels unless wrapping, and sends VALUE_CHANGED when asked; _continuous
 * decides whether autorepeat steps send.
 */
#include "engine/controls/ControlStepper.h"

#include "engine/base/Log.h"
#include "engine/controls/ControlUtils.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/scene/Sprite.h"
#include "engine/text/Label.h"

#include <cmath>

namespace calyx::extension {

namespace {

// The label is grey for a direction stuck at its limit and dark for one that can still move;
// kPressedPart tints the held sprite.
const Color3B kExhaustedLabel(147, 147, 147);
const Color3B kActiveLabel(55, 55, 55);
const Color3B kPressedPart(166, 166, 166);

// Autorepeat ticks start 0.45 s after the press and then come every 0.15 s; during the first 12
// ticks only every third one acts.
constexpr float kAutorepeatDelay = 0.45f;
constexpr float kAutorepeatInterval = 0.15f;
constexpr int kAutorepeatIncreaseTime = 12;

// The same selector value is used to schedule and to unschedule update, so stopAutorepeat cancels
// exactly the tick that startAutorepeat set.
const SEL_SCHEDULE kTick = static_cast<SEL_SCHEDULE>(&ControlStepper::update);

Label* signLabel(const char* sign, const Color3B& colour, Sprite* on)
{
    Label* label = Label::createWithSystemFont(
        sign, "CourierNewPSMT", 40, Size::Zero, TextHAlignment::LEFT, TextVAlignment::TOP);
    label->setColor(colour);
    label->setAnchorPoint(Vec2(0.5f, 0.5f));
    label->setPosition(Vec2(on->getContentSize().width / 2, on->getContentSize().height / 2));
    on->addChild(label);
    return label;
}

} // namespace

ControlStepper::ControlStepper() = default;

ControlStepper::~ControlStepper()
{
    unscheduleAllCallbacks();
    setRetained(_minusSprite, static_cast<Sprite*>(nullptr));
    setRetained(_plusSprite, static_cast<Sprite*>(nullptr));
    setRetained(_minusLabel, static_cast<Label*>(nullptr));
    setRetained(_plusLabel, static_cast<Label*>(nullptr));
}

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite)
{
    auto* stepper = new ControlStepper();
    if (!stepper->initWithMinusSpriteAndPlusSprite(minusSprite, plusSprite)) {
        stepper->release();
        return nullptr;
    }
    stepper->autorelease();
    return stepper;
}

bool ControlStepper::initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite)
{
    if (minusSprite == nullptr || plusSprite == nullptr) {
        logMessage("ControlStepper: a stepper needs a minus and a plus sprite");
        return false;
    }
    if (!Control::init())
        return false;
    _continuous = true;
    _autorepeat = true;
    _minimumValue = 0;
    _maximumValue = 100;
    _value = 0;
    _stepValue = 1;
    _wraps = false;
    ignoreAnchorPointForPosition(false);

    const Size minus = minusSprite->getContentSize();
    const Size plus = plusSprite->getContentSize();
    setMinusSprite(minusSprite);
    minusSprite->setPosition(Vec2(minus.width / 2, minus.height / 2));
    addChild(minusSprite);
    // The minus label starts grey because the initial value 0 equals the minimum; the plus label
    // starts dark.
    setMinusLabel(signLabel("-", kExhaustedLabel, minusSprite));

    setPlusSprite(plusSprite);
    // Plus sits right after minus, at half of minus's height; the content is both widths wide and
    // as tall as the union of their bounding boxes.
    plusSprite->setPosition(Vec2(minus.width + plus.width / 2, minus.height / 2));
    addChild(plusSprite);
    setPlusLabel(signLabel("+", kActiveLabel, plusSprite));

    const Rect both = ControlUtils::rectUnion(minusSprite->getBoundingBox(), plusSprite->getBoundingBox());
    setContentSize(Size(minus.width + plus.width, both.size.height));
    return true;
}

void ControlStepper::setWraps(bool wraps)
{
    _wraps = wraps;
    // With wrapping, neither direction runs out, so both labels turn dark. The setValue call then
    // re-clamps and sends VALUE_CHANGED, and with wrapping off it recolours the labels for the
    // current value.
    if (_wraps && _minusLabel)
        _minusLabel->setColor(kActiveLabel);
    if (_wraps && _plusLabel)
        _plusLabel->setColor(kActiveLabel);
    setValue(_value);
}

void ControlStepper::setMinimumValue(double minimumValue)
{
    _minimumValue = minimumValue;
    setValue(_value);
}

void ControlStepper::setMaximumValue(double maximumValue)
{
    _maximumValue = maximumValue;
    setValue(_value);
}

void ControlStepper::setValue(double value)
{
    setValueWithSendingEvent(value, true);
}

void ControlStepper::setValueWithSendingEvent(double value, bool send)
{
    if (!isNumber(value, "ControlStepper", "value"))
        return;
    // Wrapping jumps to the opposite end without carrying the excess: on 0..100, 98 + 7 becomes 0
    // when wrapping and 100 otherwise.
    if (value < _minimumValue)
        value = _wraps ? _maximumValue : _minimumValue;
    else if (value > _maximumValue)
        value = _wraps ? _minimumValue : _maximumValue;
    _value = value;
    if (!_wraps) {
        if (_minusLabel)
            _minusLabel->setColor(value == _minimumValue ? kExhaustedLabel : kActiveLabel);
        if (_plusLabel)
            _plusLabel->setColor(value == _maximumValue ? kExhaustedLabel : kActiveLabel);
    }
    if (send)
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlStepper::setMinusSprite(Sprite* sprite)
{
    setRetained(_minusSprite, sprite);
}

void ControlStepper::setPlusSprite(Sprite* sprite)
{
    setRetained(_plusSprite, sprite);
}

void ControlStepper::setMinusLabel(Label* label)
{
    setRetained(_minusLabel, label);
}

void ControlStepper::setPlusLabel(Label* label)
{
    setRetained(_plusLabel, label);
}

void ControlStepper::whitenSprites()
{
    if (_minusSprite)
        _minusSprite->setColor(Color3B::White);
    if (_plusSprite)
        _plusSprite->setColor(Color3B::White);
}

void ControlStepper::updateLayoutUsingTouchLocation(const Vec2& location)
{
    // A stepper made without both parts has nothing to lay out.
    if (!_minusSprite || !_plusSprite)
        return;
    const float minusWidth = _minusSprite->getContentSize().width;
    // The left half counts only while the value can still go down, and the right half only while
    // it can go up. At a limit the part is NONE, so no sprite is tinted and update does nothing.
    if (location.x < minusWidth && _value > _minimumValue) {
        _touchedPart = Part::MINUS;
        _minusSprite->setColor(kPressedPart);
        _plusSprite->setColor(Color3B::White);
    } else if (location.x >= minusWidth && _value < _maximumValue) {
        _touchedPart = Part::PLUS;
        _minusSprite->setColor(Color3B::White);
        _plusSprite->setColor(kPressedPart);
    } else {
        _touchedPart = Part::NONE;
        whitenSprites();
    }
}

void ControlStepper::startAutorepeat()
{
    // Starting at -1 makes the first tick's count 0, which passes the every-third test.
    _autorepeatCount = -1;
    schedule(kTick, kAutorepeatInterval, kRepeatForever, kAutorepeatDelay);
}

void ControlStepper::stopAutorepeat()
{
    unschedule(kTick);
}

void ControlStepper::update(float)
{
    ++_autorepeatCount;
    // The counts 0, 3, 6 and 9 step, at 0.45, 0.9, 1.35 and 1.8 s; from count 12, at 2.25 s, every
    // tick steps.
    if (_autorepeatCount < kAutorepeatIncreaseTime && _autorepeatCount % 3 != 0)
        return;
    if (_touchedPart == Part::PLUS)
        setValueWithSendingEvent(_value + _stepValue, _continuous);
    else if (_touchedPart == Part::MINUS)
        setValueWithSendingEvent(_value - _stepValue, _continuous);
}

bool ControlStepper::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    updateLayoutUsingTouchLocation(getTouchLocation(touch));
    // Marks the touch as inside, so onTouchMoved restarts autorepeat only when the touch comes
    // back in.
    _touchInsideFlag = true;
    if (_autorepeat)
        startAutorepeat();
    return true;
}

void ControlStepper::onTouchMoved(Touch* touch, Event*)
{
    if (isTouchInside(touch)) {
        updateLayoutUsingTouchLocation(getTouchLocation(touch));
        if (!_touchInsideFlag) {
            _touchInsideFlag = true;
            // Re-entering restarts autorepeat from -1, so the slow first phase and its 0.45 s
            // delay run again.
            if (_autorepeat)
                startAutorepeat();
        }
    } else {
        _touchInsideFlag = false;
        _touchedPart = Part::NONE;
        whitenSprites();
        if (_autorepeat)
            stopAutorepeat();
    }
}

void ControlStepper::onTouchEnded(Touch* touch, Event*)
{
    whitenSprites();
    if (_autorepeat)
        stopAutorepeat();
    if (isTouchInside(touch)) {
        const Vec2 location = getTouchLocation(touch);
        const float minusWidth = _minusSprite ? _minusSprite->getContentSize().width : 0;
        // The final step is chosen by the half the touch ends on, not by _touchedPart, so ending
        // on minus at the minimum still calls setValue, which clamps and sends VALUE_CHANGED. With
        // no minus sprite, every end steps up.
        setValue(_value + (location.x < minusWidth ? -_stepValue : _stepValue));
    }
}

void ControlStepper::onTouchCancelled(Touch*, Event*)
{
    // Cancelling stops repeating and clears the pressed look without a final step.
    _touchInsideFlag = false;
    _touchedPart = Part::NONE;
    whitenSprites();
    if (_autorepeat)
        stopAutorepeat();
}

} // namespace calyx::extension
