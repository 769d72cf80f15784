#pragma once

// What several fuzz targets share: a property check that stops the run, and
// a director over a small offscreen GL context for targets whose input
// becomes textures or nodes.
#include "engine/core/Director.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/rendering/Configuration.h"

#include <cstdlib>

namespace calyx::fuzz {

// A broken property is a finding: stop so the fuzzer keeps the input.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Opened once per process; the texture limits come from the context, as
// when a view is attached.
inline Director* openOffscreenDirector()
{
    static platform::GLContextHost host;
    platform::SurfaceOptions options;
    options.width = 16;
    options.height = 16;
    options.offscreen = true;
    options.vsync = false;
    require(host.open(options));
    Configuration::getInstance()->gatherGPUInfo();
    return Director::getInstance();
}

} // namespace calyx::fuzz
