/*
 * Builds emitters from a capacity or a particle plist, emits particles at a steady rate and moves
 * them one step per update, leaving drawing to the updateQuadWithParticle and postStep hooks.
 * Loading runs initWithFile, then initWithDictionary, then initWithTotalParticles, and the texture
 * comes either from a file through the texture cache or from Base64, zip-compressed image data
 * embedded in the plist. Each update first emits from an accumulated time budget, then ages every
 * live record, swapping a dead one with the last live record so the live ones stay packed at the
 * front. Particle draws all come from the shared random engine, in a fixed order per particle.
 */
#include "engine/particles/ParticleSystem.h"

#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/ZipUtils.h"
#include "engine/core/Director.h"
#include "engine/particles/Autoreleased.h"
#include "engine/particles/ParticleBatchNode.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

namespace calyx {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
// Embedded images larger than this once inflated are refused: a few
// kilobytes of compressed text must not claim gigabytes.
constexpr ssize_t kMaxEmbeddedImageBytes = 64 << 20;

// One independent draw in [-1, 1] from one 32-bit output of the shared engine.
float randomMinus1To1()
{
    // Scales one 32-bit output by 1/2^32 into the unit range, which the next line stretches to
    // [-1, 1]; each call consumes exactly one draw.
    const float unit = static_cast<float>(randomEngine()()) * (1.0f / 4294967296.0f);
    return 2.0f * unit - 1.0f;
}

// A missing key yields Value::Empty, so each reader below gets whatever that value converts to
// instead of failing.
const Value& valueFor(const ValueMap& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() ? Value::Empty : found->second;
}

float floatFor(const ValueMap& map, const char* key)
{
    return valueFor(map, key).toFloat();
}

int intFor(const ValueMap& map, const char* key)
{
    return valueFor(map, key).toInt();
}

// Reads the four channels under prefix + "Red", "Green", "Blue" and "Alpha", e.g. "startColorRed"
// for the prefix "startColor".
Color4F colorFor(const ValueMap& map, const std::string& prefix)
{
    return Color4F(floatFor(map, (prefix + "Red").c_str()), floatFor(map, (prefix + "Green").c_str()),
        floatFor(map, (prefix + "Blue").c_str()), floatFor(map, (prefix + "Alpha").c_str()));
}

} // namespace

// Like the other factories, this passes the init call to makeAutoreleased, which returns null when
// that call fails.
ParticleSystem* ParticleSystem::create(const std::string& plistFile)
{
    return makeAutoreleased<ParticleSystem>([&](ParticleSystem& s) { return s.initWithFile(plistFile); });
}

ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles)
{
    return makeAutoreleased<ParticleSystem>(
        [&](ParticleSystem& s) { return s.initWithTotalParticles(numberOfParticles); });
}

ParticleSystem::ParticleSystem() = default;

// The records were calloc'd, so they go back through free; the texture was retained by setTexture.
ParticleSystem::~ParticleSystem()
{
    std::free(_particles);
    _particles = nullptr;
    if (_texture)
        _texture->release();
}

bool ParticleSystem::init()
{
    return initWithTotalParticles(150);
}

bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    // Checked before anything is freed, so a refused capacity leaves the existing records
    // untouched.
    if (numberOfParticles < 0 || numberOfParticles > kMaxParticles) {
        logMessage(
            "ParticleSystem: a capacity of %d particles is outside 0..%d; refused", numberOfParticles, kMaxParticles);
        return false;
    }
    // The old array is dropped and every count zeroed first, so a failed allocation below leaves
    // an empty system of capacity 0 with no array.
    std::free(_particles);
    _particles = nullptr;
    _allocatedCount = 0;
    _totalParticles = 0;
    _particleCount = 0;
    // A capacity of 0 allocates nothing and keeps _particles null; every loop over the records is
    // bounded by a count that is then 0.
    if (numberOfParticles > 0) {
        _particles
            = static_cast<ParticleState*>(std::calloc(static_cast<size_t>(numberOfParticles), sizeof(ParticleState)));
        if (!_particles) {
            logMessage("ParticleSystem: out of memory for %d particles", numberOfParticles);
            return false;
        }
    }
    _totalParticles = numberOfParticles;
    _allocatedCount = numberOfParticles;
    // Inside a batch node, record i takes quad i of this system's run.
    if (_batchNode)
        renumberAtlasIndexes(_totalParticles);
    _active = true;
    _blendFunc = BlendFunc::Premultiplied;
    _positionType = ParticlePositionType::FREE;
    _emitterMode = ParticleEmitterMode::GRAVITY;
    _autoRemoveOnFinish = false;
    return true;
}

bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(plistFile);
    const ValueMap dictionary = files->getValueMapFromFile(path);
    // Still read as an empty map (a system of capacity 0), but said: a game
    // that shows no particles learns why.
    if (dictionary.empty()) {
        if (!files->isFileExist(path))
            logMessage(
                "ParticleSystem: the particle file \"%s\" was not found; the system is empty", plistFile.c_str());
        else
            logMessage("ParticleSystem: the particle file \"%s\" holds no settings (no dictionary, or an empty one); "
                       "the system is empty",
                plistFile.c_str());
    }
    // Keeps the trailing slash: "fx/fire.plist" gives "fx/", and a name without '/' gives an empty
    // prefix.
    const size_t slash = plistFile.rfind('/');
    const std::string dirname = slash == std::string::npos ? std::string() : plistFile.substr(0, slash + 1);
    return initWithDictionary(dictionary, dirname);
}

bool ParticleSystem::initWithDictionary(const ValueMap& dictionary)
{
    return initWithDictionary(dictionary, std::string());
}

bool ParticleSystem::initWithDictionary(const ValueMap& dictionary, const std::string& dirname)
{
    const ValueMap& d = dictionary;
    // The capacity comes from "maxParticles"; a missing key goes through Value::Empty, and this
    // call also resets the defaults that the reads below then overwrite.
    if (!initWithTotalParticles(intFor(d, "maxParticles")))
        return false;

    _configName = valueFor(d, "configName").toString();
    _angle = floatFor(d, "angle");
    _angleVar = floatFor(d, "angleVariance");
    _duration = floatFor(d, "duration");
    // Files written with a configuration name store the source factor as a real.
    _blendFunc.src = _configName.empty() ? static_cast<uint32_t>(intFor(d, "blendFuncSource"))
                                         : static_cast<uint32_t>(floatFor(d, "blendFuncSource"));
    _blendFunc.dst = static_cast<uint32_t>(intFor(d, "blendFuncDestination"));
    _startColor = colorFor(d, "startColor");
    _startColorVar = colorFor(d, "startColorVariance");
    _endColor = colorFor(d, "finishColor");
    _endColorVar = colorFor(d, "finishColorVariance");
    _startSize = floatFor(d, "startParticleSize");
    _startSizeVar = floatFor(d, "startParticleSizeVariance");
    _endSize = floatFor(d, "finishParticleSize");
    _endSizeVar = floatFor(d, "finishParticleSizeVariance");
    // The emitter's node position comes from the file; _sourcePosition, the offset new particles
    // are drawn around, is not read here.
    setPosition(floatFor(d, "sourcePositionx"), floatFor(d, "sourcePositiony"));
    _posVar = Vec2(floatFor(d, "sourcePositionVariancex"), floatFor(d, "sourcePositionVariancey"));
    _startSpin = floatFor(d, "rotationStart");
    _startSpinVar = floatFor(d, "rotationStartVariance");
    _endSpin = floatFor(d, "rotationEnd");
    _endSpinVar = floatFor(d, "rotationEndVariance");

    const int emitterType = intFor(d, "emitterType");
    // Only the fields of the chosen mode are read; the other mode's parameters keep their earlier
    // values.
    if (emitterType == static_cast<int>(ParticleEmitterMode::GRAVITY)) {
        _emitterMode = ParticleEmitterMode::GRAVITY;
        _gravity = Vec2(floatFor(d, "gravityx"), floatFor(d, "gravityy"));
        _speed = floatFor(d, "speed");
        _speedVar = floatFor(d, "speedVariance");
        _radialAccel = floatFor(d, "radialAcceleration");
        _radialAccelVar = floatFor(d, "radialAccelVariance");
        _tangentialAccel = floatFor(d, "tangentialAcceleration");
        _tangentialAccelVar = floatFor(d, "tangentialAccelVariance");
        _rotationIsDir = valueFor(d, "rotationIsDir").toBool();
    } else if (emitterType == static_cast<int>(ParticleEmitterMode::RADIUS)) {
        _emitterMode = ParticleEmitterMode::RADIUS;
        // Files written with a configuration name store these as whole numbers.
        auto radiusValue = [&](const char* key) {
            return _configName.empty() ? floatFor(d, key) : static_cast<float>(intFor(d, key));
        };
        // "maxRadius" fills the start radius and "minRadius" the end radius, so a file with a
        // larger max spirals its particles inward.
        _startRadius = radiusValue("maxRadius");
        _startRadiusVar = floatFor(d, "maxRadiusVariance");
        _endRadius = radiusValue("minRadius");
        _endRadiusVar = floatFor(d, "minRadiusVariance");
        _rotatePerSecond = radiusValue("rotatePerSecond");
        _rotatePerSecondVar = floatFor(d, "rotatePerSecondVariance");
    } else {
        logMessage("ParticleSystem: emitterType %d is neither 0 (gravity) nor 1 (radius); not loaded", emitterType);
        return false;
    }

    _life = floatFor(d, "particleLifespan");
    _lifeVar = floatFor(d, "particleLifespanVariance");
    // The rate emits the whole capacity over one lifespan, e.g. 250 particles over 2 s gives 125
    // per second, a particle every 0.008 s.
    _emissionRate = static_cast<float>(_totalParticles) / _life;

    // A batched system takes its texture from the batch node.
    if (_batchNode)
        return true;
    // Everything from here on is about the texture, which a batched system never loads itself.
    _opacityModifyRGB = false;

    std::string textureName = valueFor(d, "textureFileName").toString();
    // The plist's folder replaces any different folder in the texture name: with dirname "fx/",
    // "img/fire.png" becomes "fx/fire.png", "fire.png" becomes "fx/fire.png", and "fx/fire.png"
    // stays as it is.
    const size_t slash = textureName.rfind('/');
    if (slash != std::string::npos) {
        if (!dirname.empty() && dirname != textureName.substr(0, slash + 1))
            textureName = dirname + textureName.substr(slash + 1);
    } else if (!dirname.empty() && !textureName.empty()) {
        textureName = dirname + textureName;
    }

    Texture2D* texture = nullptr;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!textureName.empty() && cache) {
        FileUtils* files = FileUtils::getInstance();
        // Popup notification is switched off only for this load and its previous setting restored,
        // since a texture that cannot be loaded here falls back to the embedded data.
        const bool notify = files->isPopupNotify();
        files->setPopupNotify(false);
        texture = cache->addImage(textureName);
        files->setPopupNotify(notify);
        if (texture)
            setTexture(texture);
    }
    // Embedded data is read only when no file texture was found; a failure to read it fails the
    // whole initialisation.
    if (!texture) {
        const auto embedded = d.find("textureImageData");
        if (embedded != d.end()) {
            const std::string text = embedded->second.toString();
            if (!text.empty()) {
                // With a texture name, the embedded image is cached under that name; without one,
                // it gets a key derived from the data text itself.
                const std::string key = textureName.empty() ? embeddedTextureKey(text) : textureName;
                if (!readEmbeddedTexture(text, key))
                    return false;
            }
        }
    }

    const auto flipped = d.find("yCoordFlipped");
    // Missing means 1; the value multiplies the y movement in update, so -1 mirrors particle
    // motion vertically.
    _yCoordFlipped = flipped == d.end() ? 1 : flipped->second.toInt();
    return true;
}

std::string ParticleSystem::embeddedTextureKey(const std::string& base64Text)
{
    char hash[32];
    // Formats the hash as 16 hex digits, then ':' and the text length; the 32-byte buffer holds
    // both for any 64-bit hash and size.
    std::snprintf(hash, sizeof hash, "%016zx:%zu", std::hash<std::string> {}(base64Text), base64Text.size());
    return std::string("textureImageData:") + hash;
}

bool ParticleSystem::readEmbeddedTexture(const std::string& base64Text, const std::string& key)
{
    // The Base64 decoder takes an unsigned int length, so longer text is refused before the cast.
    if (base64Text.size() > static_cast<size_t>(INT_MAX)) {
        logMessage("ParticleSystem: the embedded image text is too long (%zu bytes); not loaded", base64Text.size());
        return false;
    }
    unsigned char* decoded = nullptr;
    const int decodedLength = base64DecodeAlloc(reinterpret_cast<const unsigned char*>(base64Text.data()),
        static_cast<unsigned int>(base64Text.size()), &decoded);
    // Every failure path frees whatever the helper allocated before returning.
    if (!decoded || decodedLength <= 0) {
        std::free(decoded);
        logMessage("ParticleSystem: \"textureImageData\" is not valid Base64; not loaded");
        return false;
    }
    unsigned char* inflated = nullptr;
    // The inflate limit is the smaller of the helper's bound for this compressed length and
    // kMaxEmbeddedImageBytes; the first buffer is also capped by that limit.
    const uint64_t bound = maxInflatedLength(static_cast<uint64_t>(decodedLength));
    const ssize_t limit = static_cast<ssize_t>(std::min<uint64_t>(bound, kMaxEmbeddedImageBytes));
    const ssize_t inflatedLength = inflateMemoryWithHint(
        decoded, decodedLength, &inflated, std::min<ssize_t>(kInflateFirstBufferSize, limit), limit);
    std::free(decoded);
    if (!inflated || inflatedLength <= 0) {
        std::free(inflated);
        logMessage("ParticleSystem: \"textureImageData\" does not inflate (corrupt, truncated or over %zd MiB); "
                   "not loaded",
            static_cast<ssize_t>(kMaxEmbeddedImageBytes >> 20));
        return false;
    }
    auto* image = new (std::nothrow) Image();
    // The image reads its own copy of the inflated bytes, so the buffer is freed right after,
    // whether or not decoding worked.
    const bool decodedImage = image && image->initWithImageData(inflated, inflatedLength);
    std::free(inflated);
    if (!decodedImage) {
        if (image)
            image->release();
        logMessage("ParticleSystem: \"textureImageData\" holds no image of a known format; not loaded");
        return false;
    }
    TextureCache* cache = Director::getInstance()->getTextureCache();
    Texture2D* texture = cache ? cache->addImage(image, key) : nullptr;
    // The cache call has run by now, so the local reference to the image is dropped on both
    // branches.
    image->release();
    if (texture)
        setTexture(texture);
    else
        logMessage("ParticleSystem: the embedded image could not become a texture; the system has none");
    // A texture that could not be created is logged but is not a failure: the system loads without
    // one.
    return true;
}

// ---- emission -------------------------------------------------------------

bool ParticleSystem::addParticle()
{
    // The capacity, not the allocation, bounds emission; a new particle always takes the record
    // just after the live ones.
    if (_particleCount >= _totalParticles)
        return false;
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

void ParticleSystem::initParticle(ParticleState* particle)
{
    ParticleState& p = *particle;
    // Lifetime is drawn first and clamped at 0; every per-second step below divides the
    // start-to-end difference by it, so a particle reaches its end values just as it dies.
    p.lifeLeft = std::max(0.0f, _life + _lifeVar * randomMinus1To1());
    // Separate statements: the draws must happen in this order.
    p.position.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    p.position.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    // Each channel is clamped to [0, 1] separately, taking one draw per channel in r, g, b, a
    // order.
    auto drawColor = [](const Color4F& base, const Color4F& variance) {
        Color4F c;
        c.r = std::clamp(base.r + variance.r * randomMinus1To1(), 0.0f, 1.0f);
        c.g = std::clamp(base.g + variance.g * randomMinus1To1(), 0.0f, 1.0f);
        c.b = std::clamp(base.b + variance.b * randomMinus1To1(), 0.0f, 1.0f);
        c.a = std::clamp(base.a + variance.a * randomMinus1To1(), 0.0f, 1.0f);
        return c;
    };
    const Color4F start = drawColor(_startColor, _startColorVar);
    const Color4F end = drawColor(_endColor, _endColorVar);
    p.color = start;
    p.colorStep.r = (end.r - start.r) / p.lifeLeft;
    p.colorStep.g = (end.g - start.g) / p.lifeLeft;
    p.colorStep.b = (end.b - start.b) / p.lifeLeft;
    p.colorStep.a = (end.a - start.a) / p.lifeLeft;

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * randomMinus1To1());
    p.size = startSize;
    // With the -1 sentinel as end size no end size is drawn, which also shifts which draw each
    // later parameter gets.
    if (_endSize == kParticleStartSizeEqualToEndSize) {
        p.sizeStep = 0.0f;
    } else {
        const float endSize = std::max(0.0f, _endSize + _endSizeVar * randomMinus1To1());
        p.sizeStep = (endSize - startSize) / p.lifeLeft;
    }

    const float startSpin = _startSpin + _startSpinVar * randomMinus1To1();
    const float endSpin = _endSpin + _endSpinVar * randomMinus1To1();
    p.rotation = startSpin;
    p.rotationStep = (endSpin - startSpin) / p.lifeLeft;

    // GROUPED records no origin; update subtracts nothing for it, so those particles move rigidly
    // with the node.
    if (_positionType == ParticlePositionType::RELATIVE)
        p.emitOrigin = _position;
    else if (_positionType == ParticlePositionType::FREE)
        p.emitOrigin = convertToWorldSpace(Vec2::Zero);

    // One angle draw serves both modes: the launch direction in gravity mode, the starting orbit
    // angle in radius mode.
    const float a = (_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians;
    if (_emitterMode == ParticleEmitterMode::GRAVITY) {
        const float s = _speed + _speedVar * randomMinus1To1();
        p.velocity = Vec2(std::cos(a), std::sin(a)) * s;
        p.radialAccel = _radialAccel + _radialAccelVar * randomMinus1To1();
        p.tangentialAccel = _tangentialAccel + _tangentialAccelVar * randomMinus1To1();
        if (_rotationIsDir)
            p.rotation = std::atan2(p.velocity.y, p.velocity.x) * -kRadiansToDegrees;
    } else {
        const float startRadius = _startRadius + _startRadiusVar * randomMinus1To1();
        const float endRadius = _endRadius + _endRadiusVar * randomMinus1To1();
        p.orbitRadius = startRadius;
        p.orbitRadiusStep
            = _endRadius == kParticleStartRadiusEqualToEndRadius ? 0.0f : (endRadius - startRadius) / p.lifeLeft;
        p.orbitAngle = a;
        p.orbitSpeed = (_rotatePerSecond + _rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

void ParticleSystem::stopSystem()
{
    _active = false;
    // Setting the elapsed time to the duration and clearing the accumulator means a later
    // resetSystem starts emission from scratch.
    _elapsedTime = _duration;
    _emitAccumulator = 0.0f;
}

void ParticleSystem::resetSystem()
{
    _active = true;
    _elapsedTime = 0.0f;
    // The records stay in place with no life left; the next update sees lifeLeft minus dt at or
    // below 0 and removes each one.
    for (int i = 0; i < _particleCount; ++i)
        _particles[i].lifeLeft = 0.0f;
    _updateCursor = _particleCount;
}

void ParticleSystem::setResetOnVisibilityToggle(bool value)
{
    _resetOnVisibilityToggle = value;
    // Matches setVisible: a hidden system that resets on showing starts out stopped.
    if (value && !isVisible())
        stopSystem();
}

// ---- the step -------------------------------------------------------------

void ParticleSystem::update(float dt)
{
    // A rate of 0 turns off both emission and the duration clock, so such a system never stops
    // itself.
    if (_active && _emissionRate != 0.0f) {
        if (_particleCount < _totalParticles) {
            const float interval = 1.0f / _emissionRate;
            _emitAccumulator += dt;
            // Strictly greater: at 125 per second (interval 0.008 s) and dt 1/60 s, 0.0167 emits
            // one and leaves 0.0087, which emits a second and leaves 0.0007 for the next frame.
            while (_emitAccumulator > interval) {
                addParticle();
                _emitAccumulator -= interval;
                // Leaves the loop when full; the remaining budget stays in the accumulator.
                if (_particleCount == _totalParticles)
                    break;
            }
        }
        _elapsedTime += dt;
        if (_duration != kParticleDurationInfinity && _duration < _elapsedTime)
            stopSystem();
    }

    // The cursor walks the live records; it only moves forward when a particle survives, since a
    // removal puts a new record under it.
    _updateCursor = 0;
    Vec2 reference;
    if (_positionType == ParticlePositionType::FREE)
        reference = convertToWorldSpace(Vec2::Zero);
    else if (_positionType == ParticlePositionType::RELATIVE)
        reference = _position;
    // FREE particles are drawn through the inverse world transform; the other types use the
    // identity matrix.
    const Mat4 worldToNode = _positionType == ParticlePositionType::FREE ? getWorldToNodeTransform() : Mat4::Identity;
    const float flipY = static_cast<float>(_yCoordFlipped);

    while (_updateCursor < _particleCount) {
        ParticleState& p = _particles[_updateCursor];
        p.lifeLeft -= dt;
        if (p.lifeLeft > 0.0f) {
            if (_emitterMode == ParticleEmitterMode::GRAVITY) {
                Vec2 radial;
                // A particle exactly at the origin gets no radial or tangential push, avoiding a
                // normalisation of the zero vector.
                if (p.position.x != 0.0f || p.position.y != 0.0f)
                    radial = p.position.getNormalized();
                // The tangent is the radial direction turned a quarter turn counter-clockwise;
                // both are scaled before summing.
                Vec2 tangential(-radial.y, radial.x);
                tangential = tangential * p.tangentialAccel;
                radial = radial * p.radialAccel;
                p.velocity = p.velocity + (radial + tangential + _gravity) * dt;
                p.position = p.position + p.velocity * dt * flipY;
            } else {
                p.orbitAngle += p.orbitSpeed * dt;
                p.orbitRadius += p.orbitRadiusStep * dt;
                // Radius mode sets the position straight from angle and radius instead of
                // integrating, so it never accumulates drift.
                p.position.x = -std::cos(p.orbitAngle) * p.orbitRadius;
                p.position.y = -std::sin(p.orbitAngle) * p.orbitRadius * flipY;
            }
            p.color.r += p.colorStep.r * dt;
            p.color.g += p.colorStep.g * dt;
            p.color.b += p.colorStep.b * dt;
            p.color.a += p.colorStep.a * dt;
            p.size = std::max(0.0f, p.size + p.sizeStep * dt);
            p.rotation += p.rotationStep * dt;

            Vec2 drawAt = p.position;
            // Shifts the particle by how far the emitter's world origin has moved since its birth,
            // measured in node space, so it stays where it was emitted in the world.
            if (_positionType == ParticlePositionType::FREE) {
                Vec3 first(reference.x, reference.y, 0.0f);
                Vec3 second(p.emitOrigin.x, p.emitOrigin.y, 0.0f);
                worldToNode.transformPoint(&first);
                worldToNode.transformPoint(&second);
                drawAt.x -= first.x - second.x;
                drawAt.y -= first.y - second.y;
            } else if (_positionType == ParticlePositionType::RELATIVE) {
                drawAt = drawAt - (reference - p.emitOrigin);
            }
            // A batched system's quads share the batch node's space, so the emitter's own position
            // is added.
            if (_batchNode)
                drawAt = drawAt + _position;
            updateQuadWithParticle(&p, drawAt);
            ++_updateCursor;
        } else {
            // Swap-remove: the last live record moves into this slot and is updated when the loop,
            // with the unchanged cursor, comes back round to it.
            const int32_t freedIndex = p.atlasIndex;
            const int last = _particleCount - 1;
            if (_updateCursor != last)
                _particles[_updateCursor] = _particles[last];
            if (_batchNode) {
                // The dying particle's quad is blanked at its absolute index, the system's run
                // start plus its own index.
                _batchNode->disableParticle(_atlasIndex + freedIndex);
                // The record now outside the live range takes the blanked
                // quad, so the next particle born there reuses it.
                _particles[last].atlasIndex = freedIndex;
            }
            --_particleCount;
            if (_particleCount == 0 && _autoRemoveOnFinish) {
                // Removal can destroy this node, so the method returns at once and skips postStep.
                unscheduleUpdate();
                // The parent may hold the last reference: nothing of this
                // node is touched after the removal.
                if (_parent)
                    _parent->removeChild(this, true);
                return;
            }
        }
    }

    // A batched system's quads are drawn by the batch node, so postStep runs only for an
    // unbatched, visible system.
    if (isVisible() && !_batchNode)
        postStep();
}

void ParticleSystem::updateWithNoTime()
{
    update(0.0f);
}

void ParticleSystem::updateQuadWithParticle(ParticleState*, const Vec2&) { }

void ParticleSystem::postStep() { }

// ---- node -----------------------------------------------------------------

void ParticleSystem::onEnter()
{
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr) {
        // When the script engine takes the event, the node neither enters nor schedules its
        // update.
        if (ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
            return;
    }
    Node::onEnter();
    // Priority 1 schedules the step here, and onExit unschedules it.
    scheduleUpdateWithPriority(1);
}

void ParticleSystem::onExit()
{
    unscheduleUpdate();
    Node::onExit();
}

void ParticleSystem::setVisible(bool visible)
{
    // Only a real change of visibility stops or resets; the node's own flag is set afterwards,
    // either way.
    if (_resetOnVisibilityToggle && visible != isVisible()) {
        if (visible)
            resetSystem();
        else
            stopSystem();
    }
    Node::setVisible(visible);
}

// ---- texture and blending -------------------------------------------------

void ParticleSystem::setTexture(Texture2D* texture)
{
    // The early return keeps a same-texture call from releasing the texture it would then store.
    if (_texture == texture)
        return;
    // The new texture is retained before the old one is released.
    if (texture)
        texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;
    refreshBlendFunc();
}

void ParticleSystem::refreshBlendFunc()
{
    if (!_texture)
        return;
    _opacityModifyRGB = false;
    // Only the default premultiplied function is adjusted: a premultiplied texture keeps it and
    // turns on opacity-modified RGB, any other texture switches to straight alpha.
    if (_blendFunc == BlendFunc::Premultiplied) {
        if (_texture->hasPremultipliedAlpha())
            _opacityModifyRGB = true;
        else
            _blendFunc = BlendFunc::NonPremultiplied;
    }
}

void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    // An identical function is ignored, so refreshBlendFunc does not run again.
    if (_blendFunc.src != blendFunc.src || _blendFunc.dst != blendFunc.dst) {
        _blendFunc = blendFunc;
        refreshBlendFunc();
    }
}

bool ParticleSystem::isBlendAdditive() const
{
    return _blendFunc == BlendFunc::Additive;
}

void ParticleSystem::setBlendAdditive(bool additive)
{
    // Turning additive off goes back to the default for the current texture: straight alpha for a
    // texture without premultiplied alpha, premultiplied otherwise.
    if (additive)
        _blendFunc = BlendFunc::Additive;
    else if (_texture && !_texture->hasPremultipliedAlpha())
        _blendFunc = BlendFunc::NonPremultiplied;
    else
        _blendFunc = BlendFunc::Premultiplied;
}

// ---- batching and capacity ------------------------------------------------

void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode)
        return;
    _batchNode = batchNode;
    // Detaching (null) keeps the old atlas indexes.
    if (batchNode)
        renumberAtlasIndexes(_totalParticles);
}

void ParticleSystem::renumberAtlasIndexes(int count)
{
    // Also bounded by the allocation, so a count larger than the records cannot write past them.
    for (int i = 0; i < count && i < _allocatedCount; ++i)
        _particles[i].atlasIndex = i;
}

void ParticleSystem::setTotalParticles(int totalParticles)
{
    // Records past the allocation do not exist: growing is the quad
    // system's job (it reallocates).
    if (totalParticles < 0 || totalParticles > _allocatedCount) {
        logMessage("ParticleSystem::setTotalParticles: %d is outside the %d allocated particles; kept %d",
            totalParticles, _allocatedCount, _totalParticles);
        return;
    }
    _totalParticles = totalParticles;
    // Shrinking below the live count drops the particles at the end without blanking their quads.
    if (_particleCount > _totalParticles)
        _particleCount = _totalParticles;
}

} // namespace calyx
