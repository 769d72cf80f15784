#pragma once

#include "engine/base/Vector.h"
#include "engine/core/EventKeyboard.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <cstdint>
#include <string>
#include <vector>

namespace calyx {

class Acceleration;
class Event;
class EventListener;
class Touch;

// A full-window node whose switches wire its own virtual input handlers to
// event listeners: touches (all at once or one by one, optionally
// swallowing), keys and the accelerometer. Subclasses receive input by
// overriding the handlers. Where the node is script-controlled the handlers
// forward to the script engine as script events. Main thread only.
//
// The listeners the switches register follow the node (paused, resumed and
// removed with it); the layer remembers them without retaining them.
class Layer : public Node {
public:
    // How touches reach the layer.
    enum class TouchMode : int {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    // An autoreleased layer the size of the window, or null when it cannot be made.
    static Layer* create();

    // Content size = the director's window size in points; answers true.
    bool init() override;
    // "<Layer | Tag = N>".
    std::string getDescription() const override;

    // Hooks of the older input interface: never called by the engine, kept
    // for subclasses and scripts written against it.
    virtual bool legacyTouchBegan(Touch* touch, Event* event);
    virtual void legacyTouchMoved(Touch* touch, Event* event);
    virtual void legacyTouchEnded(Touch* touch, Event* event);
    virtual void legacyTouchCancelled(Touch* touch, Event* event);
    virtual void legacyTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void legacyTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void legacyTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void legacyTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    // One-by-one handlers. With a script engine of the other kind (script
    // type 1) each sends a single-touch script event (codes 0 began, 1 moved,
    // 2 ended, 3 cancelled); onTouchBegan then answers whether the script
    // handled it, and true otherwise.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

    // All-at-once handlers; script type 1 sends a multi-touch script event
    // with the touch vector, otherwise nothing.
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    virtual void legacyDidAccelerate(Acceleration* acceleration);
    // Any script type other than 0 sends an accelerometer script event.
    virtual void onAcceleration(Acceleration* acceleration, Event* event);

    virtual void legacyRegisterWithTouchDispatcher();

    // Nothing when unchanged; while touch is enabled the listener is rebuilt
    // in the new mode.
    virtual void setTouchMode(TouchMode mode);
    virtual TouchMode getTouchMode() const { return _touchMode; }
    // Whether the one-by-one listener hides the touches it claims; nothing
    // when unchanged; while touch is enabled the listener is rebuilt.
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }

    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    // Nothing when unchanged; switches the device accelerometer and
    // registers (or removes) the acceleration listener.
    virtual void setAccelerometerEnabled(bool enabled);
    // Seconds between samples; reaches the device only while the
    // accelerometer is enabled and the layer is running.
    virtual void setAccelerometerInterval(double interval);

    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    // Nothing when unchanged; registers (or removes) a keyboard listener
    // calling onKeyPressed and onKeyReleased.
    virtual void setKeyboardEnabled(bool enabled);

    virtual void legacyKeyBackClicked();
    virtual void legacyKeyMenuClicked();

    // Nothing.
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    // Any script type other than 0 sends a keypad script event.
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);

    // The keyboard switch under its older name.
    virtual bool isKeypadEnabled() const { return _keyboardEnabled; }
    virtual void setKeypadEnabled(bool enabled);

    virtual void legacyKeyPressed(int keyCode);
    virtual void legacyKeyReleased(int keyCode);

    bool isTouchEnabled() const { return _touchEnabled; }
    // Nothing when unchanged. Enabling registers one listener of the current
    // mode with scene-graph priority on this layer; disabling removes it.
    void setTouchEnabled(bool enabled);

public:
    // A layer with the defaults only; init gives it the window size.
    Layer();

protected:
    ~Layer() override;

    bool _touchEnabled = false;
    bool _accelerometerEnabled = false;
    bool _keyboardEnabled = false;
    EventListener* _touchListener = nullptr;
    EventListener* _keyboardListener = nullptr;
    EventListener* _accelerationListener = nullptr;
    TouchMode _touchMode = TouchMode::ALL_AT_ONCE;
    bool _swallowsTouches = true;

private:
    // Sends a touch script event when the layer's script type is 1; answers
    // the script's result (0 when nothing was sent).
    int sendTouchScriptEvent(int scriptEventType, int action, void* touches, Event* event);
};

// A layer filled with one colour (and opacity): a rectangle from (0, 0) to
// its content size drawn by a custom render command.
class LayerColor : public Layer, public BlendProtocol {
public:
    // Transparent black, window size.
    static LayerColor* create();
    static LayerColor* create(const Color4B& color, float width, float height);
    // Window size.
    static LayerColor* create(const Color4B& color);

    // As initWithColor with transparent black.
    bool init() override;
    bool initWithColor(const Color4B& color, float width, float height);
    // Window size.
    bool initWithColor(const Color4B& color);

    // "<LayerColor | Tag = N>".
    std::string getDescription() const override;

    // Content size keeping the other dimension.
    void changeWidth(float width);
    void changeHeight(float height);
    void changeWidthAndHeight(float width, float height);

    // (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) after initialisation.
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // Also moves the rectangle's far corners.
    void setContentSize(const Size& size) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // The corner colours follow the displayed colour and opacity.
    void onDisplayedColorChanged() override;

    // Corners in the order bottom left, bottom right, top left, top right.
    const Vec2* getSquareVertices() const { return _squareVertices; }
    const Color4F* getSquareColors() const { return _squareColors; }
    // The corners in world space as of the last draw.
    const Vec3* getTransformedVertices() const { return _noMVPVertices; }

public:
    // Transparent black with no size until an init.
    LayerColor();

protected:
    ~LayerColor() override;

    // The command's callback: draws the rectangle as a 4-vertex strip.
    void onDraw(const Mat4& transform, uint32_t flags);
    // Recomputes the four corner colours.
    virtual void updateColor();

    BlendFunc _blendFunc = BlendFunc::Premultiplied;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Vec3 _noMVPVertices[4];

private:
    // Copies of the traversal's transform and flags for the command's callback.
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};

// A LayerColor whose corners blend from a start colour (the node's own
// colour) to an end colour along a direction vector.
class LayerGradient : public LayerColor {
public:
    // Opaque black to opaque black.
    static LayerGradient* create();
    // Along (0, -1): the start colour at the top, the end colour at the bottom.
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& vector);

    bool init() override;
    bool initWithColor(const Color4B& start, const Color4B& end);
    bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector);

    // Every setter recomputes the corner colours.
    // The start colour is the node's own colour.
    void setStartColor(const Color3B& color);
    const Color3B& getStartColor() const;
    void setEndColor(const Color3B& color);
    const Color3B& getEndColor() const { return _endColor; }
    void setStartOpacity(uint8_t opacity);
    uint8_t getStartOpacity() const { return _startOpacity; }
    void setEndOpacity(uint8_t opacity);
    uint8_t getEndOpacity() const { return _endOpacity; }
    void setVector(const Vec2& vector);
    const Vec2& getVector() const { return _alongVector; }
    // When set (the default) the colours are spread so that a diagonal vector
    // still reaches the full start and end colours at the corners.
    void setCompressedInterpolation(bool compressed);
    bool isCompressedInterpolation() const { return _isCompressedInterpolation; }

public:
    LayerGradient() = default;

protected:
    void updateColor() override;

    // Kept for layout; the start colour is the node's colour.
    Color3B _startColor { 255, 255, 255 };
    Color3B _endColor { 255, 255, 255 };
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    Vec2 _alongVector { 0.0f, -1.0f };
    bool _isCompressedInterpolation = true;
};

// Holds several layers and shows exactly one of them as its child.
class LayerMultiplex : public Layer {
public:
    // Window size, no layers.
    static LayerMultiplex* create();
    // The layers retained in order; the first one is shown. An empty array
    // gives a multiplex that shows nothing until layers are added and one is
    // switched to.
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);

    bool init() override;
    bool initWithArray(const Vector<Layer*>& layers);

    // "<LayerMultiplex | Tag = N, Layers = M" (the number of children; the
    // text has no closing bracket).
    std::string getDescription() const override;

    // Appends the layer (retained) without showing it; a null layer, the
    // multiplex itself or an ancestor (it would keep itself alive) is ignored
    // with a log line. initWithArray and createWithArray add theirs so.
    void addLayer(Layer* layer);
    // Removes the shown layer (with clean-up) and shows layer n. An index
    // outside the list, or naming a released entry, is refused with a log line.
    void switchTo(int n);
    // As switchTo, but the shown layer is also released and its entry left
    // empty.
    void switchToAndReleaseMe(int n);

    int getEnabledLayer() const { return _enabledLayer; }
    // The layer at the index; null outside the list or for a released entry.
    Layer* getLayerAt(int index) const;
    int getLayerCount() const { return static_cast<int>(_layers.size()); }

public:
    LayerMultiplex() = default;

protected:
    ~LayerMultiplex() override;

    // Shared checks of the two switches; false (logged) when n cannot be shown.
    bool canSwitchTo(int n, const char* operation) const;

    int _enabledLayer = 0;
    // Retained; an entry is null after switchToAndReleaseMe released it.
    std::vector<Layer*> _layers;
};

// A layer that also answers the colour interface; every colour and opacity
// operation is the node's own.
class __LayerRGBA : public Layer, public __RGBAProtocol {
public:
    static __LayerRGBA* create();

    uint8_t getOpacity() const override { return Layer::getOpacity(); }
    uint8_t getDisplayedOpacity() const override { return Layer::getDisplayedOpacity(); }
    void setOpacity(uint8_t opacity) override { Layer::setOpacity(opacity); }
    void updateDisplayedOpacity(uint8_t parentOpacity) override { Layer::updateDisplayedOpacity(parentOpacity); }
    bool isCascadeOpacityEnabled() const override { return Layer::isCascadeOpacityEnabled(); }
    void setCascadeOpacityEnabled(bool enabled) override { Layer::setCascadeOpacityEnabled(enabled); }
    const Color3B& getColor() const override { return Layer::getColor(); }
    const Color3B& getDisplayedColor() const override { return Layer::getDisplayedColor(); }
    void setColor(const Color3B& color) override { Layer::setColor(color); }
    void updateDisplayedColor(const Color3B& parentColor) override { Layer::updateDisplayedColor(parentColor); }
    bool isCascadeColorEnabled() const override { return Layer::isCascadeColorEnabled(); }
    void setCascadeColorEnabled(bool enabled) override { Layer::setCascadeColorEnabled(enabled); }
    void setOpacityModifyRGB(bool value) override { Layer::setOpacityModifyRGB(value); }
    bool isOpacityModifyRGB() const override { return Layer::isOpacityModifyRGB(); }

public:
    __LayerRGBA() = default;
};

} // namespace calyx
