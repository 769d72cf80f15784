#include "ImageWidgetTestSupport.h"
#include "WidgetTestSupport.h"

#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/widgets/PageView.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::Layout;
using ui::PageView;

class PageViewTest : public WidgetFixture {
protected:
    // A page view filling the 96 x 64 window with `count` pages, laid out.
    PageView* makeView(int count)
    {
        PageView* pv = PageView::create();
        pv->setContentSize(Size(96, 64));
        for (int i = 0; i < count; ++i)
            pv->addPage(Layout::create());
        pv->addEventListener([this](Ref*, PageView::EventType) { ++turns; });
        scene->addChild(pv);
        pv->doLayout();
        return pv;
    }

    static void step(float dt, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
            Director::getInstance()->getScheduler()->update(dt);
    }

    void drag(float fromX, float toX)
    {
        touch(Code::BEGAN, fromX, 32);
        touch(Code::MOVED, toX, 32);
        touch(Code::ENDED, toX, 32);
    }

    static float pageX(PageView* pv, int index) { return pv->getPage(index)->getPosition().x; }

    int turns = 0;
};

TEST_F(PageViewTest, DraggingPastHalfTheWidthTurnsThePage)
{
    PageView* pv = makeView(3);
    EXPECT_EQ(pageX(pv, 1), 96);
    EXPECT_EQ(text(pv->getPage(2)->getContentSize()), text(Size(96, 64)));

    // 60 points left: on to page 1, sliding the other 36 in 0.2 s.
    drag(80, 20);
    EXPECT_EQ(pageX(pv, 0), -60);
    EXPECT_EQ(pv->getCurPageIndex(), 1);
    step(0.1f);
    EXPECT_NEAR(pageX(pv, 1), 18, 1e-3);
    EXPECT_EQ(turns, 0);
    step(0.1f);
    EXPECT_EQ(pageX(pv, 1), 0);
    EXPECT_EQ(turns, 1);
    EXPECT_FALSE(pv->isTurning());

    // 40 points: back to the same page, also with the event.
    drag(80, 40);
    step(0.2f);
    EXPECT_EQ(pageX(pv, 1), 0);
    EXPECT_EQ(pv->getCurPageIndex(), 1);
    EXPECT_EQ(turns, 2);

    // A custom threshold of 20 turns on a 25-point drag.
    pv->setCustomScrollThreshold(20);
    drag(60, 35);
    step(0.2f);
    EXPECT_EQ(pv->getCurPageIndex(), 2);
    EXPECT_EQ(pageX(pv, 2), 0);

    // On the last page the row does not move left; the release turns to the same page.
    turns = 0;
    drag(80, 20);
    EXPECT_EQ(pageX(pv, 2), 0);
    EXPECT_EQ(turns, 0);
    step(0.016f);
    EXPECT_EQ(turns, 1);

    // Dragging right past the first page is stopped at its left edge.
    pv->scrollToPage(0);
    step(0.2f);
    drag(20, 80);
    EXPECT_EQ(pageX(pv, 0), 0);
}

TEST_F(PageViewTest, PageOperationsAndTheirEdges)
{
    PageView* pv = makeView(0);
    // No pages: releases and turns are ignored.
    drag(80, 20);
    pv->scrollToPage(0);
    EXPECT_FALSE(pv->isTurning());

    Layout* a = Layout::create();
    Layout* b = Layout::create();
    pv->addPage(a);
    pv->addPage(a);
    pv->insertPage(b, 7); // past the end: appended
    EXPECT_EQ(pv->getPages().size(), 2);
    EXPECT_EQ(pv->getPage(1), b);
    Layout* c = Layout::create();
    pv->insertPage(c, 0);
    EXPECT_EQ(pv->getPage(0), c);

    // A widget for a page past the end makes a page only when forced.
    pv->addWidgetToPage(ProbeWidget::create(), 5, false);
    EXPECT_EQ(pv->getPages().size(), 3);
    auto* widget = ProbeWidget::create();
    pv->addWidgetToPage(widget, 5, true);
    ASSERT_EQ(pv->getPages().size(), 4);
    EXPECT_EQ(widget->getParent(), pv->getPage(3));
    EXPECT_EQ(text(pv->getPage(3)->getContentSize()), text(Size(96, 64)));

    // Removing the current last page clamps the index at the next pass.
    pv->doLayout();
    pv->scrollToPage(3);
    step(0.2f);
    pv->removePageAtIndex(3);
    pv->removePageAtIndex(9);
    EXPECT_EQ(pv->getCurPageIndex(), 3);
    // A drag before the next pass must not reach the removed page.
    drag(40, 60);
    pv->doLayout();
    EXPECT_EQ(pv->getCurPageIndex(), 2);
    EXPECT_EQ(pageX(pv, 2), 0);

    // A clone has copies of the pages and the threshold.
    pv->setCustomScrollThreshold(12);
    auto* copy = dynamic_cast<PageView*>(pv->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPages().size(), 3);
    EXPECT_EQ(copy->getCustomScrollThreshold(), 12);
    EXPECT_TRUE(copy->isUsingCustomScrollThreshold());

    pv->removeAllPages();
    EXPECT_EQ(pv->getPages().size(), 0);
    drag(80, 20);
    EXPECT_FALSE(pv->isTurning());
}

TEST_F(PageViewTest, ATouchOnAChildIsTakenOverBySidewaysMovement)
{
    PageView* pv = makeView(2);
    auto* button = ProbeWidget::sized(40, 40, 48, 32);
    button->setTouchEnabled(true);
    pv->addWidgetToPage(button, 0, false);
    listen(button, "button");

    // Far up and down but little sideways: the button keeps the touch.
    touch(Code::BEGAN, 48, 32);
    touch(Code::MOVED, 52, 48);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(pageX(pv, 0), 0);
    touch(Code::ENDED, 52, 48);
    EXPECT_EQ(log.back(), "button click");

    // Sideways past 5 points: the row follows and the button lets go.
    log.clear();
    touch(Code::BEGAN, 48, 32);
    touch(Code::MOVED, 40, 32);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(pageX(pv, 0), -8);
    touch(Code::MOVED, 10, 32);
    touch(Code::ENDED, 10, 32);
    EXPECT_EQ(log.back(), "button CANCELED");
    EXPECT_EQ(pv->getCurPageIndex(), 0); // 38 points: not past half of 96
    step(0.2f);
    EXPECT_EQ(pageX(pv, 0), 0);
    EXPECT_EQ(turns, 1);
}

// A page the view cannot adopt (a child of another node, the view itself, or
// one of its ancestors) never enters the pages.
TEST_F(PageViewTest, PagesTheViewCannotAdoptAreRefused)
{
    PageView* pv = makeView(1);
    auto* elsewhere = Layout::create();
    scene->addChild(elsewhere);
    auto* holder = Layout::create();
    scene->addChild(holder);
    pv->retain();
    pv->removeFromParent();
    holder->addChild(pv);
    pv->release();

    const auto references = pv->getReferenceCount();
    for (Layout* page : { elsewhere, static_cast<Layout*>(pv), holder }) {
        pv->addPage(page);
        pv->insertPage(page, 0);
    }
    ASSERT_EQ(pv->getPages().size(), 1);
    EXPECT_EQ(pv->getChildrenCount(), 1);
    EXPECT_EQ(elsewhere->getParent(), scene);
    EXPECT_EQ(pv->getReferenceCount(), references) << "the view holds no reference to itself";
}

} // namespace
} // namespace calyx::test
