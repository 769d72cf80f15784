#include "ImageWidgetTestSupport.h"
#include "WidgetTestSupport.h"

#include "engine/platform/gl/GLContextHost.h"
#include "engine/widgets/LayoutParameter.h"
#include "engine/widgets/ListView.h"
#include "support/LogCapture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace calyx::test {
namespace {

using Code = EventTouch::EventCode;
using ui::LinearLayoutParameter;
using ui::ListView;
using Direction = ui::ScrollView::Direction;

using ListViewTest = WidgetFixture;

ProbeWidget* item(float w, float h, const std::string& name = "")
{
    return ProbeWidget::sized(w, h, 0, 0, nullptr, name);
}

LinearLayoutParameter* parameterOf(ui::Widget* widget)
{
    return dynamic_cast<LinearLayoutParameter*>(widget->getLayoutParameter());
}

TEST_F(ListViewTest, ItemsStackWithMarginsAndSizeTheContainer)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(80, 100));
    list->setItemsMargin(10);
    list->refreshView();
    EXPECT_EQ(text(list->getInnerContainerSize()), text(Size(80, 100))); // empty: exactly the view

    list->pushBackCustomItem(item(40, 50, "a"));
    // Not yet at index 0 when the parameter is made: it carries the margin until the refresh.
    EXPECT_EQ(parameterOf(list->getItem(0))->getMargin().top, 10);
    list->pushBackCustomItem(item(40, 50, "b"));
    list->pushBackCustomItem(item(40, 50, "c"));
    list->doLayout();
    EXPECT_FALSE(list->isRefreshPending());
    EXPECT_EQ(text(list->getInnerContainerSize()), text(Size(80, 170)));
    EXPECT_EQ(parameterOf(list->getItem(0))->getMargin().top, 0);
    EXPECT_EQ(parameterOf(list->getItem(1))->getMargin().top, 10);
    EXPECT_EQ(list->getItem(2)->getLocalZOrder(), 2);
    // The inner container's manager stacks them from its top.
    list->getInnerContainer()->forceDoLayout();
    EXPECT_FLOAT_EQ(list->getItem(0)->getTopBoundary(), 170);
    EXPECT_FLOAT_EQ(list->getItem(1)->getTopBoundary(), 110);
    EXPECT_FLOAT_EQ(list->getItem(2)->getTopBoundary(), 50);

    // Insertion in the middle; bad indexes change nothing.
    LogCapture logs;
    auto* inserted = item(40, 20, "x");
    list->insertCustomItem(inserted, 1);
    EXPECT_EQ(list->getIndex(inserted), 1);
    list->insertCustomItem(item(40, 20), 9);
    list->insertCustomItem(item(40, 20), -1);
    EXPECT_TRUE(logs.contains("outside"));
    EXPECT_EQ(list->getItems().size(), 4);
    EXPECT_EQ(list->getChildrenCount(), 4);

    // Removal by index, with out-of-range indexes ignored.
    list->removeItem(-1);
    list->removeItem(4);
    EXPECT_EQ(list->getItems().size(), 4);
    list->removeItem(1);
    EXPECT_EQ(list->getIndex(inserted), -1);
    EXPECT_EQ(list->getChildrenCount(), 3);
    list->removeLastItem();
    EXPECT_EQ(list->getItems().size(), 2);

    // A plain node joins the container but not the items.
    list->addChild(Node::create());
    EXPECT_EQ(list->getItems().size(), 2);
    EXPECT_EQ(list->getChildrenCount(), 3);
    list->removeAllItems();
    EXPECT_EQ(list->getItems().size(), 0);
    EXPECT_EQ(list->getChildrenCount(), 0);
    list->removeLastItem(); // empty: nothing
}

TEST_F(ListViewTest, DirectionGravityAndDefaultItems)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(100, 40));
    // Only vertical and horizontal are taken.
    for (Direction ignored : { Direction::BOTH, Direction::NONE }) {
        list->setDirection(ignored);
        EXPECT_EQ(list->getDirection(), Direction::VERTICAL);
        EXPECT_EQ(list->getLayoutType(), ui::Layout::Type::VERTICAL);
    }
    list->setDirection(Direction::HORIZONTAL);
    EXPECT_EQ(list->getLayoutType(), ui::Layout::Type::HORIZONTAL);

    // Without a model the default items do nothing; with one they are clones.
    list->pushBackDefaultItem();
    list->insertDefaultItem(0);
    EXPECT_EQ(list->getItems().size(), 0);
    list->setItemModel(item(30, 20));
    list->setItemsMargin(5);
    list->pushBackDefaultItem();
    list->pushBackDefaultItem();
    list->insertDefaultItem(1);
    EXPECT_EQ(list->getItems().size(), 3);
    list->refreshView();
    EXPECT_EQ(text(list->getInnerContainerSize()), text(Size(100, 40))); // 3 * 30 + 2 * 5 < 100
    list->pushBackDefaultItem();
    list->refreshView();
    EXPECT_EQ(text(list->getInnerContainerSize()), text(Size(135, 40)));
    EXPECT_EQ(parameterOf(list->getItem(1))->getMargin().left, 5);

    // The gravity reaches the items only in the direction it acts in.
    struct Case {
        ListView::Gravity gravity;
        int expected; // linear gravity of the items in a horizontal list
    };
    for (Case c : { Case { ListView::Gravity::BOTTOM, 4 }, Case { ListView::Gravity::TOP, 2 },
             Case { ListView::Gravity::LEFT, 2 } }) {
        list->setGravity(c.gravity);
        list->refreshView();
        EXPECT_EQ(static_cast<int>(parameterOf(list->getItem(2))->getGravity()), c.expected);
    }

    // A clone has the items, the model and the settings.
    auto* copy = dynamic_cast<ListView*>(list->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getItems().size(), 4);
    EXPECT_EQ(copy->getDirection(), Direction::HORIZONTAL);
    EXPECT_EQ(copy->getLayoutType(), ui::Layout::Type::HORIZONTAL);
    EXPECT_EQ(copy->getItemsMargin(), 5);
    EXPECT_NE(copy->getItemModel(), nullptr);
}

TEST_F(ListViewTest, ATouchOnAnItemSelectsIt)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(96, 64));
    std::vector<int> events;
    list->addEventListener([&events](Ref*, ListView::EventType type) { events.push_back(static_cast<int>(type)); });
    scene->addChild(list);
    // Three rows of 20; the second holds a button.
    for (int i = 0; i < 3; ++i)
        list->pushBackCustomItem(item(96, 20));
    auto* button = ProbeWidget::sized(40, 16, 48, 10);
    button->setTouchEnabled(true);
    list->getItem(1)->addChild(button);
    renderFrame(); // lays out: the second row spans y 24..44
    ASSERT_FLOAT_EQ(list->getItem(1)->getWorldPosition().y, 34);

    touch(Code::BEGAN, 48, 34);
    EXPECT_EQ(events, (std::vector<int> { 0 }));
    touch(Code::ENDED, 48, 34);
    EXPECT_EQ(events, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(list->getCurSelectedIndex(), 1);

    // A drag un-highlights the button past 5 points: no end event.
    events.clear();
    touch(Code::BEGAN, 48, 34);
    touch(Code::MOVED, 48, 28);
    touch(Code::ENDED, 48, 28);
    EXPECT_EQ(events, (std::vector<int> { 0 }));
}

// The arrow keys of the keyboard, pressed into the window system's queue and
// handed to the GL view as the player does, move the focus along a vertical
// list with d-pad navigation on: Down and Up step through the items, a press
// the window system repeats steps again, other keys move nothing.
TEST_F(ListViewTest, ArrowKeysOfTheKeyboardMoveTheFocusAlongTheList)
{
    ListView* list = ListView::create();
    list->setContentSize(Size(96, 64));
    scene->addChild(list);
    std::vector<ui::Widget*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(item(96, 20));
        list->pushBackCustomItem(items.back());
    }
    items[0]->setFocused(true);
    ui::Widget::enableDpadNavigation(true);
    renderFrame();

    const auto press = [this](SDL_Keycode sym, bool repeat = false) {
        SDL_Event event {};
        event.type = SDL_KEYDOWN;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        if (!repeat) {
            event.type = SDL_KEYUP;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
        std::vector<platform::HostEvent> lifecycle;
        std::vector<platform::KeyInput> keys;
        context->host().pollEvents(lifecycle, nullptr, nullptr, nullptr, &keys);
        for (const platform::KeyInput& key : keys)
            director->getOpenGLView()->handleKeyEvent(key.code, key.pressed);
    };
    struct Step {
        SDL_Keycode key;
        bool repeat;
        int focused;
    };
    const Step steps[] = {
        { SDLK_DOWN, false, 1 },
        { SDLK_DOWN, true, 2 },
        { SDLK_s, false, 2 },
        { SDLK_RIGHT, false, 2 },
        { SDLK_UP, false, 1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(SDL_GetKeyName(step.key));
        press(step.key, step.repeat);
        EXPECT_EQ(ui::Widget::getCurrentFocusedWidget(), items[static_cast<size_t>(step.focused)]);
    }

    ui::Widget::enableDpadNavigation(false);
    ui::Widget::getCurrentFocusedWidget()->setFocused(false);
}

// Every way of adding an item the inner container refuses (already an item,
// a child elsewhere, the list itself or its ancestor) leaves the items as they
// were: no duplicate, no item outside the container, no list holding itself.
TEST_F(ListViewTest, ItemsTheContainerRefusesNeverBecomeItems)
{
    ListView* list = ListView::create();
    auto* holder = ui::Layout::create();
    holder->addChild(list);
    auto* a = item(40, 20, "a");
    auto* elsewhere = item(40, 20, "elsewhere");
    scene->addChild(elsewhere);
    list->pushBackCustomItem(a);

    LogCapture logs;
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        { "push an item again", [&] { list->pushBackCustomItem(a); } },
        { "insert an item again", [&] { list->insertCustomItem(a, 0); } },
        { "add an item again", [&] { list->addChild(a); } },
        { "push a child of another node", [&] { list->pushBackCustomItem(elsewhere); } },
        { "insert a child of another node", [&] { list->insertCustomItem(elsewhere, 1); } },
        { "push the list", [&] { list->pushBackCustomItem(list); } },
        { "insert the list's parent", [&] { list->insertCustomItem(holder, 0); } },
    };
    for (const auto& [what, add] : refused) {
        add();
        EXPECT_EQ(list->getItems().size(), 1) << what;
        EXPECT_EQ(list->getItem(0), a) << what;
        EXPECT_EQ(list->getChildrenCount(), 1) << what;
    }
    EXPECT_EQ(elsewhere->getParent(), scene);
    EXPECT_EQ(list->getParent(), holder);
    EXPECT_TRUE(logs.contains("already has a parent"));
    EXPECT_TRUE(logs.contains("child of itself"));

    // Nor may the list or its parent be the model the list holds.
    list->setItemModel(list);
    list->setItemModel(holder);
    EXPECT_EQ(list->getItemModel(), nullptr);
    EXPECT_TRUE(logs.contains("own item model"));

    // Removing the one item empties the list for good.
    list->removeItem(0);
    EXPECT_EQ(list->getItems().size(), 0);
    EXPECT_EQ(a->getParent(), nullptr);
}

} // namespace
} // namespace calyx::test
