/*
 * Builds scene nodes from a binary layout document: a loader creates a node, then reads each
 * property's type, name and value from the reader and passes the decoded value to a matching
 * handler. parseProperties drives the loop and parseOneProperty picks one reader and one handler
 * per property type. Readers always consume a value's bytes, and also record base values with the
 * animation manager for animated names. Handlers apply the few names a plain node knows and log or
 * keep the rest in _customProperties. The library maps class names to retained loaders, and
 * CCBFile holds the retained root of an included sub-document.
 */
#include "engine/ccb-reader/NodeLoader.h"

#include "engine/base/Array.h"
#include "engine/base/Log.h"
#include "engine/base/String.h"
#include "engine/ccb-reader/CCBLocalizationManager.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/Animation.h"
#include "engine/scene/AnimationCache.h"
#include "engine/scene/SpriteFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace calyxbuilder {

namespace {

// The control event a recorded block callback answers to: touch up inside.
constexpr int kTouchUpInside = 32;

// Converts one coordinate by its unit code: 0 keeps it, 1 multiplies by the reader's resolution
// scale, 2 treats it as a fraction of the container dimension truncated toward zero (0.25 of 480
// gives 120), and any other code gives 0.
float scaledUnit(float value, int unit, float containerDimension)
{
    switch (unit) {
    case 0:
        return value;
    case 1:
        return value * CCBReader::getResolutionScale();
    case 2:
        return std::trunc(containerDimension * value);
    default:
        return 0.0f;
    }
}

// The extra properties a document root lets an including document override.
bool isOverridable(calyx::Node* root, const std::string& name)
{
    // The list of overridable names lives in the root's user object as an array of strings; a root
    // without such an array has no overridable names.
    auto* names = dynamic_cast<calyx::__Array*>(root->getUserObject());
    if (!names)
        return false;
    for (int i = 0; i < names->count(); ++i) {
        auto* entry = dynamic_cast<calyx::__String*>(names->getObjectAtIndex(i));
        // A non-string entry ends the search with false, even if a later entry would match.
        if (!entry)
            return false;
        if (entry->compare(name.c_str()) == 0)
            return true;
    }
    return false;
}

void addOverridableName(calyx::Node* root, const std::string& name)
{
    // The array is created on first use and attached as the user object, so later calls append to
    // it; duplicate names are appended again.
    auto* names = dynamic_cast<calyx::__Array*>(root->getUserObject());
    if (!names) {
        names = calyx::__Array::create();
        root->setUserObject(names);
    }
    names->addObject(calyx::__String::create(name));
}

} // namespace

// Measures the converted coordinates from one of four container corners: corner 0 keeps both, 1
// measures y down from the height, 2 measures both from the far edges, 3 measures x from the
// width. With a 480x320 container, corner 2 and point (10, 20) in unit 0 give (470, 300); an
// unknown corner gives the origin.
calyx::Vec2 getAbsolutePosition(
    const calyx::Vec2& point, int corner, int xUnit, int yUnit, const calyx::Size& containerSize, const std::string&)
{
    const float x = scaledUnit(point.x, xUnit, containerSize.width);
    const float y = scaledUnit(point.y, yUnit, containerSize.height);
    const float w = containerSize.width;
    const float h = containerSize.height;
    switch (corner) {
    case 0:
        return { x, y };
    case 1:
        return { x, h - y };
    case 2:
        return { w - x, h - y };
    case 3:
        return { w - x, y };
    default:
        return { 0.0f, 0.0f };
    }
}

void setRelativeScale(calyx::Node* node, float scaleX, float scaleY, int type, const std::string&)
{
    // Only type 1 applies the resolution scale; every other type sets the raw values.
    if (type == 1) {
        scaleX *= CCBReader::getResolutionScale();
        scaleY *= CCBReader::getResolutionScale();
    }
    node->setScaleX(scaleX);
    node->setScaleY(scaleY);
}

uint8_t documentOpacity(float fraction)
{
    if (std::isnan(fraction))
        return 0;
    return static_cast<uint8_t>(std::clamp(fraction, 0.0f, 1.0f) * 255.0f);
}

// Saturating float-to-int conversion: NaN becomes 0 and values at or beyond either int limit
// become that limit, so the final cast never overflows.
int documentInt(float value)
{
    if (std::isnan(value))
        return 0;
    // The float form of the int maximum rounds up to 2147483648, so the >= comparison also catches
    // values that would overflow the cast.
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

uint8_t documentColourByte(float channel)
{
    // The scaled channel is truncated and then masked to its low eight bits, so 1.0 gives 255 and
    // 0.5 gives 127; values outside 0 to 1 wrap modulo 256.
    return static_cast<uint8_t>(documentInt(channel * 255.0f) & 0xFF);
}

NodeLoader::NodeLoader() = default;
NodeLoader::~NodeLoader() = default;

calyx::Node* NodeLoader::loadNode(calyx::Node* parent, CCBReader* reader)
{
    // _customProperties is emptied after every node creation, so values gathered for an earlier
    // node do not carry into this one.
    calyx::Node* node = createNode(parent, reader);
    _customProperties.clear();
    return node;
}

calyx::Node* NodeLoader::createNode(calyx::Node*, CCBReader*)
{
    // The base loader ignores parent and reader and makes a plain node.
    return calyx::Node::create();
}

void NodeLoader::logUnexpected(const std::string& name)
{
    calyx::logMessage("Unexpected property: '%s'!\n", name.c_str());
}

bool NodeLoader::parseProperties(calyx::Node* node, calyx::Node* parent, CCBReader* reader)
{
    // The stream starts with the count of regular properties, then the count of extra properties;
    // extras come after all regular ones.
    const int regularCount = reader->readInt(false);
    const int extraCount = reader->readInt(false);
    if (reader->isMalformed())
        return false;
    onStartProperties(node, parent, reader);
    // Extra properties of a sub-document placeholder belong to the sub-document's root.
    auto* placeholder = dynamic_cast<CCBFile*>(node);
    // The sum is taken in long long so two large counts cannot overflow int.
    const long long total = static_cast<long long>(regularCount) + extraCount;
    // The loop also stops as soon as the reader marks the stream malformed.
    for (long long i = 0; i < total && !reader->isMalformed(); ++i) {
        const bool extra = i >= regularCount;
        const int type = reader->readInt(false);
        const std::string name = reader->readCachedString();
        if (reader->isMalformed())
            return false;
        bool apply = true;
        // Once redirected, node stays the sub-document root for the remaining properties and for
        // onEndProperties; a name the root does not list is still read but not applied.
        if (placeholder && placeholder->getCCBFileNode() && extra) {
            node = placeholder->getCCBFileNode();
            apply = isOverridable(node, name);
        } else if (extra && node == reader->getAnimationManager()->getRootNode()) {
            addOverridableName(node, name);
        }
        // Types above the last known type stop parsing with a reader failure.
        if (type > CCBReader::kLastPropertyType) {
            calyx::logMessage("Unexpected property type: '%d'!\n", type);
            // The value's bytes are unknown, so nothing after it can be read.
            reader->fail("unknown property type %d for '%s'", type, name.c_str());
            return false;
        }
        // The apply flag only gates the handler; the value is always read so the stream stays
        // aligned.
        if (!parseOneProperty(node, parent, reader, type, name, apply))
            return false;
    }
    if (reader->isMalformed())
        return false;
    onEndProperties(node, parent, reader);
    return true;
}

bool NodeLoader::parseOneProperty(
    calyx::Node* node, calyx::Node* parent, CCBReader* reader, int type, const std::string& name, bool apply)
{
    // Handlers run only on a value read whole.
    auto ok = [&] { return apply && !reader->isMalformed(); };
    // Each case reads its value first and calls the handler only if apply holds and the read left
    // the reader sound.
    switch (type) {
    case CCBReader::kPosition: {
        const calyx::Vec2 v = parsePropPosition(node, parent, reader, name);
        if (ok())
            handlePropPosition(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kPoint: {
        const calyx::Vec2 v = parsePropPoint(node, parent, reader);
        if (ok())
            handlePropPoint(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kPointLock: {
        const calyx::Vec2 v = parsePropPointLock(node, parent, reader);
        if (ok())
            handlePropPointLock(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kSize: {
        const calyx::Size v = parsePropSize(node, parent, reader);
        if (ok())
            handlePropSize(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kScaleLock: {
        const calyx::Vec2 v = parsePropScaleLock(node, parent, reader, name);
        if (ok())
            handlePropScaleLock(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kFloat: {
        const float v = parsePropFloat(node, parent, reader, name);
        if (ok())
            handlePropFloat(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kFloatXY: {
        const calyx::Vec2 v = parsePropFloatXY(node, parent, reader);
        if (ok())
            handlePropFloatXY(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kDegrees: {
        const float v = parsePropDegrees(node, parent, reader, name);
        if (ok())
            handlePropDegrees(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kFloatScale: {
        const float v = parsePropFloatScale(node, parent, reader);
        if (ok())
            handlePropFloatScale(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kInteger: {
        const int v = parsePropInteger(node, parent, reader);
        if (ok())
            handlePropInteger(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kIntegerLabeled: {
        const int v = parsePropIntegerLabeled(node, parent, reader);
        if (ok())
            handlePropIntegerLabeled(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kFloatVar: {
        const calyx::Vec2 v = parsePropFloatVar(node, parent, reader);
        if (ok())
            handlePropFloatVar(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kCheck: {
        const bool v = parsePropCheck(node, parent, reader, name);
        if (ok())
            handlePropCheck(node, parent, name, v, reader);
        break;
    }
    // Sprite frames and textures share one reader and one handler.
    case CCBReader::kSpriteFrame:
    case CCBReader::kTexture: {
        calyx::SpriteFrame* v = parsePropSpriteFrame(node, parent, reader, name);
        if (ok())
            handlePropSpriteFrame(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kAnimation: {
        calyx::Animation* v = parsePropAnimation(node, parent, reader);
        if (ok())
            handlePropAnimation(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kByte: {
        const unsigned char v = parsePropByte(node, parent, reader, name);
        if (ok())
            handlePropByte(node, parent, name, v, reader);
        break;
    }
    // Three- and four-component colours share one reader, which reads four floats in both cases.
    case CCBReader::kColor3:
    case CCBReader::kColor4: {
        const calyx::Color3B v = parsePropColor3(node, parent, reader, name);
        if (ok())
            handlePropColor3(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kColor4FVar: {
        const auto v = parsePropColor4FVar(node, parent, reader);
        if (ok())
            handlePropColor4FVar(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kFlip: {
        const auto v = parsePropFlip(node, parent, reader);
        if (ok())
            handlePropFlip(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kBlendmode: {
        const calyx::BlendFunc v = parsePropBlendmode(node, parent, reader);
        if (ok())
            handlePropBlendmode(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kFntFile: {
        const std::string v = parsePropFntFile(node, parent, reader);
        if (ok())
            handlePropFntFile(node, parent, name, v, reader);
        break;
    }
    // Font, font name and file name values are all read as bare strings without the root path
    // prefix.
    case CCBReader::kFontTTF:
    case CCBReader::kFontName:
    case CCBReader::kFileName: {
        const std::string v = parsePropFontTTF(node, parent, reader);
        if (ok())
            handlePropFontTTF(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kString: {
        const std::string v = parsePropString(node, parent, reader);
        if (ok())
            handlePropString(node, parent, name, v, reader);
        break;
    }
    case CCBReader::kText: {
        const std::string v = parsePropText(node, parent, reader);
        if (ok())
            handlePropText(node, parent, name, v, reader);
        break;
    }
    // The block data is deleted here after the handler, so handlers must not keep the pointer; a
    // null result skips the handler.
    case CCBReader::kBlock:
    case CCBReader::kBlockControl: {
        BlockControlData* v = parsePropBlockControl(node, parent, reader);
        if (v && ok())
            handlePropBlockControl(node, parent, name, v, reader);
        delete v;
        break;
    }
    case CCBReader::kCCBFile: {
        calyx::Node* v = parsePropCCBFile(node, parent, reader);
        if (ok())
            handlePropCCBFile(node, parent, name, v, reader);
        break;
    }
    default:
        break;
    }
    // A handler or reader that marks the stream malformed turns into a false return, which ends
    // parseProperties.
    return !reader->isMalformed();
}

// ---- Readers

calyx::Vec2 NodeLoader::parsePropPosition(
    calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name)
{
    // A position is stored as two floats followed by three bytes: corner, x unit and y unit.
    const float x = reader->readFloat();
    const float y = reader->readFloat();
    const int corner = reader->readByte();
    const int xUnit = reader->readByte();
    const int yUnit = reader->readByte();
    // Percentage and corner arithmetic use the parent's container size from the animation manager.
    const calyx::Size container = reader->getAnimationManager()->getContainerSize(parent);
    if (reader->getAnimatedProperties().count(name)) {
        // The base value keeps the raw document fields, not the converted position, so the
        // animation manager receives units and corner along with the coordinates.
        reader->getAnimationManager()->setBaseValue(
            calyx::Value(calyx::ValueVector {
                calyx::Value(x), calyx::Value(y), calyx::Value(corner), calyx::Value(xUnit), calyx::Value(yUnit) }),
            node, name);
    }
    return getAbsolutePosition(calyx::Vec2(x, y), corner, xUnit, yUnit, container, name);
}

calyx::Vec2 NodeLoader::parsePropPoint(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    const float x = reader->readFloat();
    const float y = reader->readFloat();
    return { x, y };
}

calyx::Vec2 NodeLoader::parsePropPointLock(calyx::Node* node, calyx::Node* parent, CCBReader* reader)
{
    return parsePropPoint(node, parent, reader);
}

calyx::Size NodeLoader::parsePropSize(calyx::Node*, calyx::Node* parent, CCBReader* reader)
{
    float dims[2];
    dims[0] = reader->readFloat();
    dims[1] = reader->readFloat();
    // Width and height units are read in that order as the two bytes after the floats.
    const int units[2] = { reader->readByte(), reader->readByte() };
    const calyx::Size container = reader->getAnimationManager()->getContainerSize(parent);
    const float containerDims[2] = { container.width, container.height };
    for (int i = 0; i < 2; ++i) {
        // Unit 3 subtracts from the container dimension: with a container height of 320, a stored
        // 20 gives 300. An unknown unit is logged and leaves the value unscaled.
        switch (units[i]) {
        case 0:
            break;
        case 1:
            dims[i] *= CCBReader::getResolutionScale();
            break;
        case 2:
            dims[i] = std::trunc(containerDims[i] * dims[i]);
            break;
        case 3:
            dims[i] = containerDims[i] - dims[i];
            break;
        default:
            calyx::logMessage("Unknown CCB type.");
            break;
        }
    }
    return { dims[0], dims[1] };
}

calyx::Vec2 NodeLoader::parsePropScaleLock(calyx::Node* node, calyx::Node*, CCBReader* reader, const std::string& name)
{
    float x = reader->readFloat();
    float y = reader->readFloat();
    const int type = reader->readByte();
    // On a bad read the node is left untouched and a zero vector is returned.
    if (reader->isMalformed())
        return {};
    // The scale is applied to the node here during parsing, before any handler runs, and is
    // applied again by handlePropScaleLock for the name "scale".
    setRelativeScale(node, x, y, type, name);
    // The base value stores the unscaled pair and the type code.
    if (reader->getAnimatedProperties().count(name)) {
        reader->getAnimationManager()->setBaseValue(
            calyx::Value(calyx::ValueVector { calyx::Value(x), calyx::Value(y), calyx::Value(type) }), node, name);
    }
    // The returned pair is scaled the same way setRelativeScale scaled it, so handlers see the
    // values that reached the node.
    if (type == 1) {
        x *= CCBReader::getResolutionScale();
        y *= CCBReader::getResolutionScale();
    }
    return { x, y };
}

float NodeLoader::parsePropFloat(calyx::Node* node, calyx::Node*, CCBReader* reader, const std::string& name)
{
    const float value = reader->readFloat();
    if (reader->getAnimatedProperties().count(name))
        reader->getAnimationManager()->setBaseValue(calyx::Value(value), node, name);
    return value;
}

float NodeLoader::parsePropDegrees(calyx::Node* node, calyx::Node* parent, CCBReader* reader, const std::string& name)
{
    return parsePropFloat(node, parent, reader, name);
}

float NodeLoader::parsePropFloatScale(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    float value = reader->readFloat();
    // The float is followed by an int code; only code 1 applies the resolution scale.
    if (reader->readInt(false) == 1)
        value *= CCBReader::getResolutionScale();
    return value;
}

int NodeLoader::parsePropInteger(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    return reader->readInt(true);
}

int NodeLoader::parsePropIntegerLabeled(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    return reader->readInt(true);
}

calyx::Vec2 NodeLoader::parsePropFloatVar(calyx::Node* node, calyx::Node* parent, CCBReader* reader)
{
    return parsePropPoint(node, parent, reader);
}

calyx::Vec2 NodeLoader::parsePropFloatXY(calyx::Node* node, calyx::Node* parent, CCBReader* reader)
{
    return parsePropPoint(node, parent, reader);
}

bool NodeLoader::parsePropCheck(calyx::Node* node, calyx::Node*, CCBReader* reader, const std::string& name)
{
    const bool value = reader->readBool();
    if (reader->getAnimatedProperties().count(name))
        reader->getAnimationManager()->setBaseValue(calyx::Value(value), node, name);
    return value;
}

calyx::SpriteFrame* NodeLoader::parsePropSpriteFrame(
    calyx::Node* node, calyx::Node*, CCBReader* reader, const std::string& name)
{
    calyx::SpriteFrame* frame = reader->readSpriteFrame();
    // Only a non-null frame is stored with the animation manager.
    if (frame && reader->getAnimatedProperties().count(name))
        reader->getAnimationManager()->setObject(frame, node, name);
    return frame;
}

calyx::Animation* NodeLoader::parsePropAnimation(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    // The root path is prepended before taking the last path component, so only the final file
    // name reaches the animation cache.
    const std::string file
        = CCBReader::lastPathComponent((reader->getCCBRootPath() + reader->readCachedString()).c_str());
    // Both strings are read before any check, so the stream advances even when the result is null.
    const std::string name = CCBReader::lastPathComponent(reader->readCachedString().c_str());
    if (reader->isMalformed() || name.empty())
        return nullptr;
    calyx::AnimationCache* cache = calyx::AnimationCache::getInstance();
    // The cache loads the file each time before looking up the animation by name.
    cache->addAnimationsWithFile(file);
    return cache->getAnimation(name);
}

calyx::Ref* NodeLoader::parsePropTexture(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    // Reads the same bytes as a sprite frame and returns them as a plain Ref.
    return reader->readSpriteFrame();
}

unsigned char NodeLoader::parsePropByte(calyx::Node* node, calyx::Node*, CCBReader* reader, const std::string& name)
{
    const unsigned char value = reader->readByte();
    if (reader->getAnimatedProperties().count(name))
        reader->getAnimationManager()->setBaseValue(calyx::Value(value), node, name);
    return value;
}

calyx::Color3B NodeLoader::parsePropColor3(calyx::Node* node, calyx::Node*, CCBReader* reader, const std::string& name)
{
    const float r = reader->readFloat();
    const float g = reader->readFloat();
    const float b = reader->readFloat();
    // The fourth float is read and discarded to keep the stream aligned.
    reader->readFloat();
    const calyx::Color3B colour(documentColourByte(r), documentColourByte(g), documentColourByte(b));
    if (reader->getAnimatedProperties().count(name)) {
        calyx::ValueMap base;
        // The base value holds the unmasked integers, while the returned colour holds the masked
        // bytes, so out-of-range channels differ between the two.
        base["r"] = calyx::Value(documentInt(r * 255.0f));
        base["g"] = calyx::Value(documentInt(g * 255.0f));
        base["b"] = calyx::Value(documentInt(b * 255.0f));
        reader->getAnimationManager()->setBaseValue(calyx::Value(std::move(base)), node, name);
    }
    return colour;
}

std::pair<calyx::Color4F, calyx::Color4F> NodeLoader::parsePropColor4FVar(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    std::pair<calyx::Color4F, calyx::Color4F> result;
    // Eight floats are read: red, green, blue and alpha of the first colour, then the same for the
    // second.
    for (calyx::Color4F* colour : { &result.first, &result.second }) {
        colour->r = reader->readFloat();
        colour->g = reader->readFloat();
        colour->b = reader->readFloat();
        colour->a = reader->readFloat();
    }
    return result;
}

std::pair<bool, bool> NodeLoader::parsePropFlip(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    const bool x = reader->readBool();
    const bool y = reader->readBool();
    return { x, y };
}

calyx::BlendFunc NodeLoader::parsePropBlendmode(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    calyx::BlendFunc blend;
    // Source and destination factors are read as ints and stored unsigned.
    blend.src = static_cast<unsigned>(reader->readInt(false));
    blend.dst = static_cast<unsigned>(reader->readInt(false));
    return blend;
}

std::string NodeLoader::parsePropFntFile(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    // The root path is prefixed to the stored font file name.
    return reader->getCCBRootPath() + reader->readCachedString();
}

std::string NodeLoader::parsePropString(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    const std::string text = reader->readCachedString();
    // The flag follows the text; when set, the text is used as a localization key.
    const bool localized = reader->readBool();
    return localized ? localizeText(text) : text;
}

std::string NodeLoader::parsePropText(calyx::Node* node, calyx::Node* parent, CCBReader* reader)
{
    return parsePropString(node, parent, reader);
}

std::string NodeLoader::parsePropFontTTF(calyx::Node*, calyx::Node*, CCBReader* reader)
{
    return reader->readCachedString();
}

BlockData* NodeLoader::parsePropBlock(calyx::Node* node, calyx::Node* parent, CCBReader* reader)
{
    // Consumes the same bytes as a control block and discards the result.
    delete parsePropBlockControl(node, parent, reader);
    return nullptr;
}

BlockControlData* NodeLoader::parsePropBlockControl(calyx::Node* node, calyx::Node*, CCBReader* reader)
{
    const std::string selector = reader->readCachedString();
    const int target = reader->readInt(false);
    // A target of 0 records nothing; a bad read also records nothing.
    if (reader->isMalformed() || target == 0)
        return nullptr;
    // Callbacks are recorded by name for the scripts; no binding is built.
    if (target == 1) {
        // Target 1 adds the node, selector and event to the reader's document callback lists; any
        // other nonzero target adds them to the owner lists, in the same order.
        reader->addDocumentCallbackNode(node);
        reader->addDocumentCallbackName(selector);
        reader->addDocumentCallbackControlEvents(kTouchUpInside);
    } else {
        reader->addOwnerCallbackNode(node);
        reader->addOwnerCallbackName(selector);
        reader->addOwnerCallbackControlEvents(kTouchUpInside);
    }
    return nullptr;
}

calyx::Node* NodeLoader::parsePropCCBFile(calyx::Node* node, calyx::Node*, CCBReader* reader)
{
    const std::string name = reader->readCachedString();
    if (reader->isMalformed())
        return nullptr;
    // The referenced name is reduced to its last path component, its extension is replaced with
    // ".ccbi", and it is resolved to a full path for the cycle check.
    const std::string file = CCBReader::deletePathExtension(
                                 CCBReader::lastPathComponent((reader->getCCBRootPath() + name).c_str()).c_str())
        + ".ccbi";
    const std::string path = calyx::FileUtils::getInstance()->fullPathForFilename(file);

    // The chain is a local copy, so extending it never changes the parent reader's chain.
    std::vector<std::string> chain = reader->getDocumentChain();
    // A path already in the chain would include itself, directly or through other documents, and
    // is left out with a log message.
    if (std::find(chain.begin(), chain.end(), path) != chain.end()) {
        calyx::logMessage("CCBReader: sub-document %s includes itself; left out", file.c_str());
        return nullptr;
    }
    // Depth is the chain length before this document is added, compared with the reader's maximum.
    if (static_cast<int>(chain.size()) >= CCBReader::kMaxDocumentDepth) {
        calyx::logMessage("CCBReader: sub-document %s nested too deep; left out", file.c_str());
        return nullptr;
    }
    chain.push_back(path);

    // The child reader is created from the parent reader and autoreleased, so its lifetime is tied
    // to the autorelease pool.
    auto data = std::make_shared<calyx::Data>(calyx::FileUtils::getInstance()->getDataFromFile(path));
    auto* child = new CCBReader(reader);
    child->autorelease();
    child->setDocumentChain(std::move(chain));
    // The placeholder's content size as it stands now becomes the child's root container size, so
    // only size properties read earlier in the stream count.
    child->getAnimationManager()->setRootContainerSize(node->getContentSize());
    child->setData(std::move(data));
    child->setOwner(reader->getOwner());
    child->getAnimationManager()->setOwner(reader->getOwner());

    // The parent's animation managers are passed in for the child's read.
    calyx::Node* root = child->readFile(false, reader->getAnimationManagers());
    if (!root) {
        calyx::logMessage("CCBReader: sub-document %s could not be read; its placeholder stays empty", file.c_str());
        return nullptr;
    }
    // A sub-document with an autoplay sequence starts it at once with zero tween duration.
    if (CCBAnimationManager* manager = child->getAnimationManager(); manager->getAutoPlaySequenceId() != -1)
        manager->runAnimationsForSequenceIdTweenDuration(manager->getAutoPlaySequenceId(), 0.0f);
    // Owner callbacks and outlets of a script-controlled child without an owner are merged into
    // the parent reader. Names and nodes are appended as separate lists, and only when both lists
    // are non-empty.
    if (reader->isScriptControlled() && child->isScriptControlled() && !child->getOwner()) {
        const calyx::ValueVector callbackNames = child->getOwnerCallbackNames();
        auto& callbackNodes = child->getOwnerCallbackNodes();
        if (!callbackNames.empty() && !callbackNodes.empty()) {
            for (const calyx::Value& name : callbackNames)
                reader->addOwnerCallbackName(name.toString());
            for (calyx::Node* callbackNode : callbackNodes)
                reader->addOwnerCallbackNode(callbackNode);
        }
        const calyx::ValueVector outletNames = child->getOwnerOutletNames();
        auto& outletNodes = child->getOwnerOutletNodes();
        if (!outletNames.empty() && !outletNodes.empty()) {
            for (const calyx::Value& name : outletNames)
                reader->addOwnerOutletName(name.toString());
            for (calyx::Node* outletNode : outletNodes)
                reader->addOwnerOutletNode(outletNode);
        }
    }
    return root;
}

// ---- Handlers

void NodeLoader::handlePropPosition(
    calyx::Node* node, calyx::Node*, const std::string& name, const calyx::Vec2& value, CCBReader*)
{
    // Each handler applies only the names it knows; any other name is logged.
    if (name == "position")
        node->setPosition(value);
    else
        logUnexpected(name);
}

void NodeLoader::handlePropPoint(
    calyx::Node* node, calyx::Node*, const std::string& name, const calyx::Vec2& value, CCBReader*)
{
    if (name == "anchorPoint")
        node->setAnchorPoint(value);
    else
        logUnexpected(name);
}

void NodeLoader::handlePropPointLock(
    calyx::Node*, calyx::Node*, const std::string& name, const calyx::Vec2&, CCBReader*)
{
    logUnexpected(name);
}

void NodeLoader::handlePropSize(
    calyx::Node* node, calyx::Node*, const std::string& name, const calyx::Size& value, CCBReader*)
{
    if (name == "contentSize")
        node->setContentSize(value);
    else
        logUnexpected(name);
}

void NodeLoader::handlePropScaleLock(
    calyx::Node* node, calyx::Node*, const std::string& name, const calyx::Vec2& value, CCBReader*)
{
    if (name == "scale") {
        node->setScaleX(value.x);
        node->setScaleY(value.y);
    } else {
        logUnexpected(name);
    }
}

void NodeLoader::handlePropFloat(calyx::Node* node, calyx::Node*, const std::string& name, float value, CCBReader*)
{
    // A plain node's "opacity" runs from 0 to 1 in documents.
    if (name == "opacity")
        node->setOpacity(documentOpacity(value));
    // Every float, opacity included, is also kept as a custom property.
    _customProperties[name] = calyx::Value(value);
}

void NodeLoader::handlePropDegrees(calyx::Node* node, calyx::Node*, const std::string& name, float value, CCBReader*)
{
    if (name == "rotation")
        node->setRotation(value);
    else if (name == "rotationX")
        node->setRotationSkewX(value);
    else if (name == "rotationY")
        node->setRotationSkewY(value);
    else
        logUnexpected(name);
}

void NodeLoader::handlePropFloatScale(calyx::Node*, calyx::Node*, const std::string& name, float, CCBReader*)
{
    logUnexpected(name);
}

void NodeLoader::handlePropInteger(calyx::Node* node, calyx::Node*, const std::string& name, int value, CCBReader*)
{
    // "tag" sets the node's tag; any other integer is kept as a custom property without a log.
    if (name == "tag")
        node->setTag(value);
    else
        _customProperties[name] = calyx::Value(value);
}

void NodeLoader::handlePropIntegerLabeled(calyx::Node*, calyx::Node*, const std::string& name, int, CCBReader*)
{
    logUnexpected(name);
}

void NodeLoader::handlePropFloatVar(calyx::Node*, calyx::Node*, const std::string& name, const calyx::Vec2&, CCBReader*)
{
    logUnexpected(name);
}

void NodeLoader::handlePropFloatXY(
    calyx::Node* node, calyx::Node*, const std::string& name, const calyx::Vec2& value, CCBReader*)
{
    if (name == "skew") {
        node->setSkewX(value.x);
        node->setSkewY(value.y);
    } else {
        logUnexpected(name);
    }
}

void NodeLoader::handlePropCheck(calyx::Node* node, calyx::Node*, const std::string& name, bool value, CCBReader*)
{
    // Booleans other than the two node flags are kept as custom properties without a log.
    if (name == "visible")
        node->setVisible(value);
    else if (name == "ignoreAnchorPointForPosition")
        node->ignoreAnchorPointForPosition(value);
    else
        _customProperties[name] = calyx::Value(value);
}

void NodeLoader::handlePropSpriteFrame(
    calyx::Node*, calyx::Node*, const std::string& name, calyx::SpriteFrame*, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropAnimation(calyx::Node*, calyx::Node*, const std::string& name, calyx::Animation*, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropTexture(calyx::Node*, calyx::Node*, const std::string& name, calyx::Ref*, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropByte(calyx::Node*, calyx::Node*, const std::string& name, unsigned char, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropColor3(
    calyx::Node*, calyx::Node*, const std::string& name, const calyx::Color3B&, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropColor4FVar(
    calyx::Node*, calyx::Node*, const std::string& name, const std::pair<calyx::Color4F, calyx::Color4F>&, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropFlip(calyx::Node*, calyx::Node*, const std::string& name, std::pair<bool, bool>, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropBlendmode(
    calyx::Node*, calyx::Node*, const std::string& name, const calyx::BlendFunc&, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropFntFile(calyx::Node*, calyx::Node*, const std::string& name, const std::string&, CCBReader*)
{
    logUnexpected(name);
}

void NodeLoader::handlePropString(
    calyx::Node* node, calyx::Node*, const std::string& name, const std::string& value, CCBReader*)
{
    // "name" sets the node name; any other string is logged and also kept as a custom property.
    if (name == "name") {
        node->setName(value);
        return;
    }
    logUnexpected(name);
    _customProperties[name] = calyx::Value(value);
}

void NodeLoader::handlePropText(calyx::Node*, calyx::Node*, const std::string& name, const std::string&, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropUnused(calyx::Node*, calyx::Node*, const std::string& name, const std::string&, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropBlock(calyx::Node*, calyx::Node*, const std::string& name, BlockData*, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropBlockControl(
    calyx::Node*, calyx::Node*, const std::string& name, BlockControlData*, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropCCBFile(calyx::Node*, calyx::Node*, const std::string& name, calyx::Node*, CCBReader*)
{
    logUnexpected(name);
}
void NodeLoader::handlePropFontTTF(calyx::Node*, calyx::Node*, const std::string& name, const std::string&, CCBReader*)
{
    logUnexpected(name);
}

void NodeLoader::onStartProperties(calyx::Node*, calyx::Node*, CCBReader*) { }
void NodeLoader::onEndProperties(calyx::Node*, calyx::Node*, CCBReader*) { }

std::string NodeLoader::localizeText(const std::string& key)
{
    // Looks the key up in the shared localization manager.
    return calyxBuilder::CCBLocalizationManager::sharedManager()->localizedStringForKey(key);
}

// ---- Library and placeholder

NodeLoaderLibrary::NodeLoaderLibrary() = default;

// Releases each loader the library retained at registration.
NodeLoaderLibrary::~NodeLoaderLibrary()
{
    for (auto& entry : _loaders)
        entry.second->release();
}

void NodeLoaderLibrary::registerNodeLoader(const char* className, NodeLoader* loader)
{
    // Null names or loaders are ignored.
    if (!className || !loader)
        return;
    // Only a new name retains its loader; a duplicate name keeps the first loader and the second
    // one is not retained.
    if (_loaders.emplace(className, loader).second)
        loader->retain();
}

NodeLoader* NodeLoaderLibrary::getNodeLoader(const char* className) const
{
    // A null class name is looked up as the empty string.
    auto found = _loaders.find(className ? className : "");
    return found == _loaders.end() ? nullptr : found->second;
}

CCBFile* CCBFile::create()
{
    auto* file = new CCBFile();
    // A failed init deletes the object directly, since it was never autoreleased.
    if (!file->init()) {
        delete file;
        return nullptr;
    }
    file->autorelease();
    return file;
}

CCBFile::~CCBFile()
{
    // Releases the sub-document root retained by setCCBFileNode.
    if (_ccbFileNode)
        _ccbFileNode->release();
}

void CCBFile::setCCBFileNode(calyx::Node* node)
{
    // Retaining before releasing keeps the node alive when the same node is set twice; null clears
    // the stored root.
    if (node)
        node->retain();
    if (_ccbFileNode)
        _ccbFileNode->release();
    _ccbFileNode = node;
}

} // namespace calyxbuilder
