#pragma once

#include "engine/math/Vec2.h"
#include "engine/text/BMFontConfiguration.h"
#include "engine/text/Font.h"

#include <string>

namespace calyx {

// A bitmap font: a parsed description file and its page image. Main thread
// only.
class FontFNT : public Font {
public:
    // An autoreleased font, or null when the description cannot be read or
    // its page image cannot be loaded. imageOffset (in pixels) moves every
    // character's place on the page; it is stored divided by the content
    // scale factor.
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::Zero);
    // Releases every cached configuration (the director runs it on a purge of
    // cached data and when it ends).
    static void clearConfigurationCache();

    // Entry i is the kerning of units i and i+1; the last entry is 0.
    std::unique_ptr<int[]> getKerningForText(const std::u16string& text, int& outNumLetters) const override;
    // A new atlas with every character of the configuration on page 0; null
    // when the configuration has no characters or no line height, or the page
    // image cannot be loaded.
    FontAtlas* newFontAtlas() override;
    // The amount stored for the pair; 0 when there is none.
    int getPairKerning(uint32_t first, uint32_t second) const;

    BMFontConfiguration* getConfiguration() const { return _configuration; }
    const Vec2& getImageOffset() const { return _imageOffset; }

protected:
    FontFNT(BMFontConfiguration* configuration, const Vec2& imageOffset);
    ~FontFNT() override;

private:
    BMFontConfiguration* _configuration; // retained
    Vec2 _imageOffset; // points
};

} // namespace calyx
