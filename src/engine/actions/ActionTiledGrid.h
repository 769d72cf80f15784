#pragma once

#include "engine/actions/ActionGrid.h"

#include <vector>

namespace calyx {

// The effects that move the tiles of a TiledGrid3D. Each create answers an
// autoreleased action, or null when the allocation or the initialisation
// fails (a refused grid size among them). A clone is made from the creation
// arguments, seed included; rates go back to 1.
//
// The random effects draw from the C library's generator (rand); the seeded
// ones reseed it (srand) at every start unless their seed is kNoReseed.

// Shakes every corner of every tile by a new random whole number of points,
// from -range to range - 1, at every update: the x of the four corners, then
// their y, then (when asked) their z. A range below 1 shakes nothing.
class ShakyTiles3D : public TiledGrid3DAction {
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

    ShakyTiles3D* clone() const override;
    void update(float t) override;

    ShakyTiles3D() = default;

protected:
    int _randrange = 0;
    bool _shakeZ = false;
};

// Shakes the tiles as ShakyTiles3D does, once in the action's life: the
// first update shatters them and every later one, also of a later run of the
// same action, leaves the grid as it is.
class ShatteredTiles3D : public TiledGrid3DAction {
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);

    ShatteredTiles3D* clone() const override;
    void update(float t) override;

    ShatteredTiles3D() = default;

protected:
    int _randrange = 0;
    bool _once = false;
    bool _shatterZ = false;
};

// One tile's slide in ShuffleTiles: where it is (in cells) and how far its
// destination lies from its own place (whole cells).
struct TileMove {
    Vec2 position;
    Size delta;
};

// Slides every tile in a straight line to the place of another one, in whole
// points, arriving at the end. The order is shuffled at every start.
class ShuffleTiles : public TiledGrid3DAction {
public:
    static constexpr unsigned int kNoReseed = 0xFFFFFFFFu;

    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

    // Shuffles the array in place: for k from len - 1 down to 0, swaps entry k
    // with entry rand() % (k + 1); len draws. Nothing for a null array.
    void shuffle(unsigned int* array, unsigned int len);
    // The whole-cell offset from a tile to its destination; zero before the
    // first start and outside the grid.
    Size getDelta(const Size& pos) const;
    // Writes the tile's source corners moved by the record's position, in
    // whole points of the running grid's step.
    void placeTile(const Vec2& pos, const TileMove& move);

    ShuffleTiles* clone() const override;
    // Reseeds (unless kNoReseed), shuffles the tile order and works out every
    // tile's destination.
    void startWithTarget(Node* target) override;
    void update(float t) override;

    ShuffleTiles() = default;

    const std::vector<unsigned int>& getTileOrder() const { return _tilesOrder; }

protected:
    unsigned int _seed = kNoReseed;
    unsigned int _tilesCount = 0;
    std::vector<unsigned int> _tilesOrder;
    std::vector<TileMove> _tiles;
};

// Shrinks the tiles away in a sweep from the lower-left corner towards the
// upper right: tiles far behind the front are gone, tiles ahead are whole.
class FadeOutTRTiles : public TiledGrid3DAction {
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);

    // How much of the tile remains at time t: 0 gone, below 1 shrunk, 1 or
    // more whole.
    virtual float testFunc(const Size& pos, float time);
    // Shrinks the tile towards its centre by the share 1 - distance.
    virtual void transformTile(const Vec2& pos, float distance);
    // Writes the tile's source corners back.
    void turnOnTile(const Vec2& pos);
    // Collapses the tile to a point at the origin.
    void turnOffTile(const Vec2& pos);

    FadeOutTRTiles* clone() const override;
    void update(float t) override;

    FadeOutTRTiles() = default;
};

// The sweep from the upper right towards the lower-left corner.
class FadeOutBLTiles : public FadeOutTRTiles {
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;

    FadeOutBLTiles* clone() const override;

    FadeOutBLTiles() = default;
};

// The sweep by rows upwards; tiles flatten towards their middle row.
class FadeOutUpTiles : public FadeOutTRTiles {
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;

    FadeOutUpTiles* clone() const override;

    FadeOutUpTiles() = default;
};

// The sweep by rows downwards.
class FadeOutDownTiles : public FadeOutUpTiles {
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;

    FadeOutDownTiles* clone() const override;

    FadeOutDownTiles() = default;
};

// Switches the tiles off one by one in a random order; all are off at the end.
class TurnOffTiles : public TiledGrid3DAction {
public:
    static constexpr unsigned int kNoReseed = ShuffleTiles::kNoReseed;

    // Without a seed the generator is reseeded with 0: the same order every run.
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed = 0);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed = 0);

    // As ShuffleTiles::shuffle.
    void shuffle(unsigned int* array, unsigned int len);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);

    TurnOffTiles* clone() const override;
    // Reseeds (unless kNoReseed) and shuffles the order of the tiles.
    void startWithTarget(Node* target) override;
    void update(float t) override;

    TurnOffTiles() = default;

    const std::vector<unsigned int>& getTileOrder() const { return _tilesOrder; }

protected:
    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    std::vector<unsigned int> _tilesOrder;
};

// Rocks every tile up and down as a flat piece, in waves across the grid.
class WavesTiles3D : public AmplitudeGridAction<TiledGrid3DAction> {
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    WavesTiles3D* clone() const override;
    void update(float t) override;

    WavesTiles3D() = default;
};

// Makes the tiles jump in depth, neighbours in opposite phase. The count of
// jumps is the base's count of waves.
class JumpTiles3D : public AmplitudeGridAction<TiledGrid3DAction> {
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int jumps, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int jumps, float amplitude);

    JumpTiles3D* clone() const override;
    void update(float t) override;

    JumpTiles3D() = default;
};

// Slides alternate rows out of the window: even rows to the left, odd rows to
// the right, one window width (in pixels) by the end. The grid is 1 x rows.
class SplitRows : public TiledGrid3DAction {
public:
    static SplitRows* create(float duration, unsigned int rows);
    bool initWithDuration(float duration, unsigned int rows);

    SplitRows* clone() const override;
    // Also takes the window size in pixels.
    void startWithTarget(Node* target) override;
    void update(float t) override;

    SplitRows() = default;

protected:
    unsigned int _rows = 0;
    Size _winSize;
};

// Slides alternate columns out of the window: even columns down, odd columns
// up, one window height (in pixels) by the end. The grid is columns x 1.
class SplitCols : public TiledGrid3DAction {
public:
    static SplitCols* create(float duration, unsigned int cols);
    bool initWithDuration(float duration, unsigned int cols);

    SplitCols* clone() const override;
    // Also takes the window size in pixels.
    void startWithTarget(Node* target) override;
    void update(float t) override;

    SplitCols() = default;

protected:
    unsigned int _cols = 0;
    Size _winSize;
};

} // namespace calyx
