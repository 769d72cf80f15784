/*
 * Converts points, sizes, rects, vectors, acceleration, colours, blend functions, transforms,
 * matrices and font definitions between script values and engine structs. Script-to-engine readers
 * mostly go through readNumbers, which fetches properties by cached key or C-string name and turns
 * each into a double with toNumber; the caller then narrows it to a float, a byte (lowByte) or a
 * uint32. Engine-to-script writers build plain objects: records of a fixed set of numbers go
 * through a function-local static RecordTemplate, rebuilt whenever ScriptingCore's context
 * generation changes, while transforms and font definitions are defined property by property.
 * Readers report failure with false and writers with the null value.
 */
#include "script/host/Conversions.h"

#include "engine/base/Log.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptRoots.h"
#include "script/host/ScriptingCore.h"

#include <js/shadow/Object.h>
#include <jsfriendapi.h>

#include <memory>

#include <cmath>
#include <initializer_list>

using namespace calyx::script::conversions;

namespace {

// Per-property definitions and RecordTemplate's templates use the same attributes, so a record
// made either way has the same property flags.
constexpr unsigned kShapeAttributes = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// A property by its name, or by one of the names kept as keys.
bool getProperty(JSContext* cx, JS::HandleObject obj, const char* name, JS::MutableHandleValue out)
{
    // Takes the C-string path used for the transform names a to ty, which have no Name key; the
    // engine atomizes the name on each call.
    return JS_GetProperty(cx, obj, name, out);
}

bool getProperty(JSContext* cx, JS::HandleObject obj, Name name, JS::MutableHandleValue out)
{
    // Rooted because the property get can run a getter, and script can trigger a collection; when
    // propertyKey fails, the get is never tried.
    JS::RootedId key(cx);
    return propertyKey(cx, name, &key) && JS_GetPropertyById(cx, obj, key, out);
}

bool defineProperty(JSContext* cx, JS::HandleObject obj, const char* name, JS::HandleValue value)
{
    return JS_DefineProperty(cx, obj, name, value, kShapeAttributes);
}

bool defineProperty(JSContext* cx, JS::HandleObject obj, Name name, JS::HandleValue value)
{
    JS::RootedId key(cx);
    return propertyKey(cx, name, &key) && JS_DefinePropertyById(cx, obj, key, value, kShapeAttributes);
}

// Reads the named properties of an object as numbers, in order. False when
// the value is not an object, a getter throws or ToNumber throws; a missing
// property reads as NaN.
template <class Key, size_t N>
bool readNumbers(JSContext* cx, JS::HandleValue v, const Key (&names)[N], double (&out)[N])
{
    // A non-object gives false with no exception raised, so callers see a failed conversion with
    // nothing pending.
    if (!v.isObject())
        return false;
    // Rooted across the loop because getters and valueOf calls in toNumber can run script.
    JS::RootedObject obj(cx, &v.toObject());
    JS::RootedValue property(cx);
    // Stops at the first failure, leaving `out` partly written; every caller copies `out` into its
    // struct only after success, so the target struct stays untouched on failure.
    for (size_t i = 0; i < N; ++i) {
        if (!getProperty(cx, obj, names[i], &property) || !toNumber(cx, property, &out[i]))
            return false;
    }
    return true;
}

// A new plain object with the properties defined in order; the null value when
// the object or one of its properties cannot be made.
JS::Value makeObject(JSContext* cx, std::initializer_list<std::pair<const char*, JS::Value>> properties)
{
    // Used by affinetransform_to_jsval; the values in the list are not rooted, and that caller
    // passes only numbers, which hold no GC pointers.
    JS::RootedObject obj(cx, JS_NewPlainObject(cx));
    if (!obj)
        return JS::NullValue();
    JS::RootedValue value(cx);
    for (const auto& [name, v] : properties) {
        value = v;
        if (!defineProperty(cx, obj, name, value))
            return JS::NullValue();
    }
    return JS::ObjectValue(*obj);
}

// Short name for numberValue, so the records built below stay readable; NaNs are canonicalized on
// the way.
JS::Value number(double v)
{
    return numberValue(v);
}

// Records of numbers made from a template object per context: a new record
// takes the template's shape (its properties, enumerable and permanent, in
// order) in one step and gets its values written straight into the slots
// that shape gives them, instead of defining each property. The template is
// checked when it is made (each property must read back from the slot of its
// place); where the check fails the records are made property by property.
template <size_t N> class RecordTemplate {
public:
    // Copies the names so a record's property order is fixed for the template's lifetime; slot i
    // then belongs to names[i].
    explicit RecordTemplate(const Name (&names)[N])
    {
        for (size_t i = 0; i < N; ++i)
            _names[i] = names[i];
    }

    JS::Value make(JSContext* cx, const JS::Value (&values)[N])
    {
        // prepare returns null when the template cannot be made or failed its slot check; records
        // then fall back to one definition per property.
        JS::RootedObject templateObject(cx, prepare(cx));
        if (!templateObject)
            return defineEach(cx, values);
        JS::RootedObject obj(cx, JS_NewPlainObject(cx));
        // Gives the new object the template's shape in one step, which places property i in slot i
        // as prepare verified.
        if (!obj || !JS_InitializePropertiesFromCompatibleNativeObject(cx, obj, templateObject))
            return JS::NullValue();
        // Numbers hold no GC pointers: the slots take them without barriers.
        for (size_t i = 0; i < N; ++i)
            JS::SetReservedSlot(obj, i, values[i]);
        return JS::ObjectValue(*obj);
    }

private:
    // Properties are defined in `_names` order. prepare relies on that order to predict which slot
    // each property occupies.
    JS::Value defineEach(JSContext* cx, const JS::Value (&values)[N])
    {
        JS::RootedObject obj(cx, JS_NewPlainObject(cx));
        if (!obj)
            return JS::NullValue();
        JS::RootedValue value(cx);
        for (size_t i = 0; i < N; ++i) {
            value = values[i];
            if (!defineProperty(cx, obj, _names[i], value))
                return JS::NullValue();
        }
        return JS::ObjectValue(*obj);
    }

    // The template of the current context, made and checked on first use;
    // null when records are made property by property.
    JSObject* prepare(JSContext* cx)
    {
        // A template is reused only while this generation matches the one it was made under; any
        // other value rebuilds it.
        const unsigned generation = ScriptingCore::contextGeneration();
        // The `_root` test makes the first call build a template even when the current generation
        // equals the initial `_generation` of 0.
        if (_generation == generation && _root)
            return _usable ? _root->toObjectOrNullUnbarriered() : nullptr;
        // `_usable` is cleared before building, so every early return below leaves the template
        // unusable for this generation.
        _generation = generation;
        _usable = false;
        // Distinct values 1 to N let the check find each property: with N = 4, slots 0 to 3 must
        // read 1, 2, 3 and 4.
        JS::Value probe[N];
        for (size_t i = 0; i < N; ++i)
            probe[i] = JS::Int32Value(static_cast<int32_t>(i + 1));
        JS::Value made = defineEach(cx, probe);
        // The result is rooted even when it is not an object. A failed build is then remembered
        // for this generation rather than retried: the next call finds `_root` set and `_usable`
        // false.
        _root = std::make_unique<calyx::ScriptValueRoot>(made);
        if (!made.isObject())
            return nullptr;
        JSObject* obj = &made.toObject();
        for (size_t i = 0; i < N; ++i) {
            // Reads slot i straight through the shadow object layout; if the engine stored the
            // property anywhere that does not hold that probe value, the template is rejected.
            const JS::Value& slot = reinterpret_cast<const JS::shadow::Object*>(obj)->slotRef(i);
            if (!slot.isInt32() || slot.toInt32() != static_cast<int32_t>(i + 1))
                return nullptr;
        }
        _usable = true;
        return obj;
    }

    // Property names in slot order, copied from the constructor argument.
    Name _names[N];
    // Keeps the template (or the failed result) alive across calls; replacing it releases the root
    // of the previous generation's template.
    std::unique_ptr<calyx::ScriptValueRoot> _root;
    unsigned _generation = 0;
    bool _usable = false;
};

// Truncates, then keeps the low eight bits: 255.9 gives 255, 300 gives 44, -1 gives 255
// (0xFFFFFFFF & 0xFF), NaN gives 0, and 1e10 saturates to 0x7FFFFFFF and gives 255.
uint8_t lowByte(double component)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(component)) & 0xFFu);
}

} // namespace

// --- script to engine -----------------------------------------------------------

bool jsval_to_ccpoint(JSContext* cx, JS::HandleValue v, calyx::Vec2* out)
{
    // Static so the key list is built once; readNumbers takes the count, here 2, from the array's
    // type.
    static const Name names[] = { Name::X, Name::Y };
    double values[2];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->x = static_cast<float>(values[0]);
    out->y = static_cast<float>(values[1]);
    return true;
}

// Same record and fields as a point.
bool jsval_to_vec2(JSContext* cx, JS::HandleValue v, calyx::Vec2* out)
{
    return jsval_to_ccpoint(cx, v, out);
}

bool jsval_to_size(JSContext* cx, JS::HandleValue v, calyx::Size* out)
{
    static const Name names[] = { Name::Width, Name::Height };
    double values[2];
    if (!readNumbers(cx, v, names, values))
        return false;
    out->width = static_cast<float>(values[0]);
    out->height = static_cast<float>(values[1]);
    return true;
}

bool jsval_to_rect(JSContext* cx, JS::HandleValue v, calyx::Rect* out)
{
    static const Name names[] = { Name::X, Name::Y, Name::Width, Name::Height };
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
    static const Name names[] = { Name::X, Name::Y, Name::Z };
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
    // The four values are assigned without a cast, unlike the float fields of the geometry
    // records.
    static const Name names[] = { Name::X, Name::Y, Name::Z, Name::Timestamp };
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
    static const Name names[] = { Name::R, Name::G, Name::B };
    double values[3];
    if (!readNumbers(cx, v, names, values))
        return false;
    *out = calyx::Color3B(lowByte(values[0]), lowByte(values[1]), lowByte(values[2]));
    return true;
}

bool jsval_to_color4b(JSContext* cx, JS::HandleValue v, calyx::Color4B* out)
{
    static const Name names[] = { Name::R, Name::G, Name::B, Name::A };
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
    static const Name names[] = { Name::R, Name::G, Name::B, Name::A };
    double values[4];
    if (!readNumbers(cx, v, names, values))
        return false;
    // Components are taken on a 0 to 255 scale and divided without clamping: 255 gives 1.0, 128
    // about 0.502, 510 gives 2.0.
    out->r = static_cast<float>(values[0]) / 255.0f;
    out->g = static_cast<float>(values[1]) / 255.0f;
    out->b = static_cast<float>(values[2]) / 255.0f;
    out->a = static_cast<float>(values[3]) / 255.0f;
    return true;
}

bool jsval_to_blendfunc(JSContext* cx, JS::HandleValue v, calyx::BlendFunc* out)
{
    static const Name names[] = { Name::Src, Name::Dst };
    double values[2];
    if (!readNumbers(cx, v, names, values))
        return false;
    // Factors are truncated to unsigned integers, for example 770.9 gives 770 and NaN gives 0.
    out->src = truncateToUint32(values[0]);
    out->dst = truncateToUint32(values[1]);
    return true;
}

bool jsval_to_affinetransform(JSContext* cx, JS::HandleValue v, calyx::AffineTransform* out)
{
    // Null and undefined are turned away here without raising anything, before the boxing step.
    if (v.isNullOrUndefined())
        return false;
    // Primitives are boxed; their wrapper objects have none of the six.
    JS::RootedObject obj(cx);
    if (!JS_ValueToObject(cx, v, &obj) || !obj)
        return false;
    // readNumbers takes a value, so the boxed object is wrapped back into one.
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
    // Only an actual Array passes; plain objects with numeric keys and a length are refused.
    if (!JS::IsArrayObject(cx, array, &isArray) || !isArray)
        return false;
    uint32_t length = 0;
    if (!JS::GetArrayLength(cx, array, &length))
        return false;
    // With fewer than 16 elements, the entries from the length up keep the values `out` already
    // had; for example length 9 leaves m[9] to m[15] unchanged. Elements past 16 are ignored.
    if (length != 16) {
        // Logged rather than raised: the conversion still succeeds, and a
        // native that succeeds must not leave an exception behind.
        calyx::logMessage("array length error: %d, was expecting 16", static_cast<int>(length));
    }
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length && i < 16; ++i) {
        // A failed element read is skipped after clearing its exception, so that entry keeps its
        // previous value.
        if (!JS_GetElement(cx, array, i, &element)) {
            JS_ClearPendingException(cx);
            continue;
        }
        // Only actual numbers are accepted, with no ToNumber, so "1" is refused; earlier entries
        // of `out` are already written by then.
        if (!element.isNumber()) {
            JS_ReportErrorUTF8(cx, "not supported type in matrix");
            return false;
        }
        out->m[i] = static_cast<float>(element.toNumber());
    }
    return true;
}

// Never fails. A component that cannot be read or converted stays 0 and its exception is cleared,
// and a null `obj` gives black. {r: 255} gives (255, 0, 0): g and b read undefined, then NaN, then
// 0.
calyx::Color3B jsobject_to_color3b(JSContext* cx, JS::HandleObject obj)
{
    uint8_t components[3] = { 0, 0, 0 };
    static const Name names[] = { Name::R, Name::G, Name::B };
    JS::RootedValue property(cx);
    for (int i = 0; i < 3; ++i) {
        double number = 0;
        if (obj && getProperty(cx, obj, names[i], &property) && toNumber(cx, property, &number))
            components[i] = lowByte(number);
        else if (JS_IsExceptionPending(cx))
            JS_ClearPendingException(cx);
    }
    return calyx::Color3B(components[0], components[1], components[2]);
}

namespace {

// JS_HasProperty also looks along the prototype chain, so inherited properties count as present.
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
    // Null and undefined leave `obj` null, and that reaches the failure report below together with
    // any other value that could not be boxed.
    if (!v.isNullOrUndefined() && !JS_ValueToObject(cx, v, &obj))
        return false;
    if (!obj)
        return jsb_report_failure(hostContext(nullptr) ? hostContext(nullptr) : cx, __FILE__, __LINE__,
            "jsval_to_FontDefinition", "Not a valid JS object");

    // Defaults for the fields the rest reads conditionally; fields set only when their properties
    // exist, such as _dimensions, keep the caller's values otherwise.
    out->_shadow._shadowEnabled = false;
    out->_stroke._strokeEnabled = false;
    out->_fontFillColor = calyx::Color3B::White;

    JS::RootedValue property(cx);
    if (!JS_GetProperty(cx, obj, "fontName", &property))
        return false;
    std::string fontName;
    // Non-string names are ignored, and an empty or missing name becomes "Arial".
    if (property.isString())
        fontName = JSStringWrapper(property.toString(), cx).text();
    out->_fontName = fontName.empty() ? "Arial" : fontName;

    // Each option is tested with hasProperty before it is read, so only an absent property keeps
    // its default: {fontSize: undefined} is present, reads as NaN and gives a size of 0, not 32.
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
        // Any int32 is cast to the alignment type as it stands, with no range check.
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
    // Both bounds are needed; with only one of them, _dimensions is left as it was.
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
        // Uses JS ToBoolean, so any truthy value enables the shadow, including the string "false".
        out->_shadow._shadowEnabled = JS::ToBoolean(property);
        if (out->_shadow._shadowEnabled) {
            // These defaults apply only to an enabled shadow; a disabled one keeps the caller's
            // offset, blur and opacity.
            out->_shadow._shadowOffset = calyx::Size(5.0f, 5.0f);
            out->_shadow._shadowBlur = 1.0f;
            out->_shadow._shadowOpacity = 1.0f;
            bool hasX = false;
            bool hasY = false;
            if (!hasProperty(cx, obj, "shadowOffsetX", &hasX) || !hasProperty(cx, obj, "shadowOffsetY", &hasY))
                return false;
            // Both offsets are needed, as for the bounds; one alone keeps the 5 by 5 default.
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
            // An enabled stroke starts blue and 1 wide; strokeStyle and lineWidth override these
            // only when present.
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
    // One template per function, shared by all its calls and rebuilt per context generation.
    static RecordTemplate<2> record({ Name::X, Name::Y });
    return record.make(cx, { number(v.x), number(v.y) });
}

JS::Value vec2_to_jsval(JSContext* cx, const calyx::Vec2& v)
{
    return ccpoint_to_jsval(cx, v);
}

JS::Value size_to_jsval(JSContext* cx, const calyx::Size& v)
{
    static RecordTemplate<2> record({ Name::Width, Name::Height });
    return record.make(cx, { number(v.width), number(v.height) });
}

JS::Value rect_to_jsval(JSContext* cx, const calyx::Rect& v)
{
    static RecordTemplate<4> record({ Name::X, Name::Y, Name::Width, Name::Height });
    return record.make(cx, { number(v.origin.x), number(v.origin.y), number(v.size.width), number(v.size.height) });
}

JS::Value vec3_to_jsval(JSContext* cx, const calyx::Vec3& v)
{
    static RecordTemplate<3> record({ Name::X, Name::Y, Name::Z });
    return record.make(cx, { number(v.x), number(v.y), number(v.z) });
}

JS::Value acceleration_to_jsval(JSContext* cx, const calyx::Acceleration& v)
{
    // Enters the host global's realm before the record, and on first use its template, are made.
    GlobalRealm realm(cx);
    static RecordTemplate<4> record({ Name::X, Name::Y, Name::Z, Name::Timestamp });
    return record.make(cx, { number(v.x), number(v.y), number(v.z), number(v.timestamp) });
}

JS::Value color3b_to_jsval(JSContext* cx, const calyx::Color3B& v)
{
    static RecordTemplate<3> record({ Name::R, Name::G, Name::B });
    // Bytes fit int32 exactly, so the colour components are stored as int32 values.
    return record.make(cx, { JS::Int32Value(v.r), JS::Int32Value(v.g), JS::Int32Value(v.b) });
}

JS::Value color4b_to_jsval(JSContext* cx, const calyx::Color4B& v)
{
    static RecordTemplate<4> record({ Name::R, Name::G, Name::B, Name::A });
    return record.make(cx, { JS::Int32Value(v.r), JS::Int32Value(v.g), JS::Int32Value(v.b), JS::Int32Value(v.a) });
}

JS::Value color4f_to_jsval(JSContext* cx, const calyx::Color4F& v)
{
    // Scaled in double and truncated without clamping: 1.0 gives 255, 0.5 gives 127 (127.5
    // truncated), 1.5 gives 382.
    auto component = [](float c) { return JS::Int32Value(truncateToInt32(c * 255.0)); };
    static RecordTemplate<4> record({ Name::R, Name::G, Name::B, Name::A });
    return record.make(cx, { component(v.r), component(v.g), component(v.b), component(v.a) });
}

JS::Value blendfunc_to_jsval(JSContext* cx, const calyx::BlendFunc& v)
{
    static RecordTemplate<2> record({ Name::Src, Name::Dst });
    // The blend factors are converted through uint32_to_jsval.
    return record.make(cx, { uint32_to_jsval(cx, v.src), uint32_to_jsval(cx, v.dst) });
}

JS::Value affinetransform_to_jsval(JSContext* cx, const calyx::AffineTransform& v)
{
    // Made property by property through makeObject, since a to ty have no Name key and so no
    // template.
    return makeObject(cx,
        { { "a", number(v.a) }, { "b", number(v.b) }, { "c", number(v.c) }, { "d", number(v.d) },
            { "tx", number(v.tx) }, { "ty", number(v.ty) } });
}

JS::Value mat4_to_jsval(JSContext* cx, const calyx::Mat4& v)
{
    calyx::AffineTransform affine;
    // The script gets the six-field transform record rather than 16 numbers, though jsval_to_mat4
    // reads a 16-element array.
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
        // define runs on the left of &&, so each later definition is still attempted after one
        // fails.
        ok = JS_DefineProperty(cx, obj, name, value, kShapeAttributes) && ok;
    };
    // Every definition is attempted; the colour objects are made one at a
    // time so that each is rooted by the property that holds it.
    define("fontName", std_string_to_jsval(cx, v._fontName));
    define("fontSize", JS::Int32Value(v._fontSize));
    define("textAlign", JS::Int32Value(static_cast<int32_t>(v._alignment)));
    define("verticalAlign", JS::Int32Value(static_cast<int32_t>(v._vertAlignment)));
    // The colour record is defined on `obj` straight after it is made, which roots it before the
    // next allocation.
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
    // A single failed definition makes the whole result the null value.
    return ok ? JS::ObjectValue(*obj) : JS::NullValue();
}
