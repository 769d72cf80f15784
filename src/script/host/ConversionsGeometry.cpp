#include "script/host/Conversions.h"

#include "engine/base/Log.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"

#include <cmath>
#include <initializer_list>

using namespace calyx::script::conversions;

namespace {

constexpr unsigned kShapeAttributes = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// Reads the named properties of an object as numbers, in order. False when
// the value is not an object, a getter throws or ToNumber throws; a missing
// property reads as NaN.
template <size_t N>
bool readNumbers(JSContext* cx, JS::HandleValue v, const char* const (&names)[N], double (&out)[N])
{
    if (!v.isObject())
        return false;
    JS::RootedObject obj(cx, &v.toObject());
    JS::RootedValue property(cx);
    for (size_t i = 0; i < N; ++i) {
        if (!JS_GetProperty(cx, obj, names[i], &property) || !toNumber(cx, property, &out[i]))
            return false;
    }
    return true;
}

// A new plain object with the properties defined in order; the null value when
// the object or one of its properties cannot be made.
JS::Value makeObject(JSContext* cx, std::initializer_list<std::pair<const char*, JS::Value>> properties)
{
    JS::RootedObject obj(cx, JS_NewPlainObject(cx));
    if (!obj)
        return JS::NullValue();
    JS::RootedValue value(cx);
    for (const auto& [name, v] : properties) {
        value = v;
        if (!JS_DefineProperty(cx, obj, name, value, kShapeAttributes))
            return JS::NullValue();
    }
    return JS::ObjectValue(*obj);
}

JS::Value number(double v)
{
    return numberValue(v);
}

uint8_t lowByte(double component)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(component)) & 0xFFu);
}

} // namespace

// --- script to engine -----------------------------------------------------------

bool jsval_to_ccpoint(JSContext* cx, JS::HandleValue v, calyx::Vec2* out)
{
    static const char* const names[] = { "x", "y" };
    double values[2];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->x = static_cast<float>(values[0]);
    out->y = static_cast<float>(values[1]);
    return true;
}

bool jsval_to_vec2(JSContext* cx, JS::HandleValue v, calyx::Vec2* out)
{
    return jsval_to_ccpoint(cx, v, out);
}

bool jsval_to_size(JSContext* cx, JS::HandleValue v, calyx::Size* out)
{
    static const char* const names[] = { "width", "height" };
    double values[2];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->width = static_cast<float>(values[0]);
    out->height = static_cast<float>(values[1]);
    return true;
}

bool jsval_to_rect(JSContext* cx, JS::HandleValue v, calyx::Rect* out)
{
    static const char* const names[] = { "x", "y", "width", "height" };
    double values[4];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->origin.x = static_cast<float>(values[0]);
    out->origin.y = static_cast<float>(values[1]);
    out->size.width = static_cast<float>(values[2]);
    out->size.height = static_cast<float>(values[3]);
    return true;
}

bool jsval_to_vec3(JSContext* cx, JS::HandleValue v, calyx::Vec3* out)
{
    static const char* const names[] = { "x", "y", "z" };
    double values[3];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->x = static_cast<float>(values[0]);
    out->y = static_cast<float>(values[1]);
    out->z = static_cast<float>(values[2]);
    return true;
}

bool jsval_to_acceleration(JSContext* cx, JS::HandleValue v, calyx::Acceleration* out)
{
    static const char* const names[] = { "x", "y", "z", "timestamp" };
    double values[4];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->x = values[0];
    out->y = values[1];
    out->z = values[2];
    out->timestamp = values[3];
    return true;
}

bool jsval_to_color3b(JSContext* cx, JS::HandleValue v, calyx::Color3B* out)
{
    static const char* const names[] = { "r", "g", "b" };
    double values[3];
    if (!readNumbers(cx, v, names, values))
        return false;
    *out = calyx::Color3B(lowByte(values[0]), lowByte(values[1]), lowByte(values[2]));
    return true;
}

bool jsval_to_color4b(JSContext* cx, JS::HandleValue v, calyx::Color4B* out)
{
    static const char* const names[] = { "r", "g", "b", "a" };
    double values[4];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->r = lowByte(values[0]);
    out->g = lowByte(values[1]);
    out->b = lowByte(values[2]);
    out->a = lowByte(values[3]);
    return true;
}

bool jsval_to_color4f(JSContext* cx, JS::HandleValue v, calyx::Color4F* out)
{
    static const char* const names[] = { "r", "g", "b", "a" };
    double values[4];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->r = static_cast<float>(values[0]) / 255.0f;
    out->g = static_cast<float>(values[1]) / 255.0f;
    out->b = static_cast<float>(values[2]) / 255.0f;
    out->a = static_cast<float>(values[3]) / 255.0f;
    return true;
}

bool jsval_to_blendfunc(JSContext* cx, JS::HandleValue v, calyx::BlendFunc* out)
{
    static const char* const names[] = { "src", "dst" };
    double values[2];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->src = truncateToUint32(values[0]);
    out->dst = truncateToUint32(values[1]);
    return true;
}

bool jsval_to_affinetransform(JSContext* cx, JS::HandleValue v, calyx::AffineTransform* out)
{
    if (v.isNullOrUndefined())
        return false;
    // Primitives are boxed; their wrapper objects have none of the six.
    JS::RootedObject obj(cx);
    if (!JS_ValueToObject(cx, v, &obj) || !obj)
        return false;
    JS::RootedValue boxed(cx, JS::ObjectValue(*obj));
    static const char* const names[] = { "a", "b", "c", "d", "tx", "ty" };
    double values[6];
    if (!readNumbers(cx, boxed, names, values))
        return false;
    out->a = static_cast<float>(values[0]);
    out->b = static_cast<float>(values[1]);
    out->c = static_cast<float>(values[2]);
    out->d = static_cast<float>(values[3]);
    out->tx = static_cast<float>(values[4]);
    out->ty = static_cast<float>(values[5]);
    return true;
}

bool jsval_to_mat4(JSContext* cx, JS::HandleValue v, calyx::Mat4* out)
{
    if (!v.isObject())
        return false;
    JS::RootedObject array(cx, &v.toObject());
    bool isArray = false;
    if (!JS::IsArrayObject(cx, array, &isArray) || !isArray)
        return false;
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length))
        return false;
    if (length != 16) {
        // Logged rather than raised: the conversion still succeeds, and a
        // native that succeeds must not leave an exception behind.
        calyx::logMessage("array length error: %d, was expecting 16", static_cast<int>(length));
    }
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length && i < 16; ++i) {
        if (!JS_GetElement(cx, array, i, &element)) {
            JS_ClearPendingException(cx);
            continue;
        }
        if (!element.isNumber()) {
            JS_ReportErrorUTF8(cx, "not supported type in matrix");
            return false;
        }
        out->m[i] = static_cast<float>(element.toNumber());
    }
    return true;
}

calyx::Color3B jsobject_to_color3b(JSContext* cx, JS::HandleObject obj)
{
    uint8_t components[3] = { 0, 0, 0 };
    static const char* const names[] = { "r", "g", "b" };
    JS::RootedValue property(cx);
    for (int i = 0; i < 3; ++i) {
        double number = 0;
        if (obj && JS_GetProperty(cx, obj, names[i], &property) && toNumber(cx, property, &number))
            components[i] = lowByte(number);
        else if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
    }
    return calyx::Color3B(components[0], components[1], components[2]);
}

namespace {

bool hasProperty(JSContext* cx, JS::HandleObject obj, const char* name, bool* found)
{
    return JS_HasProperty(cx, obj, name, found);
}

// The property as a number; false when it cannot be read or converted.
bool readNumber(JSContext* cx, JS::HandleObject obj, const char* name, double* out)
{
    JS::RootedValue property(cx);
    return JS_GetProperty(cx, obj, name, &property) && toNumber(cx, property, out);
}

// A colour object property; null and undefined keep `colour` as it is.
bool readColour(JSContext* cx, JS::HandleObject obj, const char* name, calyx::Color3B* colour)
{
    JS::RootedValue property(cx);
    if (!JS_GetProperty(cx, obj, name, &property))
        return false;
    if (property.isNullOrUndefined())
        return true;
    JS::RootedObject colourObject(cx);
    if (!JS_ValueToObject(cx, property, &colourObject))
        return false;
    if (colourObject)
        *colour = jsobject_to_color3b(cx, colourObject);
    return true;
}

} // namespace

bool jsval_to_FontDefinition(JSContext* cx, JS::HandleValue v, calyx::FontDefinition* out)
{
    JS::RootedObject obj(cx);
    if (!v.isNullOrUndefined() && !JS_ValueToObject(cx, v, &obj))
        return false;
    if (!obj)
        return jsb_report_failure(hostContext(nullptr) ? hostContext(nullptr) : cx, __FILE__, __LINE__,
                                  "jsval_to_FontDefinition", "Not a valid JS object");

    out->_shadow._shadowEnabled = false;
    out->_stroke._strokeEnabled = false;
    out->_fontFillColor = calyx::Color3B::White;

    JS::RootedValue property(cx);
    if (!JS_GetProperty(cx, obj, "fontName", &property))
        return false;
    std::string fontName;
    if (property.isString())
        fontName = JSStringWrapper(property.toString(), cx).get();
    out->_fontName = fontName.empty() ? "Arial" : fontName;

    bool found = false;
    double number = 0;
    if (!hasProperty(cx, obj, "fontSize", &found))
        return false;
    out->_fontSize = 32;
    if (found) {
        if (!readNumber(cx, obj, "fontSize", &number))
            return false;
        out->_fontSize = truncateToInt32(number);
    }
    if (!hasProperty(cx, obj, "textAlign", &found))
        return false;
    out->_alignment = calyx::TextHAlignment::LEFT;
    if (found) {
        if (!readNumber(cx, obj, "textAlign", &number))
            return false;
        out->_alignment = static_cast<calyx::TextHAlignment>(truncateToInt32(number));
    }
    if (!hasProperty(cx, obj, "verticalAlign", &found))
        return false;
    out->_vertAlignment = calyx::TextVAlignment::TOP;
    if (found) {
        if (!readNumber(cx, obj, "verticalAlign", &number))
            return false;
        out->_vertAlignment = static_cast<calyx::TextVAlignment>(truncateToInt32(number));
    }

    if (!hasProperty(cx, obj, "fillStyle", &found))
        return false;
    if (found && !readColour(cx, obj, "fillStyle", &out->_fontFillColor))
        return false;

    bool hasWidth = false;
    bool hasHeight = false;
    if (!hasProperty(cx, obj, "boundingWidth", &hasWidth) || !hasProperty(cx, obj, "boundingHeight", &hasHeight))
        return false;
    if (hasWidth && hasHeight) {
        double width = 0;
        double height = 0;
        if (!readNumber(cx, obj, "boundingWidth", &width) || !readNumber(cx, obj, "boundingHeight", &height))
            return false;
        out->_dimensions = calyx::Size(static_cast<float>(width), static_cast<float>(height));
    }

    if (!hasProperty(cx, obj, "shadowEnabled", &found))
        return false;
    if (found) {
        if (!JS_GetProperty(cx, obj, "shadowEnabled", &property))
            return false;
        out->_shadow._shadowEnabled = JS::ToBoolean(property);
        if (out->_shadow._shadowEnabled) {
            out->_shadow._shadowOffset = calyx::Size(5.0f, 5.0f);
            out->_shadow._shadowBlur = 1.0f;
            out->_shadow._shadowOpacity = 1.0f;
            bool hasX = false;
            bool hasY = false;
            if (!hasProperty(cx, obj, "shadowOffsetX", &hasX) || !hasProperty(cx, obj, "shadowOffsetY", &hasY))
                return false;
            if (hasX && hasY) {
                double x = 0;
                double y = 0;
                if (!readNumber(cx, obj, "shadowOffsetX", &x) || !readNumber(cx, obj, "shadowOffsetY", &y))
                    return false;
                out->_shadow._shadowOffset = calyx::Size(static_cast<float>(x), static_cast<float>(y));
            }
            if (!hasProperty(cx, obj, "shadowBlur", &found))
                return false;
            if (found) {
                if (!readNumber(cx, obj, "shadowBlur", &number))
                    return false;
                out->_shadow._shadowBlur = static_cast<float>(number);
            }
            if (!hasProperty(cx, obj, "shadowOpacity", &found))
                return false;
            if (found) {
                if (!readNumber(cx, obj, "shadowOpacity", &number))
                    return false;
                out->_shadow._shadowOpacity = static_cast<float>(number);
            }
        }
    }

    if (!hasProperty(cx, obj, "strokeEnabled", &found))
        return false;
    if (found) {
        if (!JS_GetProperty(cx, obj, "strokeEnabled", &property))
            return false;
        out->_stroke._strokeEnabled = JS::ToBoolean(property);
        if (out->_stroke._strokeEnabled) {
            out->_stroke._strokeSize = 1.0f;
            out->_stroke._strokeColor = calyx::Color3B::Blue;
            if (!hasProperty(cx, obj, "strokeStyle", &found))
                return false;
            if (found && !readColour(cx, obj, "strokeStyle", &out->_stroke._strokeColor))
                return false;
            if (!hasProperty(cx, obj, "lineWidth", &found))
                return false;
            if (found) {
                if (!readNumber(cx, obj, "lineWidth", &number))
                    return false;
                out->_stroke._strokeSize = static_cast<float>(number);
            }
        }
    }
    return true;
}

// --- engine to script -------------------------------------------------------------

JS::Value ccpoint_to_jsval(JSContext* cx, const calyx::Vec2& v)
{
    return makeObject(cx, { { "x", number(v.x) }, { "y", number(v.y) } });
}

JS::Value vec2_to_jsval(JSContext* cx, const calyx::Vec2& v)
{
    return ccpoint_to_jsval(cx, v);
}

JS::Value size_to_jsval(JSContext* cx, const calyx::Size& v)
{
    return makeObject(cx, { { "width", number(v.width) }, { "height", number(v.height) } });
}

JS::Value rect_to_jsval(JSContext* cx, const calyx::Rect& v)
{
    return makeObject(cx, { { "x", number(v.origin.x) },
                            { "y", number(v.origin.y) },
                            { "width", number(v.size.width) },
                            { "height", number(v.size.height) } });
}

JS::Value vec3_to_jsval(JSContext* cx, const calyx::Vec3& v)
{
    return makeObject(cx, { { "x", number(v.x) }, { "y", number(v.y) }, { "z", number(v.z) } });
}

JS::Value acceleration_to_jsval(JSContext* cx, const calyx::Acceleration& v)
{
    GlobalRealm realm(cx);
    return makeObject(cx, { { "x", number(v.x) },
                            { "y", number(v.y) },
                            { "z", number(v.z) },
                            { "timestamp", number(v.timestamp) } });
}

JS::Value color3b_to_jsval(JSContext* cx, const calyx::Color3B& v)
{
    return makeObject(cx, { { "r", JS::Int32Value(v.r) }, { "g", JS::Int32Value(v.g) }, { "b", JS::Int32Value(v.b) } });
}

JS::Value color4b_to_jsval(JSContext* cx, const calyx::Color4B& v)
{
    return makeObject(cx, { { "r", JS::Int32Value(v.r) },
                            { "g", JS::Int32Value(v.g) },
                            { "b", JS::Int32Value(v.b) },
                            { "a", JS::Int32Value(v.a) } });
}

JS::Value color4f_to_jsval(JSContext* cx, const calyx::Color4F& v)
{
    auto component = [](float c) { return JS::Int32Value(truncateToInt32(c * 255.0)); };
    return makeObject(cx, { { "r", component(v.r) }, { "g", component(v.g) }, { "b", component(v.b) }, { "a", component(v.a) } });
}

JS::Value blendfunc_to_jsval(JSContext* cx, const calyx::BlendFunc& v)
{
    return makeObject(cx, { { "src", uint32_to_jsval(cx, v.src) }, { "dst", uint32_to_jsval(cx, v.dst) } });
}

JS::Value affinetransform_to_jsval(JSContext* cx, const calyx::AffineTransform& v)
{
    return makeObject(cx, { { "a", number(v.a) },
                            { "b", number(v.b) },
                            { "c", number(v.c) },
                            { "d", number(v.d) },
                            { "tx", number(v.tx) },
                            { "ty", number(v.ty) } });
}

JS::Value mat4_to_jsval(JSContext* cx, const calyx::Mat4& v)
{
    calyx::AffineTransform affine;
    calyx::mat4ToAffine(v, &affine);
    return affinetransform_to_jsval(cx, affine);
}

JS::Value FontDefinition_to_jsval(JSContext* cx, const calyx::FontDefinition& v)
{
    JS::RootedObject obj(cx, JS_NewPlainObject(cx));
    if (!obj)
        return JS::NullValue();
    bool ok = true;
    JS::RootedValue value(cx);
    auto define = [&](const char* name, const JS::Value& property) {
        value = property;
        ok = JS_DefineProperty(cx, obj, name, value, kShapeAttributes) && ok;
    };
    // Every definition is attempted; the colour objects are made one at a
    // time so that each is rooted by the property that holds it.
    define("fontName", std_string_to_jsval(cx, v._fontName));
    define("fontSize", JS::Int32Value(v._fontSize));
    define("textAlign", JS::Int32Value(static_cast<int32_t>(v._alignment)));
    define("verticalAlign", JS::Int32Value(static_cast<int32_t>(v._vertAlignment)));
    define("fillStyle", color3b_to_jsval(cx, v._fontFillColor));
    define("boundingWidth", number(v._dimensions.width));
    define("boundingHeight", number(v._dimensions.height));
    define("shadowEnabled", JS::BooleanValue(v._shadow._shadowEnabled));
    define("shadowOffsetX", number(v._shadow._shadowOffset.width));
    define("shadowOffsetY", number(v._shadow._shadowOffset.height));
    define("shadowBlur", number(v._shadow._shadowBlur));
    define("shadowOpacity", number(v._shadow._shadowOpacity));
    define("strokeEnabled", JS::BooleanValue(v._stroke._strokeEnabled));
    define("strokeStyle", color3b_to_jsval(cx, v._stroke._strokeColor));
    define("lineWidth", number(v._stroke._strokeSize));
    return ok ? JS::ObjectValue(*obj) : JS::NullValue();
}
