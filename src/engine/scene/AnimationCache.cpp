/*
 * Keeps named animations in one lazily made shared cache and fills it from property-list
 * dictionaries. addAnimationsWithFile reads the file into a dictionary.
 * addAnimationsWithDictionary checks the keys, loads the named sprite sheets into the sprite-frame
 * cache, then hands the "animations" map to the reader for its format. Both readers look frames up
 * by name in the sprite-frame cache, so the sheets must be loaded before either runs; each built
 * animation is stored through addAnimation.
 */
#include "engine/scene/AnimationCache.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/scene/SpriteFrameCache.h"

#include <new>

namespace calyx {

namespace {

AnimationCache* s_sharedAnimationCache = nullptr;

const Value* find(const ValueMap& map, const char* key)
{
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A missing key yields a reference to Value::Empty rather than null, so callers can convert the
// result directly.
const Value& entry(const ValueMap& map, const char* key)
{
    const Value* value = find(map, key);
    return value ? *value : Value::Empty;
}

bool isMap(const Value* value)
{
    return value && value->getKind() == Value::Kind::Map;
}

bool isVector(const Value* value)
{
    return value && value->getKind() == Value::Kind::Vector;
}

} // namespace

AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new AnimationCache();
        s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    AnimationCache* cache = s_sharedAnimationCache;
    // The pointer is cleared before the release, so a later getInstance makes a fresh cache.
    s_sharedAnimationCache = nullptr;
    if (cache)
        cache->release();
}

AnimationCache::~AnimationCache() = default;

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    if (!animation)
        return;
    _animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (name.empty())
        return;
    _animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name)
{
    return _animations.at(name);
}

void AnimationCache::addAnimationsWithFile(const std::string& plist)
{
    FileUtils* files = FileUtils::getInstance();
    // Only the file read uses the resolved full path; the name as given is passed on as the base
    // for sprite-sheet paths.
    const ValueMap dictionary = files->getValueMapFromFile(files->fullPathForFilename(plist));
    addAnimationsWithDictionary(dictionary, plist);
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    const Value* animations = find(dictionary, "animations");
    if (!animations)
        return;
    if (!isMap(animations)) {
        logMessage("AnimationCache: \"animations\" in '%s' is not a dictionary; nothing added", plist.c_str());
        return;
    }

    // Without "properties" the dictionary is read as format 1, and no sprite sheets are loaded.
    int format = 1;
    if (const Value* properties = find(dictionary, "properties")) {
        // A "properties" value that is not a map is read as empty, so it fails the check below.
        const ValueMap& propertiesMap = isMap(properties) ? properties->mapRef() : EmptyValueMap;
        const Value* formatValue = find(propertiesMap, "format");
        const Value* sheets = find(propertiesMap, "spritesheets");
        if (!formatValue || !isVector(sheets)) {
            logMessage("AnimationCache: \"properties\" in '%s' needs \"format\" and \"spritesheets\"; nothing added",
                plist.c_str());
            return;
        }
        format = formatValue->toInt();
        FileUtils* files = FileUtils::getInstance();
        for (const Value& sheet : sheets->vectorRef()) {
            // Each sheet path is resolved relative to the animation file. The sheets load before
            // either reader runs, so their frames can be found by name.
            const std::string path = files->fullPathFromRelativeFile(sheet.toString(), plist);
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(path);
        }
    }

    if (format == 1)
        addAnimationsFormat1(animations->mapRef());
    else if (format == 2)
        addAnimationsFormat2(animations->mapRef());
    else
        logMessage("AnimationCache: animation format %d in '%s' is not supported", format, plist.c_str());
}

void AnimationCache::addAnimationsFormat1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& [name, value] : animations) {
        // An entry that is not a map is read as empty, so it is logged and skipped by the check
        // below.
        const ValueMap& animationDict = isMap(&value) ? value.mapRef() : EmptyValueMap;
        const Value* frameNames = find(animationDict, "frames");
        const Value* delay = find(animationDict, "delay");
        if (!isVector(frameNames) || !delay) {
            logMessage("AnimationCache: animation '%s' needs \"frames\" and \"delay\"; skipped", name.c_str());
            continue;
        }
        if (frameNames->vectorRef().empty())
            continue;

        Vector<AnimationFrame*> frames(static_cast<ssize_t>(frameNames->vectorRef().size()));
        for (const Value& frameName : frameNames->vectorRef()) {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(frameName.toString());
            if (!spriteFrame)
                continue;
            // Every format 1 frame lasts one delay unit, and the entry's "delay" becomes the delay
            // per unit. Frames a, b and c with delay 0.2 give 3 units and a 0.6-second duration.
            if (AnimationFrame* frame = AnimationFrame::create(spriteFrame, 1.0f, ValueMap()))
                frames.pushBack(frame);
        }
        // If none of the names are in the sprite-frame cache, no animation is stored.
        if (frames.empty())
            continue;
        addAnimation(Animation::create(frames, delay->toFloat(), 1), name);
    }
}

void AnimationCache::addAnimationsFormat2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& [name, value] : animations) {
        const ValueMap& animationDict = isMap(&value) ? value.mapRef() : EmptyValueMap;
        const Value* loops = find(animationDict, "loops");
        const bool restoreOriginalFrame = entry(animationDict, "restoreOriginalFrame").toBool();
        const Value* frameArray = find(animationDict, "frames");
        // A missing or empty frame list skips the entry without a log line.
        if (!isVector(frameArray) || frameArray->vectorRef().empty())
            continue;

        Vector<AnimationFrame*> frames(static_cast<ssize_t>(frameArray->vectorRef().size()));
        for (const Value& frameValue : frameArray->vectorRef()) {
            const ValueMap& frameDict = isMap(&frameValue) ? frameValue.mapRef() : EmptyValueMap;
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(entry(frameDict, "spriteframe").toString());
            // Frames whose sprite frame is missing are skipped. Unlike format 1, the animation is
            // still stored even if no frames remain.
            if (!spriteFrame)
                continue;
            // Each frame keeps its own delay units: units 1 and 2 with a delayPerUnit of 0.1 give
            // 3 units and 0.3 seconds.
            const float delayUnits = entry(frameDict, "delayUnits").toFloat();
            const Value* notification = find(frameDict, "notification");
            // A "notification" map becomes the frame's user information; any other value gives an
            // empty map.
            const ValueMap& userInfo = isMap(notification) ? notification->mapRef() : EmptyValueMap;
            if (AnimationFrame* frame = AnimationFrame::create(spriteFrame, delayUnits, userInfo))
                frames.pushBack(frame);
        }

        const float delayPerUnit = entry(animationDict, "delayPerUnit").toFloat();
        const unsigned int loopCount = loops ? static_cast<unsigned int>(loops->toInt()) : 1u;
        Animation* animation = Animation::create(frames, delayPerUnit, loopCount);
        if (!animation)
            continue;
        animation->setRestoreOriginalFrame(restoreOriginalFrame);
        addAnimation(animation, name);
    }
}

} // namespace calyx
