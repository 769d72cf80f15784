#pragma once

// What the device, application, property-list parser and text field natives
// need beyond the common conversions: the script form of the application
// (not an engine object), the parser's initialiser stated with a script
// string, and the placeholder colour whose alpha a script object may leave
// out.

#include "engine/core/view/Application.h"
#include "engine/platform/xml/SAXParser.h"
#include "engine/text/TextFieldTTF.h"
#include "script/host/Binding.h"

#include <string>

namespace calyx::script {

// The parser takes the encoding as characters; the script string lives for
// the call.
inline bool saxParserInit(SAXParser* self, const std::string& encoding)
{
    return self->init(encoding.c_str());
}

// A colour with its alpha given: a script object that names "a". An object
// without it is not taken for a colour with alpha (whose missing component
// would read as 0, a placeholder nobody sees); the three-component form then
// takes it and the placeholder stays opaque.
struct ColorWithAlpha {
    Color4B color;
};

inline void textFieldSetColorWithAlpha(TextFieldTTF* self, const ColorWithAlpha& color)
{
    self->setColorSpaceHolder(color.color);
}

inline void textFieldSetOpaqueColor(TextFieldTTF* self, const Color3B& color)
{
    self->setColorSpaceHolder(color);
}

} // namespace calyx::script

namespace jsb {

// The application is not a reference-counted engine object; the one the
// process made still has one script object, of the class "Application"
// whatever its own class.
template <> struct Convert<calyx::Application*> {
    static JS::Value to(JSContext* cx, calyx::Application* const& value) { return getJSObject(cx, value); }
};

template <> struct Convert<calyx::script::ColorWithAlpha> {
    static bool from(JSContext* cx, JS::HandleValue v, calyx::script::ColorWithAlpha* out)
    {
        if (!v.isObject())
            return false;
        JS::RootedObject object(cx, &v.toObject());
        bool hasAlpha = false;
        if (!JS_HasProperty(cx, object, "a", &hasAlpha)) {
            JS_ClearPendingException(cx);
            return false;
        }
        return hasAlpha && jsval_to_color4b(cx, v, &out->color);
    }
};

} // namespace jsb
