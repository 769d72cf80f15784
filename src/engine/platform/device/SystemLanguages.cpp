#include "engine/platform/device/SystemLanguages.h"

#include <algorithm>
#include <cstdlib>

namespace calyx::platform {

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allLetters(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), isLetter);
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string languageIdentifier(std::string_view setting)
{
    // The codeset and the modifier say nothing of the language.
    setting = setting.substr(0, setting.find_first_of(".@"));
    const size_t languageEnd = std::min(setting.find_first_of("_-"), setting.size());
    const std::string_view languagePart = setting.substr(0, languageEnd);
    if (languagePart.size() < 2 || languagePart.size() > 3 || !allLetters(languagePart))
        return std::string();
    std::string language;
    for (char c : languagePart)
        language.push_back(lower(c));

    // The subtags after the language: a script of four letters, a country of
    // two letters (or a region of three digits); anything else is ignored.
    std::string script;
    std::string country;
    std::string_view rest = setting.substr(languageEnd);
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::string_view tag = rest.substr(0, std::min(rest.find_first_of("_-"), rest.size()));
        rest.remove_prefix(tag.size());
        if (tag.size() == 4 && allLetters(tag) && script.empty()) {
            script = { upper(tag[0]), lower(tag[1]), lower(tag[2]), lower(tag[3]) };
        } else if (tag.size() == 2 && allLetters(tag) && country.empty()) {
            country = { upper(tag[0]), upper(tag[1]) };
        }
    }

    if (language == "zh") {
        if (script == "Hans" || script == "Hant")
            return "zh-" + script;
        return country == "TW" || country == "HK" || country == "MO" ? "zh-Hant" : "zh-Hans";
    }
    if (language == "pt" && (country == "BR" || country == "PT"))
        return "pt-" + country;
    // The older and the general code of Norwegian mean Bokmål.
    if (language == "no" || language == "nob")
        return "nb";
    return language;
}

std::vector<std::string> preferredLanguagesFrom(const EnvironmentLookup& lookup)
{
    std::vector<std::string> languages;
    const auto add = [&languages](std::string_view setting) {
        std::string identifier = languageIdentifier(setting);
        if (!identifier.empty() && std::find(languages.begin(), languages.end(), identifier) == languages.end())
            languages.push_back(std::move(identifier));
    };
    if (const char* list = lookup("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const size_t colon = std::min(rest.find(':'), rest.size());
            add(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = lookup(name);
        if (value != nullptr && value[0] != '\0') {
            add(value);
            break;
        }
    }
    return languages;
}

std::vector<std::string> systemPreferredLanguages()
{
    // Read here rather than through SDL, whose answer on Linux comes from LANG
    // and LANGUAGE only (LANG first) and passes "POSIX" on as a language.
    std::vector<std::string> languages = preferredLanguagesFrom([](const char* name) { return std::getenv(name); });
    if (languages.empty())
        languages.push_back("en");
    return languages;
}

} // namespace calyx::platform
