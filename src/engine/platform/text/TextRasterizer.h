#pragma once

#include "engine/base/Data.h"
#include "engine/platform/text/FontDefinition.h"

#include <memory>
#include <string>

namespace calyx::platform {

// Where text goes in its bitmap, worked out from the measured text size (whole
// pixels) before anything is drawn. Text coordinates have their origin at the
// bitmap's top left, y down; the text box is drawn padY rows lower than textY
// says (room for a shadow that falls upwards).
struct TextBitmapLayout {
    // The text box the caller asked for (dimensions, truncated; 0 = unbounded).
    unsigned constraintWidth = 0;
    unsigned constraintHeight = 0;
    // Room added around stroked text: twice the stroke size rounded up.
    int strokePadding = 0;
    // Rows from the top of the box to the first line.
    int verticalStart = 0;
    // Columns and rows added for the stroke and the shadow.
    int padX = 0;
    int padY = 0;
    // The bitmap.
    long width = 0;
    long height = 0;
    // The rectangle the text is drawn in.
    float textX = 0;
    float textY = 0;
    float textWidth = 0;
    float textHeight = 0;
};

// The bitmap geometry of text measured at measuredWidth x measuredHeight pixels
// with the definition's box, stroke and shadow and the alignment code (low
// nibble horizontal, high nibble vertical; see Device::TextAlign).
// strokeGrowsBox is whether stroked text gets room around it (systems 5.0
// and later). Sizes are not limited here.
TextBitmapLayout layoutTextBitmap(long measuredWidth, long measuredHeight, const FontDefinition& definition,
    unsigned char align, bool strokeGrowsBox);

// Draws text into RGBA bitmaps with Pango and Cairo on fontconfig. Fonts are
// matched by name: first the application's fonts (registered from the game
// bundle: the files named by "UIAppFonts" in its "Info.plist", and any font
// file a text asks for by file name), by family, full, PostScript or file
// name; then the installed families; else the system font, DejaVu Sans.
// Points are pixels. Main thread only.
class TextRasterizer {
public:
    // The family that draws text when no other font matches.
    static constexpr const char* kSystemFontFamily = "DejaVu Sans";

    // The shared rasteriser, created on first use.
    static TextRasterizer* getInstance();
    // Destroys the shared rasteriser; the next getInstance() starts afresh.
    static void destroyInstance();

    ~TextRasterizer();

    // Adds a font file (a path FileUtils can resolve) to the application's
    // fonts. False when the file is missing or is not a font (logged);
    // registering the same file again answers true and changes nothing.
    bool registerFontFile(const std::string& filename);

    // The family that draws the named font: the name is reduced to its last
    // path component without extension and matched as described above.
    std::string resolveFontFamily(const std::string& fontName);

    // The size, in whole pixels rounded up, of the text in the font at size
    // points, wrapped at constraintWidth when it is not 0 and cut at
    // constraintHeight when it is not 0. False for null text, no usable font
    // or a size below 1.
    bool measureText(const char* text, const std::string& fontName, int size, unsigned constraintWidth,
        unsigned constraintHeight, long& width, long& height);

    // Renders text as Device::getTextureDataForText describes, maxSide
    // included. layoutOut, when given, receives the geometry used (also on
    // failure after measuring).
    Data renderText(const char* text, const FontDefinition& definition, unsigned char align, int& width, int& height,
        bool& hasPremultipliedAlpha, TextBitmapLayout* layoutOut = nullptr, int maxSide = 0);

private:
    TextRasterizer();
    TextRasterizer(const TextRasterizer&) = delete;
    TextRasterizer& operator=(const TextRasterizer&) = delete;

    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace calyx::platform
