#pragma once

#include "engine/controls/Control.h"
#include "engine/controls/ControlUtils.h"

namespace calyx {
class Sprite;
}

namespace calyx::extension {

class ControlHuePicker;
class ControlSaturationBrightnessPicker;

// A colour panel: a hue ring and a saturation-brightness square drawn from
// one sprite sheet ("extensions/CCControlColourPickerSpriteSheet.plist" and
// its image). Keeps the colour as HSV, shows it as the node's colour and
// reports every change made on the panel with VALUE_CHANGED. Main thread
// only.
class ControlColourPicker : public Control {
public:
    // Null (and a log line) when the sheet or one of its frames is missing.
    static ControlColourPicker* create();

    // Sets the panel to the colour; sends nothing.
    void setColor(const Color3B& colour) override;
    bool init() override;

    // The panel itself never claims a touch; its pickers do.
    bool onTouchBegan(Touch* touch, Event* event) override;
    // Passed on to both pickers.
    void setEnabled(bool enabled) override;

    virtual ControlSaturationBrightnessPicker* getcolourPicker() const { return _colourPicker; }
    virtual void setcolourPicker(ControlSaturationBrightnessPicker* picker);
    virtual ControlHuePicker* getHuePicker() const { return _huePicker; }
    virtual void setHuePicker(ControlHuePicker* picker);
    virtual Sprite* getBackground() const { return _background; }
    virtual void setBackground(Sprite* sprite);

    const HSV& getHSV() const { return _hsv; }

    void hueSliderValueChanged(Ref* sender, EventType controlEvent);
    void colourSliderValueChanged(Ref* sender, EventType controlEvent);

    ControlColourPicker();

protected:
    ~ControlColourPicker() override;

private:
    // Brings the pickers to the colour; the short form leaves the square's marker.
    void updateControlPicker(bool withDragger);
    void showHSV();

    HSV _hsv;
    ControlSaturationBrightnessPicker* _colourPicker = nullptr;
    ControlHuePicker* _huePicker = nullptr;
    Sprite* _background = nullptr;
};

} // namespace calyx::extension
