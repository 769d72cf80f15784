/*
 * Drives a hue ring whose background and marker sprites are added to a target node rather than to
 * the picker itself. The hue is kept both in degrees (_hue) and as a fraction of a turn
 * (_huePercentage); setHue and setHuePercentage keep the two in step and move the marker. A touch
 * counts only inside the ring band. There, its angle round the centre becomes the hue and
 * VALUE_CHANGED is sent.
 */
#include "engine/controls/ControlHuePicker.h"

#include "engine/controls/ControlUtils.h"
#include "engine/core/Touch.h"
#include "engine/scene/Sprite.h"

#include <cmath>

namespace calyx::extension {

namespace {

// The ring of the panel's artwork: centred at (-10, 0) of the picker's space.
constexpr double kRingCentreX = -10.0;
// A touch is on the ring when its distance from (kRingCentreX, 0) lies strictly between these two
// radii.
constexpr double kRingInner = 59.0;
constexpr double kRingOuter = 80.0;
constexpr float kMarkerInset = 15.0f;

} // namespace

ControlHuePicker::ControlHuePicker() = default;

ControlHuePicker::~ControlHuePicker()
{
    removeAllChildrenWithCleanup(true);
    setRetained(_background, static_cast<Sprite*>(nullptr));
    setRetained(_slider, static_cast<Sprite*>(nullptr));
}

ControlHuePicker* ControlHuePicker::create(Node* target, const Vec2& pos)
{
    auto* picker = new ControlHuePicker();
    if (!picker->initWithTargetAndPos(target, pos)) {
        picker->release();
        return nullptr;
    }
    picker->autorelease();
    return picker;
}

bool ControlHuePicker::initWithTargetAndPos(Node* target, const Vec2& pos)
{
    if (target == nullptr || !Control::init())
        return false;
    // The background is anchored by its bottom-left corner at pos, and the marker is centred. If
    // the marker cannot be made, the background is taken off the target again so no stray sprite
    // is left behind.
    Sprite* background = ControlUtils::addSpriteToTarget("huePickerBackground.png", target, pos, Vec2(0, 0));
    Sprite* slider
        = background ? ControlUtils::addSpriteToTarget("colourPicker.png", target, pos, Vec2(0.5f, 0.5f)) : nullptr;
    if (slider == nullptr) {
        if (background != nullptr)
            background->removeFromParent();
        return false;
    }
    setBackground(background);
    setSlider(slider);
    // Puts the marker at the left middle of the background's box, the side where setHuePercentage
    // places hue 0.
    _slider->setPosition(Vec2(pos.x, pos.y + _background->getBoundingBox().size.height * 0.5f));
    _startPos = pos;
    _hue = 0.0f;
    _huePercentage = 0.0f;
    return true;
}

void ControlHuePicker::setHue(float hueValue)
{
    _hue = hueValue;
    // A hue of 90 degrees becomes 0.25 here, and setHuePercentage then sets _hue back to 90.
    setHuePercentage(_hue / 360.0f);
}

void ControlHuePicker::setHuePercentage(float hueValueInPercent)
{
    _huePercentage = hueValueInPercent;
    _hue = _huePercentage * 360.0f;
    if (std::isnan(hueValueInPercent))
        return; // a grey has no hue: the marker stays
    if (!_background || !_slider)
        return; // a picker made without parts keeps the value only
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    const float radius = box.size.width * 0.5f - kMarkerInset;
    // Hue 0 maps to -180 degrees, to the left of the centre, and 0.25 maps to -90, straight below
    // it. The factor converts degrees to radians.
    const float angle = (hueValueInPercent * 360.0f - 180.0f) * 0.017453292f;
    _slider->setPosition(Vec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)));
}

void ControlHuePicker::setBackground(Sprite* sprite)
{
    setRetained(_background, sprite);
}

void ControlHuePicker::setSlider(Sprite* sprite)
{
    setRetained(_slider, sprite);
}

void ControlHuePicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider != nullptr)
        _slider->setOpacity(enabled ? 255 : 128);
}

void ControlHuePicker::updateSliderPosition(const Vec2& location)
{
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    // Inverse of the placement in setHuePercentage: atan2 gives -180..180 degrees, and adding 180
    // makes it 0..360. A touch straight below the centre therefore gives hue 90.
    const float angle = std::atan2(location.y - centre.y, location.x - centre.x) * 57.29578f + 180.0f;
    setHue(angle);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlHuePicker::checkSliderPosition(const Vec2& location)
{
    // For a touch at (60, 0), dx is 70, inside the band. For (40, 0) it is 50, outside the band,
    // and the marker stays put.
    const double dx = static_cast<double>(location.x) - kRingCentreX;
    const double dy = location.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (kRingInner < distance && distance < kRingOuter) {
        updateSliderPosition(location);
        return true;
    }
    return false;
}

bool ControlHuePicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible())
        return false;
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlHuePicker::onTouchMoved(Touch* touch, Event*)
{
    // A drag that leaves the band moves nothing until it comes back onto the ring.
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace calyx::extension
