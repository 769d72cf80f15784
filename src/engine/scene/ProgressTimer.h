#pragma once

#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Node.h"

#include <cstdint>

namespace calyx {

class Sprite;

// A node that shows part of a sprite's image chosen by a percentage (0 to
// 100): a sector swept clockwise from 12 o'clock around a midpoint (RADIAL),
// or a rectangle growing out of a midpoint (BAR). The sprite is neither drawn
// nor a child; the timer copies its texture, quad corners, colour and blend
// function into a small vertex array that it draws with one custom command.
//
// Points in the sprite's unit square ("alpha space": (0, 0) its bottom-left
// corner, (1, 1) its top-right corner) are mapped to the quad's positions and
// texture coordinates, honouring frames stored rotated in their texture.
//
// The vertices are rebuilt only when the percentage changes. A change of
// type, of direction or of sprite frees them: nothing is drawn until the
// percentage changes again. Midpoint and bar change rate take effect at the
// next rebuild. Main thread only.
class ProgressTimer : public Node {
public:
    enum class Type : int32_t {
        // A fan around the midpoint.
        RADIAL = 0,
        // A rectangle around the midpoint whose extent on each axis follows
        // the percentage by the bar change rate.
        BAR = 1,
    };

    // An autoreleased timer showing the sprite; null (logged) for a null
    // sprite or when memory runs out.
    static ProgressTimer* create(Sprite* sprite);

    // Percentage 0, anchor (0.5, 0.5), radial, clockwise, midpoint (0.5, 0.5),
    // bar change rate (1, 1), the position-texture-colour program, then the
    // sprite. False (logged) for a null sprite.
    bool initWithSprite(Sprite* sprite);

    // Stores the value clamped to 0..100 and rebuilds the vertices when it
    // differs from the stored one. NaN is refused with a log line.
    void setPercentage(float percentage);
    float getPercentage() const { return _percentage; }

    // A different type frees the vertices. Values outside the enumeration
    // (from scripts) are refused with a log line.
    void setType(Type type);
    Type getType() const { return _type; }

    // Each coordinate clamped to 0..1; used from the next rebuild.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return _midpoint; }

    // Per axis, how much of the bar's extent follows the percentage: 0 keeps
    // that axis full, 1 makes it fully proportional. Used from the next rebuild.
    void setBarChangeRate(const Vec2& rate) { _barChangeRate = rate; }
    Vec2 getBarChangeRate() const { return _barChangeRate; }

    // Radial: sweep counter-clockwise. Bar: show the two outer parts instead
    // of the middle one. A change frees the vertices.
    void setReverseDirection(bool reverse);
    bool isReverseDirection() const { return _reverseDirection; }

    // A different sprite is retained (the old one released), gives the timer
    // its content size and frees the vertices. Null is refused with a log line.
    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return _sprite; }

    // The corner of alpha space at sweep position index (0..3) in the current
    // direction: clockwise from the top right, or counter-clockwise from the
    // top left when reversed. (0, 0) for a larger index.
    Vec2 boundaryCorner(unsigned int index) const;
    // The texture coordinates and the position of an alpha-space point; (0, 0)
    // without a sprite.
    Vec2 alphaToTexCoord(const Vec2& alpha) const;
    Vec2 alphaToVertex(const Vec2& alpha) const;

    // The vertices drawn (a fan when radial, one strip or two strips of four
    // when a bar); null and 0 until the first rebuild.
    const ShapeVertex* getVertexData() const { return _vertexData; }
    int getVertexCount() const { return _vertexDataCount; }

    // Colour and opacity are the sprite's: the setters forward to it and
    // recolour the vertices; the getters answer its values (the node's own
    // without a sprite).
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override;
    // Copies the colour of the sprite quad's top-left corner into every vertex.
    void onDisplayedColorChanged() override;

    void setAnchorPoint(const Vec2& anchorPoint) override;

    // Queues the custom command when there are vertices and a sprite.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // The command's callback, run by the renderer.
    void onDraw(const Mat4& transform, uint32_t flags);

    // Without a sprite until initWithSprite: draws nothing.
    ProgressTimer();

protected:
    ~ProgressTimer() override;

    void refreshGeometry();
    void buildRadialGeometry();
    void buildBarGeometry();
    // Drops the vertices (count 0).
    void freeVertexData();
    // count vertices of fresh memory; false (logged, count 0) when memory runs out.
    bool allocateVertexData(int count);
    // Texture coordinates and position of vertex index from an alpha-space point.
    void setVertex(int index, const Vec2& alpha);

    Type _type = Type::RADIAL;
    Vec2 _midpoint;
    Vec2 _barChangeRate;
    float _percentage = 0.0f;
    Sprite* _sprite = nullptr; // retained
    int _vertexDataCount = 0;
    ShapeVertex* _vertexData = nullptr; // malloc'd
    CustomCommand _customCommand;
    bool _reverseDirection = false;

private:
    // Copies of the traversal's transform and flags for the callback.
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};

} // namespace calyx
