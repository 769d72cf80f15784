/*
 * Implements a toggle that cycles through a list of sub-items and shows only the current one, as a
 * child under kCurrentItemTag. The list is kept apart from the children. setSelectedIndex swaps
 * the shown item and resizes the toggle to match it. Activation advances the index before the base
 * activation, so the callback sees the new item. Selection is forwarded to the shown sub-item, and
 * the enabled state is forwarded to every sub-item.
 */
#include "engine/menus/MenuItemToggle.h"

#include "engine/base/Log.h"

#include <new>

namespace calyx {

MenuItemToggle* MenuItemToggle::create()
{
    return create(nullptr);
}

MenuItemToggle* MenuItemToggle::create(MenuItem* item)
{
    auto* toggle = new (std::nothrow) MenuItemToggle();
    if (!toggle)
        return nullptr;
    toggle->initWithItem(item);
    toggle->autorelease();
    return toggle;
}

MenuItemToggle* MenuItemToggle::createWithCallback(const MenuCallback& callback, const Vector<MenuItem*>& items)
{
    auto* toggle = new (std::nothrow) MenuItemToggle();
    if (!toggle)
        return nullptr;
    toggle->initWithCallback(callback, items);
    toggle->autorelease();
    return toggle;
}

MenuItemToggle::~MenuItemToggle()
{
    // Only the shown sub-item is a child, so each sub-item, shown or not, is cleaned up here.
    for (MenuItem* item : _subItems)
        item->cleanup();
}

bool MenuItemToggle::initWithItem(MenuItem* item)
{
    Vector<MenuItem*> items;
    if (item)
        items.pushBack(item);
    return initWithCallback(MenuCallback(), items);
}

bool MenuItemToggle::initWithCallback(const MenuCallback& callback, const Vector<MenuItem*>& items)
{
    MenuItem::initWithCallback(callback);
    setSubItems(items);
    // Resetting to kNoSelection first keeps the equal-index early return from skipping index 0 on
    // a re-init.
    _selectedIndex = kNoSelection;
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    if (item == nullptr)
        return;
    // Adding the toggle or an ancestor would make it its own descendant once shown.
    if (isThisOrAncestor(item)) {
        logMessage("MenuItemToggle: the toggle or an ancestor cannot be its own sub-item; left out");
        return;
    }
    _subItems.pushBack(item);
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items)
{
    Vector<MenuItem*> kept;
    for (MenuItem* item : items) {
        if (isThisOrAncestor(item))
            logMessage("MenuItemToggle: the toggle or an ancestor cannot be its own sub-item; left out");
        else
            kept.pushBack(item);
    }
    _subItems = kept;
}

void MenuItemToggle::setSelectedIndex(uint32_t index)
{
    // With an empty list nothing is shown and getSelectedItem returns null.
    if (index == _selectedIndex || _subItems.empty())
        return;
    if (index >= static_cast<size_t>(_subItems.size())) {
        logMessage("MenuItemToggle::setSelectedIndex: index %u outside the %zd sub-items", index, _subItems.size());
        return;
    }
    _selectedIndex = index;
    if (Node* shown = getChildByTag(kCurrentItemTag))
        removeChild(shown, false);
    MenuItem* item = _subItems.at(static_cast<ssize_t>(index));
    addChild(item, 0, kCurrentItemTag);
    // Example: a 100 by 40 sub-item makes the toggle 100 by 40 and is placed at (50, 20), its
    // centre while it keeps the (0.5, 0.5) anchor from initWithCallback.
    const Size size = item->getContentSize();
    setContentSize(size);
    item->setPosition(Vec2(size.width / 2, size.height / 2));
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    if (_selectedIndex >= static_cast<size_t>(_subItems.size()))
        return nullptr;
    return _subItems.at(static_cast<ssize_t>(_selectedIndex));
}

void MenuItemToggle::activate()
{
    // An empty toggle has nothing to move on to (and nothing to divide by).
    if (_enabled && !_subItems.empty())
        setSelectedIndex((_selectedIndex + 1) % static_cast<uint32_t>(_subItems.size()));
    // Runs after the index moves, so the callback sees the new sub-item; e.g. with three
    // sub-items, index 2 wraps to 0 first.
    MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    // Only the shown sub-item gets the pressed look.
    if (MenuItem* item = getSelectedItem())
        item->selected();
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem())
        item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    MenuItem::setEnabled(enabled);
    // Every sub-item follows the toggle's state, so one shown later already matches it.
    for (MenuItem* item : _subItems)
        item->setEnabled(enabled);
}

} // namespace calyx
