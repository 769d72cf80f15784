#pragma once

#include "engine/actions/ActionGrid.h"

namespace calyx {

// The effects that bend a Grid3D. Each create answers an autoreleased action,
// or null when the allocation or the initialisation fails (a refused grid
// size among them). A clone is made from the creation arguments: rates, lens
// effect and concave flag go back to their defaults. Amplitude rates start at 1.

// Waves running across the surface in depth: z += sin(phase + (x + y)/100)·amplitude·rate.
class Waves3D : public AmplitudeGridAction<Grid3DAction> {
public:
    static Waves3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    Waves3D* clone() const override;
    void update(float t) override;

    Waves3D() = default;
};

// Turns the whole picture over about its vertical axis. Its grid is 1 x 1.
class FlipX3D : public Grid3DAction {
public:
    static FlipX3D* create(float duration);
    // The grid size 1 x 1.
    bool initWithDuration(float duration);
    // False (logged), with nothing changed, for any grid size but 1 x 1.
    virtual bool initWithSize(const Size& gridSize, float duration);

    FlipX3D* clone() const override;
    void update(float t) override;

    FlipX3D() = default;
};

// Turns the whole picture over about its horizontal axis. Its grid is 1 x 1.
class FlipY3D : public FlipX3D {
public:
    static FlipY3D* create(float duration);

    FlipY3D* clone() const override;
    void update(float t) override;

    FlipY3D() = default;
};

// A lens at a position: points within the radius rise (or sink, when
// concave) towards the lens's centre. The lens is computed once per position:
// a new lens effect or concave flag shows when the position next moves.
class Lens3D : public Grid3DAction {
public:
    static Lens3D* create(float duration, const Size& gridSize, const Vec2& position, float radius);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius);

    float getLensEffect() const { return _lensEffect; }
    void setLensEffect(float lensEffect) { _lensEffect = lensEffect; }
    void setConcave(bool concave) { _concave = concave; }
    const Vec2& getPosition() const { return _position; }
    // Stores the position and marks the lens for recomputing, only when it
    // differs from the stored one by FLT_EPSILON or more.
    void setPosition(const Vec2& position);

    Lens3D* clone() const override;
    void update(float t) override;

    Lens3D() = default;

protected:
    Vec2 _position;
    float _radius = 0.0f;
    float _lensEffect = 0.7f;
    bool _concave = false;
    bool _dirty = true;
};

// Ripples around a position, fading towards the radius; points at the radius
// or beyond stay where they are.
class Ripple3D : public AmplitudeGridAction<Grid3DAction> {
public:
    static Ripple3D* create(
        float duration, const Size& gridSize, const Vec2& position, float radius, unsigned int waves, float amplitude);
    bool initWithDuration(
        float duration, const Size& gridSize, const Vec2& position, float radius, unsigned int waves, float amplitude);

    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }

    Ripple3D* clone() const override;
    void update(float t) override;

    Ripple3D() = default;

protected:
    Vec2 _position;
    float _radius = 0.0f;
};

// Shakes every point by a new random whole number of points, from -range to
// range - 1, at every update (x, then y, then z when asked, one draw each).
// A range below 1 shakes nothing.
class Shaky3D : public Grid3DAction {
public:
    static Shaky3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

    Shaky3D* clone() const override;
    void update(float t) override;

    Shaky3D() = default;

protected:
    int _randrange = 0;
    bool _shakeZ = false;
};

// Wobbles the inner points in the plane; the border stays.
class Liquid : public AmplitudeGridAction<Grid3DAction> {
public:
    static Liquid* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    Liquid* clone() const override;
    void update(float t) override;

    Liquid() = default;
};

// Waves in the plane: vertical waves move x, horizontal waves move y.
class Waves : public AmplitudeGridAction<Grid3DAction> {
public:
    static Waves* create(
        float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal, bool vertical);
    bool initWithDuration(
        float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal, bool vertical);

    Waves* clone() const override;
    void update(float t) override;

    Waves() = default;

protected:
    bool _vertical = false;
    bool _horizontal = false;
};

// Turns every point about a position by an angle that grows with its
// distance (in cells) from the grid's centre.
// The count of twirls is the base's count of waves.
class Twirl : public AmplitudeGridAction<Grid3DAction> {
public:
    static Twirl* create(
        float duration, const Size& gridSize, const Vec2& position, unsigned int twirls, float amplitude);
    bool initWithDuration(
        float duration, const Size& gridSize, const Vec2& position, unsigned int twirls, float amplitude);

    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }

    Twirl* clone() const override;
    void update(float t) override;

    Twirl() = default;

protected:
    Vec2 _position;
};

// A page curling over a cone whose apex sinks as the turn goes on. Its grid
// is drawn with the depth test, so the curled page hides itself correctly.
// At exactly t = 1 the page degenerates (not a finite shape) and is not seen.
class PageTurn3D : public Grid3DAction {
public:
    static PageTurn3D* create(float duration, const Size& gridSize);

    // A Grid3D with the depth test for blit set.
    GridBase* getGrid() override;

    PageTurn3D* clone() const override;
    void update(float t) override;

    PageTurn3D() = default;
};

} // namespace calyx
