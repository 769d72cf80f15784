/*
 * Helpers that tie the font caches to the director: a scale factor that still works without a
 * director, and a one-time registration of the cache purge hooks.
 */
#include "engine/text/TextCaches.h"

#include "engine/core/Director.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontFNT.h"
#include "engine/text/FontFreeType.h"

namespace calyx::text {

float contentScaleFactor()
{
    const Director* director = Director::peekInstance();
    return director ? director->getContentScaleFactor() : 1.0f;
}

void registerCachePurgers()
{
    // The static flag stops repeated calls from adding the hooks twice.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    Director::addCachePurger(
        [] {
            FontFNT::clearConfigurationCache();
            FontAtlasRegistry::purgeAtlasPages();
        },
        [] {
            FontFNT::clearConfigurationCache();
            FontFreeType::shutdownFreeType();
        });
}

} // namespace calyx::text
