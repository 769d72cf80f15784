#pragma once

// Checks the tiled grid effects' tile natives make before they reach the
// engine. A tile operation works on the grid of the node the action runs on;
// called on an action that is not running on a tiled grid, or for a place
// that is no tile of it, the engine would change nothing and say nothing, so
// the native refuses: it logs its reason and fails like a failed conversion
// (Call::argumentsError).

#include "engine/actions/ActionGrid.h"
#include "engine/actions/Grid.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "script/host/Binding.h"

#include <cmath>

namespace calyx::script {

namespace detail {

// Whether (x, y) is a whole tile of a columns x rows grid.
inline bool isTileOf(float x, float y, float columns, float rows)
{
    return x >= 0.0f && y >= 0.0f && x < columns && y < rows && std::floor(x) == x && std::floor(y) == y;
}

} // namespace detail

// turnOnTile, turnOffTile and transformTile: the action runs on a node with
// a tiled grid, and the position is one of that grid's tiles.
template <class Action, class... Rest>
bool tileOfRunningGrid(jsb::Call& call, Action* action, const Vec2& position, const Rest&...)
{
    const auto* grid = dynamic_cast<const TiledGrid3D*>(action->getTargetGrid());
    if (grid == nullptr)
        return call.refuse("the action is not running on a node with a tiled grid");
    const GridMesh& mesh = grid->getMesh();
    if (!detail::isTileOf(position.x, position.y, static_cast<float>(mesh.columns), static_cast<float>(mesh.rows)))
        return call.refuse("the position is not a tile of the running grid");
    return true;
}

// getDelta: the position (as {width, height}) is one of the action's tiles.
template <class Action> bool tileOfActionGrid(jsb::Call& call, Action* action, const Size& position)
{
    const Size& gridSize = action->getGridSize();
    if (!detail::isTileOf(position.width, position.height, gridSize.width, gridSize.height))
        return call.refuse("the position is not a tile of the action's grid");
    return true;
}

} // namespace calyx::script
