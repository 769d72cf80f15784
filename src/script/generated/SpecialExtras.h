#pragma once

// What the clipping node, motion streak, progress timer and render texture
// natives need beyond the engine's own declarations.

#include "engine/rendering/Image.h"
#include "engine/scene/RenderTexture.h"

namespace calyx::script {

// RenderTexture.newImage: images have no script class, so the script gets
// null whatever the engine answers. The image the engine reads back is the
// caller's to release; it is released here at once rather than left behind
// on every call.
inline void renderTextureReadBack(RenderTexture* self, bool flipImage = true)
{
    if (Image* image = self->newImage(flipImage))
        image->release();
}

} // namespace calyx::script
