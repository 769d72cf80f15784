#pragma once

// A private folder for a fuzz target's files, made once per process and
// removed with what it holds when the process exits. Memory-backed where
// there is such a folder: targets rewrite their files for every input.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace calyx::fuzz {

// The folder's path, ending with "/". `name` tells the targets' folders apart.
inline const std::string& scratchFolder(const char* name)
{
    static const std::string folder = [name] {
        std::string shm = std::string("/dev/shm/calyx-fuzz-") + name + "-XXXXXX";
        std::string tmp = std::string("/tmp/calyx-fuzz-") + name + "-XXXXXX";
        const char* made = mkdtemp(shm.data());
        if (!made)
            made = mkdtemp(tmp.data());
        if (!made)
            std::abort();
        // A plain buffer: the handler runs after the strings are destroyed.
        static char path[128];
        std::snprintf(path, sizeof path, "%s", made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return std::string(made) + "/";
    }();
    return folder;
}

} // namespace calyx::fuzz
