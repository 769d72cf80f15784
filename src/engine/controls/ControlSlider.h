#pragma once

#include "engine/controls/Control.h"

namespace calyx {
class Sprite;
}

namespace calyx::extension {

// A horizontal slider: a background track, a progress bar cut to the value,
// a thumb, and a selected thumb shown while dragging. The value stays in
// [minimum, maximum]; touches are further held to the allowed sub-range.
// Every setValue sends VALUE_CHANGED. Main thread only.
class ControlSlider : public Control {
public:
    // Sprites made from image files; null (and a log line) when a file does
    // not load.
    static ControlSlider* create(const char* bgFile, const char* progressFile, const char* thumbFile);
    static ControlSlider* create(
        const char* bgFile, const char* progressFile, const char* thumbFile, const char* selectedThumbFile);
    // Null (and a log line) when a sprite is null.
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    static ControlSlider* create(
        Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite, Sprite* selectedThumbSprite);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    // Ends the drag's look (thumb back, not selected) without a value change.
    void onTouchCancelled(Touch* touch, Event* event) override;

    void setEnabled(bool enabled) override;
    void needsLayout() override;
    // The bounding box widened by half a thumb on each side; edges inside.
    bool isTouchInside(Touch* touch) override;

    // The selected thumb is a grey copy of the thumb.
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    virtual bool initWithSprites(
        Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite, Sprite* selectedThumbSprite);

    // Values that are not numbers are refused with a log line.
    virtual void setMaximumValue(float maximumValue);
    virtual void setValue(float value);
    virtual void setMinimumValue(float minimumValue);
    virtual float getValue() const { return _value; }
    virtual float getMinimumValue() const { return _minimumValue; }
    virtual float getMaximumValue() const { return _maximumValue; }
    virtual float getMinimumAllowedValue() const { return _minimumAllowedValue; }
    virtual void setMinimumAllowedValue(float value) { _minimumAllowedValue = value; }
    virtual float getMaximumAllowedValue() const { return _maximumAllowedValue; }
    virtual void setMaximumAllowedValue(float value) { _maximumAllowedValue = value; }
    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Sprite* getSelectedThumbSprite() const { return _selectedThumbSprite; }
    virtual void setSelectedThumbSprite(Sprite* sprite);
    virtual Sprite* getProgressSprite() const { return _progressSprite; }
    virtual void setProgressSprite(Sprite* sprite);
    virtual Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(Sprite* sprite);

    // The touch in the slider's space, x held to the track.
    Vec2 locationFromTouch(Touch* touch);
    // The value for a point in the slider's space, held to the allowed range.
    float valueForLocation(const Vec2& location) const;

    ControlSlider();

protected:
    ~ControlSlider() override;

    void sliderBegan(const Vec2& location);
    void sliderMoved(const Vec2& location);
    void sliderEnded(const Vec2& location);

private:
    void showThumb(bool dragging);

    float _value = 0;
    float _minimumValue = 0;
    float _maximumValue = 0;
    float _minimumAllowedValue = 0;
    float _maximumAllowedValue = 0;
    Sprite* _thumbSprite = nullptr;
    Sprite* _selectedThumbSprite = nullptr;
    Sprite* _progressSprite = nullptr;
    Sprite* _backgroundSprite = nullptr;
};

} // namespace calyx::extension
