#pragma once

#include "engine/controls/Control.h"
#include "engine/controls/ControlUtils.h"

namespace calyx {
class Sprite;
}

namespace calyx::extension {

// A square tinted with the hue, on which a marker picks saturation (1 at the
// left edge) and brightness (1 at the top). Its sprites live in a target
// node given at initialisation, which owns them; the picker only handles
// touches. Main thread only.
class ControlSaturationBrightnessPicker : public Control {
public:
    // Null (and a log line) when a frame of the sheet is missing.
    static ControlSaturationBrightnessPicker* create(Node* target, const Vec2& pos);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    // Dims the marker to 128 when disabled.
    void setEnabled(bool enabled) override;

    virtual float getSaturation() const { return _saturation; }
    virtual float getBrightness() const { return _brightness; }
    virtual Sprite* getBackground() const { return _background; }
    virtual Sprite* getOverlay() const { return _overlay; }
    virtual Sprite* getShadow() const { return _shadow; }
    virtual Sprite* getSlider() const { return _slider; }
    virtual const Vec2& getStartPos() const { return _startPos; }
    virtual bool initWithTargetAndPos(Node* target, const Vec2& pos);
    // Tints the square with the fully saturated, full brightness hue.
    virtual void updateWithHSV(HSV hsv);
    // Moves the marker to the colour's saturation and brightness.
    virtual void updateDraggerWithHSV(HSV hsv);

    int getBoxPos() const { return _boxPos; }
    int getBoxSize() const { return _boxSize; }

    ControlSaturationBrightnessPicker();

protected:
    ~ControlSaturationBrightnessPicker() override;

private:
    void updateSliderPosition(Vec2 sliderPosition);
    bool checkSliderPosition(const Vec2& location);

    float _saturation = 0;
    float _brightness = 0;
    Sprite* _background = nullptr;
    Sprite* _overlay = nullptr;
    Sprite* _shadow = nullptr;
    Sprite* _slider = nullptr;
    Vec2 _startPos;
    int _boxPos = 0;
    int _boxSize = 0;
};

} // namespace calyx::extension
