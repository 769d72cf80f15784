#include "engine/platform/text/TextRasterizer.h"

#include "engine/base/Log.h"
#include "engine/base/Value.h"
#include "engine/platform/device/Device.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/RegularFile.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CALYX_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(CALYX_LEAK_CHECKED)
// fontconfig 2.14 loses a few blocks while it parses its own configuration
// files, once per process, and Pango and cairo keep font caches for the life
// of the process that no root the leak checker sees reaches; nothing of ours
// can free them. Linked in only with the rasteriser, and only read by the
// leak checker of sanitized builds (the fuzz targets' included).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\n";
}
#endif

namespace calyx::platform {

namespace {

// Largest side, in pixels, of a text bitmap: its size is reported to callers
// as 16-bit signed values.
constexpr long kMaxBitmapSide = 32767;
// Largest font size accepted, in points; a glyph cannot be bigger than the bitmap.
constexpr int kMaxFontSize = Device::kMaxFontSize;
static_assert(kMaxFontSize <= kMaxBitmapSide);
// The shadow of system-font text: black at a third of full strength, as the
// platform's default shadow colour.
constexpr double kShadowAlpha = 1.0 / 3.0;

// A box dimension as a whole number of pixels; a negative or non-finite
// value means no box, and one beyond the int range cannot be a bitmap side.
unsigned toUnsigned(float value)
{
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 4294967295.0f) {
        return UINT_MAX;
    }
    return static_cast<unsigned>(value);
}

float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The font name without folders and extension: "fonts/Marker Felt.ttf" is
// "Marker Felt".
std::string reduceFontName(const std::string& fontName)
{
    std::string name = fontName;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

bool hasFontExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "ttf" || ext == "otf" || ext == "ttc";
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// A face to draw with: a family and the weight and slant of the face that
// matched (so "MyFont-Bold" draws bold).
struct FaceChoice {
    std::string family;
    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    PangoStyle style = PANGO_STYLE_NORMAL;
};

FaceChoice faceFromPattern(FcPattern* pattern)
{
    FaceChoice face;
    FcChar8* family = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
        face.family = reinterpret_cast<const char*>(family);
    }
    int weight = 0;
    if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch) {
        face.weight = static_cast<PangoWeight>(FcWeightToOpenType(weight));
    }
    int slant = 0;
    if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) {
        face.style = slant >= FC_SLANT_OBLIQUE ? PANGO_STYLE_OBLIQUE
            : slant >= FC_SLANT_ITALIC         ? PANGO_STYLE_ITALIC
                                               : PANGO_STYLE_NORMAL;
    }
    return face;
}

// Whether any name of the face (families, full names, PostScript name, file
// name without extension) is the wanted name; the face to draw with when it is.
// A face found by one of its family names draws in that family ("DejaVu Sans
// Condensed" rather than the face's first family, "DejaVu Sans"); one found by
// a face name or file name also keeps its weight and slant.
bool patternNamed(FcPattern* pattern, const std::string& wanted, FaceChoice& face)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (value != nullptr && sameName(reinterpret_cast<const char*>(value), wanted)) {
            // The family's regular face, whichever face of it was listed first.
            face = FaceChoice();
            face.family = reinterpret_cast<const char*>(value);
            return true;
        }
    }
    bool named = false;
    for (const char* object : { FC_FULLNAME, FC_POSTSCRIPT_NAME }) {
        for (int i = 0; !named && FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i) {
            named = value != nullptr && sameName(reinterpret_cast<const char*>(value), wanted);
        }
    }
    FcChar8* file = nullptr;
    if (!named && FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        named = sameName(reduceFontName(reinterpret_cast<const char*>(file)), wanted);
    }
    if (named) {
        face = faceFromPattern(pattern);
    }
    return named && !face.family.empty();
}

// Cairo keeps pixels as native-endian 32-bit words, A in the high byte; the
// engine's bitmaps are the bytes R, G, B, A. Both are premultiplied.
void swizzleToRGBA(unsigned char* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + i * 4;
        uint32_t word;
        std::memcpy(&word, p, 4);
        p[0] = static_cast<unsigned char>(word >> 16);
        p[1] = static_cast<unsigned char>(word >> 8);
        p[2] = static_cast<unsigned char>(word);
        p[3] = static_cast<unsigned char>(word >> 24);
    }
}

// One box-blur pass of the given radius along rows (horizontal) or columns.
void boxBlurPass(std::vector<unsigned char>& src, std::vector<unsigned char>& dst, int width, int height, int stride,
    int radius, bool horizontal)
{
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : stride;
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const size_t base = horizontal ? static_cast<size_t>(line) * stride : static_cast<size_t>(line);
        long sum = 0;
        // Pixels outside the bitmap count as transparent.
        for (int k = 0; k <= radius && k < length; ++k) {
            sum += src[base + static_cast<size_t>(k) * step];
        }
        for (int i = 0; i < length; ++i) {
            dst[base + static_cast<size_t>(i) * step] = static_cast<unsigned char>(sum / window);
            const int enter = i + radius + 1;
            const int leave = i - radius;
            if (enter < length) {
                sum += src[base + static_cast<size_t>(enter) * step];
            }
            if (leave >= 0) {
                sum -= src[base + static_cast<size_t>(leave) * step];
            }
        }
    }
}

// Blurs an A8 surface in place with three box passes each way, close to a
// Gaussian of the given standard deviation.
void blurAlpha(cairo_surface_t* surface, double sigma)
{
    if (!(sigma > 0.0)) {
        return;
    }
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int radius = std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma * 4.0 + 1.0) / 2.0)));
    std::vector<unsigned char> a(data, data + static_cast<size_t>(stride) * height);
    std::vector<unsigned char> b(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(a, b, width, height, stride, radius, true);
        boxBlurPass(b, a, width, height, stride, radius, false);
    }
    std::memcpy(data, a.data(), a.size());
    cairo_surface_mark_dirty(surface);
}

PangoAlignment pangoAlignment(unsigned char align)
{
    switch (align & 0x0F) {
    case 2:
        return PANGO_ALIGN_RIGHT;
    case 3:
        return PANGO_ALIGN_CENTER;
    default:
        return PANGO_ALIGN_LEFT;
    }
}

int toPangoUnits(double pixels)
{
    const double units = pixels * PANGO_SCALE;
    if (!(units > 0.0)) {
        return 0;
    }
    return units >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(units);
}

long ceilPixels(int pangoUnits)
{
    return static_cast<long>(std::ceil(static_cast<double>(pangoUnits) / PANGO_SCALE));
}

} // namespace

TextBitmapLayout layoutTextBitmap(
    long measuredWidth, long measuredHeight, const FontDefinition& definition, unsigned char align, bool strokeGrowsBox)
{
    TextBitmapLayout out;
    out.constraintWidth = toUnsigned(definition._dimensions.width);
    out.constraintHeight = toUnsigned(definition._dimensions.height);

    const bool stroke = definition._stroke._strokeEnabled;
    // Capped far beyond any bitmap side so that the integer sums below cannot
    // overflow; a bitmap that large is refused by its size.
    const float strokeSize = stroke ? std::clamp(finiteOrZero(definition._stroke._strokeSize), 0.0f, 1.0e6f) : 0.0f;
    const int strokeCeil = static_cast<int>(std::ceil(strokeSize));
    out.strokePadding = stroke && strokeGrowsBox ? 2 * strokeCeil : 0;
    const int s = out.strokePadding;

    // How far down a block of the given height sits in the box.
    auto alignedStart = [&](long blockHeight) -> int {
        const long box = std::min(static_cast<long>(out.constraintHeight), 1L << 30);
        if (box <= blockHeight) {
            return 0;
        }
        switch ((align >> 4) & 0x0F) {
        case 3:
            return static_cast<int>((box - blockHeight) / 2);
        case 2:
            return static_cast<int>(box - blockHeight);
        default:
            return 0;
        }
    };
    out.verticalStart = alignedStart(measuredHeight);

    long areaWidth = measuredWidth + s;
    long areaHeight = measuredHeight + s;
    areaWidth = std::max(areaWidth, static_cast<long>(out.constraintWidth));
    areaHeight = std::max(areaHeight, static_cast<long>(out.constraintHeight));

    const FontShadow& shadow = definition._shadow;
    const float offsetWidth = finiteOrZero(shadow._shadowOffset.width);
    const float offsetHeight = finiteOrZero(shadow._shadowOffset.height);
    out.padX = stroke ? strokeCeil : 0;
    out.padY = out.padX;
    if (shadow._shadowEnabled) {
        // Offsets beyond a bitmap side are clamped so the sum below cannot
        // overflow; such a bitmap is refused by its size anyway.
        const int shadowX = static_cast<int>(std::min(std::fabs(offsetWidth), 1.0e9f));
        const int shadowY = static_cast<int>(std::min(std::fabs(offsetHeight), 1.0e9f));
        out.padX = std::max(out.padX, shadowX);
        out.padY = std::max(out.padY, shadowY);
    }
    out.width = areaWidth + out.padX;
    out.height = areaHeight + out.padY;

    if (offsetWidth < 0.0f) {
        out.textX = static_cast<float>(out.padX);
    } else {
        out.textX = s > 0 ? strokeSize : 0.0f;
    }
    const int start = static_cast<int>(static_cast<float>(s) / 2.0f + static_cast<float>(out.verticalStart));
    if (offsetHeight > 0.0f) {
        out.textY = static_cast<float>(start);
    } else if (s > 0) {
        // Stroked text keeps its vertical alignment inside a taller box; the
        // block placed is the text with room for the outline around it, so
        // a bottom-aligned outline stays inside the bitmap.
        out.textY = strokeSize + static_cast<float>(alignedStart(measuredHeight + s));
    } else {
        out.textY = static_cast<float>(start - out.padY);
    }
    out.textWidth = static_cast<float>(out.width - out.padX);
    out.textHeight = static_cast<float>(out.height - out.padY);
    return out;
}

struct TextRasterizer::Impl {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::unordered_map<std::string, FaceChoice> faces;
    std::unordered_set<std::string> registeredFiles;
    std::unordered_set<std::string> triedFontFiles;
    bool bundleFontsLoaded = false;

    Impl() { rebuildFontMap(); }

    ~Impl()
    {
        releaseFontMap();
        // The application's fonts belong to the game being run; the files
        // may go away with it.
        if (!registeredFiles.empty()) {
            FcConfigAppFontClear(nullptr);
        }
    }

    void releaseFontMap()
    {
        if (context != nullptr) {
            g_object_unref(context);
            context = nullptr;
        }
        if (fontMap != nullptr) {
            g_object_unref(fontMap);
            fontMap = nullptr;
        }
    }

    // A font map takes its view of fontconfig when made; after a font file is
    // added, a fresh one sees it.
    void rebuildFontMap()
    {
        releaseFontMap();
        fontMap = pango_cairo_font_map_new();
        context = pango_font_map_create_context(fontMap);
        // Unhinted outlines and metrics: a text measures the same wherever
        // it is drawn, and sizes follow the font size exactly.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        faces.clear();
    }

    bool addFontFile(const std::string& fullPath)
    {
        if (registeredFiles.count(fullPath) != 0) {
            return true;
        }
        // A named pipe would hold the font reader up, a device feed it
        // without end.
        struct stat info;
        if (::stat(fullPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            logMessage(
                "font file '%s' is %s, not a regular file; not read", fullPath.c_str(), nonFileKind(info.st_mode));
            return false;
        }
        if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(fullPath.c_str()))) {
            logMessage("font file '%s' is not a font this system can read", fullPath.c_str());
            return false;
        }
        registeredFiles.insert(fullPath);
        rebuildFontMap();
        return true;
    }

    // The fonts a game declares in its bundle's "Info.plist", once.
    void loadBundleFonts()
    {
        if (bundleFontsLoaded) {
            return;
        }
        bundleFontsLoaded = true;
        FileUtils* files = FileUtils::getInstance();
        const std::string plist = files->fullPathForFilename("Info.plist");
        if (plist.empty() || !files->isFileExist(plist)) {
            return;
        }
        const ValueMap info = files->getValueMapFromFile(plist);
        const auto it = info.find("UIAppFonts");
        if (it == info.end() || it->second.getKind() != Value::Kind::Vector) {
            return;
        }
        for (const Value& entry : it->second.vectorRef()) {
            if (entry.getKind() != Value::Kind::String) {
                continue;
            }
            const std::string path = files->fullPathForFilename(entry.toString());
            if (path.empty() || !files->isFileExist(path)) {
                logMessage("font '%s' listed in Info.plist is missing", entry.toString().c_str());
                continue;
            }
            addFontFile(path);
        }
    }

    FaceChoice resolve(const std::string& fontName)
    {
        loadBundleFonts();
        // A font asked for by its file name is registered on first use; the
        // name is looked up once, not at every change of a label's text.
        if (hasFontExtension(fontName) && triedFontFiles.insert(fontName).second) {
            FileUtils* files = FileUtils::getInstance();
            const std::string path = files->fullPathForFilename(fontName);
            if (!path.empty() && files->isFileExist(path)) {
                addFontFile(path);
            }
        }
        const std::string wanted = reduceFontName(fontName);
        auto cached = faces.find(wanted);
        if (cached != faces.end()) {
            return cached->second;
        }
        FaceChoice face = match(wanted);
        faces.emplace(wanted, face);
        return face;
    }

    FaceChoice match(const std::string& wanted)
    {
        FaceChoice face;
        face.family = TextRasterizer::kSystemFontFamily;
        if (wanted.empty()) {
            return face;
        }
        FcConfig* config = FcConfigGetCurrent();
        if (FcFontSet* appFonts = FcConfigGetFonts(config, FcSetApplication)) {
            for (int i = 0; i < appFonts->nfont; ++i) {
                FaceChoice found;
                if (patternNamed(appFonts->fonts[i], wanted, found)) {
                    return found;
                }
            }
        }
        // Installed families, by exact family, full or PostScript name; a
        // fontconfig substitute for an unknown name does not count.
        FcObjectSet* objects = FcObjectSetBuild(
            FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr));
        FcPattern* any = FcPatternCreate();
        FcFontSet* system = FcFontList(config, any, objects);
        FcPatternDestroy(any);
        FcObjectSetDestroy(objects);
        if (system != nullptr) {
            for (int i = 0; i < system->nfont; ++i) {
                FaceChoice found;
                if (patternNamed(system->fonts[i], wanted, found)) {
                    face = found;
                    break;
                }
            }
            FcFontSetDestroy(system);
        }
        return face;
    }

    // A layout of the text in the face at size pixels, wrapping at width
    // (Pango units, -1 for none).
    PangoLayout* makeLayout(const char* text, const FaceChoice& face, int size, int width)
    {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, face.family.c_str());
        pango_font_description_set_weight(description, face.weight);
        pango_font_description_set_style(description, face.style);
        pango_font_description_set_absolute_size(description, static_cast<double>(size) * PANGO_SCALE);
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);

        // Pango wants valid UTF-8; broken sequences become U+FFFD rather than
        // a warning and a truncated text.
        const size_t length = std::strlen(text);
        if (g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
            pango_layout_set_text(layout, text, static_cast<int>(std::min<size_t>(length, INT_MAX)));
        } else {
            gchar* valid = g_utf8_make_valid(text, static_cast<gssize>(length));
            pango_layout_set_text(layout, valid, -1);
            g_free(valid);
        }
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_width(layout, width > 0 ? width : -1);
        return layout;
    }

    static void measure(
        PangoLayout* layout, unsigned constraintWidth, unsigned constraintHeight, long& width, long& height)
    {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        width = std::max(0L, ceilPixels(logical.width));
        height = std::max(0L, ceilPixels(logical.height));
        if (constraintWidth > 0) {
            width = std::min(width, static_cast<long>(constraintWidth));
        }
        if (constraintHeight > 0) {
            height = std::min(height, static_cast<long>(constraintHeight));
        }
    }
};

namespace {

TextRasterizer* sharedRasterizer = nullptr;

bool usableFontSize(int size)
{
    return size >= 1 && size <= kMaxFontSize;
}

} // namespace

TextRasterizer* TextRasterizer::getInstance()
{
    if (sharedRasterizer == nullptr) {
        sharedRasterizer = new TextRasterizer();
    }
    return sharedRasterizer;
}

void TextRasterizer::destroyInstance()
{
    delete sharedRasterizer;
    sharedRasterizer = nullptr;
}

TextRasterizer::TextRasterizer()
    : _impl(std::make_unique<Impl>())
{
}

TextRasterizer::~TextRasterizer()
{
    if (sharedRasterizer == this) {
        sharedRasterizer = nullptr;
    }
}

bool TextRasterizer::registerFontFile(const std::string& filename)
{
    FileUtils* files = FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(filename);
    if (path.empty() || !files->isFileExist(path)) {
        logMessage("font file '%s' not found", filename.c_str());
        return false;
    }
    return _impl->addFontFile(path);
}

std::string TextRasterizer::resolveFontFamily(const std::string& fontName)
{
    return _impl->resolve(fontName).family;
}

bool TextRasterizer::measureText(const char* text, const std::string& fontName, int size, unsigned constraintWidth,
    unsigned constraintHeight, long& width, long& height)
{
    if (text == nullptr || !usableFontSize(size)) {
        return false;
    }
    const FaceChoice face = _impl->resolve(fontName);
    PangoLayout* layout = _impl->makeLayout(text, face, size, toPangoUnits(constraintWidth));
    Impl::measure(layout, constraintWidth, constraintHeight, width, height);
    g_object_unref(layout);
    return true;
}

Data TextRasterizer::renderText(const char* text, const FontDefinition& definition, unsigned char align, int& width,
    int& height, bool& hasPremultipliedAlpha, TextBitmapLayout* layoutOut, int maxSide)
{
    if (text == nullptr) {
        return Data();
    }
    if (!usableFontSize(definition._fontSize)) {
        logMessage("text not drawn: font size %d is outside 1..%d", definition._fontSize, kMaxFontSize);
        return Data();
    }
    const FaceChoice face = _impl->resolve(definition._fontName);
    const unsigned constraintWidth = toUnsigned(definition._dimensions.width);
    const unsigned constraintHeight = toUnsigned(definition._dimensions.height);

    PangoLayout* layout = _impl->makeLayout(text, face, definition._fontSize, toPangoUnits(constraintWidth));
    long measuredWidth = 0;
    long measuredHeight = 0;
    Impl::measure(layout, constraintWidth, constraintHeight, measuredWidth, measuredHeight);

    const bool strokeGrowsBox = deviceProfile().systemVersion >= 5.0f;
    const TextBitmapLayout geometry
        = layoutTextBitmap(measuredWidth, measuredHeight, definition, align, strokeGrowsBox);
    if (layoutOut != nullptr) {
        *layoutOut = geometry;
    }

    const long bitmapWidth = geometry.width;
    const long bitmapHeight = geometry.height;
    if (bitmapWidth <= 0 || bitmapHeight <= 0) {
        // Nothing to draw on (an empty text has no width).
        g_object_unref(layout);
        return Data();
    }
    if (bitmapWidth > kMaxBitmapSide || bitmapHeight > kMaxBitmapSide
        || bitmapWidth * bitmapHeight > Device::kMaxTextBitmapBytes / 4) {
        logMessage("text not drawn: a bitmap of %ld x %ld pixels is too large", bitmapWidth, bitmapHeight);
        g_object_unref(layout);
        return Data();
    }
    // Drawing a bitmap no texture can hold would only cost time and memory.
    if (maxSide > 0 && (bitmapWidth > maxSide || bitmapHeight > maxSide)) {
        logMessage("text not drawn: a bitmap of %ld x %ld pixels is larger than the largest texture (%d pixels a side)",
            bitmapWidth, bitmapHeight, maxSide);
        g_object_unref(layout);
        return Data();
    }

    const size_t byteCount = static_cast<size_t>(bitmapWidth) * static_cast<size_t>(bitmapHeight) * 4;
    auto* pixels = static_cast<unsigned char*>(std::calloc(byteCount, 1));
    if (pixels == nullptr) {
        logMessage("text not drawn: no memory for %zu bytes", byteCount);
        g_object_unref(layout);
        return Data();
    }
    const int w = static_cast<int>(bitmapWidth);
    const int h = static_cast<int>(bitmapHeight);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        logMessage("text not drawn: %s", cairo_status_to_string(cairo_status(cr)));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        std::free(pixels);
        g_object_unref(layout);
        return Data();
    }

    // Text coordinates start padY rows down, leaving room above for a
    // shadow that falls upwards.
    cairo_translate(cr, 0, geometry.padY);
    pango_layout_set_width(layout, toPangoUnits(geometry.textWidth));
    pango_layout_set_alignment(layout, pangoAlignment(align));

    const FontShadow& shadow = definition._shadow;
    if (shadow._shadowEnabled) {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* maskCr = cairo_create(mask);
        if (cairo_status(maskCr) == CAIRO_STATUS_SUCCESS) {
            // The offset is in bitmap axes with y up.
            cairo_translate(maskCr, 0, geometry.padY);
            cairo_move_to(maskCr, geometry.textX + finiteOrZero(shadow._shadowOffset.width),
                geometry.textY - finiteOrZero(shadow._shadowOffset.height));
            pango_cairo_show_layout(maskCr, layout);
            cairo_destroy(maskCr);
            blurAlpha(mask, finiteOrZero(shadow._shadowBlur) / 2.0);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, kShadowAlpha);
            cairo_mask_surface(cr, mask, 0, 0);
            cairo_restore(cr);
        } else {
            cairo_destroy(maskCr);
        }
        cairo_surface_destroy(mask);
    }

    const Color3B& fill = definition._fontFillColor;
    auto drawFill = [&]() {
        cairo_set_source_rgb(cr, fill.r / 255.0, fill.g / 255.0, fill.b / 255.0);
        cairo_move_to(cr, geometry.textX, geometry.textY);
        pango_cairo_show_layout(cr, layout);
    };
    drawFill();

    if (geometry.strokePadding > 0) {
        const FontStroke& stroke = definition._stroke;
        const float strokeSize = std::clamp(finiteOrZero(stroke._strokeSize), 0.0f, 1.0e6f);
        cairo_set_source_rgb(
            cr, stroke._strokeColor.r / 255.0, stroke._strokeColor.g / 255.0, stroke._strokeColor.b / 255.0);
        cairo_set_line_width(cr, 2.0 * strokeSize);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, geometry.textX, geometry.textY);
        pango_cairo_layout_path(cr, layout);
        cairo_fill_preserve(cr);
        cairo_stroke(cr);
        // The fill goes back over the inner half of the outline, in the same
        // place, so the glyphs keep their fill colour inside the stroke.
        drawFill();
    }

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(layout);

    swizzleToRGBA(pixels, static_cast<size_t>(w) * static_cast<size_t>(h));
    Data data;
    data.takeBuffer(pixels, static_cast<ssize_t>(byteCount));
    width = w;
    height = h;
    hasPremultipliedAlpha = true;
    return data;
}

} // namespace calyx::platform
