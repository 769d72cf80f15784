/*
 * Turns touches on a hue-tinted square into saturation and brightness values, with its sprites
 * placed in a target node the caller supplies rather than under the picker. initWithTargetAndPos
 * adds four sprites at one position and sizes the square from the background's width, while
 * updateWithHSV and updateDraggerWithHSV tint the square and move the marker to a colour. Touches
 * go through checkSliderPosition, which accepts only points within a circle over the background;
 * updateSliderPosition then moves the marker and recomputes _saturation and _brightness before
 * VALUE_CHANGED is sent.
 */
#include "engine/controls/ControlSaturationBrightnessPicker.h"

#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/scene/Sprite.h"

#include <algorithm>
#include <cmath>

namespace calyx::extension {

namespace {

// Distance from _startPos to the square's lower-left corner on both axes, copied into _boxPos.
constexpr int kBoxInset = 35;

} // namespace

ControlSaturationBrightnessPicker::ControlSaturationBrightnessPicker() = default;

ControlSaturationBrightnessPicker::~ControlSaturationBrightnessPicker()
{
    // The target owns the sprites.
    removeAllChildrenWithCleanup(true);
    _background = _overlay = _shadow = _slider = nullptr;
}

ControlSaturationBrightnessPicker* ControlSaturationBrightnessPicker::create(Node* target, const Vec2& pos)
{
    auto* picker = new ControlSaturationBrightnessPicker();
    if (!picker->initWithTargetAndPos(target, pos)) {
        picker->release();
        return nullptr;
    }
    picker->autorelease();
    return picker;
}

bool ControlSaturationBrightnessPicker::initWithTargetAndPos(Node* target, const Vec2& pos)
{
    if (target == nullptr || !Control::init())
        return false;
    const Vec2 corner(0, 0);
    const Vec2 middle(0.5f, 0.5f);
    Sprite* parts[4] = {};
    const char* names[4]
        = { "colourPickerBackground.png", "colourPickerOverlay.png", "colourPickerShadow.png", "colourPicker.png" };
    for (int i = 0; i < 4; ++i) {
        // The three layers are anchored at their lower-left corner on pos, and the marker at its
        // centre so that its position is the picked point. On a missing frame, the sprites already
        // added are taken out of the target again.
        parts[i] = ControlUtils::addSpriteToTarget(names[i], target, pos, i < 3 ? corner : middle);
        if (parts[i] == nullptr) {
            for (int j = 0; j < i; ++j)
                parts[j]->removeFromParent();
            return false;
        }
    }
    _background = parts[0];
    _overlay = parts[1];
    _shadow = parts[2];
    _slider = parts[3];
    _startPos = pos;
    _boxPos = kBoxInset;
    // The square is half the background's width: a 200-point-wide background gives a 100-point
    // square from pos + 35 to pos + 135 on each axis.
    _boxSize = static_cast<int>(_background->getContentSize().width * 0.5f);
    // A size of at least 2 keeps the later divisions by _boxSize away from zero and the x clamp's
    // upper bound above its lower one.
    if (_boxSize < 2) {
        logMessage("ControlSaturationBrightnessPicker: the square's frame is too small to pick from");
        return false;
    }
    return true;
}

void ControlSaturationBrightnessPicker::updateWithHSV(HSV hsv)
{
    if (!_background)
        return; // a picker made without parts has nothing to colour
    const RGBA rgb = ControlUtils::rgbFromHsv(HSV { hsv.h, 1.0, 1.0 });
    _background->setColor(Color3B(
        static_cast<uint8_t>(rgb.r * 255.0), static_cast<uint8_t>(rgb.g * 255.0), static_cast<uint8_t>(rgb.b * 255.0)));
}

void ControlSaturationBrightnessPicker::updateDraggerWithHSV(HSV hsv)
{
    if (!_background || !_slider)
        return;
    // This inverts updateSliderPosition's mapping. With _startPos (0, 0), a 35 inset and a 100
    // square, s 0.25 and v 0.5 give (110, 85), which maps back to saturation 0.25 and brightness
    // 0.5.
    const double x = _startPos.x + _boxPos + _boxSize * (1.0 - hsv.s);
    const double y = _startPos.y + _boxPos + _boxSize * hsv.v;
    updateSliderPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
}

void ControlSaturationBrightnessPicker::updateSliderPosition(Vec2 sliderPosition)
{
    const Size size = _background->getBoundingBox().size;
    const Vec2 centre(_startPos.x + size.width * 0.5f, _startPos.y + size.height * 0.5f);
    const float radius = size.width * 0.5f;
    const float dx = sliderPosition.x - centre.x;
    const float dy = sliderPosition.y - centre.y;
    // Points beyond the circle inscribed in the background's width are pulled along their angle
    // onto its edge, so the marker stays on the round picker.
    if (std::sqrt(dx * dx + dy * dy) > radius) {
        const float angle = std::atan2(dy, dx);
        sliderPosition = Vec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    _slider->setPosition(sliderPosition);

    const float left = _startPos.x + _boxPos;
    const float bottom = _startPos.y + _boxPos;
    // x stops one point short of the right edge, so saturation bottoms out at 1 / _boxSize (0.01
    // for a 100 square), while brightness can reach 1 at the top.
    const float x = std::clamp(sliderPosition.x, left, left + _boxSize - 1);
    const float y = std::clamp(sliderPosition.y, bottom, bottom + _boxSize);
    _saturation = 1.0f - std::fabs((left - x) / static_cast<float>(_boxSize));
    _brightness = std::fabs((bottom - y) / static_cast<float>(_boxSize));
}

bool ControlSaturationBrightnessPicker::checkSliderPosition(const Vec2& location)
{
    const Size size = _background->getBoundingBox().size;
    const Vec2 centre(_startPos.x + size.width * 0.5f, _startPos.y + size.height * 0.5f);
    const float dx = location.x - centre.x;
    const float dy = location.y - centre.y;
    // Touches outside the circle are ignored: the marker does not move, no event is sent, and
    // onTouchBegan does not claim the touch.
    if (std::sqrt(dx * dx + dy * dy) <= size.width * 0.5f) {
        updateSliderPosition(location);
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
        return true;
    }
    return false;
}

void ControlSaturationBrightnessPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider != nullptr)
        _slider->setOpacity(enabled ? 255 : 128);
}

bool ControlSaturationBrightnessPicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible())
        return false;
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlSaturationBrightnessPicker::onTouchMoved(Touch* touch, Event*)
{
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace calyx::extension
