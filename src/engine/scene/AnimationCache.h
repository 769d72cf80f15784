#pragma once

#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/scene/Animation.h"

#include <string>

namespace calyx {

// The process-wide store of animations by name, filled from animation
// property lists (format 1, or format 2 under "properties"), which load the
// sprite sheets they name into the sprite-frame cache. Missing sprite frames
// are skipped. Main thread only.
class AnimationCache : public Ref {
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    ~AnimationCache() override;
    bool init() { return true; }

    // Stores (retains) the animation, replacing one of that name; null is ignored.
    void addAnimation(Animation* animation, const std::string& name);
    // An empty name does nothing.
    void removeAnimation(const std::string& name);
    Animation* getAnimation(const std::string& name);

    // A file that cannot be read adds nothing.
    void addAnimationsWithFile(const std::string& plist);
    // plist names the file the dictionary came from: sprite sheets are
    // resolved against it. A dictionary missing a required key adds nothing (logged).
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);

protected:
    AnimationCache() = default;

    void addAnimationsFormat1(const ValueMap& animations);
    void addAnimationsFormat2(const ValueMap& animations);

    Map<std::string, Animation*> _animations;
};

} // namespace calyx
