#pragma once

// Glue between the font caches and the director, private to the text module.

namespace calyx::text {

// The director's content scale factor; 1 while there is no director (a font
// made before the engine starts).
float contentScaleFactor();

// Registers, once per process, the font caches' purge (bitmap-font
// configurations, extra atlas pages) and end hooks (configurations, the
// FreeType library) with the director.
void registerCachePurgers();

} // namespace calyx::text
