/*
 * Exercises CheckBox through the image-widget fixture, using boxes built from five generated
 * images. These are a gray background, a blue pressed background, a red cross stripe, a dark
 * disabled background and a dark red disabled cross. The tests check that a tap toggles the box
 * and the order in which the touch log, the click listener, the callback and the older
 * target-selector hear of it. They also cover silent setSelected, the disabled look, fitting to a
 * custom size, missing images and cloning.
 */
#include "ImageWidgetTestSupport.h"

#include "engine/scene/Sprite.h"
#include "engine/widgets/CheckBox.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::CheckBox;

// Receives the older target-selector notification.
class SelectionTarget : public Ref {
public:
    // Records each selection notice in the test's log under a "target" prefix, using the same
    // event names as the callback.
    void onSelection(Ref*, CheckBox::EventType type) { log->push_back(std::string("target ") + name(type)); }
    static const char* name(CheckBox::EventType type)
    {
        return type == CheckBox::EventType::SELECTED ? "SELECTED" : "UNSELECTED";
    }
    // Set by the test to the fixture's log before the target is registered.
    std::vector<std::string>* log = nullptr;
};

class CheckBoxTest : public ImageWidgetFixture {
protected:
    // Backgrounds gray, pressed gray-blue, disabled dark; crosses red and dark red.
    CheckBox* makeBox()
    {
        // Both cross images are opaque only in columns 6 to 13, so a box centred at x = 48
        // (spanning 38 to 57) shows the cross at x = 48 (column 10) and the background at x = 42
        // (column 4).
        return CheckBox::create(solidImage("bg.png", 20, 20, Color4B(128, 128, 128, 255)),
            solidImage("bgsel.png", 20, 20, Color4B(0, 0, 200, 255)),
            writeImage("cross.png", 20, 20,
                [](int x, int) { return x >= 6 && x < 14 ? Color4B(255, 0, 0, 255) : Color4B(0, 0, 0, 0); }),
            solidImage("bgdis.png", 20, 20, Color4B(40, 40, 40, 255)),
            writeImage("crossdis.png", 20, 20,
                [](int x, int) { return x >= 6 && x < 14 ? Color4B(100, 0, 0, 255) : Color4B(0, 0, 0, 0); }));
    }
};

TEST_F(CheckBoxTest, TapsToggleAfterTheEndedEventAndClick)
{
    CheckBox* box = makeBox();
    EXPECT_FALSE(box->isSelected());
    EXPECT_FALSE(box->getFrontCrossRenderer()->isVisible());
    box->setPosition(Vec2(48, 32));
    scene->addChild(box);
    listen(box, "b");
    // The click listener records the state before the toggle, and the callback records it after,
    // which shows where the change falls between them.
    box->addClickEventListener(
        [&](Ref*) { log.push_back(box->isSelected() ? "click sees selected" : "click sees unselected"); });
    box->addEventListener([&](Ref*, CheckBox::EventType type) {
        log.push_back(std::string("callback ") + SelectionTarget::name(type) + (box->isSelected() ? " selected" : ""));
    });
    // The target is created here and released at the end of the test.
    auto* target = new SelectionTarget();
    target->log = &log;
    box->addEventListenerCheckBox(target, static_cast<CheckBox::SEL_SelectedEvent>(&SelectionTarget::onSelection));

    touch(Code::BEGAN, 48, 32);
    renderFrame();
    EXPECT_TRUE(shows(42, 32, Color3B(0, 0, 200))); // pressed background
    touch(Code::ENDED, 48, 32);
    // Touch events come first, then the click, then the new-style callback, then the
    // target-selector notice.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "b BEGAN", "b ENDED", "click sees unselected", "callback SELECTED selected", "target SELECTED" }));
    renderFrame();
    saveFrame("checkbox-selected");
    EXPECT_TRUE(shows(48, 32, Color3B::Red));
    EXPECT_TRUE(shows(42, 32, Color3B(128, 128, 128)));

    log.clear();
    touch(Code::BEGAN, 48, 32);
    touch(Code::ENDED, 48, 32);
    EXPECT_EQ(log.back(), "target UNSELECTED");
    EXPECT_FALSE(box->isSelected());

    // Out and released outside: nothing changes.
    log.clear();
    // Moving outside and ending there reports CANCELED instead of ENDED, with no click and no
    // toggle.
    touch(Code::BEGAN, 48, 32);
    touch(Code::MOVED, 90, 60);
    touch(Code::ENDED, 90, 60);
    EXPECT_EQ(log, (std::vector<std::string> { "b BEGAN", "b MOVED", "b CANCELED" }));
    EXPECT_FALSE(box->isSelected());
    box->removeFromParent();
    target->release();
}

TEST_F(CheckBoxTest, SetSelectedIsSilentAndDisabledLooks)
{
    CheckBox* box = makeBox();
    int calls = 0;
    box->addEventListener([&](Ref*, CheckBox::EventType) { ++calls; });
    // Selecting in code fires no callback, even when repeated.
    box->setSelected(true);
    box->setSelected(true);
    EXPECT_TRUE(box->getFrontCrossRenderer()->isVisible());
    EXPECT_EQ(calls, 0);

    // Dimming a selected box swaps in both disabled images, so the centre shows the dark red cross
    // and x = 42 the dark background.
    box->setBright(false);
    EXPECT_TRUE(box->getBackGroundDisabledRenderer()->isVisible());
    EXPECT_TRUE(box->getFrontCrossDisabledRenderer()->isVisible());
    EXPECT_FALSE(box->getFrontCrossRenderer()->isVisible());
    EXPECT_FALSE(box->getBackGroundRenderer()->isVisible());
    box->setPosition(Vec2(48, 32));
    scene->addChild(box);
    renderFrame();
    EXPECT_TRUE(shows(48, 32, Color3B(100, 0, 0)));
    EXPECT_TRUE(shows(42, 32, Color3B(40, 40, 40)));

    // Dimming an unselected box shows only the disabled background.
    box->setSelected(false);
    box->setBright(false);
    EXPECT_FALSE(box->getFrontCrossDisabledRenderer()->isVisible());
    EXPECT_TRUE(box->getBackGroundDisabledRenderer()->isVisible());
}

TEST_F(CheckBoxTest, FittingMissingImagesAndClone)
{
    CheckBox* box = makeBox();
    // A 40 x 40 background fitted to 80 x 20 is scaled by 80 / 40 = 2 and 20 / 40 = 0.5 and
    // centred at (40, 10).
    box->ignoreContentAdaptWithSize(false);
    box->loadTextureBackGround(solidImage("bg40.png", 40, 40, Color4B(128, 128, 128, 255)));
    box->setContentSize(Size(80, 20));
    scene->addChild(box);
    renderFrame();
    EXPECT_FLOAT_EQ(box->getBackGroundRenderer()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(box->getBackGroundRenderer()->getScaleY(), 0.5f);
    EXPECT_EQ(text(box->getBackGroundRenderer()->getPosition()), text(Vec2(40, 10)));

    {
        LogCapture logs;
        // A missing background still yields a box; the file is named in the log and the size stays
        // zero.
        CheckBox* broken = CheckBox::create(temp.path() + "none.png", "", "", "", "");
        ASSERT_NE(broken, nullptr);
        EXPECT_TRUE(logs.contains("none.png"));
        EXPECT_EQ(text(broken->getContentSize()), text(Size()));
    }

    box->setSelected(true);
    int calls = 0;
    box->addEventListener([&](Ref*, CheckBox::EventType) { ++calls; });
    // The clone keeps the selection, the custom size, the background's 40 x 40 image and the
    // listener, so the listener added to the original counts the tap on the copy.
    auto* copy = dynamic_cast<CheckBox*>(box->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "CheckBox");
    EXPECT_TRUE(copy->isSelected());
    EXPECT_TRUE(copy->getFrontCrossRenderer()->isVisible());
    EXPECT_EQ(text(copy->getContentSize()), text(Size(80, 20)));
    EXPECT_EQ(text(copy->getBackGroundRenderer()->getContentSize()), text(Size(40, 40)));
    copy->setPosition(Vec2(48, 32));
    scene->addChild(copy);
    listen(copy, "c");
    touch(Code::BEGAN, 48, 32);
    touch(Code::ENDED, 48, 32);
    EXPECT_EQ(calls, 1); // the callback came along
    EXPECT_FALSE(copy->isSelected());
}

} // namespace
} // namespace calyx::test
