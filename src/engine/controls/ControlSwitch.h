#pragma once

#include "engine/actions/ActionTween.h"
#include "engine/controls/Control.h"
#include "engine/scene/Sprite.h"

namespace calyx {
class ClippingNode;
class Label;
class Texture2D;
} // namespace calyx

namespace calyx::extension {

// The picture of a switch: a sprite showing the mask texture, with a
// clipping child that slides an "on" sprite, an "off" sprite, two optional
// labels and a thumb horizontally where the mask's alpha is above 0.1.
class ControlSwitchSprite : public Sprite, public ActionTweenDelegate {
public:
    // Null (and a log line) when the mask, on, off or thumb sprite is null.
    static ControlSwitchSprite* create(
        Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel);

    bool initWithMaskSprite(
        Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel);
    // Places the moving parts for the slider x position.
    void needsLayout();

    // Held to [off position, on position]; lays out.
    virtual void setSliderXPosition(float sliderXPosition);
    float getSliderXPosition() const { return _sliderXPosition; }
    virtual float getOnPosition() const { return _onPosition; }
    virtual void setOnPosition(float position) { _onPosition = position; }
    virtual float getOffPosition() const { return _offPosition; }
    virtual void setOffPosition(float position) { _offPosition = position; }
    virtual Texture2D* getMaskTexture() const { return _maskTexture; }
    virtual void setMaskTexture(Texture2D* texture);
    virtual Sprite* getOnSprite() const { return _onSprite; }
    virtual void setOnSprite(Sprite* sprite);
    virtual Sprite* getOffSprite() const { return _offSprite; }
    virtual void setOffSprite(Sprite* sprite);
    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Label* getOnSideLabel() const { return _onLabel; }
    virtual void setOnSideLabel(Label* label);
    virtual Label* getOffSideLabel() const { return _offLabel; }
    virtual void setOffSideLabel(Label* label);

    // The tween of "sliderXPosition"; the key is not looked at.
    void updateTweenAction(float value, const std::string& key) override;

    ControlSwitchSprite();

protected:
    ~ControlSwitchSprite() override;

private:
    float _sliderXPosition = 0;
    float _onPosition = 0;
    float _offPosition = 0;
    Texture2D* _maskTexture = nullptr;
    Sprite* _onSprite = nullptr;
    Sprite* _offSprite = nullptr;
    Sprite* _thumbSprite = nullptr;
    Label* _onLabel = nullptr;
    Label* _offLabel = nullptr;
    Sprite* _clipperStencil = nullptr;
};

// An on/off switch. A tap toggles it; a drag moves the slider with the
// finger and the release snaps by which half the finger is over. Changes
// animate over 0.2 s and send VALUE_CHANGED. Main thread only.
class ControlSwitch : public Control {
public:
    // Null (and a log line) when a sprite is missing.
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    static ControlSwitch* create(
        Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel);

    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    bool initWithMaskSprite(
        Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite, Label* onLabel, Label* offLabel);

    void setOn(bool isOn);
    // Sends VALUE_CHANGED also when the state does not change.
    void setOn(bool isOn, bool animated);
    bool isOn() const { return _on; }
    bool hasMoved() const { return _moved; }
    ControlSwitchSprite* getSwitchSprite() const { return _switchSprite; }

    // Stores the flag without touching the state; dims the picture to 128.
    void setEnabled(bool enabled) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // The touch in the switch's own space.
    Vec2 locationFromTouch(Touch* touch);

    ControlSwitch();

protected:
    ~ControlSwitch() override;

private:
    void finishTouch(Touch* touch);

    ControlSwitchSprite* _switchSprite = nullptr;
    float _initialTouchXPosition = 0;
    bool _moved = false;
    bool _on = false;
};

} // namespace calyx::extension
