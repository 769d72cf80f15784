/*
 * Keeps the list's widget children in an item vector alongside the scroll view's inner container.
 * Every addChild overload and insertCustomItem records a widget only once the container has
 * accepted it, and removal drops it from both. Item, gravity, margin and size changes only set
 * _refreshViewDirty. doLayout, or a visit while the flag is set, then runs refreshView, which
 * renumbers z-orders, rewrites each item's linear parameter and resizes the inner container along
 * the scroll direction. Touches go to the scroll view first and are then mapped to the item
 * holding the sender.
 */
#include "engine/widgets/ListView.h"

#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/widgets/LayoutParameter.h"

#include <new>

namespace calyx::ui {

namespace {

using LinearGravity = LinearLayoutParameter::LinearGravity;

// LEFT, RIGHT and CENTER_HORIZONTAL count only in a vertical list, and the other three only in a
// horizontal one; any other direction makes it false.
bool actsInDirection(ListView::Gravity gravity, ScrollView::Direction direction)
{
    bool vertical = gravity == ListView::Gravity::LEFT || gravity == ListView::Gravity::RIGHT
        || gravity == ListView::Gravity::CENTER_HORIZONTAL;
    return vertical ? direction == ScrollView::Direction::VERTICAL : direction == ScrollView::Direction::HORIZONTAL;
}

// The linear gravity an item gets for the list's gravity.
LinearGravity linearGravityFor(ListView::Gravity gravity)
{
    // The table is indexed by the Gravity value 0 to 5 and cast straight to LinearGravity. BOTTOM
    // (4) reads 4, LinearGravity::BOTTOM, while LEFT and TOP read 1 and 2, which the linear
    // managers treat as their default placement.
    static const int kLinear[] = { 1, 3, 6, 2, 4, 5 };
    return static_cast<LinearGravity>(kLinear[static_cast<int>(gravity)]);
}

} // namespace

ListView::ListView()
{
    setTouchEnabled(true);
}

ListView::~ListView()
{
    _listViewEventTarget = nullptr;
    _listViewEventHandler = nullptr;
    _items.clear();
    // Balances the retain taken in setItemModel.
    if (_model)
        _model->release();
}

ListView* ListView::create()
{
    auto* view = new (std::nothrow) ListView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ListView::createInstance()
{
    return create();
}

std::string ListView::getDescription() const
{
    return "ListView";
}

bool ListView::init()
{
    if (!ScrollView::init())
        return false;
    setLayoutType(Type::VERTICAL);
    return true;
}

// ---- Items ------------------------------------------------------------------

void ListView::setItemModel(Widget* model)
{
    if (!model)
        return;
    // The list holds its model: the list itself or a node that holds the list
    // would hold itself and never be freed.
    for (Node* node = this; node != nullptr; node = node->getParent()) {
        if (node == model) {
            logMessage("ListView: the list or one of its ancestors cannot be its own item model");
            return;
        }
    }
    // Retaining the new model before releasing the old one keeps it alive when the same model is
    // set again.
    model->retain();
    if (_model)
        _model->release();
    _model = model;
}

void ListView::pushBackDefaultItem()
{
    if (!_model)
        return;
    // Before addChild the clone is not in the vector, so getIndex gives -1 and it gets the
    // between-items margin. The refresh marked below sets the margin again from its real index.
    Widget* item = _model->clone();
    applyItemLayoutParameter(item);
    addChild(item);
    _refreshViewDirty = true;
}

void ListView::insertDefaultItem(ssize_t index)
{
    if (!_model)
        return;
    if (index < 0 || index > _items.size()) {
        logMessage("ListView: item index %zd outside 0..%zd refused", index, _items.size());
        return;
    }
    insertCustomItem(_model->clone(), index);
}

void ListView::pushBackCustomItem(Widget* item)
{
    if (!item)
        return;
    applyItemLayoutParameter(item);
    addChild(item);
    _refreshViewDirty = true;
}

void ListView::insertCustomItem(Widget* item, ssize_t index)
{
    if (!item)
        return;
    if (index < 0 || index > _items.size()) {
        logMessage("ListView: item index %zd outside 0..%zd refused", index, _items.size());
        return;
    }
    // Straight into the inner container, then into the vector when the
    // container took it.
    const bool free = item->getParent() == nullptr;
    // This calls ScrollView::addChild rather than this class's overloads, so the widget is not
    // appended before being inserted at index.
    ScrollView::addChild(item, item->getLocalZOrder(), item->getTag());
    // free was read before the add, which gives an accepted child its new parent.
    if (!becameItem(item, free))
        return;
    _items.insert(index, item);
    // Applied after the insert so getIndex sees the final position; the later items shift, and the
    // marked refresh redoes their margins.
    applyItemLayoutParameter(item);
    _refreshViewDirty = true;
}

void ListView::removeItem(ssize_t index)
{
    Widget* item = getItem(index);
    if (!item)
        return;
    // Goes through removeChild, which takes the widget out of the vector as well as the container.
    removeChild(item, true);
    _refreshViewDirty = true;
}

void ListView::removeLastItem()
{
    // On an empty list this asks for index -1, which getItem turns into null, so nothing is
    // removed.
    removeItem(_items.size() - 1);
}

void ListView::removeAllItems()
{
    removeAllChildren();
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.at(index);
}

ssize_t ListView::getIndex(Widget* item) const
{
    return item ? _items.getIndex(item) : -1;
}

// ---- Children ---------------------------------------------------------------

// A widget becomes an item only when it was free and the inner container
// took it: the container refuses (and logs) a child that has a parent, or the
// list or one of its ancestors, and none of those may enter the item vector.
bool ListView::becameItem(Node* child, bool wasFree) const
{
    return wasFree && child->getParent() == _innerContainer && dynamic_cast<Widget*>(child) != nullptr;
}

void ListView::addChild(Node* child)
{
    // Without a z-order or tag, the child's own z-order and name are passed, so the name overload
    // records it.
    if (child)
        addChild(child, child->getLocalZOrder(), child->getName());
}

void ListView::addChild(Node* child, int localZOrder)
{
    if (child)
        addChild(child, localZOrder, child->getName());
}

void ListView::addChild(Node* child, int localZOrder, int tag)
{
    const bool free = child != nullptr && child->getParent() == nullptr;
    ScrollView::addChild(child, localZOrder, tag);
    if (becameItem(child, free))
        _items.pushBack(static_cast<Widget*>(child));
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    const bool free = child != nullptr && child->getParent() == nullptr;
    ScrollView::addChild(child, localZOrder, name);
    if (becameItem(child, free))
        _items.pushBack(static_cast<Widget*>(child));
}

void ListView::removeChild(Node* child, bool cleanup)
{
    // Keep the child alive until the inner container has let go of it too.
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        widget->retain();
        _items.eraseObject(widget);
        ScrollView::removeChild(child, cleanup);
        widget->release();
        return;
    }
    // Non-widget children are never items, so only the container is told.
    ScrollView::removeChild(child, cleanup);
}

void ListView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    _items.clear();
}

// ---- Arrangement ------------------------------------------------------------

void ListView::setGravity(Gravity gravity)
{
    if (_gravity == gravity)
        return;
    _gravity = gravity;
    _refreshViewDirty = true;
}

void ListView::setItemsMargin(float margin)
{
    if (_itemsMargin == margin)
        return;
    _itemsMargin = margin;
    _refreshViewDirty = true;
}

void ListView::setDirection(Direction direction)
{
    if (direction == Direction::HORIZONTAL) {
        setLayoutType(Type::HORIZONTAL);
        ScrollView::setDirection(direction);
    } else if (direction == Direction::VERTICAL) {
        setLayoutType(Type::VERTICAL);
        ScrollView::setDirection(direction);
    }
}

void ListView::applyItemLayoutParameter(Widget* item)
{
    if (!item || (_direction != Direction::VERTICAL && _direction != Direction::HORIZONTAL))
        return;
    // A fresh Margin replaces the old one whole, so only the leading side carries the gap. In a
    // horizontal list with margin 8, index 2 gets left 8 and index 0 gets none.
    Margin margin;
    if (getIndex(item) != 0) {
        if (_direction == Direction::HORIZONTAL)
            margin.left = _itemsMargin;
        else
            margin.top = _itemsMargin;
    }
    bool gravityActs = actsInDirection(_gravity, _direction);
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    // An item with no parameter gets a new linear one, whose gravity stays NONE when the list's
    // gravity does not act in this direction.
    if (!item->getLayoutParameter()) {
        auto* fresh = LinearLayoutParameter::create();
        if (gravityActs)
            fresh->setGravity(linearGravityFor(_gravity));
        fresh->setMargin(margin);
        item->setLayoutParameter(fresh);
        return;
    }
    // A parameter of another kind only has its margin replaced; a linear one also takes the
    // gravity when it acts.
    item->getLayoutParameter()->setMargin(margin);
    if (parameter && gravityActs)
        parameter->setGravity(linearGravityFor(_gravity));
}

void ListView::refreshView()
{
    for (ssize_t i = 0; i < _items.size(); ++i) {
        Widget* item = _items.at(i);
        // Each item takes its vector index as local z-order and has its margin derived again,
        // since only index 0 goes without the gap.
        item->setLocalZOrder(static_cast<int>(i));
        applyItemLayoutParameter(item);
    }
    updateInnerContainerSize();
}

void ListView::updateInnerContainerSize()
{
    const ssize_t count = _items.size();
    // One gap fewer than there are items: heights 40, 40 and 20 with margin 5 give 110, and an
    // empty list gives 0. The cross size follows the list's own width or height.
    const float gaps = count > 0 ? static_cast<float>(count - 1) * _itemsMargin : 0.0f;
    float total = gaps;
    if (_direction == Direction::VERTICAL) {
        for (Widget* item : _items)
            total += item->getContentSize().height;
        setInnerContainerSize(Size(_contentSize.width, total));
    } else if (_direction == Direction::HORIZONTAL) {
        for (Widget* item : _items)
            total += item->getContentSize().width;
        setInnerContainerSize(Size(total, _contentSize.height));
    }
}

void ListView::doLayout()
{
    // The flag is cleared before refreshView, so one mark leads to one refresh.
    Layout::doLayout();
    if (_refreshViewDirty) {
        _refreshViewDirty = false;
        refreshView();
    }
}

void ListView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // With no refresh pending, or when hidden, the visit goes straight through.
    if (!_refreshViewDirty || !_visible) {
        ScrollView::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // The refresh tells the scroll listeners, which may remove the list or
    // any node above it, whose visits are still under way up the stack. The
    // list and its ancestors therefore stay alive until the frame ends, not
    // just until this visit returns; the list then draws only if it is still
    // where it was.
    for (Node* node = this; node != nullptr; node = node->getParent()) {
        node->retain();
        node->autorelease();
    }
    CalloutGuard keep(this);
    doLayout();
    if (keep.stillPlaced())
        ScrollView::visit(renderer, parentTransform, parentFlags);
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    // The inner container's cross size follows the list's size, so a refresh is marked.
    _refreshViewDirty = true;
}

// ---- Selection --------------------------------------------------------------

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // The scroll events may remove the list or its items (the sender among
    // them): both stay alive, and a list no longer in place selects nothing.
    CalloutGuard keep(this, sender, touch);
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (event == TouchEventType::MOVED || !keep.stillPlaced())
        return;
    // Walks up from the sender to the widget whose parent is the inner container and takes that
    // item's index. A sender outside the items leaves the selection as it was.
    for (Widget* widget = sender; widget;) {
        Node* parent = widget->getParent();
        if (parent && parent == _innerContainer) {
            _curSelectedIndex = getIndex(widget);
            break;
        }
        widget = dynamic_cast<Widget*>(parent);
    }
    // Only a highlighted sender notifies: BEGAN reports the start, and any other event reaching
    // here reports the end.
    if (sender->isHighlighted())
        dispatchSelectedItemEvent(
            event == TouchEventType::BEGAN ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END);
}

void ListView::dispatchSelectedItemEvent(EventType type)
{
    CalloutGuard keep(this);
    // When both listener forms are set, the member-function one runs first and gets the event type
    // as an int.
    if (_listViewEventTarget && _listViewEventHandler)
        (_listViewEventTarget->*_listViewEventHandler)(this, static_cast<int>(type));
    if (_listViewEventCallback)
        _listViewEventCallback(this, type);
}

// ---- Cloning ----------------------------------------------------------------

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copyClonedWidgetChildren(Widget* widget)
{
    auto* model = dynamic_cast<ListView*>(widget);
    if (!model)
        return;
    // Each model item is cloned and appended, so it receives this list's item parameters.
    for (Widget* item : model->_items)
        pushBackCustomItem(item->clone());
}

void ListView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ListView*>(widget);
    if (!model)
        return;
    ScrollView::copySpecialProperties(model);
    // The item model is shared with the source list and retained again by setItemModel.
    if (model->_model)
        setItemModel(model->_model);
    setItemsMargin(model->_itemsMargin);
    setGravity(model->_gravity);
    // Target and handler are copied as plain pointers, so both lists notify the same target.
    _listViewEventTarget = model->_listViewEventTarget;
    _listViewEventHandler = model->_listViewEventHandler;
    _listViewEventCallback = model->_listViewEventCallback;
}

} // namespace calyx::ui
