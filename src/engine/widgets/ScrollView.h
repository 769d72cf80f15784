#pragma once

#include "engine/widgets/Layout.h"

#include <functional>
#include <string>

namespace calyx::ui {

// A clipped window, the view size, onto a larger inner container that holds
// every child added to the scroll view. Scrolling moves the inner container:
// by touch (dragging, then gliding with inertia), by the animated scroll-to
// family and by the immediate jump-to family. With bounce on, the content may
// be pulled past an edge by up to a third of the view and springs back when
// let go. The per-frame motion runs from `update` while the view is in the
// running scene. Main thread only.
class ScrollView : public Layout {
public:
    enum class Direction { NONE = 0, VERTICAL = 1, HORIZONTAL = 2, BOTH = 3 };
    enum class EventType {
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM = 1,
        SCROLL_TO_LEFT = 2,
        SCROLL_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8,
    };
    using ccScrollViewCallback = std::function<void(Ref*, EventType)>;
    // A handler on a target object that is not retained.
    using SEL_ScrollViewEvent = void (Ref::*)(Ref*, int);

    // An autoreleased scroll view, or null.
    static ScrollView* create();
    static Ref* createInstance();

    std::string getDescription() const override;
    bool init() override;
    void onEnter() override;
    void update(float dt) override;

    // ---- Children go to the inner container ----
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // ---- Properties ----
    virtual void setDirection(Direction direction) { _direction = direction; }
    Direction getDirection() const { return _direction; }
    Layout* getInnerContainer() const { return _innerContainer; }
    // Each axis is at least the view's; the content stays anchored at the top.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }
    virtual void addEventListener(const ccScrollViewCallback& callback) { _eventCallback = callback; }
    void setLegacyEventListener(Ref* target, SEL_ScrollViewEvent handler)
    {
        _legacyTarget = target;
        _legacyHandler = handler;
    }
    // The layout type is the inner container's: its manager arranges the children.
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;
    void doLayout() override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // ---- Scroll step: moves within the edge limits; false when one was reached ----
    virtual bool scrollChildren(float offsetX, float offsetY);

    // ---- Animated scrolling; a time of zero or less jumps at once ----
    void scrollToBottom(float time, bool attenuated);
    void scrollToTop(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToTopLeft(float time, bool attenuated);
    void scrollToTopRight(float time, bool attenuated);
    void scrollToBottomLeft(float time, bool attenuated);
    void scrollToBottomRight(float time, bool attenuated);
    // Percent 0 is the top or the left, 100 the bottom or the right; not limited.
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);

    // ---- Immediate scrolling ----
    void jumpToBottom();
    void jumpToTop();
    void jumpToLeft();
    void jumpToRight();
    void jumpToTopLeft();
    void jumpToTopRight();
    void jumpToBottomLeft();
    void jumpToBottomRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToPercentBothDirection(const Vec2& percent);
    // Places the inner container; a non-positive coordinate is kept from
    // showing past the far edge, a positive one is not limited.
    void jumpToDestination(const Vec2& destination);

    // ---- Touch (the scroll view's own, and those of its children) ----
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    // ---- Motion state ----
    bool isAutoScrolling() const { return _autoScroll; }
    bool isBouncing() const { return _bouncing; }

    ScrollView();

protected:
    ~ScrollView() override;

    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    virtual void endRecordSlide();
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

    bool scrollChildrenVertical(float y);
    bool scrollChildrenHorizontal(float x);
    bool scrollChildrenBoth(float x, float y);
    void moveChildren(float x, float y);
    // Calls the scroll listeners; false when they removed the view (or an
    // ancestor of it): the caller then stops.
    bool dispatchScrollEvent(EventType type);
    // True when the scroll-to family may use the corner and both-axes forms.
    bool scrollsBothAxes() const { return _direction == Direction::BOTH; }

    void startAutoScroll(const Vec2& direction, float speed, bool attenuated, float acceleration);
    void stopAutoScroll();
    void startAutoScrollChildrenWithDestination(const Vec2& destination, float time, bool attenuated);
    void autoScrollChildren(float dt);
    void finishAutoScroll();
    bool checkCustomScrollDestination(float* x, float* y);
    // Sets the bounce flags, with an event for each edge passed; false when
    // an event removed the view.
    bool checkBounceBoundary();
    bool checkNeedBounce();
    void stopBounce();
    void bounceChildren(float dt);
    bool bounceScrollChildren(float x, float y);

    Layout* _innerContainer = nullptr;
    Direction _direction = Direction::VERTICAL;
    Vec2 _autoScrollDir;
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _bounceTopBoundary = 0.0f;
    float _bounceBottomBoundary = 0.0f;
    float _bounceLeftBoundary = 0.0f;
    float _bounceRightBoundary = 0.0f;
    bool _autoScroll = false;
    float _autoScrollAddUpTime = 0.0f;
    float _autoScrollOriginalSpeed = 0.0f;
    float _autoScrollAcceleration = -1000.0f;
    bool _isAutoScrollSpeedAttenuated = false;
    bool _needCheckAutoScrollDestination = false;
    Vec2 _autoScrollDestination;
    bool _bePressed = false;
    float _slidTime = 0.0f;
    Vec2 _moveChildPoint;
    float _childFocusCancelOffset = 5.0f;
    bool _leftBounceNeeded = false;
    bool _topBounceNeeded = false;
    bool _rightBounceNeeded = false;
    bool _bottomBounceNeeded = false;
    bool _bounceEnabled = false;
    bool _bouncing = false;
    Vec2 _bounceDir;
    float _bounceOriginalSpeed = 0.0f;
    bool _inertiaScrollEnabled = true;
    Ref* _legacyTarget = nullptr;
    SEL_ScrollViewEvent _legacyHandler = nullptr;
    ccScrollViewCallback _eventCallback;
};

} // namespace calyx::ui
