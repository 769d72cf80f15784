#include "script/manual/LabelNatives.h"

#include "engine/base/Log.h"
#include "engine/math/Types.h"
#include "engine/text/Label.h"
#include "script/host/Binding.h"
#include "script/host/Conversions.h"
#include "script/host/ScriptLink.h"
#include "script/manual/SpecificsSupport.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_set>

using calyx::Label;
using calyx::TTFConfig;

namespace {

// A number as a C int: truncated toward zero, NaN as 0, saturated at the
// ends of the range.
int truncateToInt(double number)
{
    if (std::isnan(number))
        return 0;
    if (number >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (number <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(number);
}

// A label keeps the configuration it was given, borrowed glyph text included,
// and builds fonts from it again later (outline, glow, effect changes). The
// text therefore has to outlive the call that read it: each distinct text is
// kept once, for the life of the process.
const char* keptGlyphText(const std::string& text)
{
    static std::mutex mutex;
    static std::unordered_set<std::string> kept;
    std::lock_guard<std::mutex> lock(mutex);
    return kept.insert(text).first->c_str();
}

bool readNumber(JSContext* cx, JS::HandleValue value, int* out)
{
    double number = 0;
    if (!JS::ToNumber(cx, value, &number))
        return false;
    *out = truncateToInt(number);
    return true;
}

} // namespace

bool read_ttf_config_object(JSContext* cx, JS::HandleValue value, TTFConfig* out)
{
    if (!value.isObject())
        return false;
    JS::RootedObject object(cx, &value.toObject());
    JS::RootedValue path(cx), size(cx), glyphs(cx), customGlyphs(cx), distanceField(cx);
    if (!JS_GetProperty(cx, object, "fontFilePath", &path) || !JS_GetProperty(cx, object, "fontSize", &size)
        || !JS_GetProperty(cx, object, "glyphs", &glyphs) || !JS_GetProperty(cx, object, "customGlyphs", &customGlyphs)
        || !JS_GetProperty(cx, object, "distanceFieldEnable", &distanceField))
        return false;

    int fontSize = 0;
    int glyphSet = 0;
    std::string fontFilePath;
    std::string glyphText;
    if (!readNumber(cx, size, &fontSize) || !readNumber(cx, glyphs, &glyphSet)
        || !jsval_to_std_string(cx, path, &fontFilePath) || !jsval_to_std_string(cx, customGlyphs, &glyphText))
        return false;

    out->fontFilePath = std::move(fontFilePath);
    out->fontSize = fontSize;
    out->glyphs = static_cast<calyx::GlyphSet>(glyphSet);
    out->distanceFieldEnabled = JS::ToBoolean(distanceField);
    out->customGlyphs
        = (out->glyphs == calyx::GlyphSet::CUSTOM && !glyphText.empty()) ? keptGlyphText(glyphText) : nullptr;
    return true;
}

bool js_calyx_Label_createWithTTF(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Label_createWithTTF");
    if (argc < 2 || argc > 4)
        return call.shortCountError();

    // Every conversion runs, left to right, before any result is looked at;
    // once one has thrown, the later ones run no script code.
    TTFConfig config;
    std::string text;
    int32_t alignment = 0;
    int32_t maxLineWidth = 0;
    bool ok = read_ttf_config_object(cx, call.arg(0), &config);
    ok = call.arg(1, &text) && ok;
    if (argc >= 3)
        ok = call.arg(2, &alignment) && ok;
    if (argc >= 4)
        ok = call.arg(3, &maxLineWidth) && ok;
    if (!ok)
        return call.argumentsError();

    Label* label = Label::createWithTTF(config, text, static_cast<calyx::TextHAlignment>(alignment), maxLineWidth);
    return call.result(label);
}

bool js_calyx_Label_setTTFConfig(JSContext* cx, unsigned argc, JS::Value* vp)
{
    jsb::Call call(cx, argc, vp, "js_calyx_Label_setTTFConfig");
    Label* label = call.self<Label>();
    if (!label)
        return false;
    if (argc != 1)
        return call.shortCountError();

    TTFConfig config;
    if (!read_ttf_config_object(cx, call.arg(0), &config))
        return call.argumentsError();
    (void)label->setTTFConfig(config);
    return call.done();
}

void jsb_register_label_natives(JSContext* cx, JS::HandleObject global)
{
    JS::RootedObject prototype(cx, jsb_specifics_prototype(cx, global, "Label", "jsb_register_label_natives"));
    static const JsbNativeRow rows[] = {
        { "createWithTTF", js_calyx_Label_createWithTTF, 4 },
        { "setTTFConfig", js_calyx_Label_setTTFConfig, 1 },
    };
    jsb_define_natives(cx, prototype, rows, kJsbPrototypeFunctionFlags);
}
