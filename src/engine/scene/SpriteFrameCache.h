#pragma once

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/scene/SpriteFrame.h"

#include <set>
#include <string>

namespace calyx {

class Texture2D;

// The process-wide store of sprite frames by name. It fills itself from
// sprite-sheet property lists (layouts 0 to 3 under "metadata"/"format"),
// keeps an alias map from alternative names to frame names and remembers the
// sheet names it has loaded, so a sheet is read once. Failures are answered
// (null, nothing added) and logged. Main thread only.
class SpriteFrameCache : public Ref {
public:
    // Created on first use.
    static SpriteFrameCache* getInstance();
    // Releases the instance; the next getInstance makes a fresh one.
    static void destroyInstance();

    ~SpriteFrameCache() override;
    bool init();

    // Loads the sheet and its texture: "metadata"/"textureFileName" resolved
    // against the sheet, else the sheet name with its extension replaced by
    // ".png". A sheet file that is missing, or whose texture cannot be
    // loaded, adds nothing, is logged (the missing sheet by its own name)
    // and is not marked loaded (a later call tries again).
    void addSpriteFramesWithFile(const std::string& plist);
    // As above with the texture file named by the caller.
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    // As above with a texture the caller already has (null adds nothing).
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    // The same as the texture form: plist is taken as the sheet name.
    void addSpriteFramesWithFileContent(const std::string& plist, Texture2D* texture);
    // Stores (retains) the frame, replacing a frame of that name.
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);

    // The frame of that name, else the frame an alias of that name points
    // at, else null.
    SpriteFrame* getSpriteFrameByName(const std::string& name);

    // Clears the frames, the aliases and the loaded-sheet set.
    void removeSpriteFrames();
    // Removes the frames only the cache holds, except those built from sheets.
    void removeUnusedSpriteFrames();
    // Removes one frame (by alias or name) and forgets every loaded sheet, so
    // a later load re-adds frames that are missing.
    void removeSpriteFrameByName(const std::string& name);
    // Removes the frames the sheet defines and forgets that it was loaded.
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromFileContent(const std::string& plist);
    // Removes every frame whose texture is this one (frames known by file
    // name only are asked too, which may load their textures).
    void removeSpriteFramesFromTexture(Texture2D* texture);

    // Adds the frames of a sheet dictionary drawn from the texture; frames
    // already cached under a name are kept. A sheet whose format is not 0 to 3
    // adds nothing (logged).
    void addFramesFromSheetDictionary(const ValueMap& dictionary, Texture2D* texture);
    // Removes the cached frames named under the dictionary's "frames".
    void removeFramesInSheetDictionary(const ValueMap& dictionary);

    // True when the sheet name is in the loaded set.
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

protected:
    SpriteFrameCache() = default;

    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::set<std::string>* _loadedFileNames = nullptr;
};

} // namespace calyx
