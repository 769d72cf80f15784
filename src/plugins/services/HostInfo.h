#pragma once

// The application's Info.plist values, as plug-ins ask for them: read from
// "Info.plist" in the bundle folder, with values a host or test may set in
// front of the file. Main thread only.

#include <map>
#include <optional>
#include <string>

namespace calyx::plugin {

namespace HostInfo {

// The value under key as text (numbers in their plain form); nothing when
// neither an override nor the file has it.
std::optional<std::string> objectForInfoDictionaryKey(const std::string& key);
// Values answered before the file's; an empty optional hides the key.
void setInfoOverride(const std::string& key, std::optional<std::string> value);
void clearInfoOverrides();

} // namespace HostInfo

} // namespace calyx::plugin
