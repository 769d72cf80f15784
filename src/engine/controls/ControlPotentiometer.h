#pragma once

#include "engine/controls/Control.h"

namespace calyx {
class ProgressTimer;
class Sprite;
} // namespace calyx

namespace calyx::extension {

// A rotary knob: a track, a progress timer showing the value as an arc and
// a thumb turned with the value. Turning a finger around the timer's
// position changes the value in proportion to the angle swept; a full turn
// spans the range. Every setValue sends VALUE_CHANGED. Main thread only.
class ControlPotentiometer : public Control {
public:
    // Null (and a log line) when an image does not load.
    static ControlPotentiometer* create(const char* backgroundFile, const char* progressFile, const char* thumbFile);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    // Ends the turn's look (thumb white, not selected) without a value change.
    void onTouchCancelled(Touch* touch, Event* event) override;

    void setEnabled(bool enabled) override;
    // Strictly within half the smaller side of the content from the timer's position.
    bool isTouchInside(Touch* touch) override;

    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual ProgressTimer* getProgressTimer() const { return _progressTimer; }
    virtual void setProgressTimer(ProgressTimer* timer);
    virtual const Vec2& getPreviousLocation() const { return _previousLocation; }
    virtual void setPreviousLocation(const Vec2& location) { _previousLocation = location; }

    // Null parts are refused with a log line.
    bool initWithTrackSprite_ProgressTimer_ThumbSprite(
        Sprite* trackSprite, ProgressTimer* progressTimer, Sprite* thumbSprite);

    // Held to [minimum, maximum]; a value that is not a number is refused
    // with a log line.
    void setValue(float value);
    float getValue() const { return _value; }
    // Keeps the minimum below the maximum and moves the value to the
    // maximum (setMinimumValue) or the minimum (setMaximumValue).
    void setMinimumValue(float minimumValue);
    float getMinimumValue() const { return _minimumValue; }
    void setMaximumValue(float maximumValue);
    float getMaximumValue() const { return _maximumValue; }

    static float distanceBetweenPointAndPoint(const Vec2& point1, const Vec2& point2);
    // The angle from line B to line A in degrees, each measured from +y
    // growing clockwise.
    static float angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
        const Vec2& beginLineA, const Vec2& endLineA, const Vec2& beginLineB, const Vec2& endLineB);

    // The touch phases at a location in the control's space, for callers
    // that drive the knob from their own touch handling.
    void potentiometerBegan(const Vec2& location);
    void potentiometerMoved(const Vec2& location);
    void potentiometerEnded(const Vec2& location);

    ControlPotentiometer();

protected:
    ~ControlPotentiometer() override;

private:
    float _value = 0;
    float _minimumValue = 0;
    float _maximumValue = 0;
    Sprite* _thumbSprite = nullptr;
    ProgressTimer* _progressTimer = nullptr;
    Vec2 _previousLocation;
};

} // namespace calyx::extension
