#pragma once

#include "engine/actions/ActionTween.h"
#include "engine/math/Geometry.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Layer.h"
#include "engine/scene/StencilClip.h"

#include <string>
#include <vector>

namespace calyx {
class EventListenerTouchOneByOne;
} // namespace calyx

namespace calyx::extension {

class ScrollView;

// Hears every change of a scroll view's offset and zoom. Both hooks do
// nothing unless overridden.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // The content offset changed or may have changed.
    virtual void scrollViewDidScroll(ScrollView* view) { (void)view; }
    // The zoom scale changed (or a zoom was asked for and clamped away).
    virtual void scrollViewDidZoom(ScrollView* view) { (void)view; }
};

// A layer showing a rectangular window (the view) onto a larger node (the
// container). One finger drags the container, two zoom it; after a drag the
// container glides, slowing down frame by frame, and springs back when it
// ends past an edge. Everything added to the view goes into the container.
// With clipping on, whatever lies outside the view rectangle is cut away with
// the scissor test, nested inside a scissor an enclosing node has set.
// Main thread only.
//
// The delegate is not retained: it must outlive the view or be cleared.
class ScrollView : public Layer, public ActionTweenDelegate {
public:
    enum class Direction : int {
        NONE = -1,
        HORIZONTAL = 0,
        VERTICAL = 1,
        BOTH = 2,
    };

    // A 200 x 200 view with its own window-sized container; null when
    // initialisation fails.
    static ScrollView* create();
    // A view of `size` over `container` (null: the view makes its own).
    static ScrollView* create(Size size, Node* container = nullptr);

    // The plain object: no container until init, initWithViewSize or
    // setContainer gives it one.
    ScrollView();

    // initWithViewSize with 200 x 200 and no container.
    bool init() override;
    // Layer::init (window-sized), the container (a new anchored-at-origin
    // Layer when null), the view size, touch handling on, bounceable and
    // clipping on, direction both, scale range [1, 1]. False for a container
    // that is the view, one of its ancestors or another node's child.
    virtual bool initWithViewSize(Size size, Node* container = nullptr);

    // Offset = the container's position. Not animated: with bounceable off
    // each coordinate is clamped into [minContainerOffset,
    // maxContainerOffset]; the delegate hears scrollViewDidScroll. Animated:
    // a 0.15 s move, not clamped.
    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset();
    // Moves the container there in `duration` seconds, telling the delegate
    // every frame until the move ends or a drag begins.
    void setContentOffsetInDuration(Vec2 offset, float duration);

    // Scales the container into [min scale, max scale] about the pinch
    // midpoint (after a pinch) or the view centre, keeping that point in
    // place; the delegate hears scrollViewDidZoom, then scrollViewDidScroll.
    // Nothing when the scale already equals `scale`.
    void setZoomScale(float scale);
    // Animated: over 0.15 s.
    void setZoomScale(float scale, bool animated);
    float getZoomScale();
    // A tween of the zoom over `duration` seconds run on the view; at once
    // when the duration is 0 or below.
    void setZoomScaleInDuration(float scale, float duration);
    // The limits are stored only; the current scale stays.
    void setMinScale(float minScale) { _minScale = minScale; }
    void setMaxScale(float maxScale) { _maxScale = maxScale; }

    // The lowest container position: view size - scaled container size.
    Vec2 minContainerOffset();
    // (0, 0).
    Vec2 maxContainerOffset();

    // Whether the node (a child of the container) intersects the visible
    // part of the container; touching edges count.
    bool isNodeVisible(Node* node);

    // Pause and resume the container and its children, and the view itself
    // (its glide, animations and touch listener).
    void pause() override;
    void resume() override;

    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }

    // The size of the view window; also the view's own node content size.
    Size getViewSize() const { return _viewSize; }
    void setViewSize(Size size);

    Node* getContainer();
    // Null, the view, its ancestors and other nodes' children are ignored
    // (logged). Otherwise every child of the view goes (with cleanup) and
    // `container` becomes the only one, anchored at its origin.
    void setContainer(Node* container);

    Direction getDirection() const { return _direction; }
    virtual void setDirection(Direction direction) { _direction = direction; }

    ScrollViewDelegate* getDelegate() { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }

    // Recomputes the glide limits: the container offsets widened by a fifth
    // of the view size. Nothing without a container.
    void updateInset();

    bool isClippingToBounds() { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }

    // One-finger drags and two-finger pinches; a third finger is claimed and
    // ignored, a fourth refused.
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // The container's content size (the scrollable area); nothing without a
    // container.
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    using Node::addChild;
    // The container joins the view; any other node joins the container.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;

    // A (non-swallowing) one-by-one listener bound to the touch hooks, or
    // none; switching off forgets the tracked touches.
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _scrollListener != nullptr; }

    // False at the first invisible ancestor, else true.
    bool hasVisibleParents() const;

    // Any key sets the zoom scale.
    void updateTweenAction(float value, const std::string& key) override;

    // The view rectangle in world points.
    Rect getWorldViewRect();

protected:
    ~ScrollView() override;

    // Moves the container back inside its offsets on the scrolled axes.
    void moveContainerIntoBounds(bool animated);
    // One frame of the glide after a drag.
    void decelerateStep(float dt);
    void animatedScrollStep(float dt);
    void animatedScrollEnded(Node* node);
    void beginClip();
    // False, with a log line, for a container that is this view, one of its
    // ancestors or another node's child.
    bool canHold(Node* container, const char* caller);
    // The distance between the first two fingers in container space.
    float pinchLength() const;
    void endClip();

    ScrollViewDelegate* _delegate = nullptr;
    Direction _direction = Direction::BOTH;
    bool _dragging = false;
    // A child of the view, and retained by it as well.
    Node* _container = nullptr;
    bool _touchMoved = false;
    Vec2 _maxInset;
    Vec2 _minInset;
    bool _bounceable = false;
    bool _clippingToBounds = false;
    Vec2 _scrollDistance;
    // In the view's node space: the last touch, or a pinch's midpoint.
    Vec2 _touchPoint;
    // The pinch's finger distance in container space; 0 until a pinch began.
    float _touchLength = 0.0f;
    std::vector<Touch*> _touches;
    Size _viewSize;
    float _minScale = 1.0f;
    float _maxScale = 1.0f;
    ScissorClipState _scissorState;
    // Whether beginClip set a scissor that endClip must undo.
    bool _clipping = false;
    EventListenerTouchOneByOne* _scrollListener = nullptr;
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace calyx::extension
