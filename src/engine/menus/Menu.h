#pragma once

#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/scene/Layer.h"

#include <string>

namespace calyx {

class EventListenerTouchOneByOne;
class MenuItem;

// A window-sized layer that owns menu items as children and turns one-by-one
// touches into selection and activation: a touch that begins on an enabled,
// visible item selects it, moving re-targets the selection, lifting activates
// the selected item. It also lays its items out in a column, a row or a grid.
// Children are expected to be menu items. Main thread only.
class Menu : public Layer {
public:
    enum class State : int32_t { WAITING = 0, TRACKING_TOUCH = 1 };

    // Padding of the alignments without an explicit one.
    static constexpr float kDefaultPadding = 5.0f;

    // An empty menu; autoreleased, null when initialisation fails.
    static Menu* create();
    // The items up to the first null, in order.
    static Menu* create(MenuItem* item, ...);
    static Menu* createWithItem(MenuItem* item);
    static Menu* createFromVector(const Vector<MenuItem*>& items);
    static Menu* createWithArray(const Vector<MenuItem*>& items) { return createFromVector(items); }

    // Not initialised: call init or initWithArray before use.
    Menu() = default;
    ~Menu() override;

    bool init() override;
    // Window size, centred on the window, anchor ignored; the items added
    // with local Z orders 0, 1, 2...; a swallowing one-by-one touch listener
    // (replacing one an earlier init registered).
    bool initWithArray(const Vector<MenuItem*>& items);

    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }
    State getState() const { return _state; }
    MenuItem* getSelectedItem() const { return _selectedItem; }

    void alignItemsVertically();
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally();
    void alignItemsHorizontallyWithPadding(float padding);
    // Per-row column counts. Layout stops (logged) where the counts run out
    // or a count is not positive; the children laid out so far keep their
    // new positions.
    void alignItemsInColumns(const ValueVector& columns);
    // Per-column row counts, with the same rule.
    void alignItemsInRows(const ValueVector& rows);

    // Forgets the selected item when it is the child removed.
    void removeChild(Node* child, bool cleanup = true) override;
    // A tracked touch is abandoned: the selected item is unselected.
    void onExit() override;
    void setOpacityModifyRGB(bool) override { }
    bool isOpacityModifyRGB() const override { return false; }
    // "<Menu | Tag = N>".
    std::string getDescription() const override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    // The topmost enabled, visible item under the touch; null when none.
    MenuItem* findItemForTouch(Touch* touch);

    bool _enabled = false;
    State _state = State::WAITING;
    // Not retained: a child of this menu.
    MenuItem* _selectedItem = nullptr;

private:
    EventListenerTouchOneByOne* _menuListener = nullptr;
};

} // namespace calyx
