// Scene documents (".ccbi") read into node trees over a real (offscreen) GL
// context, through the default node loaders. Beyond not crashing, a document
// that reads gives a tree whose root carries its animation manager, and no
// node deeper than the reader's nesting bound.
#include "FuzzSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/core/Director.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/TextureCache.h"

#include <cstdint>
#include <cstdlib>

using calyx::fuzz::require;

namespace {

int depthOf(calyx::Node* node)
{
    int deepest = 0;
    for (calyx::Node* child : node->getChildren())
        deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static calyx::Director* director = calyx::fuzz::openOffscreenDirector();
    auto bytes = std::make_shared<calyx::Data>();
    bytes->copy(data, static_cast<ssize_t>(size));
    auto* reader = new calyxbuilder::CCBReader(calyxbuilder::NodeLoaderLibrary::getInstance());
    if (calyx::Node* root = reader->readNodeGraphFromData(bytes, nullptr, calyx::Size(64, 64))) {
        require(root->getUserObject() == reader->getAnimationManager());
        require(depthOf(root) <= calyxbuilder::CCBReader::kMaxNodeDepth);
    }
    reader->release();
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    director->getTextureCache()->removeUnusedTextures();
    return 0;
}
