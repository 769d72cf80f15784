#pragma once

#include "engine/controls/Control.h"

namespace calyx {
class Label;
class Sprite;
} // namespace calyx

namespace calyx::extension {

// A stepper: a minus half and a plus half, each a sprite with a "-" or "+"
// label. A tap moves the value by one step within [minimum, maximum] (or
// wraps round at the ends); holding a half repeats the step, slowly at first.
// Reports changes with VALUE_CHANGED. Main thread only.
class ControlStepper : public Control {
public:
    enum class Part : int {
        MINUS = 0,
        PLUS = 1,
        NONE = 2,
    };

    // Null (and a log line) when a sprite is null.
    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);

    // The autorepeat tick.
    void update(float dt) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    virtual bool initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite);

    virtual void setWraps(bool wraps);
    // The bounds are not kept in order; each setter re-applies the value.
    virtual void setMinimumValue(double minimumValue);
    virtual void setMaximumValue(double maximumValue);
    virtual void setValue(double value);
    virtual double getValue() const { return _value; }
    virtual void setStepValue(double stepValue) { _stepValue = stepValue; }
    // Clamps or wraps the value into the range and stores it; sends
    // VALUE_CHANGED when `send` is set, also without a change. A value that
    // is not a number is refused with a log line.
    virtual void setValueWithSendingEvent(double value, bool send);
    virtual bool isContinuous() const { return _continuous; }
    virtual Sprite* getMinusSprite() const { return _minusSprite; }
    virtual void setMinusSprite(Sprite* sprite);
    virtual Sprite* getPlusSprite() const { return _plusSprite; }
    virtual void setPlusSprite(Sprite* sprite);
    virtual Label* getMinusLabel() const { return _minusLabel; }
    virtual void setMinusLabel(Label* label);
    virtual Label* getPlusLabel() const { return _plusLabel; }
    virtual void setPlusLabel(Label* label);

    bool getWraps() const { return _wraps; }
    double getMinimumValue() const { return _minimumValue; }
    double getMaximumValue() const { return _maximumValue; }
    double getStepValue() const { return _stepValue; }
    Part getTouchedPart() const { return _touchedPart; }

    // Picks the part under a point of the stepper's space and tints it.
    void updateLayoutUsingTouchLocation(const Vec2& location);
    // Steps after 0.45 s, then every 0.15 s (slower for the first four steps).
    void startAutorepeat();
    void stopAutorepeat();

    ControlStepper();

protected:
    ~ControlStepper() override;

private:
    void whitenSprites();

    double _value = 0;
    bool _continuous = false;
    bool _autorepeat = false;
    bool _wraps = false;
    double _minimumValue = 0;
    double _maximumValue = 0;
    double _stepValue = 0;
    bool _touchInsideFlag = false;
    Part _touchedPart = Part::NONE;
    int _autorepeatCount = 0;
    Sprite* _minusSprite = nullptr;
    Sprite* _plusSprite = nullptr;
    Label* _minusLabel = nullptr;
    Label* _plusLabel = nullptr;
};

} // namespace calyx::extension
