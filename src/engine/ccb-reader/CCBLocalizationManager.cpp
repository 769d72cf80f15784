#include "engine/ccb-reader/CCBLocalizationManager.h"

#include "engine/base/Log.h"
#include "engine/core/view/Application.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/device/SystemLanguages.h"
#include "engine/platform/files/FileUtils.h"

namespace calyxBuilder {

namespace {

constexpr const char* kStringFile = "LStrings.plist";

// The language of the running application, or of the device profile while
// no application object exists (tools and tests).
int currentLanguage()
{
    if (calyx::Application* application = calyx::Application::getInstance())
        return application->getCurrentLanguage();
    const auto& languages = calyx::platform::deviceProfile().preferredLanguages;
    return languages.empty() ? 0 : calyx::Application::languageNumberFor(languages.front());
}

// Chinese is one engine language whatever its script: the script comes from
// the user's first preferred language ("zh-Hant" for traditional characters,
// as "zh_TW", "zh_HK" and "zh_MO" are read).
bool prefersTraditionalChinese()
{
    const auto& languages = calyx::platform::deviceProfile().preferredLanguages;
    return !languages.empty() && calyx::platform::languageIdentifier(languages.front()) == "zh-Hant";
}

const calyx::Value* find(const calyx::ValueMap& map, const char* key, calyx::Value::Kind kind)
{
    auto found = map.find(key);
    if (found == map.end() || found->second.getKind() != kind)
        return nullptr;
    return &found->second;
}

} // namespace

CCBLocalizationManager* CCBLocalizationManager::sharedManager()
{
    static CCBLocalizationManager* shared = [] {
        auto* manager = new CCBLocalizationManager();
        manager->loadStringFile();
        return manager;
    }();
    return shared;
}

CCBLocalizationManager::CCBLocalizationManager() = default;

const char* CCBLocalizationManager::languageCode(int language)
{
    switch (static_cast<calyx::LanguageType>(language)) {
    case calyx::LanguageType::ENGLISH:
        return "en";
    case calyx::LanguageType::CHINESE:
        return "zh-Hans";
    case calyx::LanguageType::KOREAN:
        return "ko";
    case calyx::LanguageType::JAPANESE:
        return "ja";
    default:
        return "";
    }
}

void CCBLocalizationManager::loadStringFile()
{
    _table.clear();
    calyx::FileUtils* files = calyx::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(kStringFile);
    if (!files->isFileExist(path))
        return;
    const calyx::ValueMap root = files->getValueMapFromFile(path);
    const calyx::Value* translations = find(root, "translations", calyx::Value::Kind::Vector);
    if (!translations) {
        calyx::logMessage("CCBLocalizationManager: %s has no \"translations\" array; no texts loaded", kStringFile);
        return;
    }
    // The codes to try, best first. A traditional-Chinese user gets the
    // "zh-Hant" text and, for a key without one, the "zh-Hans" text: a game
    // with simplified texts only shows them as it always did.
    const int language = currentLanguage();
    const char* codes[] = { languageCode(language), nullptr };
    if (language == static_cast<int>(calyx::LanguageType::CHINESE) && prefersTraditionalChinese()) {
        codes[0] = "zh-Hant";
        codes[1] = languageCode(language);
    }
    int skipped = 0;
    for (const calyx::Value& entry : translations->vectorRef()) {
        const calyx::Value* key = nullptr;
        const calyx::Value* texts = nullptr;
        if (entry.getKind() == calyx::Value::Kind::Map) {
            key = find(entry.mapRef(), "key", calyx::Value::Kind::String);
            texts = find(entry.mapRef(), "translations", calyx::Value::Kind::Map);
        }
        if (!key || !texts) {
            ++skipped;
            continue;
        }
        calyx::Value text = calyx::Value(std::string());
        for (const char* code : codes) {
            const calyx::Value* found = code ? find(texts->mapRef(), code, calyx::Value::Kind::String) : nullptr;
            if (found && !found->toString().empty()) {
                text = *found;
                break;
            }
        }
        _table[key->toString()] = std::move(text);
    }
    if (skipped > 0)
        calyx::logMessage("CCBLocalizationManager: %d entries of %s without a \"key\" string or a \"translations\" "
                          "dictionary were skipped",
            skipped, kStringFile);
}

std::string CCBLocalizationManager::localizedStringForKey(const std::string& key) const
{
    auto found = _table.find(key);
    if (found == _table.end() || found->second.getKind() != calyx::Value::Kind::String)
        return key;
    std::string text = found->second.toString();
    return text.empty() ? key : text;
}

} // namespace calyxBuilder
