/*
 * Makes a scroll view out of a clipped view and one inner container: every child call is passed to
 * that container, and scrolling means moving it. onSizeChanged and setInnerContainerSize set the
 * edge limits and keep the container at least as large as the view, with its top at the view's
 * top. scrollChildren first fires SCROLLING, then scrollChildrenBoth tests the edges the motion
 * heads toward, fires their events, trims the motion to the limit and moves the container.
 * Listener callouts may remove the view, so CalloutGuard and the result of dispatchScrollEvent end
 * the work at that point.
 */
#include "engine/widgets/ScrollView.h"

#include "engine/base/ScriptSupport.h"
#include "engine/scene/CalloutGuard.h"

#include <algorithm>
#include <new>

namespace calyx::ui {

ScrollView::ScrollView()
{
    // The view takes touches from the start; init turns them off on the inner container so that
    // touches reach the view itself.
    setTouchEnabled(true);
}

ScrollView::~ScrollView()
{
    _legacyTarget = nullptr;
    _legacyHandler = nullptr;
}

ScrollView* ScrollView::create()
{
    // Allocation failure gives null, and deleting null does nothing, so one cleanup path covers
    // both a failed allocation and a failed init.
    auto* view = new (std::nothrow) ScrollView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ScrollView::createInstance()
{
    return create();
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

bool ScrollView::init()
{
    // _innerContainer is created in initRenderer and must exist before the next lines use it.
    if (!Layout::init())
        return false;
    setClippingEnabled(true);
    _innerContainer->setTouchEnabled(false);
    return true;
}

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    _innerContainer = Layout::create();
    _innerContainer->setColor(Color3B(255, 255, 255));
    _innerContainer->setOpacity(255);
    // Cascading passes the view's colour and opacity through the container to every scrolled
    // child.
    _innerContainer->setCascadeColorEnabled(true);
    _innerContainer->setCascadeOpacityEnabled(true);
    // It is added as a protected child because the addChild overrides would otherwise send the
    // container into itself.
    addProtectedChild(_innerContainer, 1, 1);
}

void ScrollView::onEnter()
{
    // Under the JavaScript engine, when the event is sent to script this returns early, so neither
    // the base onEnter nor the per-frame update is started.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr) {
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
            return;
    }
    Layout::onEnter();
    // Drives the per-frame motion while the view is in the running scene.
    scheduleUpdate();
}

// ---- Children ---------------------------------------------------------------

void ScrollView::addChild(Node* child)
{
    // A null child is ignored; otherwise the child's own z-order and tag are used.
    if (child)
        addChild(child, child->getLocalZOrder(), child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    if (child)
        addChild(child, localZOrder, child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    // Children live in the container's space, so moving the container scrolls them all at once.
    _innerContainer->addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    _innerContainer->addChild(child, localZOrder, name);
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer->getChildByName(name);
}

Vector<Node*>& ScrollView::getChildren()
{
    return _innerContainer->getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    // The cast picks the const overload of the container's getChildren.
    return static_cast<const Layout*>(_innerContainer)->getChildren();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

void ScrollView::removeAllChildren()
{
    // Removing all children always cleans them up.
    removeAllChildrenWithCleanup(true);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

// ---- Properties -------------------------------------------------------------

void ScrollView::setLayoutType(Type type)
{
    _innerContainer->setLayoutType(type);
}

Layout::Type ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

void ScrollView::doLayout()
{
    // The view arranges nothing itself, so it only clears the flag; the inner container's layout
    // arranges the children.
    _doLayoutDirty = false;
}

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    Type type = getLayoutType();
    // Linear layouts find focus inside the container; any other layout type uses the widget's own
    // search.
    if (type == Type::VERTICAL || type == Type::HORIZONTAL)
        return _innerContainer->findNextFocusedWidget(direction, current);
    return Widget::findNextFocusedWidget(direction, current);
}

const Size& ScrollView::getInnerContainerSize() const
{
    return _innerContainer->getContentSize();
}

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    float w = _contentSize.width;
    float h = _contentSize.height;
    // Only the top and right limits follow the size. The bounce limits lie a third of the view
    // inward: for h = 300, top 300, bounce top 200 and bounce bottom 100.
    _topBoundary = h;
    _rightBoundary = w;
    _bounceTopBoundary = h - h / 3.0f;
    _bounceBottomBoundary = h / 3.0f;
    _bounceLeftBoundary = w / 3.0f;
    _bounceRightBoundary = w - w / 3.0f;
    const Size& inner = _innerContainer->getContentSize();
    // For a 300-high view and a 1000-high container the position becomes y = 300 − 1000 = −700,
    // which puts the container's top at the view's top.
    Size size(std::max(inner.width, w), std::max(inner.height, h));
    _innerContainer->setContentSize(size);
    _innerContainer->setPosition(Vec2(0.0f, h - size.height));
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    float w = _contentSize.width;
    float h = _contentSize.height;
    Size old = _innerContainer->getContentSize();
    // Each axis is raised to at least the view's size: asking for 100 in a 300-high view gives
    // 300.
    Size next(std::max(size.width, w), std::max(size.height, h));
    _innerContainer->setContentSize(next);
    // Tested after the resize, with the container's old position and its new width.
    bool rightInView = _innerContainer->getRightBoundary() <= w;
    // The scroll events of the step may remove the view: it then stays as
    // the step left it.
    CalloutGuard keep(this);
    switch (_direction) {
    case Direction::VERTICAL:
        // Growing from 300 to 500 high scrolls by −200, which moves the container down so that its
        // top edge stays where it was.
        scrollChildren(0.0f, old.height - next.height);
        break;
    case Direction::HORIZONTAL:
        if (rightInView)
            scrollChildren(old.width - next.width, 0.0f);
        break;
    case Direction::BOTH:
        scrollChildren(rightInView ? old.width - next.width : 0.0f, old.height - next.height);
        break;
    case Direction::NONE:
        break;
    }
    if (!keep.stillPlaced())
        return;
    Layout* inner = _innerContainer;
    const Vec2& anchor = inner->getAnchorPoint();
    // These four checks let the container leave no gap inside the view. With the anchor taken into
    // account, each one puts the offending edge back on the view's edge: left at 0, right at w,
    // bottom at 0, top at h.
    if (inner->getLeftBoundary() > 0.0f)
        inner->setPosition(Vec2(anchor.x * next.width, inner->getPosition().y));
    if (inner->getRightBoundary() < w)
        inner->setPosition(Vec2(w - (1.0f - anchor.x) * next.width, inner->getPosition().y));
    if (inner->getBottomBoundary() > 0.0f)
        inner->setPosition(Vec2(inner->getPosition().x, anchor.y * next.height));
    if (inner->getTopBoundary() < h)
        inner->setPosition(Vec2(inner->getPosition().x, h - (1.0f - anchor.y) * next.height));
}

// ---- Scroll step ------------------------------------------------------------

bool ScrollView::scrollChildren(float offsetX, float offsetY)
{
    // The scroll events may remove the view: the step then ends there,
    // answering false as at an edge.
    CalloutGuard keep(this);
    // SCROLLING fires on every step, even with direction NONE; if it removes the view, nothing
    // moves.
    if (!dispatchScrollEvent(EventType::SCROLLING))
        return false;
    switch (_direction) {
    case Direction::VERTICAL:
        return scrollChildrenVertical(offsetY);
    case Direction::HORIZONTAL:
        return scrollChildrenHorizontal(offsetX);
    case Direction::BOTH:
        return scrollChildrenBoth(offsetX, offsetY);
    case Direction::NONE:
        break;
    }
    // With direction NONE nothing moves and the step answers true.
    return true;
}

namespace {

// The edge tests of one scroll step. Each test adds the offset passed in;
// a test that holds fires its event and replaces the movement on its axis by
// the distance from the edge to the limit. An event that removes the view
// leaves the step `lost`: no further test fires and nothing moves.
struct EdgeStep {
    // The distance the container will move on each axis; it starts as the offset and is replaced
    // when an edge test holds.
    float moveX;
    float moveY;
    // Stays true only when no edge test held; this becomes the step's result.
    bool free = true;
    // Once set, later tests still set their distances, but no more events fire and nothing is
    // moved.
    bool lost = false;
};

} // namespace

bool ScrollView::scrollChildrenVertical(float y)
{
    // Both one-axis forms share one routine, which zeroes the other axis again according to
    // _direction.
    return scrollChildrenBoth(0.0f, y);
}

bool ScrollView::scrollChildrenHorizontal(float x)
{
    return scrollChildrenBoth(x, 0.0f);
}

bool ScrollView::scrollChildrenBoth(float x, float y)
{
    const bool bounce = _bounceEnabled;
    // With bounce on, the content may travel up to a third of the view past each edge before the
    // step is stopped.
    const float bottomLimit = bounce ? _bounceBottomBoundary : _bottomBoundary;
    const float topLimit = bounce ? _bounceTopBoundary : _topBoundary;
    const float leftLimit = bounce ? _bounceLeftBoundary : _leftBoundary;
    const float rightLimit = bounce ? _bounceRightBoundary : _rightBoundary;
    // Edges are read once, before any event, so listeners that move the container do not change
    // these tests.
    const float bottom = _innerContainer->getBottomBoundary();
    const float top = _innerContainer->getTopBoundary();
    const float left = _innerContainer->getLeftBoundary();
    const float right = _innerContainer->getRightBoundary();
    EdgeStep step { x, y };
    CalloutGuard keep(this);

    auto reach = [&](EventType type) {
        step.free = false;
        if (!step.lost && !dispatchScrollEvent(type))
            step.lost = true;
    };
    auto testBottom = [&] {
        // Example: bottom −700, y 800, limit 0: −700 + 800 = 100 ≥ 0, so moveY becomes 700 and the
        // bottom stops at the limit.
        if (bottom + y >= bottomLimit) {
            reach(EventType::SCROLL_TO_BOTTOM);
            step.moveY = bottomLimit - bottom;
        }
    };
    auto testTop = [&] {
        if (top + y <= topLimit) {
            reach(EventType::SCROLL_TO_TOP);
            step.moveY = topLimit - top;
        }
    };
    auto testRight = [&] {
        if (right + x <= rightLimit) {
            reach(EventType::SCROLL_TO_RIGHT);
            step.moveX = rightLimit - right;
        }
    };
    auto testLeft = [&] {
        if (left + x >= leftLimit) {
            reach(EventType::SCROLL_TO_LEFT);
            step.moveX = leftLimit - left;
        }
    };

    if (_direction == Direction::VERTICAL) {
        step.moveX = 0.0f;
        testBottom();
        // Vertically both tests run; when both hold, the top distance wins because it is set last.
        testTop();
    } else if (_direction == Direction::HORIZONTAL) {
        step.moveY = 0.0f;
        testRight();
        testLeft();
    } else if (x > 0.0f && y > 0.0f) {
        testLeft();
        testBottom();
    } else if (x < 0.0f && y > 0.0f) {
        testRight();
        testBottom();
    } else if (x < 0.0f && y < 0.0f) {
        testRight();
        testTop();
    } else if (x > 0.0f && y < 0.0f) {
        testLeft();
        testTop();
    } else if (x == 0.0f && y > 0.0f) {
        testBottom();
    } else if (x < 0.0f && y == 0.0f) {
        testRight();
    } else if (x == 0.0f && y < 0.0f) {
        testTop();
    } else if (x > 0.0f && y == 0.0f) {
        testLeft();
    }
    // A removed view is left as the events left it.
    if (step.lost)
        return false;
    moveChildren(step.moveX, step.moveY);
    // A step that reached an edge still moves up to the limit but answers false.
    return step.free;
}

void ScrollView::moveChildren(float x, float y)
{
    // The new position is kept in _moveChildPoint as well as applied.
    _moveChildPoint = _innerContainer->getPosition() + Vec2(x, y);
    _innerContainer->setPosition(_moveChildPoint);
}

bool ScrollView::dispatchScrollEvent(EventType type)
{
    CalloutGuard keep(this);
    // Both listeners are called, the legacy handler first; whether the view is still placed is
    // checked only after both.
    if (_legacyTarget && _legacyHandler)
        (_legacyTarget->*_legacyHandler)(this, static_cast<int>(type));
    if (_eventCallback)
        _eventCallback(this, type);
    return keep.stillPlaced();
}

// ---- Programmatic scrolling -------------------------------------------------

namespace {

float percentY(float minY, float percent)
{
    // minY is the container's y when the top is shown. Percent 0 gives minY, 100 gives 0 (bottom);
    // with minY −700, 50 gives −350.
    return minY - minY * percent / 100.0f;
}

float percentX(float viewWidth, float innerWidth, float percent)
{
    // Percent 0 gives x 0 (left), 100 gives view − inner: for 300 and 1000, 50 gives −350. Values
    // outside 0–100 go past the edges.
    return -((innerWidth - viewWidth) * percent / 100.0f);
}

} // namespace

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    // A container y of 0 shows the bottom; the x is kept.
    startAutoScrollChildrenWithDestination(Vec2(_innerContainer->getPosition().x, 0.0f), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    // The top is shown when the container's y equals view height minus inner height, which is
    // negative when the content is taller than the view.
    float minY = _contentSize.height - getInnerContainerSize().height;
    startAutoScrollChildrenWithDestination(Vec2(_innerContainer->getPosition().x, minY), time, attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(Vec2(0.0f, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    float x = _contentSize.width - getInnerContainerSize().width;
    startAutoScrollChildrenWithDestination(Vec2(x, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    // The corner forms do nothing unless the direction is BOTH.
    if (scrollsBothAxes())
        startAutoScrollChildrenWithDestination(
            Vec2(0.0f, _contentSize.height - getInnerContainerSize().height), time, attenuated);
}

void ScrollView::scrollToTopRight(float time, bool attenuated)
{
    if (scrollsBothAxes())
        startAutoScrollChildrenWithDestination(Vec2(_contentSize.width - getInnerContainerSize().width,
                                                   _contentSize.height - getInnerContainerSize().height),
            time, attenuated);
}

void ScrollView::scrollToBottomLeft(float time, bool attenuated)
{
    if (scrollsBothAxes())
        startAutoScrollChildrenWithDestination(Vec2(), time, attenuated);
}

void ScrollView::scrollToBottomRight(float time, bool attenuated)
{
    if (scrollsBothAxes())
        startAutoScrollChildrenWithDestination(
            Vec2(_contentSize.width - getInnerContainerSize().width, 0.0f), time, attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    float minY = _contentSize.height - getInnerContainerSize().height;
    startAutoScrollChildrenWithDestination(
        Vec2(_innerContainer->getPosition().x, percentY(minY, percent)), time, attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    float x = percentX(_contentSize.width, getInnerContainerSize().width, percent);
    startAutoScrollChildrenWithDestination(Vec2(x, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    if (!scrollsBothAxes())
        return;
    float minY = _contentSize.height - getInnerContainerSize().height;
    float x = percentX(_contentSize.width, getInnerContainerSize().width, percent.x);
    startAutoScrollChildrenWithDestination(Vec2(x, percentY(minY, percent.y)), time, attenuated);
}

void ScrollView::jumpToBottom()
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, 0.0f));
}

void ScrollView::jumpToTop()
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToLeft()
{
    jumpToDestination(Vec2(0.0f, _innerContainer->getPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpToDestination(Vec2(_contentSize.width - getInnerContainerSize().width, _innerContainer->getPosition().y));
}

void ScrollView::jumpToTopLeft()
{
    if (scrollsBothAxes())
        jumpToDestination(Vec2(0.0f, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToTopRight()
{
    if (scrollsBothAxes())
        jumpToDestination(Vec2(
            _contentSize.width - getInnerContainerSize().width, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToBottomLeft()
{
    if (scrollsBothAxes())
        jumpToDestination(Vec2());
}

void ScrollView::jumpToBottomRight()
{
    if (scrollsBothAxes())
        jumpToDestination(Vec2(_contentSize.width - getInnerContainerSize().width, 0.0f));
}

void ScrollView::jumpToPercentVertical(float percent)
{
    float minY = _contentSize.height - getInnerContainerSize().height;
    jumpToDestination(Vec2(_innerContainer->getPosition().x, percentY(minY, percent)));
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    float x = percentX(_contentSize.width, getInnerContainerSize().width, percent);
    jumpToDestination(Vec2(x, _innerContainer->getPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (!scrollsBothAxes())
        return;
    float minY = _contentSize.height - getInnerContainerSize().height;
    float x = percentX(_contentSize.width, getInnerContainerSize().width, percent.x);
    jumpToDestination(Vec2(x, percentY(minY, percent.y)));
}

void ScrollView::jumpToDestination(const Vec2& destination)
{
    Vec2 place = destination;
    const Size& inner = getInnerContainerSize();
    bool vertical = _direction == Direction::VERTICAL || _direction == Direction::BOTH;
    bool horizontal = _direction == Direction::HORIZONTAL || _direction == Direction::BOTH;
    // Only a non-positive coordinate on an axis the direction scrolls is clamped: for h = 300 and
    // inner 1000, y −900 becomes max(−900, −700) = −700. A positive coordinate or an unscrolled
    // axis is used as given.
    if (vertical && destination.y <= 0.0f)
        place.y = std::max(destination.y, _contentSize.height - inner.height);
    if (horizontal && destination.x <= 0.0f)
        place.x = std::max(destination.x, _contentSize.width - inner.width);
    _innerContainer->setPosition(place);
}

// ---- Cloning ----------------------------------------------------------------

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ScrollView*>(widget);
    // Anything that is not a scroll view is ignored, including its base properties.
    if (!model)
        return;
    Layout::copySpecialProperties(model);
    // The layout type lives on the inner container, not in the base's field.
    setLayoutType(model->getLayoutType());
    // Set through setInnerContainerSize, so the size is raised to at least this view's size. Its
    // scroll events reach this view's listeners as they stand, because the model's listeners are
    // copied only below.
    setInnerContainerSize(model->getInnerContainerSize());
    setDirection(model->_direction);
    _bounceEnabled = model->_bounceEnabled;
    _inertiaScrollEnabled = model->_inertiaScrollEnabled;
    // The legacy target is shared with the model and is not retained.
    _legacyTarget = model->_legacyTarget;
    _legacyHandler = model->_legacyHandler;
    _eventCallback = model->_eventCallback;
}

} // namespace calyx::ui
