/*
 * Makes a touch menu: a layer sized and centred on the window, with a one-by-one swallowing touch
 * listener registered at init and kept retained until destruction or re-init. A touch that begins
 * on a visible, enabled menu-item child moves the state from WAITING to TRACKING_TOUCH and
 * highlights that item; moves shift the highlight, and the end activates the highlighted item,
 * while cancel only unhighlights. The align methods set child positions as offsets from the menu's
 * centre.
 */
#include "engine/menus/Menu.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/Touch.h"
#include "engine/menus/MenuItem.h"
#include "engine/scene/CalloutGuard.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

namespace calyx {

namespace {

// Row and column gaps of the grid layouts.
constexpr int kGridGap = 5;
constexpr int kColumnGap = 10;

// The count at `index`, or 0 (logged once per layout) when the counts run
// out or the count is not positive.
int countAt(const ValueVector& counts, size_t index, const char* layout)
{
    // An index past the end counts as 0, so a short list ends the layout instead of reading out of
    // range.
    const int count = index < counts.size() ? counts[index].toInt() : 0;
    if (count <= 0)
        logMessage("Menu::%s: no positive count for entry %zu; the remaining items keep their places", layout, index);
    return count;
}

} // namespace

Menu* Menu::create()
{
    return createFromVector(Vector<MenuItem*>());
}

Menu* Menu::create(MenuItem* item, ...)
{
    Vector<MenuItem*> items;
    va_list args;
    va_start(args, item);
    // Arguments are read until the first null, so the list must end with nullptr.
    for (MenuItem* next = item; next; next = va_arg(args, MenuItem*))
        items.pushBack(next);
    va_end(args);
    return createFromVector(items);
}

Menu* Menu::createWithItem(MenuItem* item)
{
    Vector<MenuItem*> items;
    if (item)
        items.pushBack(item);
    return createFromVector(items);
}

Menu* Menu::createFromVector(const Vector<MenuItem*>& items)
{
    // Allocation or init failure returns null; a successful menu is handed to autorelease before
    // it is returned.
    auto* menu = new (std::nothrow) Menu();
    if (!menu)
        return nullptr;
    if (!menu->initWithArray(items)) {
        delete menu;
        return nullptr;
    }
    menu->autorelease();
    return menu;
}

Menu::~Menu()
{
    // Unregisters the listener before giving back the reference retained at init.
    if (_menuListener) {
        if (_eventDispatcher)
            _eventDispatcher->removeEventListener(_menuListener);
        _menuListener->release();
    }
}

bool Menu::init()
{
    return initWithArray(Vector<MenuItem*>());
}

bool Menu::initWithArray(const Vector<MenuItem*>& items)
{
    if (!Layer::init())
        return false;
    _enabled = true;
    const Size winSize = Director::getInstance()->getWinSize();
    // The menu fills the window and sits at its centre, so aligned child positions are offsets
    // from the window centre.
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(winSize);
    setPosition(Vec2(winSize.width / 2, winSize.height / 2));

    int z = 0;
    for (MenuItem* item : items)
        addChild(item, z++);

    _selectedItem = nullptr;
    _state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);

    // A second init replaces the listener of the first instead of doubling
    // every touch.
    if (_menuListener) {
        _eventDispatcher->removeEventListener(_menuListener);
        _menuListener->release();
        _menuListener = nullptr;
    }
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // The handlers capture this, which is why the listener is removed before the menu goes away.
    listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
    listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
    listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
    listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    // The extra reference keeps _menuListener valid for removal in the destructor or a later init.
    listener->retain();
    _menuListener = listener;
    return true;
}

// --- touches -------------------------------------------------------------------

bool Menu::onTouchBegan(Touch* touch, Event*)
{
    // Only one touch is tracked at once; a second finger during tracking is refused.
    if (_state != State::WAITING || !_visible || !_enabled)
        return false;
    // A hidden ancestor hides the menu even when its own flag says visible.
    for (Node* ancestor = _parent; ancestor; ancestor = ancestor->getParent()) {
        if (!ancestor->isVisible())
            return false;
    }
    _selectedItem = findItemForTouch(touch);
    if (!_selectedItem)
        return false;
    _state = State::TRACKING_TOUCH;
    _selectedItem->selected();
    // Returning true claims the touch, so its moved, ended and cancelled events come here and,
    // with swallowing, do not reach listeners below.
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*)
{
    MenuItem* item = findItemForTouch(touch);
    // Moving off every item gives null, which unhighlights the old item; moving back highlights it
    // again.
    if (item == _selectedItem)
        return;
    if (_selectedItem)
        _selectedItem->unselected();
    _selectedItem = item;
    if (_selectedItem)
        _selectedItem->selected();
}

void Menu::onTouchEnded(Touch*, Event*)
{
    // The item's callback may remove the menu: it still leaves tracking.
    CalloutGuard keep(this);
    // The item under the finger at release is the one activated; a touch released away from every
    // item activates nothing.
    if (_selectedItem) {
        _selectedItem->unselected();
        _selectedItem->activate();
    }
    _state = State::WAITING;
}

void Menu::onTouchCancelled(Touch*, Event*)
{
    CalloutGuard keep(this);
    if (_selectedItem)
        _selectedItem->unselected();
    _state = State::WAITING;
}

MenuItem* Menu::findItemForTouch(Touch* touch)
{
    const Vec2 location = touch->getLocation();
    // Walking the children backwards lets a later child win where items overlap.
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled())
            continue;
        const Vec2 local = item->convertToNodeSpace(location);
        Rect area = item->rect();
        // local is in the item's own space, so only the rect's size matters and the box starts at
        // the item's origin.
        area.origin = Vec2::Zero;
        if (area.containsPoint(local))
            return item;
    }
    return nullptr;
}

// --- node operations -------------------------------------------------------------

void Menu::removeChild(Node* child, bool cleanup)
{
    // Forgetting the removed item keeps later touch handlers from calling into it.
    if (child && child == _selectedItem)
        _selectedItem = nullptr;
    Node::removeChild(child, cleanup);
}

void Menu::onExit()
{
    // Leaving mid-touch would otherwise keep the item highlighted and the state at TRACKING_TOUCH,
    // so every later touch would be refused.
    if (_state == State::TRACKING_TOUCH) {
        if (_selectedItem) {
            _selectedItem->unselected();
            _selectedItem = nullptr;
        }
        _state = State::WAITING;
    }
    Layer::onExit();
}

std::string Menu::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof(text), "<Menu | Tag = %d>", getTag());
    return text;
}

// --- alignment -------------------------------------------------------------------

void Menu::alignItemsVertically()
{
    alignItemsVerticallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsVerticallyWithPadding(float padding)
{
    // Starting at -padding leaves one gap fewer than children: heights 20 and 30 with padding 5
    // give 55, so centres fall at 17.5 and -12.5.
    float height = -padding;
    for (Node* child : _children)
        height += child->getContentSize().height * child->getScaleY() + padding;
    float y = height / 2.0f;
    for (Node* child : _children) {
        const float childHeight = child->getContentSize().height * child->getScaleY();
        child->setPosition(Vec2(0.0f, y - childHeight / 2.0f));
        y -= childHeight + padding;
    }
}

void Menu::alignItemsHorizontally()
{
    alignItemsHorizontallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsHorizontallyWithPadding(float padding)
{
    // Widths 40 and 60 with padding 10 give 110, so x starts at -55 and centres fall at -35 and
    // 25.
    float width = -padding;
    for (Node* child : _children)
        width += child->getContentSize().width * child->getScaleX() + padding;
    float x = -width / 2.0f;
    for (Node* child : _children) {
        const float childWidth = child->getContentSize().width * child->getScaleX();
        child->setPosition(Vec2(x + childWidth / 2.0f, 0.0f));
        x += childWidth + padding;
    }
}

void Menu::alignItemsInColumns(const ValueVector& columns)
{
    // The layout works in integers as the menu always has: heights are
    // truncated when stored, totals halve with integer division.
    size_t row = 0;
    int occupied = 0;
    unsigned int rowHeight = 0;
    int height = -kGridGap;
    // Counts the children the first pass placed, so the second pass reads only rows whose count
    // was positive and inside columns.
    size_t laidOut = 0;
    for (Node* child : _children) {
        const int rowColumns = countAt(columns, row, "alignItemsInColumns");
        if (rowColumns <= 0)
            break;
        rowHeight = std::max(rowHeight, static_cast<unsigned int>(child->getContentSize().height));
        ++laidOut;
        if (++occupied >= rowColumns) {
            height += static_cast<int>(rowHeight) + kGridGap;
            occupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    const Size winSize = Director::getInstance()->getWinSize();
    row = 0;
    rowHeight = 0;
    int rowColumns = 0;
    float w = 0.0f;
    float x = 0.0f;
    // Integer halving: columns {2, 1} over heights 20, 30 and 10 give height 30 + 15 = 45 and y =
    // 22.
    float y = static_cast<float>(height / 2);
    occupied = 0;
    for (size_t i = 0; i < laidOut; ++i) {
        Node* child = _children.at(static_cast<ssize_t>(i));
        if (rowColumns == 0) {
            rowColumns = columns[row].toInt();
            // A row of k items splits the window width into k + 1 gaps: width 480 and two items
            // give w = 160, so x is -80 and 80 after centring.
            w = winSize.width / static_cast<float>(rowColumns + 1);
            x = w;
        }
        const float childHeight = static_cast<float>(static_cast<unsigned int>(child->getContentSize().height));
        rowHeight = std::max(rowHeight, static_cast<unsigned int>(childHeight));
        // Continuing the example, the first row's items sit at y 12 and 7.
        child->setPosition(Vec2(x - winSize.width / 2.0f, y - child->getContentSize().height / 2.0f));
        x += w;
        if (++occupied >= rowColumns) {
            // The next row starts below this row's tallest item plus the gap: 22 - 35 = -13, so
            // the 10-high item sits at -18.
            y -= static_cast<float>(rowHeight + kGridGap);
            occupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void Menu::alignItemsInRows(const ValueVector& rows)
{
    std::vector<int> columnWidths;
    std::vector<int> columnHeights;
    // Both totals start one gap below zero so n items add n - 1 gaps; rows {2} with sizes 40x20
    // and 60x30 give column width 60, column height 55 and width 60.
    int width = -kColumnGap;
    int columnHeight = -kGridGap;
    size_t column = 0;
    int occupied = 0;
    int columnWidth = 0;
    size_t laidOut = 0;
    for (Node* child : _children) {
        const int columnRows = countAt(rows, column, "alignItemsInRows");
        if (columnRows <= 0)
            break;
        const Size size = child->getContentSize();
        columnWidth = std::max(columnWidth, static_cast<int>(size.width));
        columnHeight += static_cast<int>(size.height + kGridGap);
        ++laidOut;
        if (++occupied >= columnRows) {
            columnWidths.push_back(columnWidth);
            columnHeights.push_back(columnHeight);
            width += columnWidth + kColumnGap;
            occupied = 0;
            columnWidth = 0;
            columnHeight = -kGridGap;
            ++column;
        }
    }
    // A last column left incomplete still gets its measurements.
    if (occupied > 0) {
        columnWidths.push_back(columnWidth);
        columnHeights.push_back(columnHeight);
    }

    const Size winSize = Director::getInstance()->getWinSize();
    column = 0;
    columnWidth = 0;
    int columnRows = 0;
    float x = static_cast<float>(-(width / 2));
    float y = 0.0f;
    occupied = 0;
    for (size_t i = 0; i < laidOut; ++i) {
        Node* child = _children.at(static_cast<ssize_t>(i));
        if (columnRows == 0) {
            columnRows = rows[column].toInt();
            y = static_cast<float>(columnHeights[column]);
        }
        const Size size = child->getContentSize();
        columnWidth = std::max(columnWidth, static_cast<int>(size.width));
        // Items are centred on their column's width, halved in integers; in the example x starts
        // at -30, so both items sit at x 0, from y 55 minus half the window height.
        child->setPosition(Vec2(x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2.0f));
        // The example's second item follows at 55 - 20 - 10 = 25, less half the window height.
        y -= size.height + kColumnGap;
        if (++occupied >= columnRows) {
            x += static_cast<float>(columnWidth + kGridGap);
            occupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

} // namespace calyx
