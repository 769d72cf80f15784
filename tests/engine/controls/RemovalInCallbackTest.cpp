// Game code that removes an extension control, scroll view or table view
// from inside its own event handlers and delegate calls: each control x each
// call it makes x the removal of the control, of its parent or of its items,
// with and without cleanup, driven through the real touch dispatcher and the
// scheduler.
#include "ScrollTestSupport.h"

#include "engine/controls/ControlButton.h"
#include "engine/controls/ControlPotentiometer.h"
#include "engine/controls/ControlSlider.h"
#include "engine/controls/ControlStepper.h"
#include "engine/controls/ControlSwitch.h"
#include "engine/controls/TableView.h"
#include "engine/scene/Sprite.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/RemovalInCallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

using extension::ScrollView;
using extension::TableView;
using extension::TableViewCell;

// A control's event target that hands every event to the rig.
class RigTarget : public Ref {
public:
    explicit RigTarget(RemovalRig* rig)
        : _rig(rig)
    {
    }
    void onEvent(Ref*, EventType event) { _rig->hear(eventName(event)); }
    static Control::Handler handler() { return static_cast<Control::Handler>(&RigTarget::onEvent); }

private:
    RemovalRig* _rig;
};

// The delegate and data source of a scroll or table view: 100 cells of 40,
// every call handed to the rig ("scroll", "zoom", "cell", "highlight",
// "unhighlight", "touched", "recycle").
class RigTable : public extension::TableViewDataSource, public extension::TableViewDelegate {
public:
    explicit RigTable(RemovalRig* rig)
        : _rig(rig)
    {
    }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (!cell)
            cell = TableViewCell::create();
        _rig->hear("cell");
        return cell;
    }
    Size tableCellSizeForIndex(TableView*, ssize_t) override { return Size(100, 40); }
    ssize_t numberOfCellsInTableView(TableView*) override { return 100; }
    void scrollViewDidScroll(ScrollView*) override { _rig->hear("scroll"); }
    void scrollViewDidZoom(ScrollView*) override { _rig->hear("zoom"); }
    void tableCellTouched(TableView*, TableViewCell*) override { _rig->hear("touched"); }
    void tableCellHighlight(TableView*, TableViewCell*) override { _rig->hear("highlight"); }
    void tableCellUnhighlight(TableView*, TableViewCell*) override { _rig->hear("unhighlight"); }
    void tableCellWillRecycle(TableView*, TableViewCell*) override { _rig->hear("recycle"); }

private:
    RemovalRig* _rig;
};

using Callout = RemovalCallout;

// Callouts that are each an event of their own, driven by the kind's input.
std::vector<Callout> calls(const std::vector<std::string>& names)
{
    std::vector<Callout> callouts;
    for (const std::string& name : names)
        callouts.push_back({ name, {}, nullptr });
    return callouts;
}

// `make` builds the control in the rig's holder, centred at (96, 64), and
// routes its calls to `target` or `table`; `drive` is its input.
struct Kind {
    const char* name;
    std::function<void(RemovalRig&, RigTarget&, RigTable&)> make;
    std::function<void()> drive;
    std::vector<Callout> callouts;
};

class RemovalInCallbackTest : public ScrollFixture {
protected:
    std::string solidFile(const std::string& name, int w, int h, Color4B colour)
    {
        return writePng(name, w, h, [colour](int, int) { return colour; });
    }
    static void place(Node* control, RemovalRig& rig)
    {
        control->setPosition(Vec2(96, 64));
        rig.holder->addChild(control);
        rig.widget = control;
    }

    // Runs every callout of every kind under every removal that applies,
    // with 0.1 s of the scheduler after the input.
    void runTable(const std::vector<Kind>& kinds)
    {
        forEachRemovalCase(kinds, [this](const Kind& kind, const Callout& callout, Removal removal) {
            RemovalRig rig(scene, removal, callout.name);
            RigTarget target(&rig);
            RigTable table(&rig);
            kind.make(rig, target, table);
            runRemovalCase(rig, scene, callout, [&] {
                kind.drive();
                advance(0.1f);
            });
        });
    }
};

TEST_F(RemovalInCallbackTest, ControlEvents)
{
    const auto listen = [](Control* control, RigTarget& target) {
        control->addTargetWithActionForControlEvents(&target, RigTarget::handler(), kAllEvents);
    };
    const std::vector<Kind> kinds = {
        // Covers 90..102 x 58..70.
        { "ControlButton",
            [&](RemovalRig& rig, RigTarget& target, RigTable&) {
                auto* button = extension::ControlButton::create(
                    ui::Scale9Sprite::create(solidFile("grey.png", 12, 12, { 90, 90, 90, 255 })));
                place(button, rig);
                listen(button, target);
            },
            [&] {
                down(96, 64);
                move(97, 65);
                up(97, 65);
                down(96, 64);
                cancel(96, 64);
            },
            calls({ "down", "drag-inside", "up-inside", "cancel" }) },
        // The track spans x 46..146.
        { "ControlSlider",
            [&](RemovalRig& rig, RigTarget& target, RigTable&) {
                auto* slider
                    = extension::ControlSlider::create(solidFile("track.png", 100, 10, { 0, 0, 200, 255 }).c_str(),
                        solidFile("progress.png", 100, 10, { 0, 200, 0, 255 }).c_str(),
                        solidFile("thumb.png", 10, 20, { 255, 255, 255, 255 }).c_str());
                place(slider, rig);
                listen(slider, target);
            },
            [&] {
                down(96, 64);
                move(110, 64);
                up(110, 64);
            },
            calls({ "value", "value#2", "value#3" }) },
        { "ControlSwitch",
            [&](RemovalRig& rig, RigTarget& target, RigTable&) {
                auto* control = extension::ControlSwitch::create(
                    Sprite::create(solidFile("mask.png", 64, 32, { 255, 255, 255, 255 })),
                    Sprite::create(solidFile("on.png", 64, 32, { 0, 200, 0, 255 })),
                    Sprite::create(solidFile("off.png", 64, 32, { 200, 0, 0, 255 })),
                    Sprite::create(solidFile("switch-thumb.png", 32, 32, { 0, 0, 200, 255 })));
                place(control, rig);
                listen(control, target);
            },
            [&] {
                down(96, 64);
                up(96, 64);
            },
            calls({ "value" }) },
        // The plus half covers x 91..151; held, it repeats from the scheduler.
        { "ControlStepper",
            [&](RemovalRig& rig, RigTarget& target, RigTable&) {
                auto* stepper = extension::ControlStepper::create(
                    Sprite::create(solidFile("minus.png", 50, 30, { 200, 0, 0, 255 })),
                    Sprite::create(solidFile("plus.png", 60, 30, { 0, 200, 0, 255 })));
                stepper->setMaximumValue(1000);
                place(stepper, rig);
                listen(stepper, target);
            },
            [&] {
                down(120, 64);
                advance(1.0f);
                up(120, 64);
            },
            calls({ "value", "value#3" }) },
        // Turned round the centre (96, 64).
        { "ControlPotentiometer",
            [&](RemovalRig& rig, RigTarget& target, RigTable&) {
                auto* knob = extension::ControlPotentiometer::create(
                    solidFile("knob-track.png", 64, 64, { 60, 60, 60, 255 }).c_str(),
                    solidFile("knob-arc.png", 64, 64, { 230, 200, 0, 255 }).c_str(),
                    solidFile("knob-thumb.png", 6, 24, { 255, 255, 255, 255 }).c_str());
                place(knob, rig);
                listen(knob, target);
            },
            [&] {
                const auto around = [](float degrees) {
                    const float r = static_cast<float>(degrees * M_PI / 180.0);
                    return Vec2(96 + 20 * std::sin(r), 64 + 20 * std::cos(r));
                };
                down(around(0).x, around(0).y);
                move(around(30).x, around(30).y);
                move(around(60).x, around(60).y);
                up(around(60).x, around(60).y);
            },
            calls({ "value", "value#2" }) },
    };
    runTable(kinds);
}

TEST_F(RemovalInCallbackTest, ScrollAndTableViewDelegates)
{
    const float past = inches(0.05f);
    const std::vector<Kind> kinds = {
        // A view of 100 x 80 centred at (96, 64) over 400 x 300 of content:
        // a drag, its glide, the animated return into bounds (its last step
        // and its end), then a pinch.
        { "ScrollView",
            [&](RemovalRig& rig, RigTarget&, RigTable& table) {
                ScrollView* view = ScrollView::create(Size(100, 80));
                view->setContentSize(Size(400, 300));
                view->setMaxScale(3);
                view->ignoreAnchorPointForPosition(false);
                for (int i = 0; i < 5; ++i)
                    view->addChild(Sprite::create(solidFile("tile.png", 30, 30, { 200, 200, 0, 255 })));
                place(view, rig);
                view->setDelegate(&table);
                rig.removeItems = [view] { view->getContainer()->removeAllChildren(); };
            },
            [&] {
                down(96, 64);
                move(96 + past, 64);
                move(96 + past + 10, 64);
                up(96 + past + 10, 64);
                advance(0.3f);
                down(86, 64, 1);
                down(106, 64, 2);
                move(116, 64, 2);
                up(116, 64, 2);
                up(86, 64, 1);
            },
            calls({ "scroll", "scroll#3", "scroll#19", "scroll#20", "zoom" }) },
        // A table of 100 x 80 centred at (96, 64), cells of 40 from the
        // bottom: a tap on a cell, then a drag that recycles cells.
        { "TableView",
            [&](RemovalRig& rig, RigTarget&, RigTable& table) {
                auto* view = new TableView();
                view->autorelease();
                view->initWithViewSize(Size(100, 80));
                view->ignoreAnchorPointForPosition(false);
                view->setDataSource(&table);
                view->setDelegate(&table);
                place(view, rig);
                view->reloadData();
                rig.removeItems = [view] { view->getContainer()->removeAllChildren(); };
            },
            [&] {
                down(96, 44);
                up(96, 44);
                down(96, 44);
                move(96, 44 + past);
                move(96, 44 + past + 60);
                up(96, 44 + past + 60);
            },
            calls({ "cell", "highlight", "unhighlight", "touched", "scroll#3", "recycle" }) },
    };
    runTable(kinds);
}

} // namespace
} // namespace calyx::test
