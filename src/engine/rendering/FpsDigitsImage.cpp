#include "engine/rendering/TextureDecoders.h"

namespace calyx {

// Generated at build time from the statistics font (tools/glyph-image).
extern const std::size_t kStatsGlyphImagePngSize;

std::size_t fpsDigitsImageLength()
{
    return kStatsGlyphImagePngSize;
}

} // namespace calyx
