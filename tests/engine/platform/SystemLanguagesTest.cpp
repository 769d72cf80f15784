/*
 * Checks how locale settings become language identifiers and how each identifier maps to a
 * language number through Application::languageNumberFor. The second test orders environment
 * settings into a preferred-language list by calling preferredLanguagesFrom with a lookup over a
 * map instead of the real environment.
 */
#include "engine/platform/device/SystemLanguages.h"
#include "engine/core/view/Application.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using calyx::platform::languageIdentifier;
using calyx::platform::preferredLanguagesFrom;

TEST(SystemLanguages, LocaleNamesAndIdentifiersBecomeTheIdentifiersOfTheLanguageTable)
{
    struct Case {
        const char* setting;
        const char* identifier;
        int number;
    };
    // Codeset and modifier after '.' or '@' are dropped and case is folded. Chinese picks Hant for
    // TW and HK or an explicit Hant script, otherwise Hans. Portuguese keeps BR and PT but becomes
    // plain "pt" for other regions. "no" becomes "nb". Unknown but well-formed languages keep
    // their code with number 0, and C, POSIX and malformed names give "".
    const Case cases[] = {
        { "en_US.UTF-8", "en", 0 },
        { "en-GB", "en", 0 },
        { "zh_CN.UTF-8", "zh-Hans", 1 },
        { "zh_SG", "zh-Hans", 1 },
        { "zh", "zh-Hans", 1 },
        { "zh_TW.Big5", "zh-Hant", 1 },
        { "zh_HK.UTF-8", "zh-Hant", 1 },
        { "zh-Hant-CN", "zh-Hant", 1 },
        { "zh-Hans", "zh-Hans", 1 },
        { "fr_CA.UTF-8", "fr", 2 },
        { "de_DE.ISO-8859-15@euro", "de", 4 },
        { "ja_JP.eucJP", "ja", 9 },
        { "pt_BR.UTF-8", "pt-BR", 11 },
        { "pt_PT", "pt-PT", 11 },
        { "pt_AO", "pt", 11 },
        { "nb_NO.UTF-8", "nb", 13 },
        { "no_NO", "nb", 13 },
        { "PL_pl", "pl", 14 },
        { "sv_SE", "sv", 0 },
        { "sr_RS@latin", "sr", 0 },
        { "haw_US", "haw", 0 },
        { "C", "", 0 },
        { "C.UTF-8", "", 0 },
        { "POSIX", "", 0 },
        { "", "", 0 },
        { "e", "", 0 },
        { "engl_US", "", 0 },
        { "1a_XY", "", 0 },
        { "../de", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string identifier = languageIdentifier(c.setting);
        EXPECT_EQ(identifier, c.identifier);
        EXPECT_EQ(calyx::Application::languageNumberFor(identifier), c.number);
    }
}

TEST(SystemLanguages, LanguageComesFirstThenTheFirstLocaleSettingThatIsSet)
{
    using Environment = std::map<std::string, std::string>;
    struct Case {
        Environment environment;
        std::vector<std::string> languages;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG. LANGUAGE is a colon list whose empty entries are
    // skipped, and the result holds no duplicates: en_US and en_GB give one "en", and "de" appears
    // once.
    const Case cases[] = {
        { {}, {} },
        { { { "LANG", "de_DE.UTF-8" } }, { "de" } },
        { { { "LC_MESSAGES", "fr_FR" }, { "LANG", "de_DE" } }, { "fr" } },
        { { { "LC_ALL", "ja_JP.UTF-8" }, { "LC_MESSAGES", "fr_FR" }, { "LANG", "de_DE" } }, { "ja" } },
        // An empty setting counts as unset; "C" set on its own names none.
        { { { "LC_ALL", "" }, { "LANG", "pl_PL" } }, { "pl" } },
        { { { "LC_ALL", "C" }, { "LANG", "pl_PL" } }, {} },
        { { { "LANGUAGE", "zh_TW:fr::de" }, { "LANG", "de_DE.UTF-8" } }, { "zh-Hant", "fr", "de" } },
        { { { "LANGUAGE", "pt_BR:pt_PT:en_US:en_GB" } }, { "pt-BR", "pt-PT", "en" } },
        { { { "LANGUAGE", "" }, { "LANG", "POSIX" } }, {} },
    };
    for (const Case& c : cases) {
        // Unset names give nullptr, as getenv does.
        const auto lookup = [&c](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(preferredLanguagesFrom(lookup), c.languages) << testing::PrintToString(
            std::vector<std::pair<std::string, std::string>>(c.environment.begin(), c.environment.end()));
    }
}

} // namespace
