#pragma once

#include "engine/actions/Action.h"
#include "engine/actions/Grid.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

#include <new>

namespace calyx {

class NodeGrid;

// Allocates a T, runs `init` on it (which answers whether it succeeded) and
// answers it autoreleased; null, nothing left behind, when the allocation or
// the initialisation fails. The create and clone of every grid effect.
template <class T, class Init> T* makeGridAction(Init&& init)
{
    T* action = new (std::nothrow) T();
    if (action == nullptr)
        return nullptr;
    if (!init(action)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

// An interval action that gives the NodeGrid it runs on a grid of its kind
// and size when it starts, and whose update deforms that grid's mesh. Each
// update reads the source shape and writes the current one, so an effect is a
// function of the source shape and the progress only.
//
// On a node that is not a NodeGrid the action runs its time and changes
// nothing (logged at the start).
class GridAction : public ActionInterval {
public:
    // Null: only the concrete effects can be copied.
    GridAction* clone() const override;
    // A ReverseTime around a clone of this action.
    ActionInterval* reverse() const override;
    // Makes a new grid (getGrid), then: when the node's grid is of the same
    // kind and size and has reuse counts left, keeps it (taking the current
    // shape as the source when it is active); otherwise switches the node's
    // grid off, installs the new one and switches it on.
    void startWithTarget(Node* target) override;
    // Forgets the node it ran on: a later update or tile operation, with a
    // target set by hand, touches no grid.
    void stop() override;

    // A new grid of the action's kind and size, or null (the base has none).
    virtual GridBase* getGrid();
    // The grid of the NodeGrid the action runs on; null when it is not
    // running on one.
    GridBase* getTargetGrid() const;

    // The interval initialisation, then the grid size. False (logged) for a
    // grid size the action's mesh kind cannot have.
    bool initWithDuration(float duration, const Size& gridSize);

    const Size& getGridSize() const { return _gridSize; }
    // Whether the action's grid kind takes the size.
    virtual bool acceptsGridSize(const Size& gridSize) const { return GridBase::isValidGridSize(gridSize); }

protected:
    GridAction() = default;

    // One whole-number offset from -range to range - 1 from the C library's
    // generator; 0, drawing nothing, for a range below 1.
    static int randomOffset(int range);
    // The mesh-kind check done before every update touches a grid: the grid
    // of the NodeGrid while the action runs on it, as T, or null (also when
    // the target was changed by hand since the start).
    template <class T> T* runningGrid() const;

    Size _gridSize;
    NodeGrid* _gridNodeTarget = nullptr; // not retained
};

// The effects on a Grid3D: a surface of shared points.
class Grid3DAction : public GridAction {
public:
    // A new Grid3D of the action's grid size.
    GridBase* getGrid() override;

    // The source position of a grid point of the running grid; zeros when
    // there is none or the point lies outside it.
    Vec3 sourceVertexAt(const Vec2& position) const;
    // Writes the current position of a grid point; ignored without a grid or
    // outside it.
    void setVertexAt(const Vec2& position, const Vec3& vertex);

    bool acceptsGridSize(const Size& gridSize) const override { return Grid3D::isValidGridSize(gridSize); }

protected:
    Grid3DAction() = default;
    // The running grid as a Grid3D, or null.
    Grid3D* targetGrid() const;
};

// The effects on a TiledGrid3D: tiles that move independently.
class TiledGrid3DAction : public GridAction {
public:
    // A new TiledGrid3D of the action's grid size.
    GridBase* getGrid() override;

    // The source corners of a tile of the running grid; zeros when there is
    // none or the tile lies outside it.
    TileQuad sourceTileAt(const Vec2& position) const;
    // Writes the current corners of a tile; ignored without a grid or outside it.
    void setTileAt(const Vec2& position, const TileQuad& coords);

    bool acceptsGridSize(const Size& gridSize) const override { return TiledGrid3D::isValidGridSize(gridSize); }

protected:
    TiledGrid3DAction() = default;
    // The running grid as a TiledGrid3D, or null.
    TiledGrid3D* targetGrid() const;
};

// The count of waves (or jumps, or twirls), the amplitude and the amplitude
// rate of the wave-like effects, on either mesh kind. The accessors are plain
// reads and writes; they hide ActionInterval's operations of the same names.
template <class Base> class AmplitudeGridAction : public Base {
public:
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

protected:
    AmplitudeGridAction() = default;

    // The grid-action initialisation, then the count and the amplitude; the
    // rate goes back to 1.
    bool initWithWaves(float duration, const Size& gridSize, unsigned int waves, float amplitude)
    {
        if (!GridAction::initWithDuration(duration, gridSize))
            return false;
        _waves = waves;
        _amplitude = amplitude;
        _amplitudeRate = 1.0f;
        return true;
    }

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

// Switches the grid of a NodeGrid off: its content draws as it is again.
class StopGrid : public ActionInstant {
public:
    // An autoreleased action, or null when the allocation fails.
    static StopGrid* create();

    StopGrid* clone() const override;
    // A clone.
    StopGrid* reverse() const override;
    // Deactivates the node's grid when it has an active one. On a node that
    // is not a NodeGrid: nothing, logged.
    void startWithTarget(Node* target) override;

    StopGrid() = default;

private:
    NodeGrid* _gridNodeTarget = nullptr; // not retained
};

// Lets the next grid actions of the same kind and size go on from the shape
// the grid has, instead of replacing the grid.
class ReuseGrid : public ActionInstant {
public:
    // An autoreleased action, or null when the allocation fails.
    static ReuseGrid* create(int times);

    // Stores the count. Answers true.
    bool initWithTimes(int times);

    ReuseGrid* clone() const override;
    // A clone.
    ReuseGrid* reverse() const override;
    // Adds the count to the reuse count of the node's grid when it is active
    // (saturating at the int range). On a node that is not a NodeGrid:
    // nothing, logged.
    void startWithTarget(Node* target) override;

    ReuseGrid() = default;

private:
    NodeGrid* _gridNodeTarget = nullptr; // not retained
    int _times = 0;
};

} // namespace calyx
