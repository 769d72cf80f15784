// TMX maps given as text. External tilesets point nowhere and must fail
// cleanly. Beyond not crashing, every layer that got cells holds exactly its
// width x height of them, within the parser's cell bound, and every tileset
// answers a rectangle for every GID of every layer.
#include "FuzzSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/tilemaps/TMXXMLParser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using calyx::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    calyx::TMXMapInfo* info = calyx::TMXMapInfo::createWithXML(text, "/nonexistent-fuzz-resources");
    if (info) {
        for (calyx::TMXLayerInfo* layer : info->getLayers()) {
            if (!layer->_tiles)
                continue; // the document ended inside the layer
            const calyx::Size& cells = layer->_layerSize;
            require(layer->getTileCount() <= calyx::TMXMapInfo::kMaxLayerCells);
            require(layer->getTileCount() == size_t(float(cells.width * cells.height)));
            for (calyx::TMXTilesetInfo* tileset : info->getTilesets()) {
                tileset->_imageSize = calyx::Size(64, 64);
                for (size_t i = 0; i < layer->getTileCount(); ++i)
                    (void)tileset->getRectForGID(layer->_tiles[i]);
            }
        }
        for (calyx::TMXObjectGroup* group : info->getObjectGroups())
            (void)group->getObject("a");
    }
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
