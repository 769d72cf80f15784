/*
 * Builds an on/off switch from a mask, an on, an off and a thumb sprite plus optional labels.
 * ControlSwitchSprite draws the mask texture and holds a clipping node whose stencil is a second
 * sprite of that texture, so the sliding parts show only inside the mask. One number, the slider x
 * position, held between the off and on positions, drives every placement in needsLayout.
 * ControlSwitch owns one such sprite and turns touches into slider moves or toggles. It animates
 * the slider with an ActionTween whose ticks come back through updateTweenAction.
 */
#include "engine/controls/ControlSwitch.h"

#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/rendering/Texture2D.h"
#include "engine/scene/ClippingNode.h"
#include "engine/text/Label.h"

namespace calyx::extension {

namespace {

// Length of the animated slide in setOn, in seconds.
constexpr float kToggleDuration = 0.2f;
constexpr float kMaskAlphaThreshold = 0.1f;
// Grey tint the thumb takes while a finger is down; finishTouch sets it back to white.
const Color3B kThumbPressed(166, 166, 166);

// Shared by both init paths: the labels may be null, but none of the four sprites may be.
bool hasParts(Sprite* mask, Sprite* on, Sprite* off, Sprite* thumb)
{
    if (mask != nullptr && on != nullptr && off != nullptr && thumb != nullptr)
        return true;
    logMessage("ControlSwitch: a switch needs a mask, an on, an off and a thumb sprite");
    return false;
}

} // namespace

// ---- ControlSwitchSprite ----------------------------------------------------

ControlSwitchSprite::ControlSwitchSprite() = default;

// Clears every held member through setRetained with a typed null, the stencil made in init
// included.
ControlSwitchSprite::~ControlSwitchSprite()
{
    setRetained(_onSprite, static_cast<Sprite*>(nullptr));
    setRetained(_offSprite, static_cast<Sprite*>(nullptr));
    setRetained(_thumbSprite, static_cast<Sprite*>(nullptr));
    setRetained(_onLabel, static_cast<Label*>(nullptr));
    setRetained(_offLabel, static_cast<Label*>(nullptr));
    setRetained(_maskTexture, static_cast<Texture2D*>(nullptr));
    setRetained(_clipperStencil, static_cast<Sprite*>(nullptr));
}

ControlSwitchSprite* ControlSwitchSprite::create(
    Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    // A failed init is released rather than autoreleased, so the caller gets either a usable
    // sprite or null.
    auto* sprite = new ControlSwitchSprite();
    if (!sprite->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel)) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

bool ControlSwitchSprite::initWithMaskSprite(
    Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    if (!hasParts(maskSprite, onSprite, offSprite, thumbSprite))
        return false;
    // The mask texture is used three times below: as this sprite's picture, as the stencil's
    // picture and as the source of the size. A sprite without one is therefore refused.
    if (maskSprite->getTexture() == nullptr) {
        logMessage("ControlSwitch: the mask sprite has no picture");
        return false;
    }
    if (!Sprite::initWithTexture(maskSprite->getTexture()))
        return false;
    // The on position is the origin and the off position lies left of it. With an on sprite 100
    // wide and a thumb 40 wide, off is 20 - 100 = -80. Starting at the on position matches
    // ControlSwitch, which sets its flag on.
    _onPosition = 0;
    _offPosition = thumbSprite->getContentSize().width * 0.5f - onSprite->getContentSize().width;
    _sliderXPosition = _onPosition;

    setOnSprite(onSprite);
    setOffSprite(offSprite);
    setThumbSprite(thumbSprite);
    setOnSideLabel(onLabel);
    setOffSideLabel(offLabel);

    // Children added in this order are drawn in this order, so the thumb, added last, covers the
    // sprites and labels.
    ClippingNode* clipper = ClippingNode::create();
    setRetained(_clipperStencil, Sprite::createWithTexture(maskSprite->getTexture()));
    // With the mask texture as stencil, parts are drawn only where the mask's alpha exceeds the
    // threshold.
    clipper->setAlphaThreshold(kMaskAlphaThreshold);
    clipper->setStencil(_clipperStencil);
    clipper->addChild(onSprite);
    clipper->addChild(offSprite);
    if (onLabel != nullptr)
        clipper->addChild(onLabel);
    if (offLabel != nullptr)
        clipper->addChild(offLabel);
    clipper->addChild(thumbSprite);
    // Dimming the switch dims every part, not only the mask picture.
    clipper->setCascadeOpacityEnabled(true);
    setCascadeOpacityEnabled(true);
    addChild(clipper);

    setMaskTexture(maskSprite->getTexture());
    // The switch takes the mask's size; ControlSwitch copies this size, and finishTouch halves its
    // width.
    setContentSize(_maskTexture->getContentSize());
    needsLayout();
    return true;
}

// Every placement follows the slider x position s. The on sprite is centred at half its width plus
// s, the off sprite sits right after it, and the thumb sits on the seam between them. Example: an
// on width of 100 and s = -80 put the on centre at -30 and the seam and thumb at 20. Labels are
// pushed a sixth of the thumb width away from the seam, outward.
void ControlSwitchSprite::needsLayout()
{
    const Size on = _onSprite->getContentSize();
    const Size off = _offSprite->getContentSize();
    const Size mask = _maskTexture->getContentSize();
    const float thumbWidth = _thumbSprite->getContentSize().width;
    _onSprite->setPosition(Vec2(on.width * 0.5f + _sliderXPosition, on.height * 0.5f));
    _offSprite->setPosition(Vec2(on.width + off.width * 0.5f + _sliderXPosition, off.height * 0.5f));
    _thumbSprite->setPosition(Vec2(on.width + _sliderXPosition, mask.height * 0.5f));
    _clipperStencil->setPosition(Vec2(mask.width * 0.5f, mask.height * 0.5f));
    if (_onLabel != nullptr) {
        _onLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        _onLabel->setPosition(Vec2(_onSprite->getPosition().x - thumbWidth / 6, on.height * 0.5f));
    }
    if (_offLabel != nullptr) {
        _offLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        _offLabel->setPosition(Vec2(_offSprite->getPosition().x + thumbWidth / 6, off.height * 0.5f));
    }
    setFlippedY(true);
}

// Clamps to [off, on]: with off at -80, a drag to -120 stops at -80 and one to 15 stops at 0.
// Every change lays the parts out again at once.
void ControlSwitchSprite::setSliderXPosition(float sliderXPosition)
{
    if (sliderXPosition <= _offPosition)
        sliderXPosition = _offPosition;
    else if (sliderXPosition >= _onPosition)
        sliderXPosition = _onPosition;
    _sliderXPosition = sliderXPosition;
    needsLayout();
}

// Each frame of the tween lands here, so the animated value is clamped and laid out just like a
// drag.
void ControlSwitchSprite::updateTweenAction(float value, const std::string&)
{
    setSliderXPosition(value);
}

void ControlSwitchSprite::setMaskTexture(Texture2D* texture)
{
    setRetained(_maskTexture, texture);
}

void ControlSwitchSprite::setOnSprite(Sprite* sprite)
{
    setRetained(_onSprite, sprite);
}

void ControlSwitchSprite::setOffSprite(Sprite* sprite)
{
    setRetained(_offSprite, sprite);
}

void ControlSwitchSprite::setThumbSprite(Sprite* sprite)
{
    setRetained(_thumbSprite, sprite);
}

void ControlSwitchSprite::setOnSideLabel(Label* label)
{
    setRetained(_onLabel, label);
}

void ControlSwitchSprite::setOffSideLabel(Label* label)
{
    setRetained(_offLabel, label);
}

// ---- ControlSwitch ----------------------------------------------------------

ControlSwitch::ControlSwitch() = default;

ControlSwitch::~ControlSwitch()
{
    setRetained(_switchSprite, static_cast<ControlSwitchSprite*>(nullptr));
}

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite)
{
    return create(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

ControlSwitch* ControlSwitch::create(
    Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    // Same pattern as the sprite's create: release on a failed init, autorelease on success.
    auto* control = new ControlSwitch();
    if (!control->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel)) {
        control->release();
        return nullptr;
    }
    control->autorelease();
    return control;
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite)
{
    return initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

bool ControlSwitch::initWithMaskSprite(
    Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    // Checks the parts before Control::init, so a missing sprite fails early; the sprite's own
    // create repeats the check.
    if (!hasParts(maskSprite, onSprite, offSprite, thumbSprite) || !Control::init())
        return false;
    _on = true;
    ControlSwitchSprite* sprite
        = ControlSwitchSprite::create(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel);
    if (sprite == nullptr)
        return false;
    setRetained(_switchSprite, sprite);
    const Size size = sprite->getContentSize();
    // Centred at half its size, the picture spans 0..width of the switch's space, the space that
    // finishTouch measures in.
    sprite->setPosition(Vec2(size.width / 2, size.height / 2));
    addChild(sprite);
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(size);
    return true;
}

void ControlSwitch::setOn(bool isOn)
{
    setOn(isOn, false);
}

void ControlSwitch::setOn(bool isOn, bool animated)
{
    // The flag is stored first, so VALUE_CHANGED handlers read the new state even while the slide
    // is still running.
    _on = isOn;
    // A switch made without parts keeps the flag only.
    if (!_switchSprite) {
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
        return;
    }
    const float target = _on ? _switchSprite->getOnPosition() : _switchSprite->getOffPosition();
    // An animated change tweens from the current slider position, which after a drag may lie
    // between the two ends.
    if (animated)
        _switchSprite->runAction(
            ActionTween::create(kToggleDuration, "sliderXPosition", _switchSprite->getSliderXPosition(), target));
    else
        _switchSprite->setSliderXPosition(target);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSwitch::setEnabled(bool enabled)
{
    _enabled = enabled;
    // Opacity cascades from the switch sprite through the clipper to every part set up in init.
    // The flag is what onTouchBegan consults through isEnabled.
    if (_switchSprite != nullptr)
        _switchSprite->setOpacity(enabled ? 255 : 128);
}

Vec2 ControlSwitch::locationFromTouch(Touch* touch)
{
    return convertToNodeSpace(touch->getLocation());
}

bool ControlSwitch::onTouchBegan(Touch* touch, Event*)
{
    // Touches that land outside, or on a disabled or hidden switch, are declined, so the move and
    // end hooks never run for them.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    _moved = false;
    // Stores the grab point relative to the slider, so a drag keeps the finger over the same spot.
    // With the slider at 0 and a touch at 70, the stored value is 70, and a move to 50 puts the
    // slider at -20.
    _initialTouchXPosition = locationFromTouch(touch).x - _switchSprite->getSliderXPosition();
    _switchSprite->getThumbSprite()->setColor(kThumbPressed);
    _switchSprite->needsLayout();
    return true;
}

void ControlSwitch::onTouchMoved(Touch* touch, Event*)
{
    const float x = locationFromTouch(touch).x - _initialTouchXPosition;
    _moved = true;
    _switchSprite->setSliderXPosition(x);
}

void ControlSwitch::onTouchEnded(Touch* touch, Event*)
{
    finishTouch(touch);
}

void ControlSwitch::onTouchCancelled(Touch* touch, Event*)
{
    finishTouch(touch);
}

// A drag settles by where the finger is let go: on a switch 80 wide, a release at x 40 or more
// turns it on. A plain tap flips the state. Both paths animate and send VALUE_CHANGED, and a
// cancelled touch takes the same path.
void ControlSwitch::finishTouch(Touch* touch)
{
    _switchSprite->getThumbSprite()->setColor(Color3B::White);
    if (hasMoved())
        setOn(locationFromTouch(touch).x >= _switchSprite->getContentSize().width * 0.5f, true);
    else
        setOn(!_on, true);
}

} // namespace calyx::extension
