#pragma once

#include "engine/core/EventKeyboard.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/scene/ProtectedNode.h"

#include <functional>
#include <map>
#include <string>

namespace calyx {

class Event;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Touch;

namespace ui {

class LayoutParameter;

// What the layout managers read from a child: its current layout parameter.
class LayoutParameterProtocol {
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};

// The base of every UI widget: a protected node whose size and position may
// follow its parent's size, that can take touches, hold the focus and be
// cloned. Concrete widgets keep their render nodes as protected children and
// override the renderer hooks.
class Widget : public ProtectedNode, public LayoutParameterProtocol {
public:
    enum class FocusDirection { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3 };
    enum class PositionType { ABSOLUTE = 0, PERCENT = 1 };
    enum class SizeType { ABSOLUTE = 0, PERCENT = 1 };
    enum class TouchEventType { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELED = 3 };
    enum class TextureSource { LOCAL_FILE = 0, SPRITE_FRAME = 1 };
    enum class BrightStyle { NONE = -1, NORMAL = 0, HIGHLIGHT = 1 };

    using ccWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;
    using ccWidgetClickCallback = std::function<void(Ref*)>;

    // An autoreleased widget, or null when init fails.
    static Widget* create();

    // ---- Node overrides ----
    std::string getDescription() const override;
    void setPosition(const Vec2& position) override;
    using Node::setPosition;
    void setContentSize(const Size& contentSize) override;
    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    bool init() override;
    // Makes the widget's render nodes, once: init makes them when they are
    // missing. A widget made by its plain constructor for a script has them
    // made at once, so that every operation finds them before any init runs.
    void makeRenderers();

    // ---- States ----
    // Stores the flag only: a disabled widget and the widgets below it take no touches.
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    void setBright(bool bright);
    bool isBright() const { return _bright; }
    void setBrightStyle(BrightStyle style);
    BrightStyle getBrightStyle() const { return _brightStyle; }
    void setHighlighted(bool highlight);
    bool isHighlighted() const { return _highlight; }
    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX() const { return _flippedX; }
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY() const { return _flippedY; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    // Re-applies the colour and opacity so that new render nodes take them.
    void refreshDisplayedColorAndOpacity();

    // ---- Size and position ----
    virtual void setSize(const Size& size);
    virtual void setSizePercent(const Vec2& percent);
    const Size& getCustomSize() const { return _customSize; }
    const Vec2& getSizePercent() const { return _sizePercent; }
    // Takes effect at the next updateSizeAndPosition.
    void setSizeType(SizeType type) { _sizeType = type; }
    SizeType getSizeType() const { return _sizeType; }
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent() const { return _positionPercent; }
    // Takes effect at the next updateSizeAndPosition.
    void setPositionType(PositionType type) { _positionType = type; }
    PositionType getPositionType() const { return _positionType; }
    // Against the parent node's content size.
    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);
    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const { return _ignoreSize; }
    void setUnifySizeEnabled(bool enable) { _unifySize = enable; }
    bool isUnifySizeEnabled() const { return _unifySize; }
    virtual Size getLayoutSize() { return _contentSize; }
    virtual Node* getVirtualRenderer() { return this; }
    virtual Size getVirtualRendererSize() const { return _contentSize; }
    // Edges in the parent's coordinates, ignoring rotation and scale.
    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;
    // The anchor point in world coordinates.
    Vec2 getWorldPosition() const;

    // ---- Touch ----
    virtual void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    // Without a listener nothing happens; a new listener swallows again.
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const;
    void setPropagateTouchEvents(bool propagate) { _propagateTouchEvents = propagate; }
    bool isPropagateTouchEvents() const { return _propagateTouchEvents; }
    // The world point inside the content rectangle, edges included.
    virtual bool hitTest(const Vec2& worldPoint) const;
    // The point lies inside every clipping layout up the widget parents.
    bool isClippingParentContainsPoint(const Vec2& worldPoint);
    bool isAffectByClipping() const { return _affectByClipping; }
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    void propagateTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    // The base offers the phase on to the parent widget; scrolling containers
    // override it to take over touches that began on their children.
    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);
    const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
    const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
    const Vec2& getTouchEndPosition() const { return _touchEndPosition; }
    void addTouchEventListener(const ccWidgetTouchCallback& callback) { _touchEventCallback = callback; }
    void addClickEventListener(const ccWidgetClickCallback& callback) { _clickEventListener = callback; }

    // ---- Layout parameters ----
    // Stores (and retains) the parameter under its own type, replacing one of
    // that type, and makes that type current. Null is ignored.
    void setLayoutParameter(LayoutParameter* parameter);
    // The parameter stored under the current type, or null.
    LayoutParameter* getLayoutParameter() const override;

    // ---- Focus ----
    void setFocused(bool focus);
    bool isFocused() const { return _focused; }
    void setFocusEnabled(bool enable) { _focusEnabled = enable; }
    bool isFocusEnabled() const { return _focusEnabled; }
    static Widget* getCurrentFocusedWidget();
    void requestFocus();
    void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);
    void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    // Turns the d-pad keys into focus moves (one keyboard listener at most).
    static void enableDpadNavigation(bool enable);
    std::function<void(Widget*, Widget*)> onFocusChanged;
    std::function<Widget*(FocusDirection)> onNextFocusedWidget;

    // ---- Cloning ----
    Widget* clone();
    void copyProperties(Widget* model);

    // ---- Helpers ----
    // The parent node when it is a widget.
    Widget* getWidgetParent() const;
    // The nearest widget among the node's ancestors, or null.
    static Widget* getAncestorWidget(Node* node);

    // Builds and removes the d-pad keyboard listener; one exists at most.
    class FocusNavigationController {
    public:
        FocusNavigationController() = default;
        ~FocusNavigationController();
        FocusNavigationController(const FocusNavigationController&) = delete;
        FocusNavigationController& operator=(const FocusNavigationController&) = delete;

        void enableFocusNavigation(bool flag);
        void setFirstFocusedWidget(Widget* widget) { _firstFocusedWidget = widget; }
        Widget* getFirstFocusedWidget() const { return _firstFocusedWidget; }
        void onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);

    private:
        void addKeyboardEventListener();
        void removeKeyboardEventListener();

        EventListenerKeyboard* _keyboardListener = nullptr;
        Widget* _firstFocusedWidget = nullptr;
        bool _enableFocusNavigation = false;
        int _keyboardEventPriority = 1;
    };
    static FocusNavigationController* getFocusNavigationController();

    Widget() = default;

protected:
    ~Widget() override;

    // ---- Hooks for concrete widgets ----
    virtual void onSizeChanged();
    virtual void initRenderer() { }
    virtual void onPressStateChangedToNormal() { }
    virtual void onPressStateChangedToPressed() { }
    virtual void onPressStateChangedToDisabled() { }
    void dispatchTouchBegan();
    void dispatchTouchMoved();
    virtual void dispatchTouchEnded();
    virtual void dispatchTouchCanceled();
    virtual void updateFlippedX() { }
    virtual void updateFlippedY() { }
    virtual void adaptRenderers() { }
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget*) { }
    virtual void copyClonedWidgetChildren(Widget* model);
    // Sets the content size from a renderer that changed size.
    void adaptContentSizeToRenderer(const Size& rendererSize);

    // The layout container answers true; the focus search treats it apart.
    virtual bool isLayoutContainer() const { return false; }
    // A layout container with clipping enabled answers true: touches outside
    // it do not reach its children.
    virtual bool clipsTouches() const { return false; }

    // Parent size used by the percent rules: the parent's content size, or
    // zero without a parent.
    Size parentSizeForLayout() const;
    // One touch phase to the callbacks, keeping the widget alive meanwhile.
    void dispatchTouch(TouchEventType type, bool click);

    bool _renderersMade = false;
    bool _unifySize = false;
    bool _enabled = true;
    bool _bright = true;
    bool _touchEnabled = false;
    bool _highlight = false;
    bool _affectByClipping = false;
    bool _ignoreSize = false;
    bool _propagateTouchEvents = true;
    BrightStyle _brightStyle = BrightStyle::NONE;
    SizeType _sizeType = SizeType::ABSOLUTE;
    PositionType _positionType = PositionType::ABSOLUTE;
    int _actionTag = 0;
    Size _customSize;
    Vec2 _sizePercent;
    Vec2 _positionPercent;
    bool _hitted = false;
    EventListenerTouchOneByOne* _touchListener = nullptr;
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;
    bool _flippedX = false;
    bool _flippedY = false;
    // One retained parameter per type.
    std::map<int, LayoutParameter*> _layoutParameterDictionary;
    int _layoutParameterType = 0;
    bool _focused = false;
    bool _focusEnabled = true;
    ccWidgetTouchCallback _touchEventCallback;
    ccWidgetClickCallback _clickEventListener;

    static Widget* _focusedWidget;
    static FocusNavigationController* _focusNavigationController;
};

} // namespace ui
} // namespace calyx
