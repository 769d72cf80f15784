/*
 * Shows a horizontal row of pages, one per view width, on top of Layout. Pages are both children
 * and entries of _pages in order. doLayout places page i at (i − current index) × width, so the
 * current page sits at x = 0. A drag goes through handleMoveLogic to scrollPages, which shifts
 * every page and clamps the row at its ends. A release goes through handleReleaseLogic, which
 * picks a target page and starts an auto scroll that update advances each frame until the target
 * reaches x = 0, then sends the turning event. Touches that begin on widgets inside a page reach
 * the view through interceptTouchEvent.
 */
#include "engine/widgets/PageView.h"

#include "engine/base/ScriptSupport.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"

#include <cmath>
#include <new>

namespace calyx::ui {

namespace {

// In seconds. Speed is distance divided by this, so every turn takes the same time whatever the
// distance.
constexpr float kPageTurnDuration = 0.2f;

} // namespace

PageView::PageView()
{
    setTouchEnabled(true);
}

PageView::~PageView()
{
    _pageViewEventListener = nullptr;
    _pageViewEventSelector = nullptr;
    _pages.clear();
}

PageView* PageView::create()
{
    auto* view = new (std::nothrow) PageView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* PageView::createInstance()
{
    return create();
}

std::string PageView::getDescription() const
{
    return "PageView";
}

bool PageView::init()
{
    if (!Layout::init())
        return false;
    // Clipping hides the neighbouring pages, which sit just outside the view's bounds.
    setClippingEnabled(true);
    return true;
}

void PageView::onEnter()
{
    // Under the JavaScript engine the enter event goes to script first. When that call returns
    // true, Layout::onEnter and scheduleUpdate are both skipped.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr) {
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
            return;
    }
    Layout::onEnter();
    // update must run each frame for auto scrolling to advance.
    scheduleUpdate();
}

void PageView::update(float dt)
{
    if (_isAutoScrolling)
        autoScrollPages(dt);
}

// ---- Pages ------------------------------------------------------------------

void PageView::addWidgetToPage(Widget* widget, ssize_t pageIndex, bool forceCreate)
{
    if (!widget || pageIndex < 0)
        return;
    if (pageIndex < _pages.size()) {
        _pages.at(pageIndex)->addChild(widget);
        return;
    }
    if (!forceCreate)
        return;
    Layout* page = Layout::create();
    if (!page)
        return;
    // Sized to the view now; doLayout sizes every page to the view again anyway.
    page->setContentSize(_contentSize);
    page->addChild(widget);
    addPage(page);
}

void PageView::addPage(Layout* page)
{
    // The contains check runs before adoptPage, so a page already in the row is never passed to
    // addChild again.
    if (!page || _pages.contains(page) || !adoptPage(page))
        return;
    _pages.pushBack(page);
    // Positions and sizes are applied on the next doLayout.
    _doLayoutDirty = true;
}

void PageView::insertPage(Layout* page, int index)
{
    if (index < 0 || !page || _pages.contains(page))
        return;
    // Appending goes through addPage, which repeats the checks itself.
    if (index >= _pages.size()) {
        addPage(page);
        return;
    }
    if (!adoptPage(page))
        return;
    _pages.insert(index, page);
    _doLayoutDirty = true;
}

// A page must become this view's child: one with another parent, or the view
// itself or one of its ancestors, is refused (addChild logs why) and never
// enters the page vector.
bool PageView::adoptPage(Layout* page)
{
    // Must be read before addChild, which sets the parent. A page that is already a child of this
    // view, or has another parent, counts as not free.
    const bool free = page->getParent() == nullptr;
    addChild(page);
    return free && page->getParent() == this;
}

void PageView::removePage(Layout* page)
{
    if (!page)
        return;
    // The extra retain keeps the page alive while both removeChild and eraseObject drop their
    // references to it.
    page->retain();
    removeChild(page, true);
    _pages.eraseObject(page);
    page->release();
    // The boundary pages are not retained: never leave one pointing at a
    // page that is gone until the next layout pass.
    updateBoundaryPages();
    _doLayoutDirty = true;
}

void PageView::removePageAtIndex(ssize_t index)
{
    if (Layout* page = getPage(index))
        removePage(page);
}

void PageView::removeAllPages()
{
    // _pages still holds every page during this loop; it is cleared only afterwards.
    for (Layout* page : _pages)
        removeChild(page, true);
    _pages.clear();
    updateBoundaryPages();
}

Layout* PageView::getPage(ssize_t index) const
{
    if (index < 0 || index >= _pages.size())
        return nullptr;
    return _pages.at(index);
}

void PageView::setCustomScrollThreshold(float threshold)
{
    _customScrollThreshold = threshold;
    _usingCustomScrollThreshold = true;
}

// ---- Layout -----------------------------------------------------------------

void PageView::doLayout()
{
    // Set by page changes and size changes, so positions are recomputed only then.
    if (!_doLayoutDirty)
        return;
    // Positions first, because this clamps _curPageIdx. For example, 3 pages with index 5: the
    // index becomes 2, and pages go to x = −2w, −w and 0.
    updatePagePositions();
    updatePageSizes();
    updateBoundaryPages();
    _doLayoutDirty = false;
}

void PageView::onSizeChanged()
{
    Layout::onSizeChanged();
    // The row is clamped between x = 0 (_leftBoundary) and the view's width.
    _rightBoundary = _contentSize.width;
    _doLayoutDirty = true;
}

void PageView::updatePagePositions()
{
    const ssize_t count = _pages.size();
    if (count == 0) {
        _curPageIdx = 0;
        return;
    }
    if (_curPageIdx >= count)
        _curPageIdx = count - 1;
    const float w = _contentSize.width;
    for (ssize_t i = 0; i < count; ++i)
        _pages.at(i)->setPosition(Vec2(static_cast<float>(i - _curPageIdx) * w, 0.0f));
}

void PageView::updatePageSizes()
{
    for (Layout* page : _pages)
        page->setContentSize(_contentSize);
}

void PageView::updateBoundaryPages()
{
    if (_pages.empty()) {
        _leftBoundaryChild = nullptr;
        _rightBoundaryChild = nullptr;
        return;
    }
    _leftBoundaryChild = _pages.front();
    _rightBoundaryChild = _pages.back();
}

// ---- Moving the row ---------------------------------------------------------

void PageView::movePages(float offset)
{
    // Every page moves by the same amount, so their spacing stays one width.
    for (Layout* page : _pages)
        page->setPosition(Vec2(page->getPosition().x + offset, page->getPosition().y));
}

bool PageView::scrollPages(float offset)
{
    if (_pages.empty() || !_leftBoundaryChild || !_rightBoundaryChild)
        return false;
    // Dragging left: the last page's right edge may not pass the view's right edge. For example,
    // width 300, edge at 320 and offset −50 gives 270 ≤ 300, so the row moves only −20 and false
    // is returned.
    if (_touchMoveDirection == TouchDirection::LEFT) {
        float edge = _rightBoundaryChild->getRightBoundary();
        if (edge + offset <= _rightBoundary) {
            movePages(_rightBoundary - edge);
            return false;
        }
    } else {
        // Dragging right: the first page's left edge may not pass x = 0. Clamping uses the last
        // touch direction, not the sign of the offset.
        float edge = _leftBoundaryChild->getLeftBoundary();
        if (edge + offset >= _leftBoundary) {
            movePages(_leftBoundary - edge);
            return false;
        }
    }
    movePages(offset);
    return true;
}

void PageView::scrollToPage(ssize_t index)
{
    Layout* page = getPage(index);
    if (!page)
        return;
    _curPageIdx = index;
    float x = page->getPosition().x;
    // The distance the row must travel to bring the page to x = 0. For example, a page at x = −300
    // gives distance 300, speed 1500 per second and direction RIGHT.
    _autoScrollDistance = -x;
    _autoScrollSpeed = std::fabs(x) / kPageTurnDuration;
    // A page already at x = 0 gives speed 0 and direction LEFT. The next frame then ends the
    // scroll at once and still sends the turning event.
    _autoScrollDirection = x < 0.0f ? TouchDirection::RIGHT : TouchDirection::LEFT;
    _isAutoScrolling = true;
}

void PageView::autoScrollPages(float dt)
{
    float step = dt * _autoScrollSpeed;
    if (_autoScrollDirection == TouchDirection::LEFT) {
        // LEFT scrolls have a negative distance that rises toward 0. The last step is cut to the
        // exact remainder, so the page lands on x = 0 rather than past it.
        if (_autoScrollDistance + step >= 0.0f) {
            step = -_autoScrollDistance;
            _autoScrollDistance = 0.0f;
            _isAutoScrolling = false;
        } else {
            _autoScrollDistance += step;
        }
        scrollPages(-step);
    } else {
        // RIGHT scrolls have a positive distance that falls toward 0, with the same cut on the
        // last step.
        if (_autoScrollDistance - step <= 0.0f) {
            step = _autoScrollDistance;
            _autoScrollDistance = 0.0f;
            _isAutoScrolling = false;
        } else {
            _autoScrollDistance -= step;
        }
        scrollPages(step);
    }
    // The turning event is sent once, when the scroll arrives, not on each frame.
    if (!_isAutoScrolling)
        dispatchPageTurningEvent();
}

void PageView::dispatchPageTurningEvent()
{
    // The guard spans both callbacks below, either of which may remove the view.
    CalloutGuard keep(this);
    // The member-pointer listener and the std::function callback are independent; when both are
    // set, both are called.
    if (_pageViewEventListener && _pageViewEventSelector)
        (_pageViewEventListener->*_pageViewEventSelector)(this, static_cast<int>(EventType::TURNING));
    if (_eventCallback)
        _eventCallback(this, EventType::TURNING);
}

// ---- Touch ------------------------------------------------------------------

bool PageView::onTouchBegan(Touch* touch, Event* event)
{
    return Layout::onTouchBegan(touch, event);
}

// The touch callbacks of each phase may remove the view: it then moves no
// page.

void PageView::onTouchMoved(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    Layout::onTouchMoved(touch, event);
    // _isInterceptTouch means the touch began on a child, and interceptTouchEvent already moves
    // the pages. Skipping here keeps a move from being applied twice.
    if (!_isInterceptTouch && keep.stillPlaced())
        handleMoveLogic(touch);
}

void PageView::onTouchEnded(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    Layout::onTouchEnded(touch, event);
    if (!_isInterceptTouch && keep.stillPlaced())
        handleReleaseLogic(touch);
    // Cleared so that a next touch beginning on the view itself is handled here.
    _isInterceptTouch = false;
}

void PageView::onTouchCancelled(Touch* touch, Event* event)
{
    CalloutGuard keep(this, touch);
    Layout::onTouchCancelled(touch, event);
    if (!_isInterceptTouch && keep.stillPlaced())
        handleReleaseLogic(touch);
    _isInterceptTouch = false;
}

void PageView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    Vec2 location = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        _touchBeganPosition = location;
        _isInterceptTouch = true;
        break;
    case TouchEventType::MOVED: {
        float distance = std::fabs(sender->getTouchBeganPosition().x - location.x);
        _touchMovePosition = location;
        // Only horizontal travel counts. Once the touch has moved more than
        // _childFocusCancelOffset (5) from where it began on the child, the child loses its
        // highlight and the drag moves the pages.
        if (distance > _childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        _touchEndPosition = location;
        handleReleaseLogic(touch);
        // Here the flag is cleared only when the sender swallows touches.
        if (sender->isSwallowTouches())
            _isInterceptTouch = false;
        break;
    }
}

void PageView::handleMoveLogic(Touch* touch)
{
    // The offset of this move event alone; a zero offset keeps the previous direction.
    float offset = touch->getLocation().x - touch->getPreviousLocation().x;
    if (offset < 0.0f)
        _touchMoveDirection = TouchDirection::LEFT;
    else if (offset > 0.0f)
        _touchMoveDirection = TouchDirection::RIGHT;
    scrollPages(offset);
}

void PageView::handleReleaseLogic(Touch*)
{
    Layout* page = getPage(_curPageIdx);
    if (!page)
        return;
    const float x = page->getPosition().x;
    if (!_usingCustomScrollThreshold)
        _customScrollThreshold = _contentSize.width * 0.5f;
    const float threshold = _customScrollThreshold;
    const ssize_t count = _pages.size();
    // The current page was dragged left past the threshold, for example to x = −250 with threshold
    // 200. The last page snaps back at once through scrollPages, with no animation and no turning
    // event; any other page turns to the next one.
    if (x <= -threshold) {
        if (_curPageIdx >= count - 1)
            scrollPages(-x);
        else
            scrollToPage(_curPageIdx + 1);
    } else if (x >= threshold) {
        if (_curPageIdx <= 0)
            scrollPages(-x);
        else
            scrollToPage(_curPageIdx - 1);
    } else {
        // Within the threshold the view animates back to the current page, and this also sends the
        // turning event on arrival.
        scrollToPage(_curPageIdx);
    }
}

// ---- Cloning ----------------------------------------------------------------

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copyClonedWidgetChildren(Widget* widget)
{
    auto* model = dynamic_cast<PageView*>(widget);
    if (!model)
        return;
    // Iterates a copy of the model's vector while clones are added to this view. Clones that
    // aren't layouts are skipped.
    Vector<Layout*> pages = model->_pages;
    for (Layout* page : pages) {
        if (auto* copy = dynamic_cast<Layout*>(page->clone()))
            addPage(copy);
    }
}

void PageView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<PageView*>(widget);
    if (!model)
        return;
    Layout::copySpecialProperties(model);
    // The clone reports its turns to the same callback and the same listener object as the model.
    _eventCallback = model->_eventCallback;
    _pageViewEventListener = model->_pageViewEventListener;
    _pageViewEventSelector = model->_pageViewEventSelector;
    _usingCustomScrollThreshold = model->_usingCustomScrollThreshold;
    _customScrollThreshold = model->_customScrollThreshold;
}

} // namespace calyx::ui
