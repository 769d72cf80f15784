#pragma once
// Localised texts of scene documents: one table read from "LStrings.plist"
// in the device's language. Documents mark a text or string property as
// localised; the loaders look its key up here. Main thread only.
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

#include <string>

namespace calyxBuilder {

class CCBLocalizationManager : public calyx::Ref {
public:
    // The shared manager; the first call creates it and loads the string file.
    static CCBLocalizationManager* sharedManager();

    // An empty table.
    CCBLocalizationManager();

    // Reads "LStrings.plist" (found along the search paths) into the table,
    // replacing what it held: for each entry of its "translations" array,
    // the text in the current language under the entry's key, a later entry
    // replacing an earlier one. A user whose first preferred language is
    // Chinese in traditional characters ("zh-Hant") gets the entry's
    // "zh-Hant" text, or its "zh-Hans" text when that is missing or empty. No file leaves the table empty; entries that
    // are not well formed are skipped with a log line.
    void loadStringFile();

    // The text for the key; the key itself when the table has no text for it
    // or the text is empty.
    std::string localizedStringForKey(const std::string& key) const;

    // The table's code of an engine language number ("en", "zh-Hans", "ko",
    // "ja"); "" for the others, whose texts are never found. Chinese in
    // traditional characters, the same number, is looked up as "zh-Hant"
    // first (see loadStringFile).
    static const char* languageCode(int language);

private:
    calyx::ValueMap _table;
};

} // namespace calyxBuilder
