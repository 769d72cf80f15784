/*
 * Tests TableView through `Cells`, which serves as both data source and delegate: it hands out
 * cells (taking a dequeued one when the table has one), answers with one size and a settable
 * count, and logs every fetch and delegate call so a test can compare the exact sequence. `shown`
 * sums up the cells the table holds and checks that each is found by its index and sits in the
 * container. The `table` helper sets data source, delegate, direction and fill order, adds the
 * table to the scene, then calls reloadData. It also records the table, so each delegate call
 * checks that it came from that table.
 */
#include "ScrollTestSupport.h"

#include "engine/controls/TableView.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace calyx::test {
namespace {

using extension::ScrollView;
using extension::TableView;
using extension::TableViewCell;
using extension::TableViewDataSource;
using extension::TableViewDelegate;
using Direction = ScrollView::Direction;
using FillOrder = TableView::VerticalFillOrder;

// `count` cells of `size`; each cell made is tagged 1, 2, 3 … The log has
// "new T at I", "reuse T at I", "recycle I", "highlight I", "unhighlight I"
// and "touched I".
class Cells : public TableViewDataSource, public TableViewDelegate {
public:
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        // An index in `empty` yields no cell, so the table has to leave that place blank.
        if (empty.count(idx))
            return nullptr;
        // Tags count up as cells are made, so the tag in "reuse T at I" shows which freed cell the
        // table returned. For example, after "recycle 99, 98, 97" the line "reuse 6 at 91" means
        // the cell first freed, made sixth for index 99, came back first.
        TableViewCell* cell = table->dequeueCell();
        if (cell) {
            log.push_back("reuse " + std::to_string(cell->getTag()) + " at " + std::to_string(idx));
        } else {
            cell = TableViewCell::create();
            // Pre-increment starts tags at 1 and keeps `made` equal to the number of cells
            // created.
            cell->setTag(++made);
            log.push_back("new " + std::to_string(made) + " at " + std::to_string(idx));
        }
        return cell;
    }
    Size tableCellSizeForIndex(TableView* table, ssize_t idx) override
    {
        (void)table;
        (void)idx;
        // Every cell has one size, so with 40 x 40 cell i spans 40*i to 40*i+40 along the scroll
        // axis.
        return size;
    }
    ssize_t numberOfCellsInTableView(TableView* table) override
    {
        (void)table;
        // Tests change `count` before reload, insert or remove, so the table reads the new number
        // on its next ask.
        return count;
    }
    void tableCellTouched(TableView* table, TableViewCell* cell) override { note(table, "touched", cell); }
    void tableCellHighlight(TableView* table, TableViewCell* cell) override { note(table, "highlight", cell); }
    void tableCellUnhighlight(TableView* table, TableViewCell* cell) override { note(table, "unhighlight", cell); }
    void tableCellWillRecycle(TableView* table, TableViewCell* cell) override { note(table, "recycle", cell); }

    // Logs the cell's index as it stands at the time of the call, so a renumbered cell shows its
    // new index.
    void note(TableView* table, const char* what, TableViewCell* cell)
    {
        EXPECT_EQ(table, expectedTable);
        log.push_back(std::string(what) + " " + std::to_string(cell->getIdx()));
    }

    // Read by the table on each ask; tests change it between calls.
    ssize_t count = 100;
    Size size = Size(40, 40);
    // Indices for which tableCellAtIndex returns null.
    std::set<ssize_t> empty;
    int made = 0;
    // Set by the fixture's `table`; each delegate call is checked against it.
    TableView* expectedTable = nullptr;
    std::vector<std::string> log;
};

// The indices of the shown cells, ascending, as "a-b" runs joined by spaces,
// after checking that every shown cell is found by its index.
std::string shown(TableView* table)
{
    std::vector<ssize_t> indices;
    for (TableViewCell* cell : table->getUsedCells()) {
        indices.push_back(cell->getIdx());
        // Checks both directions of the table's bookkeeping: each used cell can also be looked up
        // by its index and is a child of the container.
        EXPECT_EQ(table->cellAtIndex(cell->getIdx()), cell) << cell->getIdx();
        EXPECT_EQ(cell->getParent(), table->getContainer());
    }
    // Used cells are sorted here, so the text does not depend on the table's internal order.
    std::sort(indices.begin(), indices.end());
    std::string text;
    for (size_t i = 0; i < indices.size(); ++i) {
        const size_t first = i;
        // Extends the run while indices are consecutive. For example, 94, 95, 96, 98, 99 gives
        // "94-96 98-99".
        while (i + 1 < indices.size() && indices[i + 1] == indices[i] + 1)
            ++i;
        text += (text.empty() ? "" : " ") + std::to_string(indices[first]);
        if (i > first)
            text += "-" + std::to_string(indices[i]);
    }
    return text;
}

class TableViewTest : public ScrollFixture {
protected:
    TableView* table(Size view, Direction direction = Direction::VERTICAL, FillOrder order = FillOrder::BOTTOM_UP)
    {
        // new plus autorelease with initWithViewSize, so the setters below all run before the
        // explicit reloadData builds the cells.
        auto* t = new TableView();
        t->autorelease();
        EXPECT_TRUE(t->initWithViewSize(view));
        t->setDataSource(&cells);
        t->setDelegate(&cells);
        t->setDirection(direction);
        t->setVerticalFillOrder(order);
        cells.expectedTable = t;
        scene->addChild(t);
        t->reloadData();
        return t;
    }

    Cells cells;
};

TEST_F(TableViewTest, CellsArePlacedInBothDirectionsAndFillOrders)
{
    struct Case {
        Direction direction;
        FillOrder order;
        const char* content;
        const char* offset;
        const char* shown;
        ssize_t probe;
        const char* probeAt;
    };
    // 100 cells of 40 x 40 in a view of 320 x 200. Boundaries between two
    // cells belong to the cell the search meets first.
    const Case cases[] = {
        { Direction::VERTICAL, FillOrder::BOTTOM_UP, "320,4000", "0,-3800", "94-99", 94, "0,3760" },
        { Direction::VERTICAL, FillOrder::TOP_DOWN, "320,4000", "0,-3800", "0-5", 0, "0,3960" },
        { Direction::HORIZONTAL, FillOrder::BOTTOM_UP, "4000,200", "0,0", "0-8", 8, "320,0" },
        { Direction::HORIZONTAL, FillOrder::TOP_DOWN, "4000,200", "0,0", "0-8", 3, "120,160" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " " + c.shown);
        TableView* t = table(Size(320, 200), c.direction, c.order);
        // With 100 cells of 40, the content is 4000 along the axis. Vertically, the offset -3800 =
        // -(4000 - 200) shows the top end. Bottom-up puts cell 94 at 94*40 = 3760, while top-down
        // puts cell 0 at 4000 - 40 = 3960. Horizontally, 320 / 40 = 8, and cell 8 starts on the
        // edge at 320, so it counts as shown.
        EXPECT_EQ(wh(t->getContainer()->getContentSize()), c.content);
        EXPECT_EQ(xy(t->getContentOffset()), c.offset);
        EXPECT_EQ(shown(t), c.shown);
        // Asserted first, because the next line dereferences it.
        ASSERT_NE(t->cellAtIndex(c.probe), nullptr);
        EXPECT_EQ(xy(t->cellAtIndex(c.probe)->getPosition()), c.probeAt);
        // Taken out, so each case's table is the only one in the scene.
        t->removeFromParent();
    }
}

TEST_F(TableViewTest, ScrollingRecyclesBeforeFetchingAndReusesTheOldestFirst)
{
    TableView* t = table(Size(320, 200));
    EXPECT_EQ(cells.log.front(), "new 1 at 94");
    cells.log.clear();
    // Moving 120 points down the content, three cells, shows in the log that all three top cells
    // are recycled before any fetch, so the fetches reuse them instead of making new ones.
    t->setContentOffset(Vec2(0, -3680));
    EXPECT_EQ(shown(t), "91-96");
    EXPECT_EQ(cells.log,
        (std::vector<std::string> {
            "recycle 99", "recycle 98", "recycle 97", "reuse 6 at 91", "reuse 5 at 92", "reuse 4 at 93" }));
    // All three freed cells were taken again, and no cell beyond the first six was made.
    EXPECT_EQ(t->getFreeCells().size(), 0);
    EXPECT_EQ(cells.made, 6);

    // A reload goes back to the top, whatever the direction did.
    cells.log.clear();
    // Reload recycles all six shown cells and fetches six again from the free list: 12 log lines,
    // no new cells.
    t->reloadData();
    EXPECT_EQ(xy(t->getContentOffset()), "0,-3800");
    EXPECT_EQ(shown(t), "94-99");
    EXPECT_EQ(cells.made, 6);
    EXPECT_EQ(cells.log.size(), 12u); // six recycled, six reused
    EXPECT_EQ(t->dequeueCell(), nullptr);
    // Index 50 is far off screen, so no cell exists for it.
    EXPECT_EQ(t->cellAtIndex(50), nullptr);
}

TEST_F(TableViewTest, InsertAndRemoveRenumberTheShownCells)
{
    for (FillOrder order : { FillOrder::BOTTOM_UP, FillOrder::TOP_DOWN }) {
        SCOPED_TRACE(int(order));
        cells.count = 100;
        TableView* t = table(Size(320, 150), Direction::VERTICAL, order);
        // Cells 3 to 6 in the view (a top-down table counts from the top).
        const auto fromThird = [&](float height) {
            // Bottom-up, cell 3 starts at 120, and offset -130 makes the view span content
            // 130..280, which is cells 3 to 6. Top-down counts from the top, so the offset is
            // mirrored against the content height and the 150-point view.
            t->setContentOffset(Vec2(0, order == FillOrder::BOTTOM_UP ? -130 : -(height - 130 - 150)));
        };
        fromThird(4000);
        ASSERT_EQ(shown(t), "3-6");
        TableViewCell* five = t->cellAtIndex(5);
        TableViewCell* six = t->cellAtIndex(6);

        // The count drops before removeCellAtIndex, so the table and its source agree on 99 cells.
        cells.count = 99;
        // The cell objects after index 4 keep their identity but shift down one index, as the next
        // checks show.
        t->removeCellAtIndex(4);
        EXPECT_EQ(shown(t), "3-5");
        EXPECT_EQ(t->cellAtIndex(4), five);
        EXPECT_EQ(t->cellAtIndex(5), six);
        EXPECT_EQ(wh(t->getContainer()->getContentSize()), "320,3960");
        // The 3960-point content needs its own offset to show cells 3 to 6 again.
        fromThird(3960); // the view fills its gap
        EXPECT_EQ(shown(t), "3-6");

        cells.count = 100;
        // Insert pushes the old cells 5 and 6 to 6 and 7, and the new cell 4 fills its place.
        t->insertCellAtIndex(4);
        EXPECT_EQ(shown(t), "3-7");
        EXPECT_EQ(t->cellAtIndex(5), five);
        EXPECT_EQ(t->cellAtIndex(6), six);
        EXPECT_EQ(wh(t->getContainer()->getContentSize()), "320,4000");
        // Every shown cell sits where a fresh layout puts it.
        for (TableViewCell* cell : t->getUsedCells()) {
            // A fresh layout puts cell i at 40*i bottom-up, or at 4000 - 40*i - 40 top-down.
            const float start = 40.0f * cell->getIdx();
            EXPECT_EQ(xy(cell->getPosition()), pair(0, order == FillOrder::BOTTOM_UP ? start : 4000 - start - 40))
                << cell->getIdx();
        }
        t->removeFromParent();
    }
}

TEST_F(TableViewTest, OutOfRangeIndicesAndMissingCellsLeavePlacesEmpty)
{
    cells.empty = { 97 };
    TableView* t = table(Size(320, 200));
    EXPECT_EQ(shown(t), "94-96 98-99");
    EXPECT_EQ(t->cellAtIndex(97), nullptr);
    // Negative and too-large indices passed to update, insert and remove leave the shown cells
    // unchanged.
    for (ssize_t idx : { ssize_t(-1), ssize_t(-5), ssize_t(100), ssize_t(1000) }) {
        t->updateCellAtIndex(idx);
        t->insertCellAtIndex(idx);
        t->removeCellAtIndex(idx);
    }
    EXPECT_EQ(shown(t), "94-96 98-99");
    cells.empty.clear();
    // Now that 97 yields a cell, updating that index alone fills the gap.
    t->updateCellAtIndex(97);
    EXPECT_EQ(shown(t), "94-99");

    // No cells at all: an empty table with no content.
    cells.count = 0;
    // With a count of zero, reload shows no cells and the content size is 0 by 0.
    t->reloadData();
    EXPECT_EQ(shown(t), "");
    EXPECT_EQ(wh(t->getContainer()->getContentSize()), "0,0");
}

TEST_F(TableViewTest, TapsHighlightAndReportTheCellUnderTheFinger)
{
    // 160 x 100 at (16, 14), cells of 25: cell 96 spans world y 14..39.
    cells.size = Size(160, 25);
    // The table is moved after reloadData, so only its position changes, not its cells.
    TableView* t = table(Size(160, 100));
    t->setPosition(Vec2(16, 14));
    const float x = 60;
    const float y = 24;
    // `past` is the move amount that arms a drag in the scroll tests; `slight` is a smaller move.
    const float past = inches(0.05f);
    const float slight = inches(0.02f);
    struct Case {
        const char* name;
        std::function<void()> gesture;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        { "tap",
            [&] {
                down(x, y);
                up(x, y);
            },
            { "highlight 96", "unhighlight 96", "touched 96" } },
        { "drag",
            [&] {
                down(x, y);
                move(x, y + past);
                up(x, y + past);
            },
            { "highlight 96", "unhighlight 96" } },
        { "released outside",
            [&] {
                // y = 15 lies in cell 96 just above the table's bottom edge at 14, and the finger
                // is then moved down by `slight`. The expected log has no unhighlight and no
                // touch.
                down(x, 15);
                move(x, 15 - slight);
                up(x, 15 - slight);
            },
            { "highlight 96" } },
        { "cancelled",
            [&] {
                down(x, y);
                cancel(x, y);
            },
            { "highlight 96", "unhighlight 96" } },
        { "second finger",
            [&] {
                down(x, y);
                down(x, 60, 2);
                up(x, 60, 2);
                up(x, y);
            },
            { "highlight 96", "unhighlight 96" } },
        { "other finger outside the table",
            [&] {
                down(x, y);
                // (185, 120) lies outside the table's world box of 16..176 by 14..114.
                down(185, 120, 2);
                up(185, 120, 2);
                up(x, y);
            },
            { "highlight 96", "unhighlight 96", "touched 96" } },
        { "reloaded during the tap",
            [&] {
                down(x, y);
                t->reloadData();
                up(x, y);
            },
            { "highlight 96", "unhighlight 96" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at offset -2400 = -(2500 - 100), which shows cells 96 to 99, with cell
        // 96 at world y 14..39.
        t->setContentOffset(Vec2(0, -2400));
        cells.log.clear();
        c.gesture();
        std::vector<std::string> heard;
        for (const std::string& line : cells.log) {
            // Keeps highlight and unhighlight lines (both contain "light") and touched lines,
            // dropping fetch and recycle lines.
            if (line.find("light") != std::string::npos || line.rfind("touched", 0) == 0)
                heard.push_back(line);
        }
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(TableViewTest, ACountPastTheLayoutBoundIsRefusedAndTheTableStaysUsable)
{
    TableView* t = table(Size(320, 200));
    ASSERT_EQ(shown(t), "94-99");
    LogCapture logs;
    // Both counts lie above kMaxCells: the table refuses them, makes no cell and has no content.
    for (ssize_t count : { ssize_t(1000000000), TableView::kMaxCells + 1 }) {
        SCOPED_TRACE(count);
        logs.clear();
        cells.count = count;
        cells.made = 0;
        t->reloadData();
        EXPECT_EQ(shown(t), "");
        EXPECT_EQ(cells.made, 0);
        EXPECT_EQ(wh(t->getContainer()->getContentSize()), "0,0");
        // Scrolling and touching the empty table ask the count again:
        // the line is not repeated.
        t->setContentOffset(Vec2(0, -40));
        down(100, 60);
        up(100, 60);
        t->reloadData();
        EXPECT_EQ(shown(t), "");
        // Across the reload, scroll, tap and second reload, the refusal is logged exactly once per
        // refused count.
        ASSERT_EQ(logs.count(), 1u);
        EXPECT_EQ(logs.lines()[0],
            "TableView: a count of " + std::to_string(count)
                + " cells is refused (a table lays out at most 1048576); the table shows none");
    }
    // Back within the bound (the bound itself included), the table fills:
    // the last cells show, as many as the view holds.
    for (ssize_t count : { ssize_t(100), TableView::kMaxCells }) {
        SCOPED_TRACE(count);
        cells.count = count;
        t->reloadData();
        EXPECT_NE(t->cellAtIndex(count - 1), nullptr);
        // A 200-point view over 40-point cells holds five or six cells, depending on the
        // boundaries it meets.
        EXPECT_GE(t->getUsedCells().size(), 5);
        EXPECT_LE(t->getUsedCells().size(), 6);
        EXPECT_EQ(wh(t->getContainer()->getContentSize()), pair(320, 40.0f * count));
    }
    EXPECT_EQ(logs.count(), 1u);
}

TEST_F(TableViewTest, CellsOfNoSizeAreMadeOnlyAsManyAsTheViewHoldsPoints)
{
    // A million cells of no size all sit at one place.
    cells.count = 1000000;
    // Zero-sized cells all sit at one place, so their positions cannot limit how many the table
    // fetches.
    cells.size = Size();
    TableView* t = table(Size(320, 200));
    // The count made stays near the view's 200-point height instead of reaching a million.
    EXPECT_LE(cells.made, 202);
    EXPECT_GT(cells.made, 0);
    // Every cell made is in use; none is left on the free list.
    EXPECT_EQ(t->getUsedCells().size(), cells.made);
}

} // namespace
} // namespace calyx::test
