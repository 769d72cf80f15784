#pragma once

#include "engine/widgets/Widget.h"

#include <functional>
#include <string>

namespace calyx {

class Sprite;

namespace ui {

class Scale9Sprite;

// A horizontal slider with an integer percent from 0 to 100: a bar across the
// width, a progress image from the left edge to the ball, and a ball with
// normal, pressed and disabled images. A touch must begin on the ball; then
// the touch's horizontal place sets the percent and every step is reported.
// Touch is on from the start.
class Slider : public Widget {
public:
    enum class EventType { PERCENT_CHANGED = 0 };
    using ccSliderCallback = std::function<void(Ref*, EventType)>;
    // A member function of a target, the older way of listening.
    using SEL_SlidPercentChangedEvent = void (Ref::*)(Ref*, EventType);

    static Slider* create();
    // The object-factory creator.
    static Ref* createInstance();

    std::string getDescription() const override;

    // An empty name leaves that image as it was.
    void loadBarTexture(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);
    void loadProgressBarTexture(const std::string& name, TextureSource source = TextureSource::LOCAL_FILE);
    void loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
        TextureSource source = TextureSource::LOCAL_FILE);
    void loadSlidBallTextureNormal(const std::string& normal, TextureSource source = TextureSource::LOCAL_FILE);
    void loadSlidBallTexturePressed(const std::string& pressed, TextureSource source = TextureSource::LOCAL_FILE);
    void loadSlidBallTextureDisabled(const std::string& disabled, TextureSource source = TextureSource::LOCAL_FILE);

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    void setCapInsetsBarRenderer(const Rect& capInsets);
    const Rect& getCapInsetsBarRenderer() const { return _capInsetsBarRenderer; }
    // The spelling is the one scripts know.
    void setCapInsetProgressBarRebderer(const Rect& capInsets);
    const Rect& getCapInsetsProgressBarRebderer() const { return _capInsetsProgressBarRenderer; }

    // Clamped to 0..100; never notifies.
    void setPercent(int percent);
    int getPercent() const { return _percent; }

    // Each replaces the earlier listener; the target is not retained.
    void addEventListener(const ccSliderCallback& callback) { _sliderEventCallback = callback; }
    void addEventListenerSlider(Ref* target, SEL_SlidPercentChangedEvent selector);

    // Only the ball catches a touch.
    bool hitTest(const Vec2& worldPoint) const override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    Scale9Sprite* getBarRenderer() const { return _barRenderer; }
    Scale9Sprite* getProgressBarRenderer() const { return _progressBarRenderer; }
    Node* getSlidBallRenderer() const { return _slidBallRenderer; }
    Sprite* getSlidBallNormalRenderer() const { return _slidBallNormalRenderer; }
    Sprite* getSlidBallPressedRenderer() const { return _slidBallPressedRenderer; }
    Sprite* getSlidBallDisabledRenderer() const { return _slidBallDisabledRenderer; }

    Slider();

protected:
    ~Slider() override;

    void onSizeChanged() override;
    void initRenderer() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    // The percent a point in node space stands for; 0 on a bar of no length.
    int percentAt(const Vec2& nodePoint) const;
    void dispatchPercentChanged();
    void fitBarRenderer();
    void fitProgressBarRenderer();
    void loadBallImage(
        Sprite* renderer, std::string& file, TextureSource& stored, const std::string& name, TextureSource source);

    Scale9Sprite* _barRenderer = nullptr;
    Scale9Sprite* _progressBarRenderer = nullptr;
    Size _progressBarTextureSize;
    Sprite* _slidBallNormalRenderer = nullptr;
    Sprite* _slidBallPressedRenderer = nullptr;
    Sprite* _slidBallDisabledRenderer = nullptr;
    Node* _slidBallRenderer = nullptr;
    float _barLength = 0.0f;
    int _percent = 0;
    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    std::string _textureFile;
    std::string _progressBarTextureFile;
    std::string _slidBallNormalTextureFile;
    std::string _slidBallPressedTextureFile;
    std::string _slidBallDisabledTextureFile;
    Rect _capInsetsBarRenderer;
    Rect _capInsetsProgressBarRenderer;
    Ref* _sliderEventListener = nullptr;
    SEL_SlidPercentChangedEvent _sliderEventSelector = nullptr;
    ccSliderCallback _sliderEventCallback;
    TextureSource _barTexType = TextureSource::LOCAL_FILE;
    TextureSource _progressBarTexType = TextureSource::LOCAL_FILE;
    TextureSource _ballNTexType = TextureSource::LOCAL_FILE;
    TextureSource _ballPTexType = TextureSource::LOCAL_FILE;
    TextureSource _ballDTexType = TextureSource::LOCAL_FILE;
    bool _barRendererAdaptDirty = true;
    bool _progressBarRendererDirty = true;
};

} // namespace ui
} // namespace calyx
