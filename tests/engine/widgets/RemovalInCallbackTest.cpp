// Game code that removes a ccui widget from inside the widget's own
// callbacks: each widget x each callback it calls x the removal of the
// widget, of its parent or of its items, with and without cleanup, driven
// through the real touch dispatcher, the input method and the scheduler.
#include "ImageWidgetTestSupport.h"

#include "engine/core/IMEDispatcher.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/CheckBox.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/PageView.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/Slider.h"
#include "engine/widgets/TextField.h"
#include "support/RemovalInCallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::Widget;

using Callout = RemovalCallout;

// A widget kind: `make` builds one in the rig's holder, routes its callbacks
// to the rig and sets the rig's widget (and removeItems when it has items);
// `drive` is its usual input.
struct Kind {
    // Used only to tell the cases apart.
    const char* name;
    std::function<void(RemovalRig&)> make;
    // Used for every callout that does not carry its own drive.
    std::function<void()> drive;
    std::vector<Callout> callouts;
};

class RemovalInCallbackTest : public ImageWidgetFixture {
protected:
    // A text field case can end with a delegate still attached to the input method. It is detached
    // before the base teardown, so the next test starts with none attached.
    void TearDown() override
    {
        if (IMEDelegate* attached = IMEDispatcher::getInstance()->getAttachedDelegate())
            attached->detachWithIME();
        ImageWidgetFixture::TearDown();
    }

    // A press and a release at one point, with no move between them.
    void tap(float x, float y)
    {
        touch(Code::BEGAN, x, y);
        touch(Code::ENDED, x, y);
    }
    // Spreads the moves evenly along the line, with the last move on the end point. For example,
    // (48, 50) to (48, 20) in 10 steps moves 3 points per touch.
    void drag(float x0, float y0, float x1, float y1, int steps = 10)
    {
        touch(Code::BEGAN, x0, y0);
        for (int i = 1; i <= steps; ++i)
            touch(Code::MOVED, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        touch(Code::ENDED, x1, y1);
    }
    // Advances the scheduler in 1/60 s steps without rendering, which is enough for timed events
    // such as bounces and page slides.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            director->getScheduler()->update(1.0f / 60);
    }

    // The touch phases and clicks of a widget, as "BEGAN" ... "click".
    static void hearTouches(Widget* widget, RemovalRig& rig)
    {
        // Touch phases go through phaseName, so the callouts can name them as "BEGAN" and so on.
        // Both listeners keep a reference to the rig.
        widget->addTouchEventListener([&rig](Ref*, Widget::TouchEventType type) { rig.hear(phaseName(type)); });
        widget->addClickEventListener([&rig](Ref*) { rig.hear("click"); });
    }
    static void place(Widget* widget, RemovalRig& rig, float w, float h)
    {
        // Without this the widget could take its size from its texture, and the touches aimed at
        // the window's center could miss it.
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(Size(w, h));
        widget->setAnchorPoint(Vec2(0.5f, 0.5f));
        // Centering it on the window is what lets the tables' cx, cy hit each widget.
        widget->setPosition(Vec2(kWidth / 2.0f, kHeight / 2.0f));
        rig.holder->addChild(widget);
        // This is the widget that the Widget removals act on.
        rig.widget = widget;
    }
    static ui::Layout* block(float w, float h)
    {
        ui::Layout* layout = ui::Layout::create();
        layout->setContentSize(Size(w, h));
        layout->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        return layout;
    }

    // Runs every callout of every kind under every removal that applies,
    // with two frames after the input for the events that come with them.
    void runTable(const std::vector<Kind>& kinds)
    {
        // Each case builds a fresh rig and a fresh widget, so a removal from one case leaves
        // nothing behind for the next. The rig is given the name of the callout that this case
        // reacts to.
        forEachRemovalCase(kinds, [this](const Kind& kind, const Callout& callout, Removal removal) {
            RemovalRig rig(scene, removal, callout.name);
            kind.make(rig);
            runRemovalCase(rig, scene, callout, [&] {
                (callout.drive ? callout.drive : kind.drive)();
                // Some events come only with a later frame, such as a text field's attach event.
                frames(2);
            });
        });
    }
};

TEST_F(RemovalInCallbackTest, TouchAndClickCallbacksOfEveryWidget)
{
    const float cx = kWidth / 2.0f;
    const float cy = kHeight / 2.0f;
    // The move is only a couple of points, so it stays well inside the widget. MOVED is reported
    // and the release still ends as a touch on it.
    const auto pressMoveRelease = [&] {
        touch(Code::BEGAN, cx, cy);
        touch(Code::MOVED, cx + 2, cy + 1);
        touch(Code::ENDED, cx + 2, cy + 1);
    };
    // This input is used only by the CANCELED callout, because the other inputs never cancel.
    const auto pressCancel = [&] {
        touch(Code::BEGAN, cx, cy);
        touch(Code::CANCELLED, cx, cy);
    };
    const std::vector<Callout> phases = {
        { "BEGAN", {}, nullptr },
        { "MOVED", {}, nullptr },
        { "ENDED", { "click" }, nullptr },
        { "click", {}, nullptr },
        { "CANCELED", {}, pressCancel },
    };
    // The 30 x 20 image matches the size the button is placed at.
    const std::string button = solidImage("button.png", 30, 20, Color4B(200, 60, 60, 255));
    const std::vector<Kind> kinds = {
        { "Widget",
            [&](RemovalRig& rig) {
                Widget* w = Widget::create();
                w->setTouchEnabled(true);
                place(w, rig, 40, 20);
                hearTouches(w, rig);
            },
            pressMoveRelease, phases },
        { "Layout",
            [&](RemovalRig& rig) {
                ui::Layout* l = block(40, 20);
                l->setTouchEnabled(true);
                place(l, rig, 40, 20);
                hearTouches(l, rig);
            },
            pressMoveRelease, phases },
        { "Button",
            [&](RemovalRig& rig) {
                ui::Button* b = ui::Button::create(button);
                // Enabling the press action starts scale actions on press and release, so the
                // removals also happen while those are under way.
                b->setPressedActionEnabled(true);
                place(b, rig, 30, 20);
                hearTouches(b, rig);
            },
            pressMoveRelease, phases },
    };
    runTable(kinds);
}

TEST_F(RemovalInCallbackTest, CheckBoxAndSliderEvents)
{
    const float cx = kWidth / 2.0f;
    const float cy = kHeight / 2.0f;
    const std::string bg = solidImage("bg.png", 20, 20, Color4B(128, 128, 128, 255));
    const std::string cross = solidImage("cross.png", 20, 20, Color4B(255, 0, 0, 255));
    const std::string bar = solidImage("bar.png", 80, 10, Color4B(90, 90, 90, 255));
    const std::string ball = solidImage("ball.png", 10, 10, Color4B(255, 255, 0, 255));
    const std::vector<Kind> kinds = {
        { "CheckBox",
            [&](RemovalRig& rig) {
                ui::CheckBox* box = ui::CheckBox::create(bg, bg, cross, bg, cross);
                place(box, rig, 20, 20);
                hearTouches(box, rig);
                box->addEventListener([&rig](Ref*, ui::CheckBox::EventType type) {
                    rig.hear(type == ui::CheckBox::EventType::SELECTED ? "selected" : "unselected");
                });
            },
            [&] { tap(cx, cy); },
            { { "BEGAN", {}, nullptr }, { "ENDED", { "click" }, nullptr }, { "click", {}, nullptr },
                { "selected", {}, nullptr } } },
        { "Slider",
            [&](RemovalRig& rig) {
                ui::Slider* slider = ui::Slider::create();
                slider->loadBarTexture(bar);
                slider->loadProgressBarTexture(bar);
                slider->loadSlidBallTextures(ball, ball, "");
                place(slider, rig, 80, 10);
                // At 50% the ball sits in the middle of the bar, which is where the press lands.
                slider->setPercent(50);
                hearTouches(slider, rig);
                slider->addEventListener([&rig](Ref*, ui::Slider::EventType) { rig.hear("percent"); });
                renderFrame(); // lays the bar and the ball out
            },
            [&] {
                // A press on the ball, then a 10-point move to the right, which is an eighth of
                // the 80-point bar.
                touch(Code::BEGAN, cx, cy);
                touch(Code::MOVED, cx + 10, cy);
                touch(Code::ENDED, cx + 10, cy);
            },
            { { "BEGAN", {}, nullptr }, { "percent", {}, nullptr }, { "percent#2", {}, nullptr },
                { "ENDED", { "click" }, nullptr }, { "click", {}, nullptr } } },
    };
    runTable(kinds);
}

TEST_F(RemovalInCallbackTest, TextFieldInputMethodEvents)
{
    const float cx = kWidth / 2.0f;
    const float cy = kHeight / 2.0f;
    const Kind field = {
        "TextField",
        [&](RemovalRig& rig) {
            ui::TextField* f = ui::TextField::create("type", "DejaVu Sans", 12);
            place(f, rig, 60, 20);
            hearTouches(f, rig);
            f->addEventListener([&rig](Ref*, ui::TextField::EventType type) {
                // The lookup assumes the event type values count from 0 in this order: attach,
                // detach, insert, delete.
                static const char* names[] = { "attach", "detach", "insert", "delete" };
                rig.hear(names[static_cast<int>(type)]);
            });
        },
        [&] {
            tap(cx, cy); // attaches: the event comes with the next frame
            frames(1);
            // Two characters are inserted, and then one is deleted backward.
            IMEDispatcher::getInstance()->dispatchInsertText("ab", 2);
            frames(1);
            IMEDispatcher::getInstance()->dispatchDeleteBackward();
            frames(1);
            // (2, 2) is far from the centered 60 x 20 field.
            tap(2, 2); // a touch elsewhere detaches
            frames(1);
        },
        { { "BEGAN", {}, nullptr }, { "attach", {}, nullptr }, { "insert", {}, nullptr }, { "delete", {}, nullptr },
            { "detach", {}, nullptr } },
    };
    runTable({ field });
}

TEST_F(RemovalInCallbackTest, ScrollingContainersEvents)
{
    const float cx = kWidth / 2.0f;
    // Items of 96 x 30 from the top; the first spans y 34..64.
    const auto fillList = [&](RemovalRig& rig, ui::ListView* list) {
        // Four items of 30 make 120 points, more than the 64-point window, so the list can scroll.
        for (int i = 0; i < 4; ++i) {
            ui::Layout* item = block(kWidth, 30);
            item->setTouchEnabled(true);
            list->pushBackCustomItem(item);
        }
        rig.removeItems = [list] { list->removeAllItems(); };
    };
    // All four bounce types are reported as "bounce", and every other non-scrolling type as
    // "edge".
    const auto scrollNames = [](ui::ScrollView::EventType type) {
        switch (type) {
        case ui::ScrollView::EventType::SCROLLING:
            return "scroll";
        case ui::ScrollView::EventType::BOUNCE_TOP:
        case ui::ScrollView::EventType::BOUNCE_BOTTOM:
        case ui::ScrollView::EventType::BOUNCE_LEFT:
        case ui::ScrollView::EventType::BOUNCE_RIGHT:
            return "bounce";
        default:
            return "edge";
        }
    };
    // Each make stores the list it builds here before the case's drive runs. This lets the
    // added-item callout reach that case's list.
    ui::ListView* lastList = nullptr;
    const std::vector<Kind> kinds = {
        { "ListView",
            [&](RemovalRig& rig) {
                ui::ListView* list = ui::ListView::create();
                lastList = list;
                // Bounce is on so that a drag past an edge produces bounce events.
                list->setBounceEnabled(true);
                place(list, rig, kWidth, kHeight);
                fillList(rig, list);
                // The list takes listeners of two kinds, and wrapping each lambda in its callback
                // type picks the intended overload.
                list->addEventListener(ui::ListView::ccListViewCallback([&rig](Ref*, ui::ListView::EventType type) {
                    rig.hear(type == ui::ListView::EventType::ON_SELECTED_ITEM_START ? "select-start" : "select-end");
                }));
                list->addEventListener(ui::ScrollView::ccScrollViewCallback(
                    [&rig, scrollNames](Ref*, ui::ScrollView::EventType type) { rig.hear(scrollNames(type)); }));
                renderFrame(); // lays the items out
            },
            [&] {
                // y 50 falls inside the first item, which spans 34..64, so the tap produces the
                // select events. The drag and the 30 frames produce the scroll and edge events.
                tap(cx, 50);
                drag(cx, 50, cx, 20);
                frames(30);
            },
            { { "select-start", {}, nullptr }, { "select-end", {}, nullptr }, { "scroll", {}, nullptr },
                { "scroll#3", {}, nullptr }, { "edge", {}, nullptr },
                // An item added: the list's refresh at the next visit moves
                // the content and tells the scroll listener.
                { "scroll", {},
                    [&] {
                        lastList->pushBackCustomItem(block(kWidth, 30));
                        renderFrame();
                    } } } },
        { "ScrollView",
            [&](RemovalRig& rig) {
                ui::ScrollView* view = ui::ScrollView::create();
                view->setBounceEnabled(true);
                place(view, rig, kWidth, kHeight);
                // The inner container is 300 high, and the ten tiles, 30 points apart, fill it up
                // to y 295.
                view->setInnerContainerSize(Size(kWidth, 300));
                for (int i = 0; i < 10; ++i) {
                    ui::Layout* tile = block(kWidth - 10, 25);
                    tile->setTouchEnabled(true);
                    tile->setPosition(Vec2(5, 30.0f * i));
                    view->addChild(tile);
                }
                // For this kind, the items are the tiles added directly to the view.
                rig.removeItems = [view] { view->removeAllChildren(); };
                view->addEventListener(ui::ScrollView::ccScrollViewCallback(
                    [&rig, scrollNames](Ref*, ui::ScrollView::EventType type) { rig.hear(scrollNames(type)); }));
            },
            // A drag on a tile, down past the top edge, and the bounce back;
            // then a slower drag up, which glides on from the scheduler.
            [&] {
                drag(cx, 60, cx, 10);
                frames(40);
                // One frame passes between each 8-point move, so the drag takes time. The release
                // lands at 10 + 8 * 5 = 50.
                touch(Code::BEGAN, cx, 10);
                for (int i = 1; i <= 5; ++i) {
                    frames(1);
                    touch(Code::MOVED, cx, 10.0f + 8 * i);
                }
                touch(Code::ENDED, cx, 50);
                frames(40);
            },
            { { "scroll", {}, nullptr }, { "scroll#3", {}, nullptr }, { "edge", {}, nullptr },
                { "bounce", {}, nullptr }, { "scroll#40", {}, nullptr } } },
        { "PageView",
            [&](RemovalRig& rig) {
                ui::PageView* pages = ui::PageView::create();
                place(pages, rig, kWidth, kHeight);
                for (int i = 0; i < 3; ++i)
                    pages->addPage(block(kWidth, kHeight));
                rig.removeItems = [pages] { pages->removeAllPages(); };
                hearTouches(pages, rig);
                pages->addEventListener([&rig](Ref*, ui::PageView::EventType) { rig.hear("turn"); });
                renderFrame();
            },
            // Past half the width to the left: the next page turns in.
            [&] {
                // 70 points to the left, which is more than half of the 96-point width.
                drag(80, 30, 10, 30);
                frames(30);
            },
            { { "BEGAN", {}, nullptr }, { "MOVED", {}, nullptr }, { "ENDED", { "click" }, nullptr },
                { "click", {}, nullptr }, { "turn", {}, nullptr } } },
    };
    runTable(kinds);
}

TEST_F(RemovalInCallbackTest, FocusCallbacksKeepBothWidgets)
{
    // The item removals are left out because plain widgets hold no items.
    for (Removal removal : { Removal::Widget, Removal::WidgetKept, Removal::Parent, Removal::ParentKept }) {
        for (bool gaining : { true, false }) {
            SCOPED_TRACE(std::string(gaining ? "gaining" : "losing") + " widget removes " + removalName(removal));
            RemovalRig rig(scene, removal, gaining ? "gained" : "lost");
            Widget* a = Widget::create();
            Widget* b = Widget::create();
            rig.holder->addChild(a);
            rig.holder->addChild(b);
            // Each callback removes the widget it belongs to.
            rig.widget = gaining ? b : a;
            // Each override records the change and then forwards it to onFocusChange, so the focus
            // still moves as usual.
            a->onFocusChanged = [&rig, a](Widget* lost, Widget* got) {
                if (lost == a)
                    rig.hear("lost");
                a->onFocusChange(lost, got);
            };
            b->onFocusChanged = [&rig, b](Widget* lost, Widget* got) {
                if (got == b)
                    rig.hear("gained");
                b->onFocusChange(lost, got);
            };
            // a takes the focus before the rig is armed, so that first change does not trigger the
            // removal.
            a->requestFocus();
            Node* holder = rig.holder;
            rig.arm();
            b->requestFocus();
            EXPECT_TRUE(rig.removed);
            // Both heard the change, whichever of them left.
            EXPECT_EQ(rig.heard, (std::vector<std::string> { "gained", "lost" }));
            const auto& children = scene->getChildren();
            // A parent removal may already have taken the holder out of the scene, so it is
            // removed only if it is still there.
            if (std::find(children.begin(), children.end(), holder) != children.end())
                holder->removeFromParent();
            RemovalRig::dropTestReferences();
            // With the holder gone, neither widget may still hold the focus.
            EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
        }
    }
}

} // namespace
} // namespace calyx::test
