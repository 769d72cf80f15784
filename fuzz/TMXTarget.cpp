// TMX maps given as text. External tilesets point nowhere and must fail
// cleanly. Beyond not crashing, every layer that got cells holds exactly its
// width x height of them, within the parser's cell bound, and every tileset
// answers a rectangle for each GID of every layer that belongs to it (the
// tileset with the greatest first GID not above it, as a map picks them).
#include "FuzzSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/tilemaps/TMXXMLParser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using calyx::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    calyx::TMXMapInfo* info = calyx::TMXMapInfo::createWithXML(text, "/nonexistent-fuzz-resources");
    if (info) {
        // By first GID: a cell's tileset is found by a binary search, so a
        // large layer costs its cells once rather than once per tileset.
        std::vector<calyx::TMXTilesetInfo*> tilesets(info->getTilesets().begin(), info->getTilesets().end());
        std::stable_sort(tilesets.begin(), tilesets.end(),
            [](const calyx::TMXTilesetInfo* a, const calyx::TMXTilesetInfo* b) { return a->_firstGid < b->_firstGid; });
        for (calyx::TMXTilesetInfo* tileset : tilesets)
            tileset->_imageSize = calyx::Size(64, 64);
        for (calyx::TMXLayerInfo* layer : info->getLayers()) {
            if (!layer->_tiles)
                continue; // the document ended inside the layer
            const calyx::Size& cells = layer->_layerSize;
            require(layer->getTileCount() <= calyx::TMXMapInfo::kMaxLayerCells);
            require(layer->getTileCount() == size_t(float(cells.width * cells.height)));
            for (size_t i = 0; i < layer->getTileCount(); ++i) {
                const int64_t gid = layer->_tiles[i] & calyx::kTMXFlippedMask;
                auto owner = std::upper_bound(tilesets.begin(), tilesets.end(), gid,
                    [](int64_t g, const calyx::TMXTilesetInfo* t) { return g < int64_t(t->_firstGid); });
                if (gid != 0 && owner != tilesets.begin())
                    (void)(*std::prev(owner))->getRectForGID(layer->_tiles[i]);
            }
        }
        for (calyx::TMXObjectGroup* group : info->getObjectGroups())
            (void)group->getObject("a");
    }
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
