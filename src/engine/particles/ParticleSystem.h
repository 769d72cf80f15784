#pragma once

#include "engine/base/Value.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <cstdint>
#include <string>

namespace calyx {

class ParticleBatchNode;
class Texture2D;

// How particles move: gravity mode integrates a velocity under gravity and
// radial and tangential accelerations; radius mode orbits the emitter origin
// on a growing or shrinking radius.
enum class ParticleEmitterMode : int32_t { GRAVITY = 0, RADIUS = 1 };

// What particles follow once born: FREE keeps their world position when the
// emitter moves, RELATIVE follows the emitter's position inside its parent,
// GROUPED moves them rigidly with the emitter.
enum class ParticlePositionType : int32_t { FREE = 0, RELATIVE = 1, GROUPED = 2 };

// One particle. Gravity-mode and radius-mode fields sit side by side; only
// the emitter's mode decides which are used.
struct ParticleState {
    Vec2 position; // relative to the emitter, in its own frame
    Vec2 emitOrigin; // where the emitter was at birth (FREE: world; RELATIVE: node position)
    Color4F color;
    Color4F colorStep; // per second
    float size = 0.0f;
    float sizeStep = 0.0f;
    float rotation = 0.0f; // degrees
    float rotationStep = 0.0f;
    float lifeLeft = 0.0f; // seconds
    int32_t atlasIndex = 0; // quad within the system's run in a batch node
    // gravity mode
    Vec2 velocity;
    float radialAccel = 0.0f;
    float tangentialAccel = 0.0f;
    // radius mode
    float orbitAngle = 0.0f; // radians
    float orbitSpeed = 0.0f; // radians per second
    float orbitRadius = 0.0f;
    float orbitRadiusStep = 0.0f;
};

// An emitter node: emits particles from its parameters (each a base value and
// a variance), moves them once per frame in its own update (scheduled at
// priority 1 while the node runs) and hands every live particle to the
// drawing hook updateQuadWithParticle. This base class draws nothing; the
// quad system fills the hooks.
//
// Random numbers come from the shared engine (randomEngine), one 32-bit draw
// each, in a fixed order per particle, so reseeding the engine repeats a run.
// Live particles are always the first getParticleCount() records; a dying
// particle is replaced by the last live one. Steps allocate nothing.
// Main thread only.
class ParticleSystem : public Node, public TextureProtocol {
public:
    // Most particles one system holds; larger capacities are refused with a
    // log line. The quad system's own limit is lower (16-bit indices).
    static constexpr int kMaxParticles = 1 << 20;

    // Autoreleased systems, or null when initialisation fails.
    static ParticleSystem* create(const std::string& plistFile);
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);

    ParticleSystem();
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // initWithTotalParticles(150).
    bool init() override;
    // Allocates `numberOfParticles` zeroed records (replacing old ones) and
    // resets activity, blending, position type, mode and auto-removal. False,
    // with a log line, for a negative count, one above kMaxParticles, or a
    // failed allocation (no array is kept); 0 is a valid capacity.
    virtual bool initWithTotalParticles(int numberOfParticles);
    // Reads the particle plist through the file service; the name's folder
    // (up to its last '/') is the prefix for the texture name. A missing
    // file reads as an empty map: a system of capacity 0, with a log line
    // naming the file (so does a file that holds no dictionary).
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(const ValueMap& dictionary);
    // The plist reader. False for an "emitterType" other than 0 or 1, a
    // refused capacity, or embedded image data that is not Base64, does not
    // inflate or is no image (each logged). A texture file that cannot be
    // loaded is not a failure.
    bool initWithDictionary(const ValueMap& dictionary, const std::string& dirname);

    // ---- emission ----
    // False when full; otherwise draws a new particle at the end.
    bool addParticle();
    // Draws every random parameter of a new particle, in a fixed order.
    void initParticle(ParticleState* particle);
    // Stops emitting; live particles finish their lives.
    void stopSystem();
    // Emits again from time 0; every live particle dies at the next update.
    void resetSystem();
    bool isFull() const { return _particleCount >= _totalParticles; }
    int getParticleCount() const { return _particleCount; }
    // Index of the particle being updated; after an update, the number of
    // particles handed to the drawing hook.
    int getUpdateCursor() const { return _updateCursor; }
    // Read access to the records (allocated count entries), for inspection.
    const ParticleState* getParticles() const { return _particles; }
    int getAllocatedCount() const { return _allocatedCount; }

    // One simulation step of dt seconds.
    void update(float dt) override;
    virtual void updateWithNoTime();

    // ---- drawing hooks (empty here) ----
    virtual void updateQuadWithParticle(ParticleState* particle, const Vec2& newPosition);
    virtual void postStep();

    // ---- node overrides ----
    void onEnter() override;
    void onExit() override;
    // With reset-on-visibility-toggle set, hiding stops and showing resets.
    void setVisible(bool visible) override;
    void setScale(float scale) override { Node::setScale(scale); }
    void setScaleX(float scaleX) override { Node::setScaleX(scaleX); }
    void setScaleY(float scaleY) override { Node::setScaleY(scaleY); }
    void setRotation(float rotation) override { Node::setRotation(rotation); }
    void setOpacityModifyRGB(bool value) override { _opacityModifyRGB = value; }
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    // ---- parameters ----
    virtual bool isAutoRemoveOnFinish() const { return _autoRemoveOnFinish; }
    virtual void setAutoRemoveOnFinish(bool value) { _autoRemoveOnFinish = value; }
    virtual const Vec2& getGravity() const { return _gravity; }
    virtual void setGravity(const Vec2& gravity) { _gravity = gravity; }
    virtual float getSpeed() const { return _speed; }
    virtual void setSpeed(float speed) { _speed = speed; }
    virtual float getSpeedVar() const { return _speedVar; }
    virtual void setSpeedVar(float speedVar) { _speedVar = speedVar; }
    virtual float getTangentialAccel() const { return _tangentialAccel; }
    virtual void setTangentialAccel(float t) { _tangentialAccel = t; }
    virtual float getTangentialAccelVar() const { return _tangentialAccelVar; }
    virtual void setTangentialAccelVar(float t) { _tangentialAccelVar = t; }
    virtual float getRadialAccel() const { return _radialAccel; }
    virtual void setRadialAccel(float t) { _radialAccel = t; }
    virtual float getRadialAccelVar() const { return _radialAccelVar; }
    virtual void setRadialAccelVar(float t) { _radialAccelVar = t; }
    virtual bool getRotationIsDir() const { return _rotationIsDir; }
    virtual void setRotationIsDir(bool t) { _rotationIsDir = t; }
    virtual float getStartRadius() const { return _startRadius; }
    virtual void setStartRadius(float startRadius) { _startRadius = startRadius; }
    virtual float getStartRadiusVar() const { return _startRadiusVar; }
    virtual void setStartRadiusVar(float v) { _startRadiusVar = v; }
    virtual float getEndRadius() const { return _endRadius; }
    virtual void setEndRadius(float endRadius) { _endRadius = endRadius; }
    virtual float getEndRadiusVar() const { return _endRadiusVar; }
    virtual void setEndRadiusVar(float v) { _endRadiusVar = v; }
    virtual float getRotatePerSecond() const { return _rotatePerSecond; }
    virtual void setRotatePerSecond(float degrees) { _rotatePerSecond = degrees; }
    virtual float getRotatePerSecondVar() const { return _rotatePerSecondVar; }
    virtual void setRotatePerSecondVar(float degrees) { _rotatePerSecondVar = degrees; }
    virtual bool isActive() const { return _active; }
    // True exactly for (GL_SRC_ALPHA, GL_ONE).
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool additive);
    virtual ParticleBatchNode* getBatchNode() const { return _batchNode; }
    // Not retained. A new batch node renumbers the records' atlas indexes.
    virtual void setBatchNode(ParticleBatchNode* batchNode);
    virtual int getTotalParticles() const { return _totalParticles; }
    // Changes the capacity; never past the allocated records (growing needs
    // the quad system, which reallocates).
    virtual void setTotalParticles(int totalParticles);

    // ---- texture protocol ----
    Texture2D* getTexture() const override { return _texture; }
    // Retains the new texture, releases the old, refreshes the blending.
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    // Picks premultiplied or straight-alpha blending for the texture while
    // the blend function is still the default.
    virtual void refreshBlendFunc();

    int getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(int index) { _atlasIndex = index; }
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& pos) { _sourcePosition = pos; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& pos) { _posVar = pos; }
    float getLife() const { return _life; }
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float angleVar) { _angleVar = angleVar; }
    ParticleEmitterMode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(ParticleEmitterMode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float startSize) { _startSize = startSize; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float sizeVar) { _startSizeVar = sizeVar; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float endSize) { _endSize = endSize; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float sizeVar) { _endSizeVar = sizeVar; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& color) { _startColorVar = color; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& color) { _endColorVar = color; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float pinVar) { _startSpinVar = pinVar; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float endSpin) { _endSpin = endSpin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float endSpinVar) { _endSpinVar = endSpinVar; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float rate) { _emissionRate = rate; }
    ParticlePositionType getPositionType() const { return _positionType; }
    void setPositionType(ParticlePositionType type) { _positionType = type; }
    int getYCoordFlipped() const { return _yCoordFlipped; }
    const std::string& getConfigName() const { return _configName; }
    bool isResetOnVisibilityToggle() const { return _resetOnVisibilityToggle; }
    // With true while hidden, also stops the system.
    void setResetOnVisibilityToggle(bool value);

protected:
    // The texture-cache key of embedded image data under an empty texture
    // name: one key per distinct data text, so different images never share
    // a cached texture.
    static std::string embeddedTextureKey(const std::string& base64Text);

    bool _autoRemoveOnFinish = false;
    float _elapsedTime = 0.0f;
    Vec2 _gravity;
    float _speed = 0.0f;
    float _speedVar = 0.0f;
    float _tangentialAccel = 0.0f;
    float _tangentialAccelVar = 0.0f;
    float _radialAccel = 0.0f;
    float _radialAccelVar = 0.0f;
    bool _rotationIsDir = false;
    float _startRadius = 0.0f;
    float _startRadiusVar = 0.0f;
    float _endRadius = 0.0f;
    float _endRadiusVar = 0.0f;
    float _rotatePerSecond = 0.0f;
    float _rotatePerSecondVar = 0.0f;
    ParticleState* _particles = nullptr; // calloc'd, _allocatedCount records
    std::string _configName;
    bool _resetOnVisibilityToggle = false;
    float _emitAccumulator = 0.0f;
    int _updateCursor = 0;
    ParticleBatchNode* _batchNode = nullptr; // weak
    int _atlasIndex = 0;
    int _allocatedCount = 0;
    bool _active = true;
    int _particleCount = 0;
    float _duration = 0.0f;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _life = 0.0f;
    float _lifeVar = 0.0f;
    float _angle = 0.0f;
    float _angleVar = 0.0f;
    ParticleEmitterMode _emitterMode = ParticleEmitterMode::GRAVITY;
    float _startSize = 0.0f;
    float _startSizeVar = 0.0f;
    float _endSize = 0.0f;
    float _endSizeVar = 0.0f;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin = 0.0f;
    float _startSpinVar = 0.0f;
    float _endSpin = 0.0f;
    float _endSpinVar = 0.0f;
    float _emissionRate = 0.0f;
    int _totalParticles = 0;
    Texture2D* _texture = nullptr; // retained
    BlendFunc _blendFunc = BlendFunc::Premultiplied;
    bool _opacityModifyRGB = false;
    int _yCoordFlipped = 1;
    ParticlePositionType _positionType = ParticlePositionType::FREE;

private:
    bool readEmbeddedTexture(const std::string& base64Text, const std::string& key);
    void renumberAtlasIndexes(int count);
};

// Sentinels: a duration of -1 emits forever, an end size of -1 keeps the
// start size, an end radius of -1 keeps the start radius.
constexpr float kParticleDurationInfinity = -1.0f;
constexpr float kParticleStartSizeEqualToEndSize = -1.0f;
constexpr float kParticleStartRadiusEqualToEndRadius = -1.0f;

} // namespace calyx
