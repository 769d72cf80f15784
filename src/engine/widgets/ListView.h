#pragma once

#include "engine/widgets/ScrollView.h"

#include <functional>
#include <string>

namespace calyx::ui {

// A scroll view whose widget children, the items, stand in one line,
// vertical or horizontal, placed by the inner container's linear manager.
// Every item gets a linear layout parameter carrying the list's gravity and
// the margin between items; the inner container is sized to fit them. Changes
// only mark a refresh, applied at the next layout pass or by refreshView.
// A touch on an item reports the selected index.
class ListView : public ScrollView {
public:
    // Left, right and centre act in a vertical list; top, bottom and centre
    // vertical in a horizontal one.
    enum class Gravity { LEFT = 0, RIGHT = 1, CENTER_HORIZONTAL = 2, TOP = 3, BOTTOM = 4, CENTER_VERTICAL = 5 };
    enum class EventType { ON_SELECTED_ITEM_START = 0, ON_SELECTED_ITEM_END = 1 };
    using ccListViewCallback = std::function<void(Ref*, EventType)>;
    using SEL_ListViewEvent = void (Ref::*)(Ref*, int);

    // An autoreleased vertical list, or null.
    static ListView* create();
    static Ref* createInstance();

    std::string getDescription() const override;
    bool init() override;

    // ---- Items ----
    // Null, the list itself and its ancestors are ignored.
    void setItemModel(Widget* model);
    Widget* getItemModel() const { return _model; }
    // The default-item operations clone the model; without one they do nothing.
    void pushBackDefaultItem();
    // An index outside 0..count is refused with a log line.
    void insertDefaultItem(ssize_t index);
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, ssize_t index);
    // Out-of-range indexes are ignored.
    void removeItem(ssize_t index);
    void removeLastItem();
    void removeAllItems();
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return _items; }
    // -1 when absent or null.
    ssize_t getIndex(Widget* item) const;

    // ---- Children: widget children become items ----
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // ---- Arrangement ----
    void setGravity(Gravity gravity);
    Gravity getGravity() const { return _gravity; }
    void setItemsMargin(float margin);
    float getItemsMargin() const { return _itemsMargin; }
    // Vertical and horizontal only; other directions are ignored.
    void setDirection(Direction direction) override;
    void requestRefreshView() { _refreshViewDirty = true; }
    bool isRefreshPending() const { return _refreshViewDirty; }
    void refreshView();
    void doLayout() override;
    // A visit with a refresh pending holds the list and its ancestors until
    // the frame ends: the refresh tells the scroll listeners, which may
    // remove any of them; a list no longer in place then draws nothing.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Layout::visit;

    // ---- Selection ----
    ssize_t getCurSelectedIndex() const { return _curSelectedIndex; }
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    void addEventListener(const ccListViewCallback& callback) { _listViewEventCallback = callback; }
    using ScrollView::addEventListener;
    void setLegacyEventListener(Ref* target, SEL_ListViewEvent handler)
    {
        _listViewEventTarget = target;
        _listViewEventHandler = handler;
    }

    ListView();

protected:
    ~ListView() override;

    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    bool becameItem(Node* child, bool wasFree) const;
    void applyItemLayoutParameter(Widget* item);
    void updateInnerContainerSize();
    void dispatchSelectedItemEvent(EventType type);

    Widget* _model = nullptr;
    Vector<Widget*> _items;
    Gravity _gravity = Gravity::CENTER_VERTICAL;
    float _itemsMargin = 0.0f;
    ssize_t _curSelectedIndex = 0;
    bool _refreshViewDirty = true;
    Ref* _listViewEventTarget = nullptr;
    SEL_ListViewEvent _listViewEventHandler = nullptr;
    ccListViewCallback _listViewEventCallback;
};

} // namespace calyx::ui
