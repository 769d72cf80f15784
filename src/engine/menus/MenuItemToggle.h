#pragma once

#include "engine/base/Vector.h"
#include "engine/menus/MenuItem.h"

#include <cstdint>

namespace calyx {

// An item that shows one of its sub-items and moves to the next one on every
// activation.
class MenuItemToggle : public MenuItem {
public:
    // Child tag of the shown sub-item.
    static constexpr int kCurrentItemTag = static_cast<int>(0xc0c05001u);
    // The selected index of a toggle initialised without sub-items.
    static constexpr uint32_t kNoSelection = 0xFFFFFFFFu;

    // Autoreleased; no sub-items.
    static MenuItemToggle* create();
    // One sub-item (null for none), shown.
    static MenuItemToggle* create(MenuItem* item);
    // The sub-items in order, the first one shown.
    static MenuItemToggle* createWithCallback(const MenuCallback& callback, const Vector<MenuItem*>& items);

    MenuItemToggle() = default;
    ~MenuItemToggle() override;

    bool initWithItem(MenuItem* item);
    bool initWithCallback(const MenuCallback& callback, const Vector<MenuItem*>& items);

    // Appends a sub-item (retained); null is ignored.
    void addSubItem(MenuItem* item);
    const Vector<MenuItem*>& getSubItems() const { return _subItems; }
    // Replaces the list; the selected index and the shown sub-item stay.
    // The toggle itself or an ancestor among the items is left out with a
    // log line (it would keep the toggle alive); so for every list above.
    void setSubItems(const Vector<MenuItem*>& items);

    uint32_t getSelectedIndex() const { return _selectedIndex; }
    // Shows sub-item `index` and takes its size. Nothing when the index is
    // the current one; refused (logged) when it lies outside the list.
    void setSelectedIndex(uint32_t index);
    // The sub-item at the selected index; null when the index lies outside
    // the list.
    MenuItem* getSelectedItem() const;

    // Enabled with sub-items: the next sub-item is shown; then the item's
    // activation (callback and script event).
    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    uint32_t _selectedIndex = 0;
    Vector<MenuItem*> _subItems;
};

} // namespace calyx
