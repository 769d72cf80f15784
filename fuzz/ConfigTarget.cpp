// "config.json": the player's game-name lookup (the shared bounded JSON
// parse and the "init_cfg"."name" walk) and the launch configuration, read
// from a file along the search paths as at launch.
#include "ScratchFolder.h"
#include "app/LaunchConfig.h"
#include "engine/base/DocumentDepth.h"
#include "engine/platform/files/FileUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A private folder holding "config.json", first on the search paths.
const std::string& configFolder()
{
    static const std::string folder = [] {
        const std::string& path = calyx::fuzz::scratchFolder("config");
        calyx::FileUtils::getInstance()->setSearchPaths({ path });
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
