#pragma once

#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <cstdint>
#include <string>

namespace calyx {

class Texture2D;

// A fading ribbon behind a moving point. The node itself stays at its
// parent's origin: what callers set as its position is the ribbon's head, so
// the ribbon is drawn in the parent's coordinates. Every frame the streak
// ages its points (each lives for the fade time), drops the faded ones,
// records the head when it has moved at least the minimum segment, and
// rebuilds a triangle strip stroke wide along the points, textured along its
// length (v from 0 at the tail) and fading from opaque at the head.
//
// Every array is allocated once by the initialisation for the most points a
// fade time can hold (60 a second, plus 2): the per-frame update allocates
// nothing. In fast mode (the default) a new point computes only its own
// strip vertices; otherwise the whole strip is recomputed every frame.
// Opacity comes only from the points' life: the opacity setters do nothing.
// Main thread only.
class MotionStreak : public Node, public TextureProtocol {
public:
    // Longest fade accepted, in seconds (about a million points).
    static constexpr float kMaxFadeSeconds = 16384.0f;

    // Autoreleased streaks, or null (logged) when initWithFade refuses the
    // input or memory runs out. fade in seconds, minSeg and stroke in points.
    static MotionStreak* create(
        float fade, float minSeg, float stroke, const Color3B& color, const std::string& imagePath);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    // The texture is the director's texture cache's image of the path; an
    // image that cannot be loaded is logged and leaves the streak without a
    // texture.
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& imagePath);
    // A minimum segment of -1 means stroke / 5. False, with a log line, for a
    // fade time that is not positive or above kMaxFadeSeconds, or when the
    // arrays cannot be allocated. The texture may be null: the streak then
    // records its points but draws nothing until setTexture gives it one.
    // Schedules the per-frame update.
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    // The node's colour becomes the colour; the ribbon drawn so far takes it at
    // once (its fading alpha stays).
    void tintWithColor(const Color3B& color);
    // Forgets every point; the next update starts a new ribbon from the head.
    void reset();

    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fastMode) { _fastMode = fastMode; }
    // Whether a position was set: before that updates record nothing.
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool initialized) { _startingPositionInitialized = initialized; }

    // ---- the ribbon's head ----
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    const Vec2& getPosition() const override;
    void getPosition(float* x, float* y) const override;
    void setPositionX(float x) override;
    float getPositionX() const override;
    void setPositionY(float y) override;
    float getPositionY() const override;

    // Ages the points, records the head, refreshes the strip. dt below 0 or
    // NaN is refused with a log line.
    void update(float dt) override;
    // Queues the custom command when at least two points and a texture exist.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // The command's callback, run by the renderer.
    void onDraw(const Mat4& transform, uint32_t flags);

    // Opacity is not the node's to set: nothing happens, 0 and false answer.
    uint8_t getOpacity() const override { return 0; }
    void setOpacity(uint8_t) override { }
    void setOpacityModifyRGB(bool) override { }
    bool isOpacityModifyRGB() const override { return false; }

    // The texture drawn along the ribbon (retained).
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    // (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) until set otherwise.
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // ---- what the update built, for inspection ----
    float getStroke() const { return _stroke; }
    // The minimum segment, squared.
    float getMinSegSquared() const { return _minSegSquared; }
    // Life lost per second: 1 / the fade time.
    float getFadeDelta() const { return _fadeDelta; }
    unsigned int getMaxPoints() const { return _maxPoints; }
    unsigned int getPointCount() const { return _pointCount; }
    // Oldest first, getPointCount() long.
    const Vec2* getPointPositions() const { return _pointPositions; }
    const float* getPointLife() const { return _pointLife; }
    // Two per point: 2 × getPointCount() vertices, texture coordinates and
    // RGBA colours (8 bytes a point).
    const Vec2* getStripVertices() const { return _vertices; }
    const Tex2F* getStripTexCoords() const { return _texCoords; }
    const uint8_t* getStripColors() const { return _colors; }

    // Without arrays or texture until initWithFade: records and draws nothing.
    MotionStreak();

protected:
    ~MotionStreak() override;

    // Frees the five arrays.
    void freeArrays();

    bool _fastMode = false;
    bool _startingPositionInitialized = false;
    Texture2D* _texture = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::NonPremultiplied;
    Vec2 _head;
    float _stroke = 0.0f;
    float _fadeDelta = 0.0f;
    float _minSegSquared = 0.0f;
    unsigned int _maxPoints = 0;
    unsigned int _pointCount = 0;
    unsigned int _previousPointCount = 0;
    Vec2* _pointPositions = nullptr;
    float* _pointLife = nullptr;
    Vec2* _vertices = nullptr;
    uint8_t* _colors = nullptr;
    Tex2F* _texCoords = nullptr;
    CustomCommand _customCommand;

private:
    // Copies of the traversal's transform and flags for the callback.
    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};

} // namespace calyx
