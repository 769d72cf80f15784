/*
 * Implements grid actions that change a NodeGrid through its grid. GridAction checks the grid size
 * on init; at start it either reuses the node's current grid or installs a fresh one from getGrid,
 * which the 3D and tiled subclasses supply. Their vertex and tile accessors go through runningGrid
 * and do nothing while the action is not running on that NodeGrid. StopGrid and ReuseGrid are
 * instant actions that deactivate the node's grid or raise its reuse count, which lets a following
 * grid action keep the current grid.
 */
#include "engine/actions/ActionGrid.h"

#include "engine/actions/ActionComposite.h"
#include "engine/base/Log.h"
#include "engine/scene/NodeGrid.h"

#include <climits>
#include <cstdlib>
#include <typeinfo>

namespace calyx {

namespace {

NodeGrid* asNodeGrid(Node* target, const char* who)
{
    // The cast gives null both for a node of another kind and for a null target; both cases are
    // logged and the action then changes nothing.
    auto* node = dynamic_cast<NodeGrid*>(target);
    if (node == nullptr)
        logMessage("%s: the target is not a NodeGrid; the action changes nothing", who);
    return node;
}

bool sameKindAndSize(const GridBase* current, const GridBase* fresh, const Size& gridSize)
{
    // typeid on the dereferenced grids compares their dynamic types, so a Grid3D and a TiledGrid3D
    // of equal size still count as different.
    return typeid(*current) == typeid(*fresh) && current->getGridSize().width == gridSize.width
        && current->getGridSize().height == gridSize.height;
}

} // namespace

// ---- GridAction ----

bool GridAction::initWithDuration(float duration, const Size& gridSize)
{
    // The size is checked before the base init, so a refused size leaves the duration untouched.
    if (!acceptsGridSize(gridSize)) {
        logMessage("GridAction: grid size %g x %g refused: columns and rows must be whole numbers of at least 1 and "
                   "the mesh must fit 16-bit indices",
            gridSize.width, gridSize.height);
        return false;
    }
    if (!ActionInterval::initWithDuration(duration))
        return false;
    _gridSize = gridSize;
    return true;
}

GridAction* GridAction::clone() const
{
    return nullptr;
}

ActionInterval* GridAction::reverse() const
{
    // ReverseTime::create wraps a clone, so this action itself is not taken over; the const_cast
    // only fits that signature.
    return ReverseTime::create(const_cast<GridAction*>(this));
}

GridBase* GridAction::getGrid()
{
    return nullptr;
}

void GridAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _gridNodeTarget = asNodeGrid(target, "GridAction");
    if (_gridNodeTarget == nullptr)
        return;

    // Made whatever follows; an unused grid goes with the autorelease pool.
    GridBase* fresh = getGrid();
    if (fresh == nullptr) {
        logMessage("GridAction: no grid could be made; the node's grid stays as it is");
        return;
    }
    GridBase* current = _gridNodeTarget->getGrid();
    // Only a grid the action's accessors can drive is reused: one of another
    // mesh kind or size is replaced.
    if (current != nullptr && current->getReuseGrid() > 0 && sameKindAndSize(current, fresh, _gridSize)) {
        // On reuse the node keeps its current grid and the fresh one is not installed.
        if (current->isActive())
            current->reuse();
        return;
    }
    // The old grid is deactivated before setGrid replaces it, then the fresh grid is activated.
    if (current != nullptr && current->isActive())
        current->setActive(false);
    _gridNodeTarget->setGrid(fresh);
    fresh->setActive(true);
}

int GridAction::randomOffset(int range)
{
    // Ranges below 1 answer 0, which also keeps the modulo below from dividing by zero.
    if (range < 1)
        return 0;
    // The result lies in [-range, range - 1]: for range 3, rand() % 6 gives 0 to 5, and
    // subtracting 3 gives -3 to 2; 2LL keeps the doubling from overflowing int.
    return static_cast<int>(std::rand() % (2LL * range) - range);
}

void GridAction::stop()
{
    // Cleared before the base stop, so the accessors stop reaching the node at once.
    _gridNodeTarget = nullptr;
    ActionInterval::stop();
}

template <class T> T* GridAction::runningGrid() const
{
    // Requiring _target to still be the grid node makes the accessors inert after stop; the
    // dynamic_cast gives null when the node's grid is of another kind.
    if (_target == nullptr || _gridNodeTarget == nullptr || _target != static_cast<Node*>(_gridNodeTarget))
        return nullptr;
    return dynamic_cast<T*>(_gridNodeTarget->getGrid());
}

GridBase* GridAction::getTargetGrid() const
{
    return runningGrid<GridBase>();
}

// ---- Grid3DAction ----

GridBase* Grid3DAction::getGrid()
{
    return Grid3D::create(_gridSize);
}

Grid3D* Grid3DAction::targetGrid() const
{
    return runningGrid<Grid3D>();
}

Vec3 Grid3DAction::sourceVertexAt(const Vec2& position) const
{
    const Grid3D* grid = targetGrid();
    // A default Vec3 is answered while the action is not running on a grid of this kind.
    return grid != nullptr ? grid->sourceVertexAt(position) : Vec3();
}

void Grid3DAction::setVertexAt(const Vec2& position, const Vec3& vertex)
{
    if (Grid3D* grid = targetGrid())
        grid->setVertexAt(position, vertex);
}

// ---- TiledGrid3DAction ----

GridBase* TiledGrid3DAction::getGrid()
{
    return TiledGrid3D::create(_gridSize);
}

TiledGrid3D* TiledGrid3DAction::targetGrid() const
{
    return runningGrid<TiledGrid3D>();
}

TileQuad TiledGrid3DAction::sourceTileAt(const Vec2& position) const
{
    const TiledGrid3D* grid = targetGrid();
    return grid != nullptr ? grid->sourceTileAt(position) : TileQuad();
}

void TiledGrid3DAction::setTileAt(const Vec2& position, const TileQuad& coords)
{
    if (TiledGrid3D* grid = targetGrid())
        grid->setTileAt(position, coords);
}

// ---- StopGrid ----

StopGrid* StopGrid::create()
{
    return makeGridAction<StopGrid>([](StopGrid*) { return true; });
}

StopGrid* StopGrid::clone() const
{
    return create();
}

StopGrid* StopGrid::reverse() const
{
    return clone();
}

void StopGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    _gridNodeTarget = asNodeGrid(target, "StopGrid");
    if (_gridNodeTarget == nullptr)
        return;
    GridBase* grid = _gridNodeTarget->getGrid();
    // The grid is only deactivated; it stays attached to the node.
    if (grid != nullptr && grid->isActive())
        grid->setActive(false);
}

// ---- ReuseGrid ----

ReuseGrid* ReuseGrid::create(int times)
{
    return makeGridAction<ReuseGrid>([times](ReuseGrid* action) { return action->initWithTimes(times); });
}

bool ReuseGrid::initWithTimes(int times)
{
    _times = times;
    return true;
}

ReuseGrid* ReuseGrid::clone() const
{
    return create(_times);
}

ReuseGrid* ReuseGrid::reverse() const
{
    return clone();
}

void ReuseGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    _gridNodeTarget = asNodeGrid(target, "ReuseGrid");
    if (_gridNodeTarget == nullptr)
        return;
    GridBase* grid = _gridNodeTarget->getGrid();
    // A node without a grid, or with an inactive one, is left unchanged.
    if (grid == nullptr || !grid->isActive())
        return;
    // Adding in long long avoids int overflow, and the sum is clamped: a count of INT_MAX plus 1
    // stays INT_MAX, and a negative times lowers the count.
    const long long count = static_cast<long long>(grid->getReuseGrid()) + _times;
    grid->setReuseGrid(static_cast<int>(count > INT_MAX ? INT_MAX : (count < INT_MIN ? INT_MIN : count)));
}

} // namespace calyx
