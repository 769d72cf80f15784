#pragma once

// What several fuzz targets share: a property check that stops the run, a
// private folder for targets that work on files, and a director over a small
// offscreen GL context for targets whose input becomes textures or nodes.
#include "engine/core/Director.h"
#include "engine/platform/GLContextHost.h"
#include "engine/rendering/Configuration.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace calyx::fuzz {

// A broken property is a finding: stop so the fuzzer keeps the input.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

// A folder of the target's own, memory-backed where there is /dev/shm,
// removed with everything in it when the process ends; the path ends with
// '/'. Once per process.
inline std::string makePrivateFolder(const char* tag)
{
    // A plain buffer: the exit handler runs after strings are destroyed.
    static char made[96];
    std::snprintf(made, sizeof made, "/dev/shm/calyx-fuzz-%s-XXXXXX", tag);
    if (!mkdtemp(made)) {
        std::snprintf(made, sizeof made, "/tmp/calyx-fuzz-%s-XXXXXX", tag);
        require(mkdtemp(made) != nullptr);
    }
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    return std::string(made) + "/";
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
