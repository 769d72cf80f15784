#pragma once

#include "engine/controls/Control.h"

namespace calyx {
class Sprite;
}

namespace calyx::extension {

// A hue ring with a draggable marker. Its sprites live in a target node
// given at initialisation (the colour picker's batch); the picker itself
// draws nothing and handles touches on the ring. Main thread only.
class ControlHuePicker : public Control {
public:
    // Null (and a log line) when a frame of the sheet is missing.
    static ControlHuePicker* create(Node* target, const Vec2& pos);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    // Dims the marker to 128 when disabled.
    void setEnabled(bool enabled) override;

    virtual bool initWithTargetAndPos(Node* target, const Vec2& pos);
    virtual float getHue() const { return _hue; }
    virtual void setHue(float hueValue);
    virtual float getHuePercentage() const { return _huePercentage; }
    // Places the marker on the ring (unclamped); an undefined (NaN) hue
    // leaves the marker where it was.
    virtual void setHuePercentage(float hueValueInPercent);
    virtual Sprite* getBackground() const { return _background; }
    virtual void setBackground(Sprite* sprite);
    virtual Sprite* getSlider() const { return _slider; }
    virtual void setSlider(Sprite* sprite);
    virtual const Vec2& getStartPos() const { return _startPos; }

    ControlHuePicker();

protected:
    ~ControlHuePicker() override;

private:
    void updateSliderPosition(const Vec2& location);
    bool checkSliderPosition(const Vec2& location);

    float _hue = 0;
    float _huePercentage = 0;
    Sprite* _background = nullptr;
    Sprite* _slider = nullptr;
    Vec2 _startPos;
};

} // namespace calyx::extension
