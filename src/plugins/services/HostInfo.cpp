/*
 * Answers Info.plist lookups by checking an in-memory override map first, and only then reading
 * Info.plist from the bundle root through the engine's file utilities. Overrides last until
 * clearInfoOverrides, and an override holding an empty optional hides the file's value for that
 * key.
 */
#include "plugins/services/HostInfo.h"

#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"

namespace calyx::plugin::HostInfo {

namespace {
std::map<std::string, std::optional<std::string>>& overrides()
{
    static std::map<std::string, std::optional<std::string>> values;
    return values;
}
} // namespace

std::optional<std::string> objectForInfoDictionaryKey(const std::string& key)
{
    // A stored empty optional is returned as it is, so the file is never read for that key.
    if (auto it = overrides().find(key); it != overrides().end())
        return it->second;
    const std::string& bundle = platform::storagePaths().bundleRoot;
    if (bundle.empty())
        return std::nullopt;
    const std::string path = bundle + "Info.plist";
    if (!FileUtils::getInstance()->isFileExist(path))
        return std::nullopt;
    // Without an override, the file is parsed again on every lookup; nothing is cached.
    const ValueMap info = FileUtils::getInstance()->getValueMapFromFile(path);
    auto it = info.find(key);
    if (it == info.end() || it->second.isNull())
        return std::nullopt;
    return it->second.toString();
}

void setInfoOverride(const std::string& key, std::optional<std::string> value)
{
    overrides()[key] = std::move(value);
}

void clearInfoOverrides()
{
    overrides().clear();
}

} // namespace calyx::plugin::HostInfo
