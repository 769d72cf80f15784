/*
 * Lets a container node scroll and zoom behind a clipped window of fixed view size. One finger
 * drags the container once it has moved a short distance, with damped movement past the limits.
 * Releasing it starts decelerateStep, a per-frame glide that slows down and then eases back into
 * bounds. Two fingers pinch-zoom around their midpoint. Offsets are the container's position,
 * bounded by minContainerOffset and maxContainerOffset, and while gliding by insets a fifth of the
 * view beyond them. Drawing is bracketed by two renderer commands that set and restore the
 * scissor, and delegate calls run under CalloutGuard because a delegate may remove the view.
 */
#include "engine/controls/ScrollView.h"

#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionMotion.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/Touch.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/device/Device.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/CalloutGuard.h"

#include <algorithm>
#include <cmath>

namespace calyx::extension {

namespace {

// How far past a limit a glide may carry the container, as a share of the view.
constexpr float kInsetRatio = 0.2f;
// The finger's movement that counts while the container is past a limit.
constexpr float kBounceDamping = 0.35f;
// The glide keeps this share of its speed each frame.
constexpr float kDeceleration = 0.95f;
// Length of the animated offset and zoom changes, in seconds.
constexpr float kBounceDuration = 0.15f;
// A drag starts once the finger travelled this far, in inches.
constexpr float kMoveInch = 7.0f / 160.0f;

// Averages the view's x and y scale and divides by the device DPI. At scale 2 and 320 DPI, 7
// points give 14 / 320 = 0.04375 inch, exactly the drag threshold of 7/160.
float pointsToInches(float points)
{
    const GLView* view = Director::getInstance()->getOpenGLView();
    const float scale = view ? (view->getScaleX() + view->getScaleY()) / 2 : 1.0f;
    return points * scale / static_cast<float>(Device::getDPI());
}

} // namespace

ScrollView* ScrollView::create()
{
    auto* view = new ScrollView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    // A failed init deletes the object outright instead of releasing it.
    delete view;
    return nullptr;
}

ScrollView* ScrollView::create(Size size, Node* container)
{
    auto* view = new ScrollView();
    if (view->initWithViewSize(size, container)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

ScrollView::ScrollView()
{
    // The two commands run around the children's drawing in visit, turning the scissor on and back
    // off.
    _beforeDrawCommand.func = [this]() { beginClip(); };
    _afterDrawCommand.func = [this]() { endClip(); };
}

ScrollView::~ScrollView()
{
    // Removes the touch listener, so no hook captures this view after it goes.
    setTouchEnabled(false);
    // The end of an animated scroll calls back into this view: a container
    // that outlives it must not run that call.
    if (_container) {
        _container->stopAllActions();
        _container->release();
    }
}

bool ScrollView::init()
{
    // A 200 by 200 view with a fresh layer as its container.
    return initWithViewSize(Size(200, 200), nullptr);
}

// Walks from the view up through its parents, because a container found there would make the view
// its own ancestor. A container already parented to this view is allowed.
bool ScrollView::canHold(Node* container, const char* caller)
{
    bool ancestor = false;
    for (Node* node = this; node && !ancestor; node = node->getParent())
        ancestor = node == container;
    if (ancestor || (container->getParent() && container->getParent() != this)) {
        logMessage(
            "%s: the container must not be the view, one of its ancestors or another node's child; refused", caller);
        return false;
    }
    return true;
}

bool ScrollView::initWithViewSize(Size size, Node* container)
{
    // Checked before Layer::init, so a refused container changes nothing.
    if (container && !canHold(container, "ScrollView::initWithViewSize"))
        return false;
    if (!Layer::init())
        return false;
    if (!container) {
        container = Layer::create();
        if (!container)
            return false;
        // Anchored at its lower-left corner, the container's position is that corner's offset from
        // the view's origin, the quantity every offset below works in.
        container->ignoreAnchorPointForPosition(false);
        container->setAnchorPoint(Vec2(0, 0));
    }
    // The view keeps its own reference: a script may take the container out
    // of the view's children. Initialised again, the earlier one goes.
    container->retain();
    if (_container) {
        if (_container->getParent() == this)
            removeChild(_container, true);
        _container->release();
    }
    // Assigned before addChild below, so the routing in addChild places the container on the view
    // itself rather than inside the old container.
    _container = container;
    setViewSize(size);
    setTouchEnabled(true);
    _touches.reserve(15);
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    _container->setPosition(Vec2(0, 0));
    _touchLength = 0.0f;
    addChild(_container);
    // Both zoom bounds start at 1, so setZoomScale holds the scale at 1 until they change.
    _minScale = _maxScale = 1.0f;
    return true;
}

// Turns the offset and scale into the visible window in unscaled container units. An offset of
// (-100, -50), scale 2 and a 200 by 100 view give (50, 25, 100, 50), which is tested against the
// node's bounding box.
bool ScrollView::isNodeVisible(Node* node)
{
    if (!node || !_container)
        return false;
    const Vec2 offset = getContentOffset();
    const float scale = getZoomScale();
    const Rect viewRect(-offset.x / scale, -offset.y / scale, _viewSize.width / scale, _viewSize.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

void ScrollView::pause()
{
    // Pauses the container and its direct children; resume works in the reverse order.
    if (_container) {
        _container->pause();
        for (Node* child : _container->getChildren())
            child->pause();
    }
    // Also the view itself: otherwise the touch listener registered before
    // the view entered a scene would stay paused for good, and the glide
    // would run on after the view left.
    Layer::pause();
}

void ScrollView::resume()
{
    if (_container) {
        for (Node* child : _container->getChildren())
            child->resume();
        _container->resume();
    }
    Layer::resume();
}

// Only ancestors are checked here; the callers test the view's own flag.
bool ScrollView::hasVisibleParents() const
{
    for (const Node* parent = getParent(); parent; parent = parent->getParent()) {
        if (!parent->isVisible())
            return false;
    }
    return true;
}

void ScrollView::setTouchEnabled(bool enabled)
{
    // Any old listener is removed first, so enabling twice never registers two.
    if (_scrollListener) {
        if (_eventDispatcher)
            _eventDispatcher->removeEventListener(_scrollListener);
        _scrollListener = nullptr;
    }
    if (enabled) {
        if (!_eventDispatcher)
            return;
        EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
        if (!listener)
            return;
        // Touches are not swallowed, so they still reach listeners below the view.
        listener->setSwallowTouches(false);
        // The hooks tell the delegates (a scroll, a tap on a table's cell),
        // which may remove the view: it stays alive until the hook returns.
        listener->onTouchBegan = [this](Touch* touch, Event* event) {
            CalloutGuard keep(this, touch);
            return onTouchBegan(touch, event);
        };
        listener->onTouchMoved = [this](Touch* touch, Event* event) {
            CalloutGuard keep(this, touch);
            onTouchMoved(touch, event);
        };
        listener->onTouchEnded = [this](Touch* touch, Event* event) {
            CalloutGuard keep(this, touch);
            onTouchEnded(touch, event);
        };
        listener->onTouchCancelled = [this](Touch* touch, Event* event) {
            CalloutGuard keep(this, touch);
            onTouchCancelled(touch, event);
        };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
        _scrollListener = listener;
    } else {
        // Disabling forgets every tracked touch and the drag state.
        _dragging = false;
        _touchMoved = false;
        _touches.clear();
    }
}

void ScrollView::setContentOffset(Vec2 offset, bool animated)
{
    if (!_container)
        return;
    if (animated) {
        setContentOffsetInDuration(offset, kBounceDuration);
        return;
    }
    // Without bouncing, the offset is clamped. A 200-wide view over content 500 wide at scale 1
    // allows x in [-300, 0], so -400 becomes -300.
    if (!_bounceable) {
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        offset.x = std::max(minOffset.x, std::min(maxOffset.x, offset.x));
        offset.y = std::max(minOffset.y, std::min(maxOffset.y, offset.y));
    }
    _container->setPosition(offset);
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

// The move runs on the container, and a callback then ends the per-frame delegate calls that
// animatedScrollStep makes in the meantime. The destructor stops these actions.
void ScrollView::setContentOffsetInDuration(Vec2 offset, float duration)
{
    if (!_container)
        return;
    auto* move = MoveTo::create(duration, offset);
    auto* ended = CallFuncN::create([this](Node* node) { animatedScrollEnded(node); });
    _container->runAction(Sequence::create(move, ended, nullptr));
    schedule(static_cast<SEL_SCHEDULE>(&ScrollView::animatedScrollStep));
}

Vec2 ScrollView::getContentOffset()
{
    return _container ? _container->getPosition() : Vec2(0, 0);
}

void ScrollView::setZoomScale(float scale)
{
    if (!_container || _container->getScale() == scale)
        return;
    // The pinch midpoint (kept after the pinch) or the view centre, in world
    // points, stays where it is.
    const Vec2 local = _touchLength != 0.0f ? _touchPoint : Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f);
    const Vec2 centre = convertToWorldSpace(local);
    // The anchor point is expressed in container units before the scale changes and back in world
    // points after. The difference is how far the content slid, and moving the container by it
    // puts the point back.
    const Vec2 oldCentre = _container->convertToNodeSpace(centre);
    // Clamped to [min scale, max scale].
    _container->setScale(std::max(_minScale, std::min(_maxScale, scale)));
    const Vec2 newCentre = _container->convertToWorldSpace(oldCentre);
    const Vec2 correction = centre - newCentre;
    // A delegate that removes the view ends the zoom there.
    CalloutGuard keep(this);
    if (_delegate)
        _delegate->scrollViewDidZoom(this);
    if (keep.stillPlaced())
        setContentOffset(_container->getPosition() + correction);
}

float ScrollView::getZoomScale()
{
    return _container ? _container->getScale() : 1.0f;
}

void ScrollView::setZoomScale(float scale, bool animated)
{
    if (animated)
        setZoomScaleInDuration(scale, kBounceDuration);
    else
        setZoomScale(scale);
}

void ScrollView::setZoomScaleInDuration(float scale, float duration)
{
    // A zero or negative duration applies the scale at once.
    if (duration <= 0) {
        setZoomScale(scale);
        return;
    }
    if (!_container)
        return;
    const float current = _container->getScale();
    // The tween runs on the view itself under the key "zoomScale" and lands in updateTweenAction.
    if (current != scale)
        runAction(ActionTween::create(duration, "zoomScale", current, scale));
}

void ScrollView::updateTweenAction(float value, const std::string& key)
{
    (void)key;
    setZoomScale(value);
}

Vec2 ScrollView::minContainerOffset()
{
    // Without a container, the bound is the view size itself.
    if (!_container)
        return Vec2(_viewSize.width, _viewSize.height);
    // The lowest offset brings the content's far edge to the view's edge: a view 200 wide over
    // content 500 wide at scale 2 gives 200 - 1000 = -800.
    const Size size = _container->getContentSize();
    return Vec2(_viewSize.width - size.width * _container->getScaleX(),
        _viewSize.height - size.height * _container->getScaleY());
}

Vec2 ScrollView::maxContainerOffset()
{
    // The highest offset puts the content's lower-left corner on the view's lower-left corner.
    return Vec2(0, 0);
}

void ScrollView::moveContainerIntoBounds(bool animated)
{
    if (!_container)
        return;
    const Vec2 minOffset = minContainerOffset();
    const Vec2 maxOffset = maxContainerOffset();
    const Vec2 old = _container->getPosition();
    float x = old.x;
    float y = old.y;
    // Only the axes the direction allows are clamped. When the content is smaller than the view,
    // the bounds cross, with min above max. The x form then settles on max (0) and the y form on
    // min, so short content sits at the left and at the top. For example, content 100 high in a
    // view 200 high ends at y 100, its top on the view's top.
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL)
        x = std::min(std::max(x, minOffset.x), maxOffset.x);
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL)
        y = std::max(std::min(y, maxOffset.y), minOffset.y);
    if (x != old.x || y != old.y)
        setContentOffset(Vec2(x, y), animated);
}

// Each frame moves the container by the last drag step and then keeps 95% of that step. A step of
// 10 points falls to 1 or less after about 45 frames.
void ScrollView::decelerateStep(float dt)
{
    (void)dt;
    // A new drag takes over from the glide.
    if (_dragging) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::decelerateStep));
        return;
    }
    _container->setPosition(_container->getPosition() + _scrollDistance);
    // A bouncing glide may travel as far as the insets from updateInset; otherwise the hard limits
    // stop it.
    const Vec2 maxLimit = _bounceable ? _maxInset : maxContainerOffset();
    const Vec2 minLimit = _bounceable ? _minInset : minContainerOffset();
    const Vec2 position = _container->getPosition();
    _scrollDistance = _scrollDistance * kDeceleration;
    // A delegate that removes the view ends the glide there.
    CalloutGuard keep(this);
    // Goes through setContentOffset, so a non-bouncing view is clamped and the delegate hears of
    // the move.
    setContentOffset(position);
    if (!keep.stillPlaced())
        return;
    // The glide ends when both axes are slow or any axis has reached its limit, then eases back
    // inside the bounds over 0.15 s.
    const bool slow = std::fabs(_scrollDistance.x) <= 1 && std::fabs(_scrollDistance.y) <= 1;
    if (slow || position.y >= maxLimit.y || position.y <= minLimit.y || position.x >= maxLimit.x
        || position.x <= minLimit.x) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::decelerateStep));
        moveContainerIntoBounds(true);
    }
}

void ScrollView::animatedScrollStep(float dt)
{
    (void)dt;
    // A finger coming down mid-animation ends these calls, while the move itself goes on.
    if (_dragging) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::animatedScrollStep));
        return;
    }
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

// Runs from the action sequence after the move; it stops the per-frame calls and tells the
// delegate once more.
void ScrollView::animatedScrollEnded(Node* node)
{
    (void)node;
    unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::animatedScrollStep));
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

void ScrollView::setViewSize(Size size)
{
    _viewSize = size;
    // Sets the node's own size directly, since this class's setContentSize sizes the container
    // instead.
    Node::setContentSize(size);
}

Node* ScrollView::getContainer()
{
    return _container;
}

void ScrollView::setContainer(Node* container)
{
    if (!container || container == _container || !canHold(container, "ScrollView::setContainer"))
        return;
    // Retained before every child is removed, so a container already parented here survives its
    // removal. The old container and any other children go.
    container->retain();
    removeAllChildrenWithCleanup(true);
    if (_container)
        _container->release();
    _container = container;
    _container->ignoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2(0, 0));
    addChild(_container);
    setViewSize(_viewSize);
}

void ScrollView::updateInset()
{
    if (!_container)
        return;
    // The glide may pass each limit by a fifth of the view. A 200 by 100 view gives a margin of
    // (40, 20), so the upper inset is (40, 20) and the lower one is the minimum offset less that
    // margin.
    const Vec2 margin(_viewSize.width * kInsetRatio, _viewSize.height * kInsetRatio);
    _maxInset = maxContainerOffset() + margin;
    _minInset = minContainerOffset() - margin;
}

void ScrollView::setContentSize(const Size& size)
{
    // Sizes the content, not the window, and refreshes the glide insets; without a container,
    // nothing changes.
    if (!_container)
        return;
    _container->setContentSize(size);
    updateInset();
}

const Size& ScrollView::getContentSize() const
{
    return _container ? _container->getContentSize() : Node::getContentSize();
}

void ScrollView::addChild(Node* child, int zOrder, int tag)
{
    // Any child but the container itself goes into the container and scrolls with it.
    if (child != _container && _container)
        _container->addChild(child, zOrder, tag);
    else
        Layer::addChild(child, zOrder, tag);
}

void ScrollView::addChild(Node* child, int zOrder, const std::string& name)
{
    if (child != _container && _container)
        _container->addChild(child, zOrder, name);
    else
        Layer::addChild(child, zOrder, name);
}

Rect ScrollView::getWorldViewRect()
{
    // Multiplies the scales of the view and every ancestor. A negative product flips the
    // rectangle, so the origin moves to its other edge: a width of 200 at a total x scale of -1
    // moves origin x left by 200 and keeps the width at 200.
    Vec2 origin = convertToWorldSpace(Vec2(0, 0));
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    for (const Node* p = getParent(); p; p = p->getParent()) {
        scaleX *= p->getScaleX();
        scaleY *= p->getScaleY();
    }
    if (scaleX < 0) {
        origin.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0) {
        origin.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(origin.x, origin.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

void ScrollView::beginClip()
{
    // Reset first, so endClip restores only what this call saved.
    _clipping = false;
    GLView* glView = Director::getInstance()->getOpenGLView();
    if (!_clippingToBounds || !glView)
        return;
    const Rect frame = getWorldViewRect();
    // An enclosing scroll view may already have set a scissor.
    const bool nested = glView->isScissorEnabled();
    const Rect parent = nested ? glView->getScissorRect() : Rect();
    _scissorState.save();
    _clipping = true;
    if (!nested) {
        glView->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        return;
    }
    // Only what both rectangles hold is drawn; when they are apart, nothing
    // of the view is (the enclosing rectangle alone would let the
    // container's hidden parts through).
    const float x = std::max(frame.getMinX(), parent.getMinX());
    const float y = std::max(frame.getMinY(), parent.getMinY());
    // Example: a view spanning x 0..200 inside a scissor spanning 150..400 keeps x 150 and width
    // 50, while a view at 0..100 gets width 0.
    const float w = std::max(0.0f, std::min(frame.getMaxX(), parent.getMaxX()) - x);
    const float h = std::max(0.0f, std::min(frame.getMaxY(), parent.getMaxY()) - y);
    glView->setScissorInPoints(x, y, w, h);
}

void ScrollView::endClip()
{
    if (_clipping)
        _scissorState.restore();
    _clipping = false;
}

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Hidden views and views the camera does not see draw nothing, not even the scissor commands.
    if (!isVisible() || !isVisibleToVisitingCamera())
        return;
    const NestedWalk nested("ScrollView::visit");
    if (!nested)
        return;
    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    _beforeDrawCommand.init(_globalZOrder);
    renderer->addCommand(&_beforeDrawCommand);
    ssize_t i = 0;
    // Children with negative local z are drawn before the view's own draw and the rest after, all
    // between the two scissor commands. The first child with z of 0 or more ends the first loop
    // and starts the second.
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        if (child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, _modelViewTransform, flags);
    }
    draw(renderer, _modelViewTransform, flags);
    for (; i < _children.size(); ++i)
        _children.at(i)->visit(renderer, _modelViewTransform, flags);
    _afterDrawCommand.init(_globalZOrder);
    renderer->addCommand(&_afterDrawCommand);

    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

float ScrollView::pinchLength() const
{
    // The distance between the two tracked touches in container units; called only while exactly
    // two are held.
    return (_container->convertTouchToNodeSpace(_touches[0]) - _container->convertTouchToNodeSpace(_touches[1]))
        .length();
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    (void)event;
    if (!_container || !isVisible() || !hasVisibleParents())
        return false;
    const Rect frame = getWorldViewRect();
    // A touch outside the window, or one arriving once a drag has moved, is declined, so no move
    // or end comes for it. A touch already tracked is not added again.
    if (_touches.size() > 2 || _touchMoved || !frame.containsPoint(touch->getLocation()))
        return false;
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end())
        _touches.push_back(touch);
    // One finger starts a drag from its point. A second turns it into a pinch, recording the
    // midpoint the zoom holds still and the starting distance.
    if (_touches.size() == 1) {
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        _dragging = true;
        _scrollDistance = Vec2(0, 0);
        _touchLength = 0.0f;
    } else if (_touches.size() == 2) {
        _touchPoint = (convertTouchToNodeSpace(_touches[0]) + convertTouchToNodeSpace(_touches[1])) * 0.5f;
        _touchLength = pinchLength();
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    (void)event;
    if (!isVisible() || std::find(_touches.begin(), _touches.end(), touch) == _touches.end())
        return;
    if (_touches.size() == 1 && _dragging) {
        const Vec2 newPoint = convertTouchToNodeSpace(touch);
        Vec2 move = newPoint - _touchPoint;
        float distance = 0.0f;
        // The threshold is measured along the locked axis, or as the straight distance when both
        // axes are free.
        if (_direction == Direction::VERTICAL)
            distance = move.y;
        else if (_direction == Direction::HORIZONTAL)
            distance = move.x;
        else
            distance = move.length();

        const Vec2 position = _container->getPosition();
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        const bool pastY = position.y < minOffset.y || position.y > maxOffset.y;
        const bool pastX = position.x < minOffset.x || position.x > maxOffset.x;
        // Past a limit, the finger's movement counts at 35%: 10 points become 3.5.
        if (_direction != Direction::HORIZONTAL && pastY)
            move.y *= kBounceDamping;
        if (_direction != Direction::VERTICAL && pastX)
            move.x *= kBounceDamping;

        // Movement under the threshold is ignored and the start point kept, so small jitters add
        // up until they cross it.
        if (!_touchMoved && std::fabs(pointsToInches(distance)) < kMoveInch)
            return;
        // The first move past the threshold only arms the drag.
        if (!_touchMoved)
            move = Vec2(0, 0);
        _touchPoint = newPoint;
        _touchMoved = true;
        if (_direction == Direction::HORIZONTAL)
            move = Vec2(move.x, 0);
        else if (_direction == Direction::VERTICAL)
            move = Vec2(0, move.y);
        // The last step is kept as the glide's speed per frame.
        _scrollDistance = move;
        setContentOffset(_container->getPosition() + move);
    } else if (_touches.size() == 2 && !_dragging) {
        // Two fingers that came down on one point give no scale to start from.
        if (_touchLength == 0.0f)
            return;
        // The scale changes by the ratio of the current finger distance to the starting one.
        setZoomScale(getZoomScale() * pinchLength() / _touchLength);
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    (void)event;
    auto found = std::find(_touches.begin(), _touches.end(), touch);
    if (!isVisible()) {
        // The touch dies with its finger: a hidden view still lets it go, so
        // a later pinch never reads it.
        if (found != _touches.end())
            _touches.erase(found);
        return;
    }
    if (found != _touches.end()) {
        // A release glides only when it lifts the last tracked finger of a drag that crossed the
        // threshold; a tap or a pinch does not glide.
        if (_touches.size() == 1 && _touchMoved)
            schedule(static_cast<SEL_SCHEDULE>(&ScrollView::decelerateStep));
        _touches.erase(found);
    }
    // The drag state resets only once the last finger is gone.
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    (void)event;
    auto found = std::find(_touches.begin(), _touches.end(), touch);
    // A cancel drops the touch without starting a glide.
    if (found != _touches.end())
        _touches.erase(found);
    if (isVisible() && _touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

} // namespace calyx::extension
