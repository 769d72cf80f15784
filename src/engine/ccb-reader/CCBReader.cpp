/*
 * Reads a binary scene document into a node tree. A bit-level cursor over shared bytes decodes
 * gamma-coded integers, tagged floats and length-prefixed strings, and the section readers consume
 * the header, string table, animation sequences and then the recursive node records, in that fixed
 * order. Every primitive checks bounds through canRead, and once fail has set the sticky
 * _malformed flag it returns zero or empty, so callers may test the flag after a run of reads
 * rather than after each one. Node loaders from the library build each node and parse its
 * properties back through this reader, while the reader's animation manager collects sequences,
 * per-node keyframes, outlets and callbacks. The entry points reset all per-document state, load
 * the data and run readFile, then start the auto-play sequence and attach each collected animation
 * manager to its node as user object.
 */
#include "engine/ccb-reader/CCBReader.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace calyxbuilder {

// Copied into _scriptControlled by readHeader for each document, so a change affects only
// documents read afterwards.
bool CCBReader::s_scriptControlledDefault = true;
float CCBReader::s_resolutionScale = 1.0f;

namespace {

// The longest gamma prefix a value fitting in 32 bits can have.
constexpr int kMaxGammaZeros = 32;

// The director's window size: the root container size init gives every new animation manager, and
// the parent size the two-argument entry points pass on.
calyx::Size windowSize()
{
    return calyx::Director::getInstance()->getWinSize();
}

// Whether the bytes open with a scene document's magic number, "ibcc" (the
// little-endian 'ccbi').
bool hasDocumentMagic(const unsigned char* bytes, size_t size)
{
    return bytes && size >= 4
        && (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24)
        == 0x63636269u;
}

} // namespace

CCBReader::CCBReader(NodeLoaderLibrary* library, CCBMemberVariableAssigner* assigner, CCBSelectorResolver* resolver,
    NodeLoaderListener* listener)
    : _library(library)
    , _listener(listener)
    , _memberVariableAssigner(assigner)
    , _selectorResolver(resolver)
{
    // The library is retained for the reader's lifetime and released in the destructor; assigner,
    // resolver and listener are held without retaining.
    if (_library)
        _library->retain();
    init();
}

CCBReader::CCBReader(CCBReader* parent)
{
    // A reader for an embedded document takes its parent's library, targets, root path and
    // document chain, plus a copy of the set of sprite sheets already loaded, so those sheets are
    // not added again; init still gives it its own animation manager.
    if (parent) {
        _loadedSpriteSheets = parent->_loadedSpriteSheets;
        _library = parent->_library;
        if (_library)
            _library->retain();
        _listener = parent->_listener;
        _memberVariableAssigner = parent->_memberVariableAssigner;
        _selectorResolver = parent->_selectorResolver;
        _rootPath = parent->_rootPath;
        _documentChain = parent->_documentChain;
    }
    init();
}

CCBReader::CCBReader()
{
    init();
}

CCBReader::~CCBReader()
{
    // Releases the references the reader holds; any of them may be null.
    if (_owner)
        _owner->release();
    if (_library)
        _library->release();
    if (_animationManager)
        _animationManager->release();
}

void CCBReader::init()
{
    // The release after setAnimationManager gives up the creation reference, so the reader's
    // retain is what keeps the manager; calling init again replaces and releases the previous
    // manager.
    auto* manager = new CCBAnimationManager();
    manager->setRootContainerSize(windowSize());
    setAnimationManager(manager);
    manager->release();
}

void CCBReader::setAnimationManager(CCBAnimationManager* manager)
{
    // Retaining before releasing keeps the object alive when the same manager is set twice.
    if (manager)
        manager->retain();
    if (_animationManager)
        _animationManager->release();
    _animationManager = manager;
}

void CCBReader::setOwner(calyx::Ref* owner)
{
    // Same retain-then-release order as setAnimationManager, so setting the current owner again
    // does not release it first.
    if (owner)
        owner->retain();
    if (_owner)
        _owner->release();
    _owner = owner;
}

void CCBReader::setData(std::shared_ptr<calyx::Data> data)
{
    // The shared pointer keeps the bytes alive while _bytes points into them; a null or empty
    // buffer gives size 0, which makes every later read fail.
    _data = std::move(data);
    _bytes = _data ? _data->getBytes() : nullptr;
    _size = _bytes ? static_cast<size_t>(_data->getSize()) : 0;
    // A new buffer restarts the cursor at the first bit, clears the error flag and the depth, and
    // drops strings cached from an earlier document.
    _currentByte = 0;
    _currentBit = 0;
    _malformed = false;
    _nodeDepth = 0;
    _stringCache.clear();
}

void CCBReader::fail(const char* format, ...)
{
    // Only the first problem is logged; the flag stays set until setData, and every later
    // primitive returns zero or empty without reading.
    if (_malformed)
        return;
    _malformed = true;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    calyx::logMessage("CCBReader: malformed document: %s", text);
}

// ---- Primitives

bool CCBReader::canRead(size_t bytes)
{
    if (_malformed)
        return false;
    // A negative cursor or a read past the end both set the flag; with _size 10 and the cursor at
    // 8, canRead(4) fails while canRead(2) passes.
    if (_currentByte < 0 || static_cast<size_t>(_currentByte) + bytes > _size) {
        fail("data ends at byte %zu", _size);
        return false;
    }
    return true;
}

bool CCBReader::getBit()
{
    if (!canRead(1))
        return false;
    // Bits are taken from the lowest bit of each byte upward; after the eighth the cursor moves to
    // the next byte.
    const bool bit = (_bytes[_currentByte] & (1u << _currentBit)) != 0;
    if (++_currentBit >= 8) {
        _currentBit = 0;
        ++_currentByte;
    }
    return bit;
}

void CCBReader::alignBits()
{
    // A partly used byte is abandoned, so the next read starts on a byte boundary; on a boundary
    // nothing moves.
    if (_currentBit != 0) {
        _currentBit = 0;
        ++_currentByte;
    }
}

unsigned long long CCBReader::readGammaCode()
{
    int zeros = 0;
    // Counts zero bits up to the first one bit; getBit also returns false on failure, so the flag
    // is tested to stop the loop.
    while (!getBit()) {
        if (_malformed)
            return 0;
        if (++zeros > kMaxGammaZeros) {
            fail("integer code longer than 32 bits");
            return 0;
        }
    }
    // The zero count gives the number of value bits that follow, highest first, and the result is
    // 2^zeros plus those bits: bits 0,0,1,1,0 give zeros 2, low 2, value 6. The shortest code, a
    // single 1 bit, gives 1, so a result of 0 only comes from a failed read.
    unsigned long long low = 0;
    for (int i = zeros - 1; i >= 0; --i)
        if (getBit())
            low |= 1ull << i;
    // Each code ends byte-aligned, so byte reads can follow directly.
    alignBits();
    return _malformed ? 0 : (1ull << zeros) + low;
}

int CCBReader::readInt(bool isSigned)
{
    const unsigned long long v = readGammaCode();
    if (_malformed)
        return 0;
    // Signed values interleave around zero: odd codes are positive, even codes negative, both
    // halved; codes 1, 2, 3, 4, 5 give 0, -1, 1, -2, 2.
    if (isSigned) {
        const long long half = static_cast<long long>(v / 2);
        return static_cast<int>((v & 1) ? half : -half);
    }
    // Unsigned values above what an int holds are no counts or ids of a real document.
    if (v - 1 > 0x7fffffffull) {
        fail("unsigned integer out of range");
        return 0;
    }
    // Unsigned values are offset by one because a code is at least 1: code 1 reads as 0, code 6 as
    // 5.
    return static_cast<int>(v - 1);
}

unsigned char CCBReader::readByte()
{
    if (!canRead(1))
        return 0;
    return _bytes[_currentByte++];
}

bool CCBReader::readBool()
{
    return readByte() != 0;
}

float CCBReader::readFloat()
{
    // A leading tag byte selects the encoding: tags 0 to 3 stand for fixed values, 4 for a signed
    // gamma integer, and any other tag for four raw bytes.
    switch (readByte()) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return -1.0f;
    case 3:
        return 0.5f;
    case 4:
        return static_cast<float>(readInt(true));
    default: {
        if (!canRead(4))
            return 0.0f;
        const unsigned char* p = _bytes + _currentByte;
        // The raw form is an IEEE float stored little-endian, assembled byte by byte and copied
        // bitwise into the float.
        const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        _currentByte += 4;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    }
}

std::string CCBReader::readUTF8()
{
    if (!canRead(2))
        return {};
    // The length prefix is two bytes, high byte first (0x01 0x02 gives 258), unlike the
    // little-endian floats, so a text holds at most 65535 bytes.
    const size_t length = size_t(_bytes[_currentByte]) << 8 | _bytes[_currentByte + 1];
    _currentByte += 2;
    if (!canRead(length))
        return {};
    const char* text = reinterpret_cast<const char*>(_bytes + _currentByte);
    _currentByte += static_cast<int>(length);
    // A zero byte ends the text.
    return std::string(text, strnlen(text, length));
}

std::string CCBReader::readCachedString()
{
    // Indexes the table readStringCache filled, so it only works after that section; an index
    // equal to or past the table's size fails.
    const int index = readInt(false);
    if (_malformed)
        return {};
    if (static_cast<size_t>(index) >= _stringCache.size()) {
        fail("string reference %d beyond the %zu cached strings", index, _stringCache.size());
        return {};
    }
    return _stringCache[static_cast<size_t>(index)];
}

// ---- Document sections

bool CCBReader::readHeader()
{
    // No data at all, or bytes without the header: a file read below has
    // already been named in a line of its own.
    if (!hasDocumentMagic(_bytes, _size)) {
        // An empty buffer, or one readNodeGraphFromFile has already reported, returns false
        // without another log line.
        if (_size > 0 && !_fileReported)
            calyx::logMessage("CCBReader: not a scene document: it does not start with \"ibcc\"");
        return false;
    }
    // Skips the four magic bytes; the version is the first gamma code.
    _currentByte = 4;
    const int version = readInt(false);
    if (_malformed)
        return false;
    // A version mismatch fails the read without setting _malformed, so this line is the only
    // report of it.
    if (version != kVersion) {
        calyx::logMessage("WARNING! Incompatible ccbi file version (file: %d reader: %d)", version, kVersion);
        return false;
    }
    _scriptControlled = s_scriptControlledDefault;
    _animationManager->setScriptControlled(_scriptControlled);
    return true;
}

bool CCBReader::readStringCache()
{
    // Strings are stored in document order, so a string's position in this list is the index
    // readCachedString resolves; reading stops at the first failure.
    const int count = readInt(false);
    for (int i = 0; i < count && !_malformed; ++i)
        _stringCache.push_back(readUTF8());
    return !_malformed;
}

bool CCBReader::readCallbackKeyframesForSeq(CCBSequence* sequence)
{
    const int count = readInt(false);
    // A sequence without callback keyframes gets no callback channel at all.
    if (count == 0 || _malformed)
        return !_malformed;
    CCBSequenceProperty* channel = CCBSequenceProperty::create();
    for (int i = 0; i < count && !_malformed; ++i) {
        const float time = readFloat();
        const std::string name = readCachedString();
        const int target = readInt(false);
        CCBKeyframe* keyframe = CCBKeyframe::create();
        keyframe->setTime(time);
        // Each callback keyframe holds the pair of name and target, and the manager is told the
        // key target:name; target 1 with name onDone gives "1:onDone".
        keyframe->setValue(calyx::Value(calyx::ValueVector { calyx::Value(name), calyx::Value(target) }));
        channel->getKeyframes().pushBack(keyframe);
        _animationManager->addKeyframeCallback(std::to_string(target) + ":" + name);
    }
    sequence->setCallbackChannel(channel);
    return !_malformed;
}

bool CCBReader::readSoundKeyframesForSeq(CCBSequence* sequence)
{
    const int count = readInt(false);
    if (count == 0 || _malformed)
        return !_malformed;
    CCBSequenceProperty* channel = CCBSequenceProperty::create();
    for (int i = 0; i < count && !_malformed; ++i) {
        const float time = readFloat();
        const std::string file = readCachedString();
        const float pitch = readFloat();
        const float pan = readFloat();
        const float gain = readFloat();
        CCBKeyframe* keyframe = CCBKeyframe::create();
        keyframe->setTime(time);
        // Only the last path component of the sound file is kept, so "sfx/hit.wav" is stored as
        // "hit.wav", followed by pitch, pan and gain.
        keyframe->setValue(calyx::Value(calyx::ValueVector { calyx::Value(lastPathComponent(file.c_str())),
            calyx::Value(pitch), calyx::Value(pan), calyx::Value(gain) }));
        channel->getKeyframes().pushBack(keyframe);
    }
    sequence->setSoundChannel(channel);
    return !_malformed;
}

bool CCBReader::readSequences()
{
    const int count = readInt(false);
    for (int i = 0; i < count && !_malformed; ++i) {
        CCBSequence* sequence = CCBSequence::create();
        // Field order per sequence is fixed: duration, name, id, chained id (signed, so it can be
        // negative), callback keyframes, sound keyframes.
        sequence->setDuration(readFloat());
        sequence->setName(readCachedString());
        sequence->setSequenceId(readInt(false));
        sequence->setChainedSequenceId(readInt(true));
        // A failed keyframe section abandons the sequence before it reaches the manager.
        if (!readCallbackKeyframesForSeq(sequence) || !readSoundKeyframesForSeq(sequence))
            return false;
        _animationManager->getSequences().pushBack(sequence);
    }
    // Read after all sequences; signed, and -1 leaves auto-play off in readNodeGraphFromData.
    _animationManager->setAutoPlaySequenceId(readInt(true));
    return !_malformed;
}

calyx::SpriteFrame* CCBReader::readSpriteFrame()
{
    const std::string path = readCachedString();
    // An empty path means no frame.
    if (_malformed || path.empty())
        return nullptr;
    std::string imageName = path;
    // A path with a slash names a frame in a sheet: "ui/button.png" looks for "ui.plist" and the
    // frame "button.png".
    const size_t slash = path.find('/');
    if (slash != std::string::npos) {
        const std::string sheet = path.substr(0, slash) + ".plist";
        const std::string frameName = path.substr(slash + 1);
        if (calyx::FileUtils::getInstance()->isFileExist(sheet)) {
            auto* cache = calyx::SpriteFrameCache::getInstance();
            // The set records the sheets already added, so each sheet's frames go into the cache
            // at most once per reader.
            if (_loadedSpriteSheets.insert(sheet).second)
                cache->addSpriteFramesWithFile(_rootPath + sheet);
            return cache->getSpriteFrameByName(frameName);
        }
        // Without the sheet, the part after the slash is loaded as a plain image.
        imageName = frameName;
    }
    calyx::Texture2D* texture = calyx::Director::getInstance()->getTextureCache()->addImage(_rootPath + imageName);
    if (!texture)
        return nullptr;
    const calyx::Size size = texture->getContentSize();
    // A plain image becomes a frame covering the whole texture.
    return calyx::SpriteFrame::createWithTexture(texture, calyx::Rect(0, 0, size.width, size.height));
}

CCBKeyframe* CCBReader::readKeyframe(int type)
{
    CCBKeyframe* keyframe = CCBKeyframe::create();
    keyframe->setTime(readFloat());
    const int easing = readInt(false);
    keyframe->setEasingType(easing);
    // Only easing types 2 to 7 carry an extra float option; every other type stores 0.
    keyframe->setEasingOpt(easing >= 2 && easing <= 7 ? readFloat() : 0.0f);
    switch (type) {
    case kCheck:
    case kByte:
        keyframe->setValue(calyx::Value(readBool()));
        break;
    case kColor3: {
        calyx::ValueMap colour;
        for (const char* channel : { "r", "g", "b", "a" })
            colour[channel] = calyx::Value(documentColourByte(readFloat()));
        keyframe->setValue(calyx::Value(std::move(colour)));
        break;
    }
    case kDegrees:
    case kFloat:
        keyframe->setValue(calyx::Value(readFloat()));
        break;
    case kPosition:
    case kScaleLock:
    case kFloatXY: {
        const float x = readFloat();
        const float y = readFloat();
        keyframe->setValue(calyx::Value(calyx::ValueVector { calyx::Value(x), calyx::Value(y) }));
        break;
    }
    case kSpriteFrame:
        keyframe->setObject(readSpriteFrame());
        break;
    // Other types read nothing further and leave the value unset.
    default:
        break;
    }
    // After a failure no keyframe is returned, and the caller's loop stops on the flag.
    return _malformed ? nullptr : keyframe;
}

bool CCBReader::readAnimatedProperties(calyx::Node* node)
{
    // Maps each sequence id to the node's animated properties by name; a repeated sequence id
    // replaces the earlier entry.
    NodeSequences sequences;
    const int sequenceCount = readInt(false);
    for (int i = 0; i < sequenceCount && !_malformed; ++i) {
        const int sequenceId = readInt(false);
        calyx::Map<std::string, CCBSequenceProperty*> properties;
        const int propertyCount = readInt(false);
        for (int j = 0; j < propertyCount && !_malformed; ++j) {
            CCBSequenceProperty* property = CCBSequenceProperty::create();
            property->setName(readCachedString());
            property->setType(readInt(false));
            const int keyframeCount = readInt(false);
            for (int k = 0; k < keyframeCount && !_malformed; ++k)
                if (CCBKeyframe* keyframe = readKeyframe(property->getType()))
                    property->getKeyframes().pushBack(keyframe);
            if (_malformed)
                break;
            properties.insert(property->getName(), property);
            // The names stay in _animatedProps while the node's loader runs parseProperties;
            // readNodeGraph clears the set before and after.
            _animatedProps.insert(property->getName());
        }
        sequences[sequenceId] = std::move(properties);
    }
    if (_malformed)
        return false;
    // A node without animated sequences is not registered with the manager.
    if (sequenceCount > 0)
        _animationManager->setNodeSequences(node, std::move(sequences));
    return true;
}

bool CCBReader::readPhysicsBody(calyx::Node* node)
{
    // The first flag says whether a body follows; without one nothing else is read.
    if (!readBool())
        return !_malformed;
    const int shape = readInt(false);
    const float radius = readFloat();
    const int count = readInt(false);
    std::vector<calyx::Vec2> points;
    for (int i = 0; i < count && !_malformed; ++i) {
        const float x = readFloat();
        const float y = readFloat();
        points.emplace_back(x, y);
    }
    // Points are reversed from document order before use, so the polygon gets the opposite
    // winding.
    std::reverse(points.begin(), points.end());
    const bool dynamic = readBool();
    // Two flags are read only to move past them; their values are not used.
    readBool();
    readBool();
    const float density = readFloat();
    const float friction = readFloat();
    const float elasticity = readFloat();
    if (_malformed)
        return false;
    // The physics engine stops the process on impossible values: refuse them here.
    bool sound = std::isfinite(radius) && radius >= 0.0f && std::isfinite(density) && density >= 0.0f
        && std::isfinite(friction) && friction >= 0.0f && std::isfinite(elasticity) && elasticity >= 0.0f;
    for (const calyx::Vec2& point : points)
        sound = sound && std::isfinite(point.x) && std::isfinite(point.y);
    if (!sound) {
        calyx::logMessage("CCBReader: physics body with impossible values left out");
        return true;
    }
    const calyx::PhysicsMaterial material(density, elasticity, friction);
    calyx::PhysicsBody* body = nullptr;
    // Shape 1 is a circle centred on the first point, or on the origin when there are none; shape
    // 0 is a polygon of at least three points; anything else adds no body but still succeeds.
    if (shape == 1)
        body = calyx::PhysicsBody::createCircle(radius, material, points.empty() ? calyx::Vec2() : points.front());
    else if (shape == 0 && points.size() >= 3)
        body = calyx::PhysicsBody::createPolygon(
            points.data(), static_cast<int>(points.size()), material, calyx::Vec2());
    if (body) {
        body->setDynamic(dynamic);
        // Rotation follows the dynamic flag, so a static body also cannot rotate.
        body->setRotationEnabled(dynamic);
        node->setPhysicsBody(body);
    }
    return true;
}

calyx::Node* CCBReader::readNodeGraph(calyx::Node* parent)
{
    // _nodeDepth counts the records open on the recursion; the guard below lowers it again on
    // every return, failures included.
    if (++_nodeDepth > kMaxNodeDepth) {
        fail("node records nested deeper than %d", kMaxNodeDepth);
        return nullptr;
    }
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard { _nodeDepth };

    const std::string className = readCachedString();
    const std::string customClass = readCachedString();
    const int assignmentType = readInt(false);
    const std::string assignmentName = assignmentType != 0 ? readCachedString() : std::string();
    if (_malformed)
        return nullptr;

    // Without a library every class name is unknown.
    NodeLoader* loader = _library ? _library->getNodeLoader(className.c_str()) : nullptr;
    if (!loader) {
        calyx::logMessage("no corresponding node loader for %s", className.c_str());
        // The rest of the record cannot be skipped: the document is unreadable.
        _malformed = true;
        return nullptr;
    }
    // Keep the node while its record is read: a malformed record drops it.
    calyx::Node* node = loader->loadNode(parent, this);
    if (!node) {
        fail("the loader for %s made no node", className.c_str());
        return nullptr;
    }
    // Keep releases this extra reference on every return; the retain and autorelease at the end
    // give the caller a reference of its own.
    node->retain();
    struct Keep {
        calyx::Node* node;
        ~Keep() { node->release(); }
    } keep { node };

    // The first node loaded becomes the manager's root and carries the manager as user pointer;
    // only the root sets the document controller name from its custom class.
    if (!_animationManager->getRootNode()) {
        node->setUserPointer(_animationManager);
        _animationManager->setRootNode(node);
    }
    if (_animationManager->getRootNode() == node)
        _animationManager->setDocumentControllerName(customClass);

    _animatedProps.clear();
    if (!readAnimatedProperties(node))
        return nullptr;
    if (!loader->parseProperties(node, parent, this) || _malformed)
        return nullptr;

    bool fromSubDocument = false;
    // A placeholder for an embedded document hands over to the embedded root: transform, tag,
    // visibility and animations are copied, Keep's reference moves to the embedded node and the
    // placeholder drops its pointer, so the embedded node is returned in the placeholder's place.
    if (auto* placeholder = dynamic_cast<CCBFile*>(node); placeholder && placeholder->getCCBFileNode()) {
        calyx::Node* embedded = placeholder->getCCBFileNode();
        embedded->setPosition(placeholder->getPosition());
        embedded->setRotation(placeholder->getRotation());
        embedded->setScaleX(placeholder->getScaleX());
        embedded->setScaleY(placeholder->getScaleY());
        embedded->setTag(placeholder->getTag());
        embedded->setVisible(placeholder->isVisible());
        _animationManager->moveAnimationsFromNode(placeholder, embedded);
        embedded->retain();
        placeholder->setCCBFileNode(nullptr);
        keep.node->release();
        keep.node = embedded;
        node = embedded;
        fromSubDocument = true;
    }

    // Assignment type 1 registers the node as an outlet of the document's controller on the
    // animation manager; any other nonzero type adds it to the owner's outlet lists; 0 assigns
    // nothing.
    if (assignmentType == 1) {
        _animationManager->addDocumentOutletName(assignmentName);
        _animationManager->addDocumentOutletNode(node);
    } else if (assignmentType != 0) {
        addOwnerOutletName(assignmentName);
        addOwnerOutletNode(node);
    }
    _animatedProps.clear();

    if (!readPhysicsBody(node))
        return nullptr;

    const int childCount = readInt(false);
    // Each child is added only after its whole record has been read; one failed child fails this
    // node too, and Keep then releases it together with the children added so far.
    for (int i = 0; i < childCount && !_malformed; ++i) {
        calyx::Node* child = readNodeGraph(node);
        if (!child)
            return nullptr;
        node->addChild(child);
    }
    if (_malformed)
        return nullptr;

    // A node that stands in for an embedded document gets no load notification here; otherwise the
    // node itself is notified if it is a listener, else the reader's listener if one is set.
    if (!fromSubDocument) {
        if (auto* own = dynamic_cast<NodeLoaderListener*>(node)) {
            own->setReader(this);
            own->onNodeLoaded(node, loader);
        } else if (_listener) {
            _listener->setReader(this);
            _listener->onNodeLoaded(node, loader);
        }
    }
    // The caller gets the node as its loader made it: autoreleased.
    node->retain();
    node->autorelease();
    return node;
}

calyx::Node* CCBReader::readFile(bool cleanUp, std::shared_ptr<NodeManagerMap> map)
{
    if (!readHeader())
        return nullptr;
    if (!readStringCache() || !readSequences()) {
        return nullptr;
    }
    // A map passed in is used as is, keeping what it already holds; without one a new map is made.
    _animationManagers = map ? std::move(map) : std::make_shared<NodeManagerMap>();
    calyx::Node* root = readNodeGraph(nullptr);
    // Any failure ends in the malformed state and this one final log line.
    if (!root || _malformed) {
        if (!_malformed)
            _malformed = true;
        calyx::logMessage("CCBReader: the document could not be read");
        return nullptr;
    }
    // The document's own manager is recorded against its root.
    _animationManagers->insert(root, _animationManager);
    // cleanUpNodeGraph clears user objects throughout the tree; readNodeGraphFromData then sets
    // them again for the nodes in the map.
    if (cleanUp)
        cleanUpNodeGraph(root);
    return root;
}

// ---- Entry points

calyx::Node* CCBReader::readNodeGraphFromFile(const char* fileName, calyx::Ref* owner, const calyx::Size& parentSize)
{
    // A null or empty name logs and returns before any reader state is touched.
    if (!fileName || !*fileName) {
        calyx::logMessage("CCBReader: a scene document needs a file name; none was given");
        return nullptr;
    }
    std::string name = fileName;
    // The extension is added only when missing: "Main" becomes "Main.ccbi", and "Main.ccbi" stays
    // as it is.
    if (!endsWith(name, ".ccbi"))
        name += ".ccbi";
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(name);
    auto data = std::make_shared<calyx::Data>(files->getDataFromFile(path));
    // A file that is missing or is no document is named here, and the header
    // then adds no line of its own. The read still runs, so the reader starts
    // clean as for any document.
    _fileReported = true;
    if (!files->isFileExist(path))
        calyx::logMessage("CCBReader: the scene document \"%s\" was not found along the search paths", name.c_str());
    else if (!hasDocumentMagic(data->getBytes(), static_cast<size_t>(data->getSize())))
        calyx::logMessage(
            "CCBReader: \"%s\" is not a scene document (empty, unreadable or without the ccbi header)", name.c_str());
    else
        _fileReported = false;
    // The document chain restarts at this file; child readers copy it from their parent.
    _documentChain = { path };
    calyx::Node* root = readNodeGraphFromData(std::move(data), owner, parentSize);
    // Cleared so that a later direct readNodeGraphFromData call logs header problems itself again.
    _fileReported = false;
    return root;
}

calyx::Node* CCBReader::readNodeGraphFromFile(const char* fileName, calyx::Ref* owner)
{
    // The window size serves as parent size.
    return readNodeGraphFromFile(fileName, owner, windowSize());
}

calyx::Node* CCBReader::readNodeGraphFromData(
    std::shared_ptr<calyx::Data> data, calyx::Ref* owner, const calyx::Size& parentSize)
{
    // Every document starts clean: its own manager and owner, empty lists.
    init();
    _ownerOutletNames.clear();
    _ownerOutletNodes.clear();
    _ownerCallbackNames.clear();
    _ownerCallbackNodes.clear();
    _ownerCallbackControlEvents.clear();
    _nodesWithAnimationManagers.clear();
    _animationManagersForNodes.clear();
    setData(std::move(data));
    setOwner(owner);
    // The parent size replaces the window size that init set as root container size.
    _animationManager->setRootContainerSize(parentSize);
    _animationManager->setOwner(owner);

    calyx::Node* root = readFile(true, std::make_shared<NodeManagerMap>());
    if (!root) {
        _animationManagers.reset();
        return nullptr;
    }
    // The auto-play sequence, if any, starts at once with no tween.
    if (_animationManager->getAutoPlaySequenceId() != -1)
        _animationManager->runAnimationsForSequenceIdTweenDuration(_animationManager->getAutoPlaySequenceId(), 0.0f);
    // Every node in the map gets its manager as user object; with script control, the node and its
    // manager are also pushed onto two parallel lists at the same index.
    for (calyx::Node* node : _animationManagers->keys()) {
        CCBAnimationManager* manager = _animationManagers->at(node);
        node->setUserObject(manager);
        if (_scriptControlled) {
            _nodesWithAnimationManagers.pushBack(node);
            _animationManagersForNodes.pushBack(manager);
        }
    }
    return root;
}

calyx::Scene* CCBReader::createSceneWithNodeGraphFromFile(
    const char* fileName, calyx::Ref* owner, const calyx::Size& parentSize)
{
    calyx::Node* root = readNodeGraphFromFile(fileName, owner, parentSize);
    calyx::Scene* scene = calyx::Scene::create();
    // A failed read still returns an empty scene; only a failed scene creation returns null.
    if (scene && root)
        scene->addChild(root);
    return scene;
}

calyx::Scene* CCBReader::createSceneWithNodeGraphFromFile(const char* fileName, calyx::Ref* owner)
{
    return createSceneWithNodeGraphFromFile(fileName, owner, windowSize());
}

// ---- Lists

void CCBReader::addOwnerOutletNode(calyx::Node* node)
{
    // Null nodes are not added.
    if (node)
        _ownerOutletNodes.pushBack(node);
}

void CCBReader::addOwnerCallbackNode(calyx::Node* node)
{
    if (node)
        _ownerCallbackNodes.pushBack(node);
}

void CCBReader::addDocumentCallbackName(const std::string& name)
{
    _animationManager->addDocumentCallbackName(name);
}
void CCBReader::addDocumentCallbackNode(calyx::Node* node)
{
    _animationManager->addDocumentCallbackNode(node);
}
void CCBReader::addDocumentCallbackControlEvents(int events)
{
    _animationManager->addDocumentCallbackControlEvents(events);
}

// Copies the names into Values in order for the two name getters.
static calyx::ValueVector toValues(const std::vector<std::string>& names)
{
    calyx::ValueVector values;
    values.reserve(names.size());
    for (const std::string& name : names)
        values.emplace_back(name);
    return values;
}

calyx::ValueVector CCBReader::getOwnerOutletNames() const
{
    return toValues(_ownerOutletNames);
}
calyx::ValueVector CCBReader::getOwnerCallbackNames() const
{
    return toValues(_ownerCallbackNames);
}

// ---- Helpers

void CCBReader::cleanUpNodeGraph(calyx::Node* node)
{
    // Clears this node's user object, then recurses into every child, depth first.
    node->setUserObject(nullptr);
    for (calyx::Node* child : node->getChildren())
        cleanUpNodeGraph(child);
}

std::string CCBReader::lastPathComponent(const char* path)
{
    const std::string text = path ? path : "";
    // Keeps the text after the last slash: "a/b/c.png" gives "c.png", a path without a slash comes
    // back whole, and null gives an empty string.
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string CCBReader::deletePathExtension(const char* path)
{
    const std::string text = path ? path : "";
    // Cuts from the last dot on: "a/b.png" gives "a/b"; without a dot the text comes back whole.
    const size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(0, dot);
}

bool CCBReader::endsWith(const std::string& text, const std::string& ending)
{
    // Compares only the last ending.size() characters, so an empty ending always matches and an
    // ending longer than the text never does.
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

} // namespace calyxbuilder
