/*
 * Draws a fading ribbon that trails a moving head point. The position setters move the head, not
 * the node, which init pins at its parent's origin. Each update ages the recorded points, packs
 * the living ones to the front, records the head once it is far enough from the last points, then
 * builds strip vertices and texture coordinates. draw queues a custom command, and its callback
 * onDraw draws one triangle strip from client-memory arrays. initWithFade sizes those arrays from
 * the fade time and must succeed before update or draw have anything to work on; the create
 * functions wrap init and autorelease.
 */
#include "engine/scene/MotionStreak.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/math/StrokeStrip.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>
#include <new>

namespace calyx {

namespace {

// Points recorded per second of fade at most: one a frame at 60 frames a second.
constexpr float kPointsPerSecond = 60.0f;

template <typename T> T* allocateArray(size_t count)
{
    // Returns uninitialised memory, or null on failure; freeArrays releases it with std::free.
    return static_cast<T*>(std::malloc(count * sizeof(T)));
}

// A new streak initialised by init and autoreleased, or null.
template <typename Init> MotionStreak* createWith(const Init& init)
{
    // With nothrow, a failed allocation gives null instead of throwing.
    auto* streak = new (std::nothrow) MotionStreak();
    if (streak == nullptr) {
        logMessage("MotionStreak::create: out of memory");
        return nullptr;
    }
    if (!init(streak)) {
        // The streak was never autoreleased, so release drops its only reference.
        streak->release();
        return nullptr;
    }
    streak->autorelease();
    return streak;
}

// Leaves the alpha byte alone; update recomputes alpha from the point's life right after copying.
void copyRGB(uint8_t* to, const uint8_t* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

} // namespace

MotionStreak* MotionStreak::create(
    float fade, float minSeg, float stroke, const Color3B& color, const std::string& imagePath)
{
    return createWith(
        [&](MotionStreak* streak) { return streak->initWithFade(fade, minSeg, stroke, color, imagePath); });
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    return createWith([&](MotionStreak* streak) { return streak->initWithFade(fade, minSeg, stroke, color, texture); });
}

MotionStreak::MotionStreak()
{
    // The command runs later, inside the renderer, so the callback reads the copies that draw
    // stores rather than draw's own arguments.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

MotionStreak::~MotionStreak()
{
    freeArrays();
    if (_texture != nullptr)
        _texture->release();
    _texture = nullptr;
}

void MotionStreak::freeArrays()
{
    std::free(_pointPositions);
    std::free(_pointLife);
    std::free(_vertices);
    std::free(_colors);
    std::free(_texCoords);
    _pointPositions = nullptr;
    _pointLife = nullptr;
    _vertices = nullptr;
    _colors = nullptr;
    _texCoords = nullptr;
    // With _maxPoints at 0, update returns early until a later init succeeds.
    _maxPoints = 0;
    _pointCount = 0;
    _previousPointCount = 0;
}

bool MotionStreak::initWithFade(
    float fade, float minSeg, float stroke, const Color3B& color, const std::string& imagePath)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    // A null cache or a failed load still lets init succeed, with a null texture.
    Texture2D* texture = cache != nullptr ? cache->addImage(imagePath) : nullptr;
    if (texture == nullptr)
        logMessage("MotionStreak: cannot load the texture \"%s\"; the streak draws nothing until it gets one",
            imagePath.c_str());
    return initWithFade(fade, minSeg, stroke, color, texture);
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture)
{
    // The fade time sizes the arrays: zero, negative or huge times would
    // divide by zero or ask for absurd sizes.
    if (!(fade > 0.0f && fade <= kMaxFadeSeconds)) {
        // The condition is written negated so that NaN is rejected too.
        logMessage("MotionStreak: fade time %g s is not in (0, %g]", static_cast<double>(fade),
            static_cast<double>(kMaxFadeSeconds));
        return false;
    }

    // Only the head moves: the node stays at its parent's origin.
    setPosition(Vec2::Zero);
    setAnchorPoint(Vec2::Zero);
    ignoreAnchorPointForPosition(true);
    _startingPositionInitialized = false;
    _head = Vec2::Zero;
    _fastMode = true;

    // -1 asks for a fifth of the stroke, e.g. stroke 10 gives minSeg 2 and _minSegSquared 4.
    if (minSeg == -1.0f)
        minSeg = stroke / 5.0f;
    _minSegSquared = minSeg * minSeg;
    _stroke = stroke;
    // Life runs from 1 to 0, so a point dies after fade seconds.
    _fadeDelta = 1.0f / fade;

    // Freeing first lets a second init replace the arrays without leaking them.
    freeArrays();
    // E.g. fade 0.5 gives 30 + 2 = 32 points, 64 strip vertices and 512 colour bytes.
    const auto maxPoints = static_cast<unsigned int>(fade * kPointsPerSecond) + 2;
    _pointPositions = allocateArray<Vec2>(maxPoints);
    _pointLife = allocateArray<float>(maxPoints);
    _vertices = allocateArray<Vec2>(maxPoints * 2);
    // Eight bytes per point: one RGBA colour for each of its two strip vertices.
    _colors = allocateArray<uint8_t>(maxPoints * 8);
    _texCoords = allocateArray<Tex2F>(maxPoints * 2);
    if (_pointPositions == nullptr || _pointLife == nullptr || _vertices == nullptr || _colors == nullptr
        || _texCoords == nullptr) {
        logMessage("MotionStreak: out of memory for %u points", maxPoints);
        freeArrays();
        return false;
    }
    _maxPoints = maxPoints;

    _blendFunc = BlendFunc::NonPremultiplied;
    setGLProgramState(GLProgramState::getOrCreateForProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));

    setTexture(texture);
    Node::setColor(color);
    scheduleUpdate();
    return true;
}

// ---- the head ---------------------------------------------------------------

void MotionStreak::setPosition(const Vec2& position)
{
    // update records nothing until the first position is set.
    _startingPositionInitialized = true;
    _head = position;
}

void MotionStreak::setPosition(float x, float y)
{
    setPosition(Vec2(x, y));
}

const Vec2& MotionStreak::getPosition() const
{
    return _head;
}

void MotionStreak::getPosition(float* x, float* y) const
{
    if (x != nullptr)
        *x = _head.x;
    if (y != nullptr)
        *y = _head.y;
}

void MotionStreak::setPositionX(float x)
{
    _startingPositionInitialized = true;
    _head.x = x;
}

float MotionStreak::getPositionX() const
{
    return _head.x;
}

void MotionStreak::setPositionY(float y)
{
    _startingPositionInitialized = true;
    _head.y = y;
}

float MotionStreak::getPositionY() const
{
    return _head.y;
}

// ---- appearance ---------------------------------------------------------------

void MotionStreak::setTexture(Texture2D* texture)
{
    // Returning on the same texture matters: releasing it first could free it before the retain.
    if (texture == _texture)
        return;
    if (texture != nullptr)
        texture->retain();
    if (_texture != nullptr)
        _texture->release();
    _texture = texture;
}

void MotionStreak::tintWithColor(const Color3B& color)
{
    // The new colour applies to later points; the loop recolours the existing vertex pairs but
    // keeps their alpha.
    setColor(color);
    if (_colors == nullptr)
        return;
    for (unsigned int i = 0; i < _pointCount * 2; ++i) {
        _colors[i * 4] = color.r;
        _colors[i * 4 + 1] = color.g;
        _colors[i * 4 + 2] = color.b;
    }
}

void MotionStreak::reset()
{
    // The arrays are kept; texture coordinates are recomputed once the count differs from the
    // previous one.
    _pointCount = 0;
}

// ---- the ribbon -------------------------------------------------------------

void MotionStreak::update(float dt)
{
    // Negated for the same reason as in init: NaN and negative steps are both refused.
    if (!(dt >= 0.0f)) {
        logMessage("MotionStreak::update: time step %g is not a duration; ignored", static_cast<double>(dt));
        return;
    }
    if (!_startingPositionInitialized || _maxPoints == 0)
        return;

    // Age every point; the living ones move down over the faded ones.
    const float decay = dt * _fadeDelta;
    unsigned int removed = 0;
    // Compaction example: lives 0.1, 0.5, 0.9 and decay 0.2 drop the first point (removed 1) and
    // move the other two to slots 0 and 1.
    for (unsigned int i = 0; i < _pointCount; ++i) {
        _pointLife[i] -= decay;
        if (_pointLife[i] <= 0.0f) {
            ++removed;
            continue;
        }
        const unsigned int n = i - removed;
        if (removed > 0) {
            _pointLife[n] = _pointLife[i];
            _pointPositions[n] = _pointPositions[i];
            _vertices[n * 2] = _vertices[i * 2];
            _vertices[n * 2 + 1] = _vertices[i * 2 + 1];
            copyRGB(&_colors[n * 8], &_colors[i * 8]);
            copyRGB(&_colors[n * 8 + 4], &_colors[i * 8 + 4]);
        }
        // Alpha follows the remaining life, truncated: life 0.5 gives 127.
        const auto alpha = static_cast<uint8_t>(_pointLife[n] * 255.0f);
        _colors[n * 8 + 3] = alpha;
        _colors[n * 8 + 7] = alpha;
    }
    _pointCount -= removed;

    // Record the head once it is far enough from the last points.
    bool append = _pointCount < _maxPoints;
    if (append && _pointCount > 0) {
        const Vec2 toLast = _pointPositions[_pointCount - 1] - _head;
        if (toLast.dot(toLast) < _minSegSquared) {
            append = false;
        } else if (_pointCount > 1) {
            const Vec2 toBeforeLast = _pointPositions[_pointCount - 2] - _head;
            append = toBeforeLast.dot(toBeforeLast) >= _minSegSquared * 2.0f;
        }
    }
    if (append) {
        const unsigned int n = _pointCount;
        _pointPositions[n] = _head;
        _pointLife[n] = 1.0f;

        // New points take the displayed colour, so inherited tinting shows; both vertices start
        // fully opaque.
        const Color3B& color = getDisplayedColor();
        uint8_t* pair = &_colors[n * 8];
        for (int v = 0; v < 2; ++v) {
            pair[v * 4] = color.r;
            pair[v * 4 + 1] = color.g;
            pair[v * 4 + 2] = color.b;
            pair[v * 4 + 3] = 255;
        }

        // The second point also gives the first its side; later points only
        // their own pair.
        if (_fastMode) {
            // _fastMode is set in init, so this path runs; the else branch below rebuilds the
            // whole strip each update.
            if (n > 1)
                buildStrokeStrip(_pointPositions, _stroke, _vertices, n, 1);
            else if (n == 1)
                buildStrokeStrip(_pointPositions, _stroke, _vertices, 0, 2);
        }
        ++_pointCount;
    }

    if (!_fastMode)
        buildStrokeStrip(_pointPositions, _stroke, _vertices, 0, _pointCount);

    // The texture runs once along the whole ribbon, tail at v = 0.
    if (_pointCount > 0 && _pointCount != _previousPointCount) {
        // E.g. four points give step 0.25 and v = 0, 0.25, 0.5, 0.75 for the two vertices of each
        // point.
        const float step = 1.0f / static_cast<float>(_pointCount);
        for (unsigned int k = 0; k < _pointCount; ++k) {
            _texCoords[k * 2] = Tex2F { 0.0f, step * static_cast<float>(k) };
            _texCoords[k * 2 + 1] = Tex2F { 1.0f, step * static_cast<float>(k) };
        }
        _previousPointCount = _pointCount;
    }
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A streak without a texture (none given, or an image that did not load)
    // has nothing to draw with.
    if (_pointCount <= 1 || _texture == nullptr)
        return;
    _drawTransform = transform;
    _drawFlags = flags;
    // The global Z order positions the command among the renderer's other commands.
    _customCommand.init(_globalZOrder);
    renderer->addCommand(&_customCommand);
}

void MotionStreak::onDraw(const Mat4& transform, uint32_t)
{
    GLProgram* program = getGLProgram();
    // The same conditions as in draw are checked again, here also requiring a shader program.
    if (program == nullptr || _texture == nullptr || _pointCount <= 1)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);

    ccGLEnableVertexAttribs(kVertexAttribFlagPosColorTex);
    ccGLBlendFunc(_blendFunc.src, _blendFunc.dst);
    ccGLBindTexture2D(_texture->getName());

    // The strip comes from client memory: no vertex array object or buffer
    // object may be bound.
    ccGLBindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(kVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, 0, _vertices);
    glVertexAttribPointer(kVertexAttribTexCoord, 2, GL_FLOAT, GL_FALSE, 0, _texCoords);
    glVertexAttribPointer(kVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colors);

    // Two vertices per point, e.g. 32 points give 64.
    const auto vertices = static_cast<GLsizei>(_pointCount * 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);

    // Counts this strip in the renderer's statistics as one batch.
    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(vertices);
    }
}

} // namespace calyx
