// "config.json": the player's game-name lookup (the shared bounded JSON
// parse and the "init_cfg"."name" walk) and the launch configuration, read
// from a file along the search paths as at launch.
#include "app/LaunchConfig.h"
#include "engine/base/DocumentDepth.h"
#include "engine/platform/FileUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A private folder holding "config.json", first on the search paths.
const std::string& configFolder()
{
    static const std::string folder = [] {
        // Memory-backed where there is such a folder: the file is rewritten
        // for every input.
        char pattern[] = "/dev/shm/calyx-fuzz-config-XXXXXX";
        char fallback[] = "/tmp/calyx-fuzz-config-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            made = mkdtemp(fallback);
        if (!made)
            std::abort();
        const std::string path = std::string(made) + "/";
        calyx::FileUtils::getInstance()->setSearchPaths({ path });
        // Plain buffers: the handler runs after the strings are destroyed.
        static char folderPath[64];
        static char filePath[80];
        std::snprintf(folderPath, sizeof folderPath, "%s", made);
        std::snprintf(filePath, sizeof filePath, "%s/config.json", made);
        std::atexit([] {
            std::remove(filePath);
            rmdir(folderPath);
        });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    rapidjson::Document root;
    if (calyx::parseJsonDocument(root, text.c_str(), text.size()) && root.IsObject()) {
        const auto initCfg = root.FindMember("init_cfg");
        if (initCfg != root.MemberEnd() && initCfg->value.IsObject()) {
            const auto name = initCfg->value.FindMember("name");
            if (name != initCfg->value.MemberEnd() && name->value.IsString()) {
                volatile size_t length = name->value.GetStringLength();
                (void)length;
            }
        }
    }

    const std::string path = configFolder() + "config.json";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    LaunchConfig* config = LaunchConfig::getInstance();
    config->reset();
    config->readConfigFile();
    volatile float width = config->getInitViewSize().width;
    (void)width;
    return 0;
}
