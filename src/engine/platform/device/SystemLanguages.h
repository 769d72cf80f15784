#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace calyx::platform {

// The language a locale setting or a language identifier names, in the form
// of the device profile's preferred languages: Chinese by its script
// ("zh_CN", "zh_SG" and plain "zh" give "zh-Hans"; "zh_TW", "zh_HK" and
// "zh_MO" give "zh-Hant"), Portuguese of Brazil and of Portugal by country
// ("pt-BR", "pt-PT"), Norwegian as "nb", and every other language by its
// code alone ("en_US.UTF-8" gives "en", "sr_RS@latin" "sr"). Takes POSIX
// locale names (language_COUNTRY.codeset@modifier) and identifiers such as
// "zh-Hant" or "pt-BR". Empty for "C", "POSIX" and anything that does not
// begin with a language code of two or three letters.
std::string languageIdentifier(std::string_view setting);

// Reads one environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The user's languages in order of preference, from the locale settings:
// each entry of LANGUAGE (a list separated by colons), then the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty. Settings that name
// no language ("C", "POSIX") are passed over; a language named twice is
// kept where it first comes. Empty when none names a language.
std::vector<std::string> preferredLanguagesFrom(const EnvironmentLookup& lookup);

// preferredLanguagesFrom the process's environment, or { "en" } when it
// names no language (the "C" locale's messages are English).
std::vector<std::string> systemPreferredLanguages();

} // namespace calyx::platform
