/*
 * Implements the Grid3D effects. Each create builds its action through makeGridAction, and each
 * init runs through the GridAction or AmplitudeGridAction initialisation. Each update fetches the
 * running grid with targetGrid and stops when there is none. It then walks the grid points with
 * transformPoints, reading each source vertex, changing it and writing the current one, so the
 * shape at a given progress never depends on earlier updates. The two flips share flipAbout and
 * the wave effects share wavePhase. Lens3D alone recomputes only after its position changed;
 * otherwise the last shape it wrote stays in place.
 */
#include "engine/actions/ActionGrid3D.h"

#include "engine/base/Log.h"

#include <algorithm>
#include <cmath>

namespace calyx {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

// The phase of a wave effect, 2·π·t·waves, in the order the effects share.
float wavePhase(float t, unsigned int waves)
{
    // For t = 0.25 and 2 waves the phase is 0.25·π·2·2 = π. At t = 1 any whole count of waves
    // gives a multiple of 2π, so a wave ends where it began.
    return ((t * kPi) * static_cast<float>(waves)) * 2.0f;
}

// Runs `change` on the source vertex of every grid point from (first, first)
// to (lastColumn, lastRow), both inclusive, column by column, and writes the
// result as the current vertex. `change` gets the vertex and the point.
template <class Change> void transformPoints(Grid3D* grid, int first, int lastColumn, int lastRow, Change&& change)
{
    // Indices are inclusive: a grid of width w has w + 1 point columns, so the last column index
    // is w, not w - 1.
    for (int i = first; i <= lastColumn; ++i) {
        for (int j = first; j <= lastRow; ++j) {
            const Vec2 point(static_cast<float>(i), static_cast<float>(j));
            Vec3 vertex = grid->sourceVertexAt(point);
            change(vertex, i, j);
            grid->setVertexAt(point, vertex);
        }
    }
}

template <class Change> void transformAllPoints(Grid3D* grid, const Size& gridSize, Change&& change)
{
    // Passes the width and height themselves as the last indices, covering all (w + 1)·(h + 1)
    // points; a 10 x 8 grid visits 11·9 = 99 points.
    transformPoints(grid, 0, static_cast<int>(gridSize.width), static_cast<int>(gridSize.height), change);
}

// Turns a 1 x 1 grid over about its middle line across the axis (0: x, 1: y)
// by the angle π·t. The edge at 0 moves until the picture is mirrored (its
// source edges swapped); then the edge at 1 does, back.
void flipAbout(Grid3D* grid, float t, int axis)
{
    const float angle = kPi * t;
    const float mz = std::sin(angle);
    const float m = std::cos(angle * 0.5f);
    auto along = [axis](const Vec3& v) { return axis == 0 ? v.x : v.y; };
    const float high = along(grid->sourceVertexAt(Vec2(1, 1)));
    const float low = along(grid->sourceVertexAt(Vec2(0, 0)));
    // The picture counts as mirrored when the source coordinate at (1,1) is not greater than the
    // one at (0,0); size is then the larger coordinate, the one at (0,0).
    const bool mirrored = !(high > low);
    const float size = mirrored ? low : high;
    // Worked example, unmirrored, size 100, t = 0.5: m = cos(π/4) ≈ 0.7071, so d ≈ 29.29, and mz =
    // 1 gives dz = 25. The front edge goes to 29.29 and rises by 25, and the back edge goes to 100
    // - 29.29 = 70.71 and sinks by 25. Near t = 1, m is about 0 and d about 100, so the edges have
    // swapped.
    const float d = size - size * m;
    const float dz = std::fabs(std::floor(size * mz * 0.25f));

    // The two points whose coordinate on the axis is `side`.
    auto edge = [axis](float side, float across) { return axis == 0 ? Vec2(side, across) : Vec2(across, side); };
    const float moving = mirrored ? 1.0f : 0.0f;
    for (float across : { 0.0f, 1.0f }) {
        const Vec2 front = edge(moving, across);
        Vec3 v = grid->sourceVertexAt(front);
        (axis == 0 ? v.x : v.y) = d;
        v.z += dz;
        grid->setVertexAt(front, v);

        const Vec2 back = edge(1.0f - moving, across);
        v = grid->sourceVertexAt(back);
        (axis == 0 ? v.x : v.y) -= d;
        v.z -= dz;
        grid->setVertexAt(back, v);
    }
}

} // namespace

// ---- Waves3D ----

Waves3D* Waves3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    // The lambda captures the arguments by reference; makeGridAction runs it before create
    // returns.
    return makeGridAction<Waves3D>(
        [&](Waves3D* action) { return action->initWithDuration(duration, gridSize, waves, amplitude); });
}

bool Waves3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    return initWithWaves(duration, gridSize, waves, amplitude);
}

Waves3D* Waves3D::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude);
}

void Waves3D::update(float t)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    const float phase = wavePhase(t, _waves);
    // Example: the source point (50, 50) at phase 0 rises by sin(1)·amplitude·rate ≈
    // 0.84·amplitude·rate.
    transformAllPoints(grid, _gridSize,
        [&](Vec3& v, int, int) { v.z += std::sin(phase + (v.y + v.x) * 0.01f) * _amplitude * _amplitudeRate; });
}

// ---- FlipX3D ----

FlipX3D* FlipX3D::create(float duration)
{
    return makeGridAction<FlipX3D>([&](FlipX3D* action) { return action->initWithDuration(duration); });
}

bool FlipX3D::initWithDuration(float duration)
{
    // Goes through the virtual initWithSize, so a subclass that overrides the size check has it
    // applied on create too.
    return initWithSize(Size(1, 1), duration);
}

bool FlipX3D::initWithSize(const Size& gridSize, float duration)
{
    // An exact float comparison. flipAbout moves only the points at indices 0 and 1, which make up
    // the whole mesh only on a 1 x 1 grid.
    if (gridSize.width != 1.0f || gridSize.height != 1.0f) {
        logMessage("FlipX3D: the grid must be 1 x 1, not %g x %g", gridSize.width, gridSize.height);
        return false;
    }
    return GridAction::initWithDuration(duration, gridSize);
}

FlipX3D* FlipX3D::clone() const
{
    // Builds through initWithSize with the stored size, so the clone passes the same 1 x 1 check
    // as the original.
    const Size gridSize = _gridSize;
    const float duration = _duration;
    return makeGridAction<FlipX3D>([&](FlipX3D* action) { return action->initWithSize(gridSize, duration); });
}

void FlipX3D::update(float t)
{
    if (Grid3D* grid = targetGrid())
        flipAbout(grid, t, 0);
}

// ---- FlipY3D ----

FlipY3D* FlipY3D::create(float duration)
{
    return makeGridAction<FlipY3D>([&](FlipY3D* action) { return action->initWithDuration(duration); });
}

FlipY3D* FlipY3D::clone() const
{
    const Size gridSize = _gridSize;
    const float duration = _duration;
    // Makes a FlipY3D; the inherited initWithSize applies the same size check.
    return makeGridAction<FlipY3D>([&](FlipY3D* action) { return action->initWithSize(gridSize, duration); });
}

void FlipY3D::update(float t)
{
    // Axis 1 moves y instead of x; the rest of the turn is shared with FlipX3D.
    if (Grid3D* grid = targetGrid())
        flipAbout(grid, t, 1);
}

// ---- Lens3D ----

Lens3D* Lens3D::create(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    return makeGridAction<Lens3D>(
        [&](Lens3D* action) { return action->initWithDuration(duration, gridSize, position, radius); });
}

bool Lens3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    // Gives setPosition a value to compare against, so any position other than (-1, -1) gets
    // stored. _dirty is forced true just below anyway, so the first update with a grid computes
    // the lens whatever the position.
    _position = Vec2(-1, -1);
    setPosition(position);
    _radius = radius;
    _lensEffect = 0.7f;
    _concave = false;
    _dirty = true;
    return true;
}

void Lens3D::setPosition(const Vec2& position)
{
    // Uses the Vec2 equals tolerance, so a tiny move keeps the old lens.
    if (position.equals(_position))
        return;
    _position = position;
    _dirty = true;
}

Lens3D* Lens3D::clone() const
{
    return create(_duration, _gridSize, _position, _radius);
}

void Lens3D::update(float)
{
    // While clean nothing is written, and the grid's current vertices keep the last computed lens.
    if (!_dirty)
        return;
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    transformAllPoints(grid, _gridSize, [&](Vec3& v, int, int) {
        Vec2 toCentre = _position - Vec2(v.x, v.y);
        const float distance = toCentre.length();
        // Points at or beyond the radius keep their source z. A radius of 0 or below moves
        // nothing, since a distance is never negative.
        if (!(distance < _radius))
            return;
        // p runs from 1 at the centre towards 0 at the radius.
        float p = (_radius - distance) / _radius;
        // Keeps log(p) finite should p come out as 0.
        if (p == 0.0f)
            p = 0.001f;
        // p raised to the lens effect, times the radius. Radius 100, distance 50 and effect 0.7
        // give 0.5^0.7·100 ≈ 61.56, and then a height of 61.56·0.7 ≈ 43.09.
        const float newRadius = std::exp(std::log(p) * _lensEffect) * _radius;
        // The point exactly at the centre keeps its z: a zero vector has no direction to
        // normalize.
        if (distance > 0.0f) {
            toCentre.normalize();
            const float height = (toCentre * newRadius).length() * _lensEffect;
            v.z += _concave ? -height : height;
        }
    });
    // Cleared only after a pass over a grid, so an update without a grid leaves the lens pending.
    _dirty = false;
}

// ---- Ripple3D ----

Ripple3D* Ripple3D::create(
    float duration, const Size& gridSize, const Vec2& position, float radius, unsigned int waves, float amplitude)
{
    return makeGridAction<Ripple3D>([&](Ripple3D* action) {
        return action->initWithDuration(duration, gridSize, position, radius, waves, amplitude);
    });
}

bool Ripple3D::initWithDuration(
    float duration, const Size& gridSize, const Vec2& position, float radius, unsigned int waves, float amplitude)
{
    if (!initWithWaves(duration, gridSize, waves, amplitude))
        return false;
    _position = position;
    _radius = radius;
    return true;
}

Ripple3D* Ripple3D::clone() const
{
    return create(_duration, _gridSize, _position, _radius, _waves, _amplitude);
}

void Ripple3D::update(float t)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    const float phase = wavePhase(t, _waves);
    transformAllPoints(grid, _gridSize, [&](Vec3& v, int, int) {
        const float distance = (_position - Vec2(v.x, v.y)).length();
        if (!(distance < _radius))
            return;
        // The fade is the squared share of the radius left: radius 100 and distance 50 give
        // (50/100)² = 0.25, a quarter of the amplitude. The 0.1·remaining term shifts the phase
        // with distance, so the crests travel outwards as the phase grows.
        const float remaining = _radius - distance;
        const float fade = (remaining / _radius) * (remaining / _radius);
        v.z += fade * (std::sin(phase + remaining * 0.1f) * _amplitude * _amplitudeRate);
    });
}

// ---- Shaky3D ----

Shaky3D* Shaky3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    return makeGridAction<Shaky3D>(
        [&](Shaky3D* action) { return action->initWithDuration(duration, gridSize, range, shakeZ); });
}

bool Shaky3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!GridAction::initWithDuration(duration, gridSize))
        return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

Shaky3D* Shaky3D::clone() const
{
    return create(_duration, _gridSize, _randrange, _shakeZ);
}

void Shaky3D::update(float)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    // Offsets are added to the source vertex, so shakes never pile up across updates. The draws go
    // x, y, then z per point, in column order, which fixes the sequence a seeded generator yields.
    transformAllPoints(grid, _gridSize, [&](Vec3& v, int, int) {
        v.x += static_cast<float>(randomOffset(_randrange));
        v.y += static_cast<float>(randomOffset(_randrange));
        if (_shakeZ)
            v.z += static_cast<float>(randomOffset(_randrange));
    });
}

// ---- Liquid ----

Liquid* Liquid::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    return makeGridAction<Liquid>(
        [&](Liquid* action) { return action->initWithDuration(duration, gridSize, waves, amplitude); });
}

bool Liquid::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    return initWithWaves(duration, gridSize, waves, amplitude);
}

Liquid* Liquid::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude);
}

void Liquid::update(float t)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    const float phase = wavePhase(t, _waves);
    // The border stays: only the inner points move.
    transformPoints(
        grid, 1, static_cast<int>(_gridSize.width) - 1, static_cast<int>(_gridSize.height) - 1, [&](Vec3& v, int, int) {
            // Each axis moves by a sine of its own source coordinate. On a grid 2 wide only column
            // 1 moves, and a grid 1 wide has no inner points (the range from 1 to 0 is empty).
            const float x = v.x;
            const float y = v.y;
            v.x = x + std::sin(phase + x * 0.01f) * _amplitude * _amplitudeRate;
            v.y = y + std::sin(phase + y * 0.01f) * _amplitude * _amplitudeRate;
        });
}

// ---- Waves ----

Waves* Waves::create(
    float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal, bool vertical)
{
    return makeGridAction<Waves>([&](Waves* action) {
        return action->initWithDuration(duration, gridSize, waves, amplitude, horizontal, vertical);
    });
}

bool Waves::initWithDuration(
    float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal, bool vertical)
{
    if (!initWithWaves(duration, gridSize, waves, amplitude))
        return false;
    _horizontal = horizontal;
    _vertical = vertical;
    return true;
}

Waves* Waves::clone() const
{
    return create(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical);
}

void Waves::update(float t)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    const float phase = wavePhase(t, _waves);
    transformAllPoints(grid, _gridSize, [&](Vec3& v, int, int) {
        // A vertical wave shifts x by a sine of y, so the points of one row slide sideways
        // together.
        if (_vertical)
            v.x += std::sin(phase + v.y * 0.01f) * _amplitude * _amplitudeRate;
        // From the x just written when both are set.
        if (_horizontal)
            v.y += std::sin(phase + v.x * 0.01f) * _amplitude * _amplitudeRate;
    });
}

// ---- Twirl ----

Twirl* Twirl::create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls, float amplitude)
{
    return makeGridAction<Twirl>(
        [&](Twirl* action) { return action->initWithDuration(duration, gridSize, position, twirls, amplitude); });
}

bool Twirl::initWithDuration(
    float duration, const Size& gridSize, const Vec2& position, unsigned int twirls, float amplitude)
{
    if (!initWithWaves(duration, gridSize, twirls, amplitude))
        return false;
    _position = position;
    return true;
}

Twirl* Twirl::clone() const
{
    return create(_duration, _gridSize, _position, _waves, _amplitude);
}

void Twirl::update(float t)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    const Vec2 centre = _position;
    // cos(π/2 + a) is -sin(a), with a = 2π·t·twirls. With one twirl the turn is -1 at t = 0.25 and
    // +1 at t = 0.75, so the twist goes one way and then back.
    const float turn = std::cos(kHalfPi + t * kPi * static_cast<float>(_waves) * 2.0f);
    const float strength = 0.1f * _amplitude * _amplitudeRate;
    transformAllPoints(grid, _gridSize, [&](Vec3& v, int i, int j) {
        // The angle grows with the distance in cells from the grid's middle, taken from the
        // indices, while the rotation is about _position in coordinates; the two need not
        // coincide.
        const float dx = static_cast<float>(i) - _gridSize.width * 0.5f;
        const float dy = static_cast<float>(j) - _gridSize.height * 0.5f;
        const float r = std::sqrt(dx * dx + dy * dy);
        // Example on a 10 x 10 grid with amplitude 1 and rate 1: point (10, 5) has r = 5, and at
        // turn -1 the angle is 0.1·5·(-1) = -0.5 radians.
        const float angle = strength * (r * turn);
        const float x = v.x - centre.x;
        const float y = v.y - centre.y;
        // Rotates the source offset from the centre by the angle, clockwise for a positive angle.
        v.x = centre.x + std::sin(angle) * y + std::cos(angle) * x;
        v.y = centre.y + std::cos(angle) * y - std::sin(angle) * x;
    });
}

// ---- PageTurn3D ----

PageTurn3D* PageTurn3D::create(float duration, const Size& gridSize)
{
    return makeGridAction<PageTurn3D>(
        [&](PageTurn3D* action) { return action->GridAction::initWithDuration(duration, gridSize); });
}

GridBase* PageTurn3D::getGrid()
{
    Grid3D* grid = Grid3D::create(_gridSize);
    // A failed create is answered as null unchanged.
    if (grid != nullptr)
        grid->setNeedDepthTestForBlit(true);
    return grid;
}

PageTurn3D* PageTurn3D::clone() const
{
    return create(_duration, _gridSize);
}

void PageTurn3D::update(float t)
{
    Grid3D* grid = targetGrid();
    if (grid == nullptr)
        return;
    // The apex stays at y = -100 for the first quarter, then sinks: at t = 1, late = 0.75 and
    // apexY = -500·0.5625 - 100 = -381.25.
    const float late = std::max(0.0f, t - 0.25f);
    const float apexY = -500.0f * late * late + -100.0f;
    // theta = (1 - √t)·π/2 falls from π/2 at the start to exactly 0 at t = 1; at t = 0.25 it is
    // π/4.
    const float theta = std::sqrt(t) * -kHalfPi + kHalfPi;
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);

    transformAllPoints(grid, _gridSize, [&](Vec3& v, int, int) {
        // The distance from the apex (0, apexY) is at least |x|, so x/radius stays within the
        // range asin takes.
        const float radius = std::sqrt(v.x * v.x + (v.y - apexY) * (v.y - apexY));
        const float r = radius * sinTheta;
        const float alpha = std::asin(v.x / radius);
        // Dividing by sinTheta wraps a point further round the cone as the cone narrows. At t = 1
        // sinTheta is 0, and this is where the shape stops being finite.
        const float beta = alpha / sinTheta;
        const float cosBeta = std::cos(beta);
        // Points that would wrap past the far side of the cone lie on its axis.
        v.x = static_cast<double>(beta) <= 3.141592653589793 ? r * std::sin(beta) : 0.0f;
        // At t = 0, sinTheta is 1 and beta equals alpha, so points above the apex get their source
        // x and y back. With cosTheta near 0, z is clamped to 0.5: the page starts flat.
        v.y = radius + apexY - r * (1.0f - cosBeta) * sinTheta;
        v.z = r * (1.0f - cosBeta) * cosTheta / 7.0f;
        // Never under the page beneath (a degenerate page keeps its NaN).
        if (v.z < 0.5f)
            v.z = 0.5f;
    });
}

} // namespace calyx
