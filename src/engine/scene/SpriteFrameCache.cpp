/*
 * Keeps one process-wide table of named SpriteFrames that are loaded from sprite-sheet
 * dictionaries read through FileUtils. The three addSpriteFramesWithFile forms each find a
 * texture: the one passed in, the texture cache's image for a named file, or an image named by the
 * sheet's metadata or derived from the sheet's path. Each then hands the dictionary to
 * addFramesFromSheetDictionary, which parses frames according to format 0 to 3. _spriteFrames
 * holds the frames by name, _spriteFramesAliases maps format-3 alias names to frame names, and
 * _loadedFileNames records the sheets already parsed so they are not read twice. Removal works by
 * name, by sheet, by texture, or by reference count.
 */
#include "engine/scene/SpriteFrameCache.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/math/Geometry.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/SpriteFrame.h"

#include <cmath>
#include <vector>

namespace calyx {

namespace {

SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// A missing key reads as Value::Empty instead of inserting an entry, so lookups work on const
// maps.
const Value& entry(const ValueMap& map, const char* key)
{
    auto found = map.find(key);
    return found == map.end() ? Value::Empty : found->second;
}

// The map under key, or the shared empty map when the entry is missing or
// holds something else.
const ValueMap& mapEntry(const ValueMap& map, const char* key)
{
    const Value& value = entry(map, key);
    return value.getKind() == Value::Kind::Map ? value.mapRef() : EmptyValueMap;
}

const ValueVector& vectorEntry(const ValueMap& map, const char* key)
{
    const Value& value = entry(map, key);
    return value.getKind() == Value::Kind::Vector ? value.vectorRef() : EmptyValueVector;
}

// A dictionary with no metadata entry is treated as format 0.
int sheetFormat(const ValueMap& dictionary)
{
    if (dictionary.find("metadata") == dictionary.end())
        return 0;
    return entry(mapEntry(dictionary, "metadata"), "format").toInt();
}

TextureCache* textureCache()
{
    return Director::getInstance()->getTextureCache();
}

// A sheet that is not there is named in the log: without this line the only
// trace of it would be the image its name leads to, or nothing at all.
bool sheetFileExists(const std::string& plist, const std::string& fullPath)
{
    if (FileUtils::getInstance()->isFileExist(fullPath))
        return true;
    logMessage("SpriteFrameCache: cannot read sprite sheet \"%s\": the file is missing; no frame added", plist.c_str());
    return false;
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    // The cache is created lazily on the first call, and init runs once here.
    if (!s_sharedSpriteFrameCache) {
        s_sharedSpriteFrameCache = new SpriteFrameCache();
        s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    SpriteFrameCache* cache = s_sharedSpriteFrameCache;
    // The pointer is cleared before release, so a later getInstance builds a fresh cache instead
    // of answering the released one.
    s_sharedSpriteFrameCache = nullptr;
    if (cache)
        cache->release();
}

SpriteFrameCache::~SpriteFrameCache()
{
    delete _loadedFileNames;
}

bool SpriteFrameCache::init()
{
    _spriteFrames.reserve(20);
    _spriteFramesAliases.reserve(20);
    // Calling init again deletes the old set first, so re-initialising forgets which sheets were
    // loaded.
    delete _loadedFileNames;
    _loadedFileNames = new std::set<std::string>();
    return true;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const
{
    // This relies on init having created the set.
    return _loadedFileNames->count(plist) != 0;
}

void SpriteFrameCache::addFramesFromSheetDictionary(const ValueMap& dictionary, Texture2D* texture)
{
    const int format = sheetFormat(dictionary);
    // Only formats 0 to 3 are parsed; any other value is logged and adds nothing.
    if (format < 0 || format > 3) {
        logMessage("SpriteFrameCache: sprite-sheet format %d is not supported; no frame added", format);
        return;
    }
    const ValueMap& frames = mapEntry(dictionary, "frames");
    for (const auto& [name, frameValue] : frames) {
        // A name already present is skipped, so the first sheet loaded wins for that name and
        // later sheets never replace its frame.
        if (_spriteFrames.contains(name))
            continue;
        // An entry that is not a map parses as an empty dictionary, so every field reads as an
        // empty value.
        const ValueMap& frameDict = frameValue.getKind() == Value::Kind::Map ? frameValue.mapRef() : EmptyValueMap;
        SpriteFrame* frame = nullptr;
        if (format == 0) {
            const float x = entry(frameDict, "x").toFloat();
            const float y = entry(frameDict, "y").toFloat();
            const float w = entry(frameDict, "width").toFloat();
            const float h = entry(frameDict, "height").toFloat();
            const float ox = entry(frameDict, "offsetX").toFloat();
            const float oy = entry(frameDict, "offsetY").toFloat();
            // The sign of the original size is dropped: an originalWidth of -64 gives 64.
            const int ow = std::abs(entry(frameDict, "originalWidth").toInt());
            const int oh = std::abs(entry(frameDict, "originalHeight").toInt());
            frame = SpriteFrame::createWithTexture(
                texture, Rect(x, y, w, h), false, Vec2(ox, oy), Size(static_cast<float>(ow), static_cast<float>(oh)));
        } else if (format == 1 || format == 2) {
            const Rect rect = rectFromString(entry(frameDict, "frame").toString());
            // Format 1 ignores any "rotated" key; only format 2 reads it.
            const bool rotated = format == 2 && entry(frameDict, "rotated").toBool();
            const Vec2 offset = pointFromString(entry(frameDict, "offset").toString());
            const Size sourceSize = sizeFromString(entry(frameDict, "sourceSize").toString());
            frame = SpriteFrame::createWithTexture(texture, rect, rotated, offset, sourceSize);
        } else {
            const Size spriteSize = sizeFromString(entry(frameDict, "spriteSize").toString());
            const Vec2 spriteOffset = pointFromString(entry(frameDict, "spriteOffset").toString());
            const Size spriteSourceSize = sizeFromString(entry(frameDict, "spriteSourceSize").toString());
            const Rect textureRect = rectFromString(entry(frameDict, "textureRect").toString());
            const bool textureRotated = entry(frameDict, "textureRotated").toBool();
            // Each alias maps to this frame's name, and a repeated alias is overwritten by the
            // later frame. Aliases are recorded even if the frame cannot be created.
            for (const Value& alias : vectorEntry(frameDict, "aliases"))
                _spriteFramesAliases[alias.toString()] = Value(name);
            // The origin comes from textureRect and the size from spriteSize. For example, a
            // textureRect at (4, 8) with a spriteSize of 30 by 20 gives Rect(4, 8, 30, 20). All
            // values are pixels.
            frame = SpriteFrame::createWithTexture(texture,
                Rect(textureRect.origin.x, textureRect.origin.y, spriteSize.width, spriteSize.height), textureRotated,
                spriteOffset, spriteSourceSize);
        }
        if (!frame)
            continue;
        // The flag keeps this frame out of removeUnusedSpriteFrames.
        frame->setFromSpriteSheet(true);
        _spriteFrames.insert(name, frame);
    }
}

void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plist, Texture2D* texture)
{
    addSpriteFramesWithFile(plist, texture);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture)
{
    // A sheet not yet marked as loaded is parsed again, but frames whose names already exist are
    // skipped during parsing.
    if (isSpriteFramesWithFileLoaded(plist))
        return;
    if (!texture) {
        logMessage("SpriteFrameCache: no texture for sheet '%s'; no frame added", plist.c_str());
        return;
    }
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plist);
    if (!sheetFileExists(plist, fullPath))
        return;
    addFramesFromSheetDictionary(files->getValueMapFromFile(fullPath), texture);
    // The sheet is marked as loaded even when its dictionary yields no frames.
    _loadedFileNames->insert(plist);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName)
{
    TextureCache* cache = textureCache();
    // If the image cannot be loaded, nothing is added and nothing is logged here.
    Texture2D* texture = cache ? cache->addImage(textureFileName) : nullptr;
    if (texture)
        addSpriteFramesWithFile(plist, texture);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    if (isSpriteFramesWithFileLoaded(plist))
        return;
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plist);
    if (!sheetFileExists(plist, fullPath))
        return;
    const ValueMap dictionary = files->getValueMapFromFile(fullPath);

    std::string texturePath;
    const ValueMap& metadata = mapEntry(dictionary, "metadata");
    const Value& textureFileName = entry(metadata, "textureFileName");
    if (textureFileName.getKind() == Value::Kind::String && !textureFileName.toString().empty()) {
        // A metadata texture name is resolved relative to the sheet file's location.
        texturePath = files->fullPathFromRelativeFile(textureFileName.toString(), plist);
    } else {
        // Only a dot in the file's own name starts an extension: "ui.v2/menu"
        // names "ui.v2/menu.png", not "ui.png".
        const size_t slash = plist.find_last_of('/');
        const size_t dot = plist.find_last_of('.');
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        // For example, "sheets/hero.plist" leads to "sheets/hero.png", and "hero" leads to
        // "hero.png".
        texturePath = (hasExtension ? plist.substr(0, dot) : plist) + ".png";
    }

    TextureCache* cache = textureCache();
    Texture2D* texture = cache ? cache->addImage(texturePath) : nullptr;
    // Without a texture the sheet is not marked as loaded, so a later call tries again.
    if (!texture)
        return;
    addFramesFromSheetDictionary(dictionary, texture);
    _loadedFileNames->insert(plist);
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    if (!frame)
        return;
    // Frames added here are not flagged as coming from a sprite sheet, so removeUnusedSpriteFrames
    // may drop them.
    _spriteFrames.insert(frameName, frame);
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name)
{
    // A direct name is tried first; failing that, one level of alias is resolved.
    SpriteFrame* frame = _spriteFrames.at(name);
    if (frame)
        return frame;
    auto alias = _spriteFramesAliases.find(name);
    if (alias == _spriteFramesAliases.end())
        return nullptr;
    const std::string key = alias->second.toString();
    // An alias that points to an empty name answers null.
    return key.empty() ? nullptr : _spriteFrames.at(key);
}

void SpriteFrameCache::removeSpriteFrames()
{
    // All three tables are emptied, so every sheet is parsed again on its next load.
    _spriteFrames.clear();
    _spriteFramesAliases.clear();
    _loadedFileNames->clear();
}

void SpriteFrameCache::removeUnusedSpriteFrames()
{
    std::vector<std::string> unused;
    for (const auto& [name, frame] : _spriteFrames) {
        // Only frames with a reference count of 1 and no sprite-sheet flag are collected; sheet
        // frames are never removed here. Names are gathered first and erased after the loop, so
        // the map is not changed while it is being iterated.
        if (frame->getReferenceCount() == 1 && !frame->isFromSpriteSheet())
            unused.push_back(name);
    }
    _spriteFrames.erase(unused);
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name)
{
    if (name.empty())
        return;
    auto alias = _spriteFramesAliases.find(name);
    // When name is an alias, the frame it points to is erased; otherwise the frame stored under
    // name itself is erased.
    const std::string key = alias == _spriteFramesAliases.end() ? std::string() : alias->second.toString();
    if (!key.empty()) {
        _spriteFrames.erase(key);
        _spriteFramesAliases.erase(key);
    } else {
        _spriteFrames.erase(name);
    }
    // Any sheet may have lost a frame: the next load of a sheet re-adds what is missing.
    _loadedFileNames->clear();
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    FileUtils* files = FileUtils::getInstance();
    // The file is read again only to learn its frame names. If the dictionary is missing or empty,
    // the method returns and the loaded record is left untouched.
    const ValueMap dictionary = files->getValueMapFromFile(files->fullPathForFilename(plist));
    if (dictionary.empty())
        return;
    removeFramesInSheetDictionary(dictionary);
    _loadedFileNames->erase(plist);
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plist)
{
    removeSpriteFramesFromFile(plist);
}

void SpriteFrameCache::removeFramesInSheetDictionary(const ValueMap& dictionary)
{
    std::vector<std::string> names;
    // Every frame named in the sheet is removed, even when that name was first added by another
    // sheet or by addSpriteFrame.
    for (const auto& [name, value] : mapEntry(dictionary, "frames")) {
        (void)value;
        if (_spriteFrames.contains(name))
            names.push_back(name);
    }
    _spriteFrames.erase(names);
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture)
{
    std::vector<std::string> names;
    for (const auto& [name, frame] : _spriteFrames) {
        // For a frame that holds only a file name, getTexture asks the texture cache, which may
        // load the image to make this comparison.
        if (frame->getTexture() == texture)
            names.push_back(name);
    }
    // The loaded-sheet record is not changed here, so the affected sheets stay marked as loaded
    // until removeSpriteFrames or removeSpriteFrameByName clears the record.
    _spriteFrames.erase(names);
}

} // namespace calyx
