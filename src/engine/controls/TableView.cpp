#include "engine/controls/TableView.h"

#include "engine/base/Log.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"

#include <algorithm>

namespace calyx::extension {

TableViewCell* TableViewCell::create()
{
    auto* cell = new TableViewCell();
    if (cell->init()) {
        cell->autorelease();
        return cell;
    }
    delete cell;
    return nullptr;
}

TableView* TableView::create(TableViewDataSource* dataSource, Size size, Node* container)
{
    auto* table = new TableView();
    table->setDataSource(dataSource);
    if (!table->initWithViewSize(size, container)) {
        delete table;
        return nullptr;
    }
    table->autorelease();
    table->reloadData();
    return table;
}

TableView::TableView() = default;

TableView::~TableView() = default;

bool TableView::initWithViewSize(Size size, Node* container)
{
    // Initialised again: the cells shown in the earlier container are let go.
    _touchedCell = nullptr;
    _cellsUsed.clear();
    if (!ScrollView::initWithViewSize(size, container))
        return false;
    _indices.clear();
    _vordering = VerticalFillOrder::BOTTOM_UP;
    setDirection(Direction::VERTICAL);
    ScrollView::setDelegate(this);
    return true;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    if (_vordering == order)
        return;
    _vordering = order;
    if (!_cellsUsed.empty())
        reloadData();
}

ssize_t TableView::cellCount()
{
    if (!_dataSource)
        return 0;
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count <= kMaxCells) {
        _refusedCount = -1;
        return std::max<ssize_t>(0, count);
    }
    if (count != _refusedCount) {
        _refusedCount = count;
        logMessage("TableView: a count of %zd cells is refused (a table lays out at most %zd); the table shows none",
            count, kMaxCells);
    }
    return 0;
}

void TableView::reloadData()
{
    // A table that was never initialised has nowhere to show cells.
    if (!_container)
        return;
    // The delegate and the data source may remove the table: it stays alive,
    // keeps its cell lists whole and stops once it is no longer in place.
    CalloutGuard keep(this);
    _oldDirection = Direction::NONE;
    dropTouchedCell();
    // Taken out first: the delegate may call back into the table.
    Vector<TableViewCell*> used;
    std::swap(used, _cellsUsed);
    for (TableViewCell* cell : used) {
        if (_tableViewDelegate && keep.stillPlaced())
            _tableViewDelegate->tableCellWillRecycle(this, cell);
        _cellsFreed.pushBack(cell);
        cell->reset();
        if (cell->getParent() == _container)
            _container->removeChild(cell, true);
    }
    _indices.clear();
    if (!keep.stillPlaced())
        return;
    updateCellPositions();
    if (!keep.stillPlaced())
        return;
    _updateContentSize();
    if (keep.stillPlaced() && cellCount() > 0)
        scrollViewDidScroll(this);
}

TableViewCell* TableView::cellAtIndex(ssize_t idx)
{
    if (_indices.find(idx) == _indices.end())
        return nullptr;
    for (TableViewCell* cell : _cellsUsed) {
        if (cell->getIdx() == idx)
            return cell;
    }
    return nullptr;
}

TableViewCell* TableView::dequeueCell()
{
    if (_cellsFreed.empty())
        return nullptr;
    TableViewCell* cell = _cellsFreed.at(0);
    cell->retain();
    _cellsFreed.erase(ssize_t(0));
    cell->autorelease();
    return cell;
}

void TableView::updateCellAtIndex(ssize_t idx)
{
    if (idx < 0 || !_container)
        return;
    CalloutGuard keep(this);
    const ssize_t count = cellCount();
    if (count == 0 || idx > count - 1 || !keep.stillPlaced())
        return;
    if (TableViewCell* shown = cellAtIndex(idx)) {
        recycleCell(shown);
        if (!keep.stillPlaced() || !_dataSource)
            return;
    }
    // A data source with no cell for the index leaves it empty.
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (!cell || !keep.stillPlaced())
        return;
    placeCell(idx, cell);
    adoptCell(cell);
}

void TableView::insertCellAtIndex(ssize_t idx)
{
    if (idx < 0 || !_container)
        return;
    // The data source and the delegate may remove the table: it stops there.
    CalloutGuard keep(this);
    const ssize_t count = cellCount();
    if (count == 0 || idx > count - 1 || !keep.stillPlaced())
        return;
    // The shown cells from the index on move one place on, and the index set
    // with them, so lookups keep finding what is shown.
    sortUsedCells();
    for (TableViewCell* cell : _cellsUsed) {
        if (cell->getIdx() >= idx)
            cell->setIdx(cell->getIdx() + 1);
    }
    std::set<ssize_t> shifted;
    for (ssize_t shown : _indices)
        shifted.insert(shown >= idx ? shown + 1 : shown);
    _indices.swap(shifted);

    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (!keep.stillPlaced())
        return;
    if (cell) {
        cell->setIdx(idx);
        adoptCell(cell);
    }
    updateCellPositions();
    if (!keep.stillPlaced())
        return;
    _updateContentSize();
    if (!keep.stillPlaced())
        return;
    // Placed once the layout holds the new cell (a top-down table measures
    // from the new content height).
    for (TableViewCell* shown : _cellsUsed)
        placeCell(shown->getIdx(), shown);
}

void TableView::removeCellAtIndex(ssize_t idx)
{
    if (idx < 0)
        return;
    // The data source and the delegate may remove the table: it keeps its
    // numbering whole and lays out nothing more.
    CalloutGuard keep(this);
    // The data source may already have dropped the cell, so the old last
    // index is one past its count.
    if (idx > cellCount() || !keep.stillPlaced())
        return;
    TableViewCell* cell = cellAtIndex(idx);
    if (!cell)
        return;
    recycleCell(cell);
    for (TableViewCell* shown : _cellsUsed) {
        if (shown->getIdx() > idx)
            shown->setIdx(shown->getIdx() - 1);
    }
    std::set<ssize_t> shifted;
    for (ssize_t shown : _indices)
        shifted.insert(shown > idx ? shown - 1 : shown);
    _indices.swap(shifted);
    if (!keep.stillPlaced())
        return;
    updateCellPositions();
    if (!keep.stillPlaced())
        return;
    _updateContentSize();
    if (!keep.stillPlaced())
        return;
    for (TableViewCell* shown : _cellsUsed)
        placeCell(shown->getIdx(), shown);
}

void TableView::scrollViewDidScroll(ScrollView* view)
{
    (void)view;
    if (!_container)
        return;
    // The delegate and the data source may remove the table (or reload it):
    // each step goes on only while the table is still in place.
    CalloutGuard keep(this);
    const ssize_t count = cellCount();
    if (count == 0 || !keep.stillPlaced())
        return;
    if (_isUsedCellsDirty)
        sortUsedCells();
    if (_tableViewDelegate) {
        _tableViewDelegate->scrollViewDidScroll(this);
        if (!keep.stillPlaced())
            return;
    }

    const ssize_t maxIdx = std::max<ssize_t>(count - 1, 0);
    const float scaleX = _container->getScaleX();
    const float scaleY = _container->getScaleY();
    Vec2 offset = getContentOffset() * -1;
    if (_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y += _viewSize.height / scaleY;
    ssize_t startIdx = indexFromOffset(offset);
    if (startIdx == -1)
        startIdx = count - 1;

    if (_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y -= _viewSize.height / scaleY;
    else
        offset.y += _viewSize.height / scaleY;
    offset.x += _viewSize.width / scaleX;
    ssize_t endIdx = indexFromOffset(offset);
    if (endIdx == -1)
        endIdx = count - 1;
    if (!keep.stillPlaced())
        return;
    // The view holds at most one cell per point of its length, and one more
    // at each edge: cells of no size (a data source that gives none) would
    // otherwise be made by the thousand, none of them showing.
    float extent = _direction == Direction::HORIZONTAL ? _viewSize.width / scaleX : _viewSize.height / scaleY;
    extent = extent >= 0.0f ? std::min(extent, static_cast<float>(kMaxCells)) : 0.0f;
    endIdx = std::min(endIdx, startIdx + static_cast<ssize_t>(extent) + 1);

    while (!_cellsUsed.empty() && _cellsUsed.at(0)->getIdx() < startIdx) {
        recycleCell(_cellsUsed.at(0));
        if (!keep.stillPlaced())
            return;
    }
    while (!_cellsUsed.empty()) {
        const ssize_t last = _cellsUsed.back()->getIdx();
        if (last > maxIdx || last <= endIdx)
            break;
        recycleCell(_cellsUsed.back());
        if (!keep.stillPlaced())
            return;
    }
    for (ssize_t i = startIdx; i <= endIdx; ++i) {
        if (_indices.find(i) != _indices.end())
            continue;
        updateCellAtIndex(i);
        if (!keep.stillPlaced())
            return;
    }
}

void TableView::scrollViewDidZoom(ScrollView* view)
{
    (void)view;
}

void TableView::_updateContentSize()
{
    Size size;
    const ssize_t count = std::min<ssize_t>(cellCount(), static_cast<ssize_t>(_cellsPositions.size()) - 1);
    if (count > 0) {
        const float length = _cellsPositions[static_cast<size_t>(count)];
        size = _direction == Direction::HORIZONTAL ? Size(length, _viewSize.height) : Size(_viewSize.width, length);
    }
    setContentSize(size);
    // Noted before the scroll back to the start, whose delegate call may
    // remove the table.
    if (_oldDirection != _direction) {
        _oldDirection = _direction;
        if (_direction == Direction::HORIZONTAL)
            setContentOffset(Vec2(0, 0));
        else
            setContentOffset(Vec2(0, minContainerOffset().y));
    }
}

void TableView::updateCellPositions()
{
    const ssize_t count = cellCount();
    _cellsPositions.assign(static_cast<size_t>(count) + 1, 0.0f);
    // Summed in double, so that each offset is the float nearest its place
    // and rounding does not add up over a long table.
    double sum = 0.0;
    for (ssize_t i = 0; i < count && _dataSource; ++i) {
        _cellsPositions[static_cast<size_t>(i)] = static_cast<float>(sum);
        const Size size = _dataSource->tableCellSizeForIndex(this, i);
        sum += _direction == Direction::HORIZONTAL ? size.width : size.height;
    }
    _cellsPositions[static_cast<size_t>(count)] = static_cast<float>(sum);
}

Vec2 TableView::rawOffsetFromIndex(ssize_t idx)
{
    // An index the last layout does not know sits at the end.
    const size_t last = _cellsPositions.empty() ? 0 : _cellsPositions.size() - 1;
    const float position = _cellsPositions.empty() ? 0.0f : _cellsPositions[std::min(static_cast<size_t>(idx), last)];
    return _direction == Direction::HORIZONTAL ? Vec2(position, 0) : Vec2(0, position);
}

Vec2 TableView::offsetFromIndex(ssize_t idx)
{
    Vec2 offset = rawOffsetFromIndex(idx);
    if (_vordering == VerticalFillOrder::TOP_DOWN && _dataSource) {
        const Size cellSize = _dataSource->tableCellSizeForIndex(this, idx);
        offset.y = _container->getContentSize().height - offset.y - cellSize.height;
    }
    return offset;
}

ssize_t TableView::indexFromOffset(Vec2 offset)
{
    const ssize_t maxIdx = cellCount() - 1;
    if (_vordering == VerticalFillOrder::TOP_DOWN && _container)
        offset.y = _container->getContentSize().height - offset.y;
    ssize_t index = searchIndexFromOffset(offset);
    if (index != -1) {
        index = std::max<ssize_t>(0, index);
        if (index > maxIdx)
            index = -1;
    }
    return index;
}

ssize_t TableView::searchIndexFromOffset(Vec2 offset)
{
    const ssize_t laidOut = static_cast<ssize_t>(_cellsPositions.size()) - 1;
    ssize_t low = 0;
    ssize_t high = std::min(cellCount(), laidOut) - 1;
    const float search = _direction == Direction::HORIZONTAL ? offset.x : offset.y;
    while (high >= low) {
        const ssize_t index = low + (high - low) / 2;
        const float start = _cellsPositions[static_cast<size_t>(index)];
        const float end = _cellsPositions[static_cast<size_t>(index) + 1];
        if (search >= start && search <= end)
            return index;
        if (search < start)
            high = index - 1;
        else
            low = index + 1;
    }
    return low <= 0 ? 0 : -1;
}

void TableView::sortUsedCells()
{
    std::stable_sort(_cellsUsed.begin(), _cellsUsed.end(),
        [](const TableViewCell* a, const TableViewCell* b) { return a->getIdx() < b->getIdx(); });
    _isUsedCellsDirty = false;
}

void TableView::recycleCell(TableViewCell* cell)
{
    // The delegate may remove the table or let go of the cell: both stay
    // alive, and the cell still goes to the free list so that the lists stay
    // whole.
    CalloutGuard keep(this, cell);
    // A recycled cell may be handed out and dropped: the tap lets go of it.
    if (cell == _touchedCell)
        dropTouchedCell();
    if (_tableViewDelegate && keep.stillPlaced())
        _tableViewDelegate->tableCellWillRecycle(this, cell);
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    _isUsedCellsDirty = true;
    _indices.erase(cell->getIdx());
    cell->reset();
    if (cell->getParent() == _container)
        _container->removeChild(cell, true);
}

void TableView::placeCell(ssize_t idx, TableViewCell* cell)
{
    cell->setAnchorPoint(Vec2(0, 0));
    cell->setPosition(offsetFromIndex(idx));
    cell->setIdx(idx);
}

void TableView::adoptCell(TableViewCell* cell)
{
    if (cell->getParent() != _container)
        _container->addChild(cell);
    _cellsUsed.pushBack(cell);
    _indices.insert(cell->getIdx());
    _isUsedCellsDirty = true;
}

void TableView::dropTouchedCell()
{
    TableViewCell* cell = _touchedCell;
    _touchedCell = nullptr;
    if (cell && _tableViewDelegate)
        _tableViewDelegate->tableCellUnhighlight(this, cell);
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    for (Node* node = this; node; node = node->getParent()) {
        if (!node->isVisible())
            return false;
    }
    const bool claimed = ScrollView::onTouchBegan(touch, event);
    // A finger the view refused changes nothing of the tap under way.
    if (!claimed)
        return false;
    if (_touches.size() == 1) {
        const ssize_t index = indexFromOffset(_container->convertTouchToNodeSpace(touch));
        _touchedCell = index == -1 ? nullptr : cellAtIndex(index);
        if (_touchedCell && _tableViewDelegate)
            _tableViewDelegate->tableCellHighlight(this, _touchedCell);
    } else {
        dropTouchedCell();
    }
    return true;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    // The scroll's delegate calls may remove the table: the cell under the
    // finger is then left as it is.
    CalloutGuard keep(this, touch);
    ScrollView::onTouchMoved(touch, event);
    if (_touchedCell && isTouchMoved() && keep.stillPlaced())
        dropTouchedCell();
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    // The delegate may remove the table, reload it or drop the cell during
    // the calls: the tap is reported only while the table is in place, and
    // the view lets go of the touch in any case.
    CalloutGuard keep(this, touch, _touchedCell);
    if (isVisible() && _touchedCell) {
        TableViewCell* cell = _touchedCell;
        _touchedCell = nullptr;
        Rect box = getBoundingBox();
        if (_parent)
            box.origin = _parent->convertToWorldSpace(box.origin);
        if (box.containsPoint(touch->getLocation()) && _tableViewDelegate) {
            _tableViewDelegate->tableCellUnhighlight(this, cell);
            if (_tableViewDelegate && keep.stillPlaced())
                _tableViewDelegate->tableCellTouched(this, cell);
        }
    }
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    ScrollView::onTouchCancelled(touch, event);
    dropTouchedCell();
}

} // namespace calyx::extension
