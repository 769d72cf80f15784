/*
 * Tile-based grid effects that rewrite the corner coordinates of a target's tiled 3D grid. Each
 * update starts from the grid's source tiles and writes new current tiles, so an effect does not
 * build up from frame to frame. Helpers in the anonymous namespace walk the tiles column by
 * column, move, shake or re-depth a tile's four corners, and build a shuffled tile order with
 * std::rand. ShuffleTiles and TurnOffTiles work that order out in startWithTarget, so their
 * updates depend on a prior start; the other actions need only the grid their target holds.
 */
#include "engine/actions/ActionTiledGrid.h"

#include "engine/core/Director.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace calyx {

namespace {

constexpr float kPi = 3.1415927f;

// Runs `change` on the source corners of every tile, column by column, and
// writes the result as the tile's current corners. `change` gets the corners
// and the tile.
template <class Change> void transformTiles(TiledGrid3D* grid, const Size& gridSize, Change&& change)
{
    // The size is truncated to whole tiles: a 3.7 × 2 size walks 3 columns and 2 rows, and a size
    // of 0 walks nothing.
    const int columns = static_cast<int>(gridSize.width);
    const int rows = static_cast<int>(gridSize.height);
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            const Vec2 tile(static_cast<float>(i), static_cast<float>(j));
            // Reading the source quad each time makes the change relative to the untouched tile,
            // not to last frame's result.
            TileQuad coords = grid->sourceTileAt(tile);
            change(coords, i, j);
            grid->setTileAt(tile, coords);
        }
    }
}

// Adds a random offset to each corner's x, then each corner's y, then, when
// asked, each corner's z.
void shakeTile(TileQuad& coords, int range, bool shakeZ, int (*offset)(int))
{
    // The draw order (all x offsets, then all y, then all z) fixes which random value lands on
    // which coordinate.
    Vec3* corners[4] = { &coords.bl, &coords.br, &coords.tl, &coords.tr };
    for (Vec3* corner : corners)
        corner->x += static_cast<float>(offset(range));
    for (Vec3* corner : corners)
        corner->y += static_cast<float>(offset(range));
    if (shakeZ) {
        for (Vec3* corner : corners)
            corner->z += static_cast<float>(offset(range));
    }
}

void moveTile(TileQuad& coords, float dx, float dy)
{
    // The same offset goes to all four corners, so the tile slides without changing shape.
    for (Vec3* corner : { &coords.bl, &coords.br, &coords.tl, &coords.tr }) {
        corner->x += dx;
        corner->y += dy;
    }
}

void setTileDepth(TileQuad& coords, float z, bool add)
{
    for (Vec3* corner : { &coords.bl, &coords.br, &coords.tl, &coords.tr })
        corner->z = add ? corner->z + z : z;
}

void shuffleOrder(unsigned int* array, unsigned int len)
{
    if (array == nullptr)
        return;
    // Fisher–Yates from the end: each slot k swaps with a random slot in 0..k. The signed counter
    // lets a len of 0 start at −1 and skip the loop, where an unsigned counter would wrap.
    for (long long k = static_cast<long long>(len) - 1; k >= 0; --k) {
        const long long m = std::rand() % (k + 1);
        std::swap(array[k], array[m]);
    }
}

// Reseeds unless told not to, and fills the order with 0 .. count - 1 shuffled.
void buildTileOrder(unsigned int seed, unsigned int noReseed, unsigned int count, std::vector<unsigned int>& order)
{
    // A seed equal to kNoReseed leaves std::rand's current state alone, so the shuffle continues
    // the global sequence instead of repeating a seeded one.
    if (seed != noReseed)
        std::srand(seed);
    order.resize(count);
    for (unsigned int k = 0; k < count; ++k)
        order[k] = k;
    shuffleOrder(order.data(), count);
}

void turnTileOff(TiledGrid3D* grid, const Vec2& pos)
{
    if (grid != nullptr)
        grid->setTileAt(pos, TileQuad());
}

void turnTileOn(TiledGrid3D* grid, const Vec2& pos)
{
    if (grid != nullptr)
        grid->setTileAt(pos, grid->sourceTileAt(pos));
}

} // namespace

// ---- ShakyTiles3D ----

ShakyTiles3D* ShakyTiles3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    return makeGridAction<ShakyTiles3D>(
        [&](ShakyTiles3D* action) { return action->initWithDuration(duration, gridSize, range, shakeZ); });
}

bool ShakyTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

ShakyTiles3D* ShakyTiles3D::clone() const
{
    return create(_duration, _gridSize, _randrange, _shakeZ);
}

void ShakyTiles3D::update(float)
{
    // New random offsets are drawn every frame around the source corners, so tiles jitter in place
    // rather than drift; t is unused.
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    transformTiles(grid, _gridSize,
        [&](TileQuad& coords, int, int) { shakeTile(coords, _randrange, _shakeZ, &GridAction::randomOffset); });
}

// ---- ShatteredTiles3D ----

ShatteredTiles3D* ShatteredTiles3D::create(float duration, const Size& gridSize, int range, bool shatterZ)
{
    return makeGridAction<ShatteredTiles3D>(
        [&](ShatteredTiles3D* action) { return action->initWithDuration(duration, gridSize, range, shatterZ); });
}

bool ShatteredTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    _once = false;
    _randrange = range;
    _shatterZ = shatterZ;
    return true;
}

ShatteredTiles3D* ShatteredTiles3D::clone() const
{
    return create(_duration, _gridSize, _randrange, _shatterZ);
}

void ShatteredTiles3D::update(float)
{
    // _once is set before the grid is looked up, and only initWithDuration clears it. The first
    // update after init displaces the tiles, and later updates, including those after a new start,
    // leave the grid as it is.
    if (_once)
        return;
    _once = true;
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    transformTiles(grid, _gridSize,
        [&](TileQuad& coords, int, int) { shakeTile(coords, _randrange, _shatterZ, &GridAction::randomOffset); });
}

// ---- ShuffleTiles ----

ShuffleTiles* ShuffleTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    return makeGridAction<ShuffleTiles>(
        [&](ShuffleTiles* action) { return action->initWithDuration(duration, gridSize, seed); });
}

bool ShuffleTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    // Clearing the tables leaves update with nothing to place until startWithTarget rebuilds them.
    _seed = seed;
    _tilesCount = 0;
    _tilesOrder.clear();
    _tiles.clear();
    return true;
}

ShuffleTiles* ShuffleTiles::clone() const
{
    return create(_duration, _gridSize, _seed);
}

void ShuffleTiles::shuffle(unsigned int* array, unsigned int len)
{
    shuffleOrder(array, len);
}

Size ShuffleTiles::getDelta(const Size& pos) const
{
    // The slot uses the same column-major numbering as startWithTarget: column × rows + row.
    // Example on a 2 × 3 grid: pos (1, 2) is slot 5; if _tilesOrder[5] is 0, the tile's
    // destination is column 0, row 0 and the delta is (−1, −2).
    const float slot = pos.width * _gridSize.height + pos.height;
    // The negated test also catches a NaN slot. Out-of-range slots get a default-constructed Size.
    if (!(slot >= 0.0f && slot < static_cast<float>(_tilesOrder.size())))
        return Size();
    const unsigned int index = _tilesOrder[static_cast<unsigned int>(slot)];
    const auto rows = static_cast<unsigned int>(_gridSize.height);
    const unsigned int column = index / rows;
    const unsigned int row = index % rows;
    // Each difference passes through int, which drops any fraction left by a grid size that is not
    // whole.
    return Size(static_cast<float>(static_cast<int>(static_cast<float>(column) - pos.width)),
        static_cast<float>(static_cast<int>(static_cast<float>(row) - pos.height)));
}

void ShuffleTiles::placeTile(const Vec2& pos, const TileMove& move)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    TileQuad coords = grid->sourceTileAt(pos);
    // move.position is measured in tiles and is multiplied by the grid's step before it is
    // applied.
    const Vec2& step = grid->getStep();
    // Whole points all along the slide.
    moveTile(coords, static_cast<float>(static_cast<int>(move.position.x * step.x)),
        static_cast<float>(static_cast<int>(move.position.y * step.y)));
    grid->setTileAt(pos, coords);
}

void ShuffleTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // Worked out at every start, so a grid size changed by a fresh init is picked up here.
    _tilesCount = static_cast<unsigned int>(_gridSize.width * _gridSize.height);
    buildTileOrder(_seed, kNoReseed, _tilesCount, _tilesOrder);
    // Records follow the same column-major order as update, so record k belongs to tile (k / rows,
    // k % rows).
    _tiles.assign(_tilesCount, TileMove());
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    size_t record = 0;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j)
            _tiles[record++].delta = getDelta(Size(static_cast<float>(i), static_cast<float>(j)));
    }
}

void ShuffleTiles::update(float t)
{
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    // Nothing to place before a start has worked the moves out, nor after the
    // grid size changed since (the base's init called by hand while running).
    if (_tilesCount == 0 || _tiles.size() != _tilesCount
        || static_cast<unsigned int>(columns) * static_cast<unsigned int>(rows) != _tilesCount)
        return;
    size_t record = 0;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            TileMove& move = _tiles[record++];
            // Each tile slides linearly from its place at t 0 to its shuffled slot at t 1.
            // Example: a delta of (−1, −2) at t 0.5 gives an offset of (−0.5, −1) tiles.
            move.position = Vec2(move.delta.width, move.delta.height) * t;
            placeTile(Vec2(static_cast<float>(i), static_cast<float>(j)), move);
        }
    }
}

// ---- FadeOutTRTiles and its sweeps ----

FadeOutTRTiles* FadeOutTRTiles::create(float duration, const Size& gridSize)
{
    return makeGridAction<FadeOutTRTiles>(
        [&](FadeOutTRTiles* action) { return action->GridAction::initWithDuration(duration, gridSize); });
}

FadeOutTRTiles* FadeOutTRTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutTRTiles::testFunc(const Size& pos, float time)
{
    // n is how far the sweep has travelled, in tiles. The result is the tile's diagonal index over
    // that distance, raised to the sixth power. Example on a 4 × 4 grid at t 0.5: n sums to 4,
    // tile (0, 0) gives 0, tile (1, 1) gives (2 / 4)^6 ≈ 0.016 and tile (3, 3) gives (6 / 4)^6 ≈
    // 11.4.
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * time;
    if (n.x + n.y == 0.0f)
        return 1.0f;
    return std::pow((pos.width + pos.height) / (n.x + n.y), 6.0f);
}

void FadeOutTRTiles::turnOnTile(const Vec2& pos)
{
    turnTileOn(targetGrid(), pos);
}

void FadeOutTRTiles::turnOffTile(const Vec2& pos)
{
    turnTileOff(targetGrid(), pos);
}

void FadeOutTRTiles::transformTile(const Vec2& pos, float distance)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    TileQuad coords = grid->sourceTileAt(pos);
    const Vec2& step = grid->getStep();
    // Each corner moves inward by (1 − distance) × half a step on each axis: distance 1 leaves the
    // tile unchanged, and distance 0 moves every corner half a step in.
    const float dx = (1.0f - distance) * (step.x * 0.5f);
    const float dy = (1.0f - distance) * (step.y * 0.5f);
    coords.bl.x += dx;
    coords.bl.y += dy;
    coords.br.x -= dx;
    coords.br.y += dy;
    coords.tl.x += dx;
    coords.tl.y -= dy;
    coords.tr.x -= dx;
    coords.tr.y -= dy;
    grid->setTileAt(pos, coords);
}

void FadeOutTRTiles::update(float t)
{
    if (targetGrid() == nullptr)
        return;
    const int columns = static_cast<int>(_gridSize.width);
    const int rows = static_cast<int>(_gridSize.height);
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            const Vec2 tile(static_cast<float>(i), static_cast<float>(j));
            const float distance = testFunc(Size(tile.x, tile.y), t);
            // A value of 0 turns the tile off, values in (0, 1) shrink it, and 1 or more restore
            // the source tile. In the 4 × 4 example above, tile (0, 0) is off, (1, 1) is nearly
            // collapsed and (3, 3) is whole.
            if (distance == 0.0f)
                turnOffTile(tile);
            else if (distance < 1.0f)
                transformTile(tile, distance);
            else
                turnOnTile(tile);
        }
    }
}

FadeOutBLTiles* FadeOutBLTiles::create(float duration, const Size& gridSize)
{
    return makeGridAction<FadeOutBLTiles>(
        [&](FadeOutBLTiles* action) { return action->GridAction::initWithDuration(duration, gridSize); });
}

FadeOutBLTiles* FadeOutBLTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutBLTiles::testFunc(const Size& pos, float time)
{
    // The sweep runs the other way: n shrinks from the full grid to nothing as t goes from 0 to 1,
    // and the ratio is n over the tile's diagonal index. Example on a 4 × 4 grid at t 0.5: tile
    // (3, 3) gives (4 / 6)^6 ≈ 0.088 and tile (1, 1) gives (4 / 2)^6 = 64.
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * (1.0f - time);
    // Tile (0, 0) always answers 1, so under the thresholds of FadeOutTRTiles::update it is never
    // turned off.
    if (pos.width + pos.height == 0.0f)
        return 1.0f;
    return std::pow((n.x + n.y) / (pos.width + pos.height), 6.0f);
}

FadeOutUpTiles* FadeOutUpTiles::create(float duration, const Size& gridSize)
{
    return makeGridAction<FadeOutUpTiles>(
        [&](FadeOutUpTiles* action) { return action->GridAction::initWithDuration(duration, gridSize); });
}

FadeOutUpTiles* FadeOutUpTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutUpTiles::testFunc(const Size& pos, float time)
{
    // Only rows count: the ratio is the tile's row over the rows swept, so each row fades as a
    // whole.
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * time;
    // At t 0, or on a grid with no rows, this answers 1 instead of dividing by zero.
    if (n.y == 0.0f)
        return 1.0f;
    return std::pow(pos.height / n.y, 6.0f);
}

void FadeOutUpTiles::transformTile(const Vec2& pos, float distance)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    TileQuad coords = grid->sourceTileAt(pos);
    // Only y changes, so the tile thins towards a horizontal line rather than a point.
    const float dy = (1.0f - distance) * (grid->getStep().y * 0.5f);
    coords.bl.y += dy;
    coords.br.y += dy;
    coords.tl.y -= dy;
    coords.tr.y -= dy;
    grid->setTileAt(pos, coords);
}

FadeOutDownTiles* FadeOutDownTiles::create(float duration, const Size& gridSize)
{
    return makeGridAction<FadeOutDownTiles>(
        [&](FadeOutDownTiles* action) { return action->GridAction::initWithDuration(duration, gridSize); });
}

FadeOutDownTiles* FadeOutDownTiles::clone() const
{
    return create(_duration, _gridSize);
}

float FadeOutDownTiles::testFunc(const Size& pos, float time)
{
    // Like FadeOutBLTiles but by row alone; row 0 always answers 1.
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * (1.0f - time);
    if (pos.height == 0.0f)
        return 1.0f;
    return std::pow(n.y / pos.height, 6.0f);
}

// ---- TurnOffTiles ----

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    return makeGridAction<TurnOffTiles>(
        [&](TurnOffTiles* action) { return action->initWithDuration(duration, gridSize, seed); });
}

bool TurnOffTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    _seed = seed;
    _tilesCount = 0;
    _tilesOrder.clear();
    return true;
}

TurnOffTiles* TurnOffTiles::clone() const
{
    return create(_duration, _gridSize, _seed);
}

void TurnOffTiles::shuffle(unsigned int* array, unsigned int len)
{
    shuffleOrder(array, len);
}

void TurnOffTiles::turnOnTile(const Vec2& pos)
{
    turnTileOn(targetGrid(), pos);
}

void TurnOffTiles::turnOffTile(const Vec2& pos)
{
    turnTileOff(targetGrid(), pos);
}

void TurnOffTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // The count truncates the product: a 2.5 × 2 size gives 5 tiles.
    _tilesCount = static_cast<unsigned int>(_gridSize.width * _gridSize.height);
    buildTileOrder(_seed, kNoReseed, _tilesCount, _tilesOrder);
}

void TurnOffTiles::update(float t)
{
    TiledGrid3D* grid = targetGrid();
    // A size mismatch means no start has built the order for this count, so nothing is touched.
    if (grid == nullptr || _tilesOrder.size() != _tilesCount)
        return;
    // Progress outside 0..1 (a direct call) counts as the nearer end.
    const unsigned int off
        = t > 0.0f ? (t < 1.0f ? static_cast<unsigned int>(static_cast<float>(_tilesCount) * t) : _tilesCount) : 0;
    // Example on a 3 × 2 grid at t 0.5: off is 3, so the first three entries of the shuffled order
    // are turned off and the rest are restored. Entry 4 names column 4 / 2 = 2, row 4 % 2 = 0.
    const auto rows = static_cast<unsigned int>(_gridSize.height);
    // Every tile is written on every update, so a t that moves back turns tiles on again.
    for (unsigned int k = 0; k < _tilesCount; ++k) {
        const unsigned int n = _tilesOrder[k];
        const Vec2 tile(static_cast<float>(static_cast<unsigned int>(static_cast<float>(n) / _gridSize.height)),
            static_cast<float>(n % rows));
        if (k < off)
            turnTileOff(grid, tile);
        else
            turnTileOn(grid, tile);
    }
}

// ---- WavesTiles3D ----

WavesTiles3D* WavesTiles3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    return makeGridAction<WavesTiles3D>(
        [&](WavesTiles3D* action) { return action->initWithDuration(duration, gridSize, waves, amplitude); });
}

bool WavesTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    // initWithWaves stores the values that clone reads back as _waves and _amplitude.
    return initWithWaves(duration, gridSize, waves, amplitude);
}

WavesTiles3D* WavesTiles3D::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude);
}

void WavesTiles3D::update(float t)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    // phase is 2π × waves × t, so the wave runs through waves full cycles over the action.
    const float phase = ((t * kPi) * static_cast<float>(_waves)) * 2.0f;
    transformTiles(grid, _gridSize, [&](TileQuad& coords, int, int) {
        // The depth comes from the source bottom-left corner: tiles further along x + y lag by
        // 0.01 radian per unit. All four corners get the same z, so each tile stays flat.
        const float z = std::sin(phase + (coords.bl.y + coords.bl.x) * 0.01f) * _amplitude * _amplitudeRate;
        setTileDepth(coords, z, false);
    });
}

// ---- JumpTiles3D ----

JumpTiles3D* JumpTiles3D::create(float duration, const Size& gridSize, unsigned int jumps, float amplitude)
{
    return makeGridAction<JumpTiles3D>(
        [&](JumpTiles3D* action) { return action->initWithDuration(duration, gridSize, jumps, amplitude); });
}

bool JumpTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int jumps, float amplitude)
{
    return initWithWaves(duration, gridSize, jumps, amplitude);
}

JumpTiles3D* JumpTiles3D::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude);
}

void JumpTiles3D::update(float t)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    const auto jumps = static_cast<float>(_waves);
    const float even = std::sin(2.0f * (t * kPi * jumps)) * _amplitude * _amplitudeRate;
    // sin(π(2·jumps·t + 1)) equals −sin(2π·jumps·t), so odd tiles always sit opposite even ones in
    // a checkerboard.
    const float odd = std::sin(kPi * (2.0f * jumps * t + 1.0f)) * _amplitude * _amplitudeRate;
    // The depth is added to the source corners' z; because transformTiles starts from the source
    // each frame, it does not build up.
    transformTiles(grid, _gridSize,
        [&](TileQuad& coords, int i, int j) { setTileDepth(coords, (i + j) % 2 == 0 ? even : odd, true); });
}

// ---- SplitRows, SplitCols ----

SplitRows* SplitRows::create(float duration, unsigned int rows)
{
    return makeGridAction<SplitRows>([&](SplitRows* action) { return action->initWithDuration(duration, rows); });
}

bool SplitRows::initWithDuration(float duration, unsigned int rows)
{
    // The grid is one column wide, with one tile per row.
    if (!GridAction::initWithDuration(duration, Size(1.0f, static_cast<float>(rows))))
        return false;
    _rows = rows;
    return true;
}

SplitRows* SplitRows::clone() const
{
    return create(_duration, _rows);
}

void SplitRows::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // The window size in pixels is read once per start, so a change during the action is not seen.
    _winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitRows::update(float t)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    for (unsigned int j = 0; j < _rows; ++j) {
        const Vec2 tile(0.0f, static_cast<float>(j));
        TileQuad coords = grid->sourceTileAt(tile);
        // Even rows go towards negative x and odd rows towards positive x, each covering a full
        // window width by t 1.
        const float direction = j % 2 == 0 ? -1.0f : 1.0f;
        moveTile(coords, direction * _winSize.width * t, 0.0f);
        grid->setTileAt(tile, coords);
    }
}

SplitCols* SplitCols::create(float duration, unsigned int cols)
{
    return makeGridAction<SplitCols>([&](SplitCols* action) { return action->initWithDuration(duration, cols); });
}

bool SplitCols::initWithDuration(float duration, unsigned int cols)
{
    // One tile per column, in a single row.
    if (!GridAction::initWithDuration(duration, Size(static_cast<float>(cols), 1.0f)))
        return false;
    _cols = cols;
    return true;
}

SplitCols* SplitCols::clone() const
{
    return create(_duration, _cols);
}

void SplitCols::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitCols::update(float t)
{
    TiledGrid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    for (unsigned int i = 0; i < _cols; ++i) {
        const Vec2 tile(static_cast<float>(i), 0.0f);
        TileQuad coords = grid->sourceTileAt(tile);
        // Columns do the same in y: even ones go negative, odd ones positive, each covering a full
        // window height by t 1.
        const float direction = i % 2 == 0 ? -1.0f : 1.0f;
        moveTile(coords, 0.0f, direction * _winSize.height * t);
        grid->setTileAt(tile, coords);
    }
}

} // namespace calyx
