#pragma once

#include "engine/widgets/Layout.h"

#include <functional>
#include <string>

namespace calyx::ui {

// Shows one page at a time out of a horizontal row of pages, each a layout of
// the page view's size. A horizontal drag moves the whole row (never past its
// ends); on release the view turns to the next or previous page, or back to
// the current one, in 0.2 s, and reports the turn when it arrives. Touches
// that begin on widgets inside a page are taken over once they move far
// enough sideways. Main thread only.
class PageView : public Layout {
public:
    enum class TouchDirection { LEFT = 0, RIGHT = 1 };
    enum class EventType { TURNING = 0 };
    using ccPageViewCallback = std::function<void(Ref*, EventType)>;
    using SEL_PageViewEvent = void (Ref::*)(Ref*, int);

    // An autoreleased page view, or null.
    static PageView* create();
    static Ref* createInstance();

    std::string getDescription() const override;
    bool init() override;
    void onEnter() override;
    void update(float dt) override;

    // ---- Pages ----
    // Into the page at the index; past the last page a new page holding the
    // widget is appended when forceCreate is true.
    void addWidgetToPage(Widget* widget, ssize_t pageIndex, bool forceCreate);
    // Null pages and pages already present are ignored.
    void addPage(Layout* page);
    // An index at or past the count appends.
    void insertPage(Layout* page, int index);
    void removePage(Layout* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();
    Vector<Layout*>& getPages() { return _pages; }
    Layout* getPage(ssize_t index) const;
    ssize_t getCurPageIndex() const { return _curPageIdx; }
    // Turns to the page in 0.2 s; an index out of range is ignored.
    void scrollToPage(ssize_t index);
    bool isTurning() const { return _isAutoScrolling; }

    // ---- Turn threshold: half the view width unless a custom one is used ----
    void setCustomScrollThreshold(float threshold);
    float getCustomScrollThreshold() const { return _customScrollThreshold; }
    void setUsingCustomScrollThreshold(bool flag) { _usingCustomScrollThreshold = flag; }
    bool isUsingCustomScrollThreshold() const { return _usingCustomScrollThreshold; }

    void addEventListener(const ccPageViewCallback& callback) { _eventCallback = callback; }
    void setLegacyEventListener(Ref* target, SEL_PageViewEvent handler)
    {
        _pageViewEventListener = target;
        _pageViewEventSelector = handler;
    }

    // No manager arranges the pages.
    void setLayoutType(Type) override { }
    Type getLayoutType() const override { return Type::ABSOLUTE; }
    void doLayout() override;

    // ---- Touch ----
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    PageView();

protected:
    ~PageView() override;

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    virtual bool scrollPages(float offset);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

    bool adoptPage(Layout* page);
    void updatePagePositions();
    void updatePageSizes();
    void updateBoundaryPages();
    void movePages(float offset);
    void autoScrollPages(float dt);
    void dispatchPageTurningEvent();

    bool _isAutoScrolling = false;
    float _autoScrollDistance = 0.0f;
    float _autoScrollSpeed = 0.0f;
    TouchDirection _autoScrollDirection = TouchDirection::LEFT;
    ssize_t _curPageIdx = 0;
    Vector<Layout*> _pages;
    TouchDirection _touchMoveDirection = TouchDirection::LEFT;
    Layout* _leftBoundaryChild = nullptr;
    Layout* _rightBoundaryChild = nullptr;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _customScrollThreshold = 0.0f;
    bool _usingCustomScrollThreshold = false;
    float _childFocusCancelOffset = 5.0f;
    Ref* _pageViewEventListener = nullptr;
    SEL_PageViewEvent _pageViewEventSelector = nullptr;
    ccPageViewCallback _eventCallback;
};

} // namespace calyx::ui
