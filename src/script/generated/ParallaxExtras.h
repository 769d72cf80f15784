#pragma once

// Engine operations of the parallax and tile-map atlas natives
// (parallax.bind) that the binding runtime cannot reach directly.

#include "engine/tilemaps/TileMapAtlas.h"

#include <new>

namespace calyx::script {

// The atlas's constructor is protected; scripts build atlases without a map
// (nothing drawn until initWithTileFile) through this subclass.
struct ScriptTileMapAtlas final : TileMapAtlas { };

// An autoreleased atlas that has run no init; null when it cannot be
// allocated.
inline TileMapAtlas* newTileMapAtlas()
{
    TileMapAtlas* atlas = new (std::nothrow) ScriptTileMapAtlas();
    if (atlas)
        atlas->autorelease();
    return atlas;
}

} // namespace calyx::script
