#pragma once

// What the TMX map, layer and record natives need beyond the engine's own
// declarations.

#include "engine/base/Ref.h"
#include "engine/tilemaps/TMXTiledMap.h"

namespace calyx::script {

// TMXTiledMap.getPropertiesForGID(gid, object): scripts have no slot the
// engine could write the found properties into, so the second argument (any
// engine object) is left alone and the answer only says whether the tile has
// properties.
inline bool tiledMapHasPropertiesForGID(TMXTiledMap* self, int gid, Ref* unused)
{
    (void)unused;
    return self->getPropertiesForGID(gid, nullptr);
}

} // namespace calyx::script
