#pragma once

#include "engine/base/Vector.h"
#include "engine/controls/ScrollView.h"

#include <set>
#include <sys/types.h>
#include <vector>

namespace calyx::extension {

class TableView;

// A node a table view places and recycles; it carries its index, -1 while
// it has no place.
class TableViewCell : public Node {
public:
    // An initialised, autoreleased cell with index -1; null when init fails.
    static TableViewCell* create();

    TableViewCell() = default;

    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }
    // Back to -1.
    void reset() { _idx = -1; }

private:
    ssize_t _idx = -1;
};

// Supplies a table's cells on demand, with their count and sizes.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // The size of the cell at `idx`; cellSizeForTable unless overridden.
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx)
    {
        (void)idx;
        return cellSizeForTable(table);
    }
    // One size for every cell; zero unless overridden.
    virtual Size cellSizeForTable(TableView* table)
    {
        (void)table;
        return Size();
    }
    // The cell to show at `idx`: one from dequeueCell or a new one. The
    // table sets its position and index. Null leaves the index empty.
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

// Hears a table's taps, highlighting and recycling, and every scroll. The
// hooks do nothing unless overridden.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // A tap on the cell ended inside the table.
    virtual void tableCellTouched(TableView* table, TableViewCell* cell)
    {
        (void)table;
        (void)cell;
    }
    // A touch went down on the cell.
    virtual void tableCellHighlight(TableView* table, TableViewCell* cell)
    {
        (void)table;
        (void)cell;
    }
    // The pressed cell was released or the touch became a scroll.
    virtual void tableCellUnhighlight(TableView* table, TableViewCell* cell)
    {
        (void)table;
        (void)cell;
    }
    // The cell is leaving the view for the free list.
    virtual void tableCellWillRecycle(TableView* table, TableViewCell* cell)
    {
        (void)table;
        (void)cell;
    }
};

// A scroll view showing a long list of cells in one column (vertical) or
// one row (horizontal). Only the cells that intersect the view exist as
// nodes; a cell that scrolls out of sight goes to a free list, from which
// the data source takes it again through dequeueCell. Main thread only.
//
// The data source and the delegate are not retained: they must outlive the
// table or be cleared. They may call back into the table (dequeueCell from
// tableCellAtIndex), and may remove it: the table then stops what it was
// doing once the call returns.
//
// The table lays out at most kMaxCells cells: it keeps one offset per cell,
// and asks the data source each cell's size whenever it lays out. A data
// source that answers a larger count is refused with one log line (again
// only when the count it answers changes), and the table shows no cell
// until the count is back within the bound.
class TableView : public ScrollView, public ScrollViewDelegate {
public:
    // 2^20: a million cells, whose offsets (floats) stay exact to the point
    // for cells of up to 16 points; taller cells are placed within half a
    // float step of their place, which the running total keeps from adding
    // up.
    static constexpr ssize_t kMaxCells = ssize_t(1) << 20;

    enum class VerticalFillOrder : int {
        // Cell 0 at the top of the container.
        TOP_DOWN = 0,
        // Cell 0 at the bottom (y = 0).
        BOTTOM_UP = 1,
    };

    // An initialised table of `size` over `container` (null: its own), filled
    // from `dataSource`; null when initialisation fails.
    static TableView* create(TableViewDataSource* dataSource, Size size, Node* container = nullptr);

    // The plain object; initWithViewSize makes it usable.
    TableView();

    // The scroll view's initialisation, then vertical, bottom-up and its own
    // scroll delegate. The data source must be set before reloadData.
    bool initWithViewSize(Size size, Node* container = nullptr) override;

    TableViewDataSource* getDataSource() { return _dataSource; }
    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    TableViewDelegate* getDelegate() { return _tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { _tableViewDelegate = delegate; }

    // A change reloads the table when cells are shown.
    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _vordering; }

    // Recycles every shown cell, lays the table out again from the data
    // source, scrolls back to the start and fills the view.
    void reloadData();

    // Asks the data source again for the cell at `idx` (when shown range
    // holds it). Nothing for an index outside [0, count - 1].
    void updateCellAtIndex(ssize_t idx);
    // Call after the data source grew by one cell at `idx`: the shown cells
    // from `idx` on move one place on, the new cell is fetched and the
    // layout is redone.
    void insertCellAtIndex(ssize_t idx);
    // Call before the data source drops the cell at `idx`: the cell is
    // recycled and the shown cells after it move one place back.
    void removeCellAtIndex(ssize_t idx);

    // The shown cell with that index, or null.
    TableViewCell* cellAtIndex(ssize_t idx);
    // The oldest recycled cell, taken off the free list (autoreleased), or
    // null when there is none.
    TableViewCell* dequeueCell();

    // Lays out the content size from the cell sizes; a change of direction
    // since the last layout scrolls back to the start.
    void _updateContentSize();

    // The table's own scroll hook: recycles the cells that left the view and
    // fetches those that entered it.
    void scrollViewDidScroll(ScrollView* view) override;
    // Nothing; the table delegate is not told of zooms.
    void scrollViewDidZoom(ScrollView* view) override;

    // Taps: a one-finger touch on a cell highlights it; a release inside the
    // table reports it touched; a drag past the move threshold, a second
    // finger or a cancel only unhighlights it.
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // Shown and free cells, for inspection.
    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }
    const Vector<TableViewCell*>& getFreeCells() const { return _cellsFreed; }

protected:
    ~TableView() override;

    // The data source's count of cells; 0 without a data source, for a
    // negative count and for one above kMaxCells (logged).
    ssize_t cellCount();
    Vec2 offsetFromIndex(ssize_t idx);
    Vec2 rawOffsetFromIndex(ssize_t idx);
    ssize_t indexFromOffset(Vec2 offset);
    ssize_t searchIndexFromOffset(Vec2 offset);
    void updateCellPositions();
    void recycleCell(TableViewCell* cell);
    void placeCell(ssize_t idx, TableViewCell* cell);
    void adoptCell(TableViewCell* cell);
    void sortUsedCells();
    // Unhighlights and forgets the cell under the current tap.
    void dropTouchedCell();

    TableViewCell* _touchedCell = nullptr;
    VerticalFillOrder _vordering = VerticalFillOrder::BOTTOM_UP;
    std::set<ssize_t> _indices;
    std::vector<float> _cellsPositions;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewDataSource* _dataSource = nullptr;
    TableViewDelegate* _tableViewDelegate = nullptr;
    Direction _oldDirection = Direction::NONE;
    bool _isUsedCellsDirty = false;
    // The count last refused, so that it is logged once; -1 when none is.
    ssize_t _refusedCount = -1;
};

} // namespace calyx::extension
