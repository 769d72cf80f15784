/*
 * Drives Menu and its item kinds through a director fixture with a 480 by 320 window. Synthetic
 * touches go through the event dispatcher, so selection, tracking and activation are reached the
 * way a user's touches would reach them. Touch points are given relative to the window centre,
 * which is the menu's origin, and are shifted with y flipped before dispatch. A recording script
 * engine installed on the script manager counts menu-click events, and each test that installs one
 * removes it again at its end. Scheduler steps advance the label zoom, the layout tests check item
 * positions after each align call, and the last test crosses each item kind with each removal the
 * shared rig performs inside an activation callback.
 */
#include "engine/menus/Menu.h"
#include "engine/menus/MenuItem.h"
#include "engine/menus/MenuItemSprite.h"
#include "engine/menus/MenuItemToggle.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/scene/Scene.h"
#include "support/DirectorFixture.h"
#include "support/RemovalInCallback.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace calyx {
namespace {

// The fixture and the touch conversion both use this window size.
constexpr int kWidth = 480;
constexpr int kHeight = 320;

// Pairs let EXPECT_EQ compare both coordinates exactly and print them on failure.
std::pair<float, float> xy(const Vec2& p)
{
    return { p.x, p.y };
}
std::pair<float, float> xy(const Size& s)
{
    return { s.width, s.height };
}

// A plain node of a given size to stand in for labels and images.
Node* box(float width, float height)
{
    Node* node = Node::create();
    node->setContentSize(Size(width, height));
    return node;
}

// An enabled item of the given size at a position in the menu, recording its
// activations into `log` under `name`.
MenuItem* item(std::vector<std::string>* log, const std::string& name, float x, float y, float size = 40)
{
    // The lambda copies the log pointer and the name, so the log must outlive the item; the
    // fixture's own log does.
    MenuItem* it = MenuItem::create([log, name](Ref*) { log->push_back(name); });
    it->setContentSize(Size(size, size));
    it->setPosition(Vec2(x, y));
    return it;
}

// Records the script events an engine of the given script type receives.
class RecordingScriptEngine : public ScriptEngineProtocol {
public:
    // A script type is reported even though this engine keeps no script objects or handlers.
    int getScriptType() override { return kScriptTypeJavascript; }
    void removeScriptObject(Ref*) override { }
    void removeScriptHandler(int) override { }
    int sendEvent(ScriptEvent* event) override
    {
        // Only menu-click events are kept, as the native object pointer carried in the event data.
        if (event->type == kMenuClickedEvent)
            clicked.push_back(static_cast<ScriptEventObjectData*>(event->data)->nativeObject);
        return 0;
    }
    bool parseConfig(int, const std::string&) override { return false; }
    std::vector<void*> clicked;
};

class MenuTest : public test::DirectorFixture<kWidth, kHeight, test::FixtureScene::RunningAsEventRoot> {
protected:
    void SetUp() override
    {
        DirectorFixture::SetUp();
        // The dispatcher is read only when the base setup did not fail fatally.
        if (!HasFatalFailure())
            dispatcher = director->getEventDispatcher();
    }
    void TearDown() override
    {
        // Touches made with new are released after the test body and before the base teardown.
        for (Touch* t : touches)
            t->release();
        DirectorFixture::TearDown();
    }

    // A touch at a point given relative to the window's centre, which is
    // where a menu's origin lies.
    void touch(EventTouch::EventCode code, float x, float y)
    {
        // A new Touch starts with each BEGAN, or when none exists yet; MOVED and ENDED reuse the
        // last one, so the menu sees one touch through the whole gesture.
        if (code == EventTouch::EventCode::BEGAN || touches.empty()) {
            touches.push_back(new Touch());
        }
        Touch* t = touches.back();
        // Id 1 for every touch. The point is moved into window coordinates with y flipped: (105,
        // 95) becomes (345, 65).
        t->setTouchInfo(1, x + kWidth / 2.0f, kHeight / 2.0f - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({ t });
        dispatcher->dispatchEvent(&event);
    }
    void tap(float x, float y)
    {
        touch(EventTouch::EventCode::BEGAN, x, y);
        touch(EventTouch::EventCode::ENDED, x, y);
    }

    // A menu of the items in the running scene.
    Menu* menuOf(const Vector<MenuItem*>& items)
    {
        Menu* menu = Menu::createFromVector(items);
        // The menu goes into the fixture's scene so the dispatched touches can reach it.
        scene->addChild(menu);
        return menu;
    }

    // Runs the actions past the zoom's 0.1 s (the first tick of an action
    // only starts it).
    static void step()
    {
        // Three ticks of 0.1 s leave two ticks after the start, which is more than the zoom's
        // duration.
        for (int i = 0; i < 3; ++i)
            Director::getInstance()->getScheduler()->update(0.1f);
    }

    EventDispatcher* dispatcher = nullptr;
    std::vector<Touch*> touches;
    std::vector<std::string> log;
};

// An empty menu takes the window's size, sits at its centre and ignores its anchor point, with the
// default tag −1 in its description.
TEST_F(MenuTest, EmptyMenuCoversTheWindow)
{
    Menu* menu = Menu::create();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getContentSize().width, kWidth);
    EXPECT_EQ(menu->getContentSize().height, kHeight);
    EXPECT_EQ(menu->getPosition().x, kWidth / 2);
    EXPECT_EQ(menu->getPosition().y, kHeight / 2);
    EXPECT_TRUE(menu->isIgnoreAnchorPointForPosition());
    EXPECT_EQ(menu->getDescription(), "<Menu | Tag = -1>");
}

TEST_F(MenuTest, TouchSelectsAndReleaseActivates)
{
    MenuItem* a = item(&log, "a", 100, 100);
    MenuItem* b = item(&log, "b", 200, 100);
    menuOf({ a, b });

    // The point is inside a's 40 by 40 box: pressing only selects, and activation waits for
    // release.
    touch(EventTouch::EventCode::BEGAN, 105, 95);
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(log.empty());
    touch(EventTouch::EventCode::ENDED, 105, 95);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(log, std::vector<std::string>({ "a" }));

    // From a onto b: only b.
    log.clear();
    touch(EventTouch::EventCode::BEGAN, 100, 100);
    // Moving the touch moves the selection from a to b, and the release activates whichever is
    // selected at that moment.
    touch(EventTouch::EventCode::MOVED, 200, 100);
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    touch(EventTouch::EventCode::ENDED, 200, 100);
    EXPECT_EQ(log, std::vector<std::string>({ "b" }));

    // Off every item: nothing, nothing left selected.
    log.clear();
    touch(EventTouch::EventCode::BEGAN, 100, 100);
    // The point is outside the window, so no item is under it when the touch moves or ends.
    touch(EventTouch::EventCode::MOVED, 400, 300);
    touch(EventTouch::EventCode::ENDED, 400, 300);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
}

TEST_F(MenuTest, TopmostEnabledVisibleItemWins)
{
    MenuItem* below = item(&log, "below", 100, 100);
    // The two boxes overlap at x = 105; above, added later, is drawn over below.
    MenuItem* above = item(&log, "above", 110, 100);
    Menu* menu = menuOf({ below, above });

    // Three taps in turn: both items enabled and visible, above disabled, above hidden.
    tap(105, 100);
    above->setEnabled(false);
    tap(105, 100);
    above->setEnabled(true);
    above->setVisible(false);
    tap(105, 100);
    EXPECT_EQ(log, std::vector<std::string>({ "above", "below", "below" }));

    // A disabled menu, or a hidden ancestor, lets the touch through.
    log.clear();
    menu->setEnabled(false);
    tap(105, 100);
    menu->setEnabled(true);
    scene->setVisible(false);
    tap(105, 100);
    scene->setVisible(true);
    EXPECT_TRUE(log.empty());

    // Disabling the menu during a touch does not stop that touch.
    touch(EventTouch::EventCode::BEGAN, 105, 100);
    menu->setEnabled(false);
    touch(EventTouch::EventCode::ENDED, 105, 100);
    EXPECT_EQ(log, std::vector<std::string>({ "below" }));
}

TEST_F(MenuTest, LeavingTheSceneAbandonsTheTrackedTouch)
{
    MenuItem* a = item(&log, "a", 100, 100);
    Menu* menu = menuOf({ a });
    touch(EventTouch::EventCode::BEGAN, 100, 100);
    ASSERT_EQ(menu->getState(), Menu::State::TRACKING_TOUCH);
    // The retain keeps the menu alive after removal so its state can be read; the release at the
    // end matches it.
    menu->retain();
    menu->removeFromParent();
    // Leaving the scene drops the touch in progress: the menu waits again and the item is
    // unselected.
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    menu->release();
}

TEST_F(MenuTest, CallbackMayRemoveItsOwnMenu)
{
    auto* engine = new RecordingScriptEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    MenuItem* a = MenuItem::create([this](Ref* sender) {
        // The sender's parent is the menu, so the callback removes its own menu, with cleanup, in
        // the middle of the activation.
        static_cast<Node*>(sender)->getParent()->removeFromParentAndCleanup(true);
        log.push_back("removed");
    });
    a->setContentSize(Size(40, 40));
    a->setPosition(Vec2(100, 100));
    menuOf({ a });
    // After the pool is drained, nothing pending in it keeps the menu or item alive while the
    // callback removes them.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    tap(100, 100);
    EXPECT_EQ(log, std::vector<std::string>({ "removed" }));
    // The item was script-controlled: its click still reached the script engine.
    EXPECT_EQ(engine->clicked.size(), 1u);
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

TEST_F(MenuTest, NoScriptEventWithoutAScriptEngine)
{
    MenuItem* a = item(&log, "a", 0, 0);
    auto* engine = new RecordingScriptEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    // The item was made before the engine was installed, and activating it sends the engine no
    // click.
    a->activate();
    EXPECT_TRUE(engine->clicked.empty());
    a->setEnabled(false);
    a->activate();
    // The activation while disabled runs no callback, so the log holds one entry.
    EXPECT_EQ(log, std::vector<std::string>({ "a" }));
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

TEST_F(MenuTest, AlignsInAColumnAndARow)
{
    // Heights 40, 60 and 40 with default padding 5 make 150: the top is 75, so the centres come
    // out at 75 − 20 = 55, 0 and −55.
    Menu* menu = menuOf({ item(&log, "", 0, 0, 40), item(&log, "", 0, 0, 60), item(&log, "", 0, 0, 40) });
    menu->alignItemsVertically();
    const auto& children = menu->getChildren();
    EXPECT_EQ(xy(children.at(0)->getPosition()), xy(Vec2(0, 55)));
    EXPECT_EQ(xy(children.at(1)->getPosition()), xy(Vec2(0, 0)));
    EXPECT_EQ(xy(children.at(2)->getPosition()), xy(Vec2(0, -55)));

    // Halving the middle item's scale gives it a width of 30 in the horizontal layout.
    children.at(1)->setScale(0.5f);
    menu->alignItemsHorizontallyWithPadding(10);
    // Widths 40, 30 and 40 with two gaps of 10: 130 wide.
    EXPECT_EQ(xy(children.at(0)->getPosition()), xy(Vec2(-45, 0)));
    EXPECT_EQ(xy(children.at(1)->getPosition()), xy(Vec2(0, 0)));
    EXPECT_EQ(xy(children.at(2)->getPosition()), xy(Vec2(45, 0)));
}

TEST_F(MenuTest, AlignsInAGrid)
{
    Menu* menu = menuOf({ item(&log, "", 0, 0, 20), item(&log, "", 0, 0, 20), item(&log, "", 0, 0, 20) });
    const auto& children = menu->getChildren();
    // Each row's column step is the window width over its count plus one: 480 / 3 = 160 puts the
    // pair at 160 − 240 = −80 and 80, and the single item at 240 − 240 = 0.
    menu->alignItemsInColumns({ Value(2), Value(1) });
    EXPECT_EQ(xy(children.at(0)->getPosition()), xy(Vec2(-80, 12)));
    EXPECT_EQ(xy(children.at(1)->getPosition()), xy(Vec2(80, 12)));
    EXPECT_EQ(xy(children.at(2)->getPosition()), xy(Vec2(0, -13)));

    // Columns of 2 and 1: heights 45 and 20, widths 20 and 20 (total 50 with
    // the gaps).
    menu->alignItemsInRows({ Value(2), Value(1) });
    EXPECT_EQ(xy(children.at(0)->getPosition()), xy(Vec2(-15, 45 - 160)));
    EXPECT_EQ(xy(children.at(1)->getPosition()), xy(Vec2(-15, 15 - 160)));
    EXPECT_EQ(xy(children.at(2)->getPosition()), xy(Vec2(10, 20 - 160)));
}

TEST_F(MenuTest, GridCountsThatRunOutStopTheLayout)
{
    // The starting position (7, 7) shows which items a layout leaves unmoved.
    Menu* menu = menuOf({ item(&log, "", 7, 7, 20), item(&log, "", 7, 7, 20), item(&log, "", 7, 7, 20) });
    const auto& children = menu->getChildren();
    // The counts cover two of the three items, so the third keeps its starting position.
    menu->alignItemsInColumns({ Value(2) });
    EXPECT_EQ(xy(children.at(2)->getPosition()), xy(Vec2(7, 7)));
    // A zero count and an empty list are only called here; no positions are checked after them.
    menu->alignItemsInRows({ Value(0) });
    menu->alignItemsInRows({});
    // With a count of 5 for three items, the first item takes the first step of five columns: 480
    // / 6 = 80, giving x = 80 − 240.
    menu->alignItemsInColumns({ Value(5) });
    EXPECT_EQ(xy(children.at(0)->getPosition()), xy(Vec2(80 - 240, -12)));
}

TEST_F(MenuTest, ToggleCyclesThroughItsSubItems)
{
    // The toggle has no callback and starts at index 0; each activation moves on by one and wraps
    // after the last sub-item.
    MenuItemToggle* toggle = MenuItemToggle::createWithCallback(
        nullptr, { MenuItemFont::create("a"), MenuItemFont::create("bb"), MenuItemFont::create("ccc") });
    std::vector<uint32_t> shown;
    for (int i = 0; i < 4; ++i) {
        toggle->activate();
        shown.push_back(toggle->getSelectedIndex());
        // After each activation, the item shown under the current-item tag is the selected
        // sub-item.
        ASSERT_EQ(toggle->getChildByTag(MenuItemToggle::kCurrentItemTag), toggle->getSelectedItem());
    }
    EXPECT_EQ(shown, std::vector<uint32_t>({ 1, 2, 0, 1 }));
    // Only the current sub-item is a child, and the toggle takes its content size.
    EXPECT_EQ(toggle->getChildrenCount(), 1);
    EXPECT_EQ(xy(toggle->getContentSize()), xy(toggle->getSelectedItem()->getContentSize()));

    // An index outside the list is refused; a shorter list leaves no item
    // at the old index; an empty toggle activates without moving.
    toggle->setSelectedIndex(7);
    // Index 7 lies outside the three sub-items, so the index stays at 1.
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);
    // Emptying the list leaves no selected item; activating, selecting and unselecting then leave
    // the index at 1.
    toggle->setSubItems({});
    EXPECT_EQ(toggle->getSelectedItem(), nullptr);
    toggle->activate();
    toggle->selected();
    toggle->unselected();
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);

    // A toggle holding itself would never go.
    toggle->addSubItem(toggle);
    // Both ways of adding the toggle to itself are refused, so its list stays empty.
    toggle->setSubItems({ toggle });
    EXPECT_TRUE(toggle->getSubItems().empty());
}

TEST_F(MenuTest, LabelItemZoomsWhilePressedAndGreysWhenDisabled)
{
    MenuItemLabel* label = MenuItemFont::create("Play");
    label->setScale(2.0f);
    scene->addChild(label);
    label->selected();
    label->selected(); // a second press restarts the zoom from the original scale
    step();
    // The pressed zoom reaches 1.2 times the original scale of 2.
    EXPECT_FLOAT_EQ(label->getScale(), 2.4f);
    label->unselected();
    step();
    EXPECT_FLOAT_EQ(label->getScale(), 2.0f);

    label->setColor(Color3B(255, 0, 0));
    // Disabling shows grey on both the item and its label; enabling brings back the colour set
    // before.
    label->setEnabled(false);
    EXPECT_EQ(label->getColor(), Color3B(126, 126, 126));
    EXPECT_EQ(label->getLabel()->getDisplayedColor(), Color3B(126, 126, 126));
    label->setEnabled(true);
    EXPECT_EQ(label->getColor(), Color3B(255, 0, 0));
}

TEST_F(MenuTest, FontItemsStartFromTheClassDefaults)
{
    MenuItemFont* before = MenuItemFont::create("before");
    MenuItemFont::setFontSize(40);
    MenuItemFont* after = MenuItemFont::create("after");
    // Restoring the class size to 32, the size `before` was built with, keeps the default for
    // later tests.
    MenuItemFont::setFontSize(32);
    EXPECT_EQ(before->getFontSizeObj(), 32);
    EXPECT_EQ(after->getFontSizeObj(), 40);
    EXPECT_EQ(after->getFontNameObj(), "Marker Felt");
    EXPECT_EQ(xy(after->getContentSize()), xy(after->getLabel()->getContentSize()));
}

TEST_F(MenuTest, SpriteItemShowsTheImageOfItsState)
{
    Node* normal = box(30, 20);
    Node* selected = box(30, 20);
    Node* disabled = box(30, 20);
    // The item takes its size from the normal image, and it holds the selected image under
    // kSelectedTag.
    MenuItemSprite* full = MenuItemSprite::create(normal, selected, disabled);
    EXPECT_EQ(xy(full->getContentSize()), xy(Size(30, 20)));
    EXPECT_EQ(full->getChildByTag(MenuItemSprite::kSelectedTag), selected);
    full->selected();
    EXPECT_FALSE(normal->isVisible());
    EXPECT_TRUE(selected->isVisible());
    full->unselected();
    // Disabled, the item hides the normal image and shows the disabled one.
    full->setEnabled(false);
    EXPECT_FALSE(normal->isVisible());
    EXPECT_TRUE(disabled->isVisible());

    Node* only = box(10, 10);
    // Without selected or disabled images, the normal image stays visible in every state.
    MenuItemSprite* bare = MenuItemSprite::create(only, nullptr);
    bare->selected();
    EXPECT_TRUE(only->isVisible());
    bare->setEnabled(false);
    EXPECT_TRUE(only->isVisible());

    // An image item with no images still takes a selected() call.
    MenuItemImage* empty = MenuItemImage::create();
    EXPECT_EQ(empty->getNormalImage(), nullptr);
    empty->selected();
}

// An item's label and images outlive what a script does to its children,
// and an item takes as a part only a node it can hold as a child: not one
// node for two images, not itself.
TEST_F(MenuTest, ItemPartsOutliveAScriptTakingThemOut)
{
    MenuItemFont* font = MenuItemFont::create("Play");
    Node* shared = box(30, 20);
    // One node cannot be both images, so the selected image is left unset.
    MenuItemSprite* sprite = MenuItemSprite::create(shared, shared);
    ASSERT_TRUE(font && sprite);
    EXPECT_EQ(sprite->getSelectedImage(), nullptr) << "the normal image cannot be the selected one too";
    // The item cannot become its own selected image or its own label; both calls are refused.
    sprite->setSelectedImage(sprite);
    font->setLabel(font);
    EXPECT_EQ(sprite->getSelectedImage(), nullptr);
    sprite->setSelectedImage(box(30, 20));
    // These retains keep both items alive through removeAllChildren and the pool drain; they are
    // released at the end.
    font->retain();
    sprite->retain();
    font->removeAllChildren();
    sprite->removeAllChildren();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();

    font->setString("Again");
    font->selected();
    font->unselected();
    // Removing the children takes the label out of the tree, but the item still holds it and keeps
    // updating it.
    EXPECT_EQ(font->getLabel()->getParent(), nullptr) << "taken out, still the item's label";
    sprite->selected();
    EXPECT_TRUE(sprite->getSelectedImage()->isVisible());
    sprite->unselected();
    font->release();
    sprite->release();
}

// An item's callback that removes the item, its menu or the menu's items,
// with and without cleanup, for each kind of item: the menu leaves tracking,
// the script still hears the click, and the next tap finds a menu that works.
TEST_F(MenuTest, ActivationThatRemovesTheItemItsMenuOrItsItems)
{
    using test::Removal;
    using test::RemovalRig;
    auto* engine = new RecordingScriptEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    using Maker = std::function<MenuItem*(const MenuCallback&)>;
    const std::vector<std::pair<const char*, Maker>> kinds = {
        { "MenuItem", [](const MenuCallback& callback) { return MenuItem::create(callback); } },
        { "MenuItemLabel", [](const MenuCallback& callback) { return MenuItemLabel::create(box(40, 40), callback); } },
        { "MenuItemToggle",
            [](const MenuCallback& callback) {
                return MenuItemToggle::createWithCallback(
                    callback, { MenuItemLabel::create(box(40, 40)), MenuItemLabel::create(box(40, 40)) });
            } },
    };
    for (const auto& [name, make] : kinds) {
        for (Removal removal : test::kRemovals) {
            SCOPED_TRACE(std::string(name) + " removes " + test::removalName(removal));
            RemovalRig rig(scene, removal, "activate");
            // The callback only tells the rig the activation happened; the rig carries out the
            // chosen removal.
            MenuItem* it = make([&rig](Ref*) { rig.hear("activate"); });
            it->setContentSize(Size(40, 40));
            Menu* menu = Menu::createFromVector({ it });
            // The menu is added under the rig's first holder before the holder is repointed to the
            // menu, so holder removals then target the menu itself.
            rig.holder->addChild(menu);
            rig.widget = it;
            rig.holder = menu;
            rig.removeItems = [menu] { menu->removeAllChildren(); };
            // The outer parent is taken before the tap, because the tap may remove the menu.
            Node* outer = menu->getParent();
            engine->clicked.clear();
            rig.arm();
            // The item stays at its default position, the menu's origin, which is where the tap at
            // (0, 0) lands.
            tap(0, 0);
            step();
            EXPECT_TRUE(rig.removed);
            EXPECT_EQ(engine->clicked.size(), 1u);
            // Clearing whatever the removal left under the outer parent makes room for a new menu.
            outer->removeAllChildren();
            // A new menu in its place takes the next tap.
            log.clear();
            Menu* next = Menu::createFromVector({ item(&log, "next", 0, 0) });
            outer->addChild(next);
            tap(0, 0);
            EXPECT_EQ(log, std::vector<std::string>({ "next" }));
            // The new menu takes the tap and returns to waiting, showing that the earlier removal
            // left no touch tracked.
            EXPECT_EQ(next->getState(), Menu::State::WAITING);
            outer->removeFromParent();
            RemovalRig::dropTestReferences();
        }
    }
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

} // namespace
} // namespace calyx
