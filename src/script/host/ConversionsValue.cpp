/*
 * Converts script values to the engine's Value trees, string vectors and point arrays, and engine
 * values back to script values. Each script-to-engine call of nested values uses one TreeReader:
 * element sorts a value by kind and recurses through vector_ and map_. vector_ and map_ enter and
 * leave the reader's path of open objects, so loops and excessive depth stop the walk. Each public
 * entry point logs a broken walk and turns a stopped one into failure. The engine-to-script
 * direction recurses through elementToJsval and the container builders, dropping entries that
 * cannot be set.
 */
#include "script/host/Conversions.h"

#include "engine/base/Log.h"
#include "script/host/ConversionsDetail.h"
#include "script/host/ScriptLink.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

using namespace calyx::script::conversions;

namespace {

// One conversion of a script value tree. It remembers the objects on the path
// from the root to the current one, so that an object graph that loops back on
// itself, or nests too deep, stops the whole conversion instead of recursing
// without end. An array longer than the engine takes, anywhere in the tree,
// stops it too (its refusal is raised: see arrayLength).
class TreeReader {
public:
    explicit TreeReader(JSContext* cx)
        : _cx(cx)
        , _path(cx)
    {
    }

    // Whether a loop or too deep a nesting was met.
    bool broken() const { return _broken; }
    // Whether the conversion stopped: broken, or an array refused.
    bool stopped() const { return _broken || _refused; }

    // The element rule; *produced tells whether the value gave an entry.
    bool element(JS::HandleValue v, calyx::Value* out, bool* produced)
    {
        *produced = false;
        // Null, undefined and other kinds such as symbols give no entry but do not stop the
        // conversion; the return value says whether the caller should go on.
        if (v.isString()) {
            *out = calyx::Value(JSStringWrapper(v.toString(), _cx).text());
            *produced = true;
        } else if (v.isNumber()) {
            *out = calyx::Value(v.toNumber());
            *produced = true;
        } else if (v.isBoolean()) {
            *out = calyx::Value(v.toBoolean());
            *produced = true;
        } else if (v.isObject()) {
            JS::RootedObject obj(_cx, &v.toObject());
            bool isArray = false;
            // If the array test itself fails, its exception is cleared and the object is dropped
            // like an unsupported kind.
            if (!JS::IsArrayObject(_cx, obj, &isArray)) {
                JS_ClearPendingException(_cx);
                return !stopped();
            }
            // Non-array objects go through map_ with string keys, so integer-named properties such
            // as {"1": x} are left out.
            if (isArray) {
                calyx::ValueVector vector;
                if (vector_(v, &vector)) {
                    *out = calyx::Value(std::move(vector));
                    *produced = true;
                }
            } else {
                calyx::ValueMap map;
                if (map_(v, &map)) {
                    *out = calyx::Value(std::move(map));
                    *produced = true;
                }
            }
        }
        return !stopped();
    }

    bool vector_(JS::HandleValue v, calyx::ValueVector* out)
    {
        if (!v.isObject())
            return false;
        JS::RootedObject array(_cx, &v.toObject());
        bool isArray = false;
        if (!JS::IsArrayObject(_cx, array, &isArray) || !isArray)
            return false;
        if (!enter(array))
            return false;
        uint32_t length = 0;
        if (!arrayLength(_cx, array, &length, "jsval_to_ccvaluevector")) {
            // Only a refusal that left an exception pending stops the whole walk and keeps that
            // exception for the caller; a silent failure just drops this array.
            _refused = JS_IsExceptionPending(_cx);
            leave();
            return false;
        }
        JS::RootedValue item(_cx);
        for (uint32_t i = 0; i < length && !stopped(); ++i) {
            // An unreadable element is skipped and its exception cleared, so later elements shift
            // down one index.
            if (!JS_GetElement(_cx, array, i, &item)) {
                JS_ClearPendingException(_cx);
                continue;
            }
            calyx::Value value;
            bool produced = false;
            // The return value is not needed here: stopped() in the loop condition ends the loop
            // once a deeper level breaks or refuses.
            element(item, &value, &produced);
            if (produced)
                out->push_back(std::move(value));
        }
        leave();
        return !stopped();
    }

    // Own enumerable properties: string-named ones into a map (intKeys false)
    // or integer-named ones into an integer-keyed map (intKeys true).
    template <class Map> bool map_(JS::HandleValue v, Map* out, bool intKeys = false)
    {
        // Null and undefined add nothing and succeed; other primitives fail.
        if (v.isNullOrUndefined())
            return true;
        if (!v.isObject())
            return false;
        JS::RootedObject obj(_cx, &v.toObject());
        if (!enter(obj))
            return false;
        JS::Rooted<JS::IdVector> ids(_cx, JS::IdVector(_cx));
        if (!JS_Enumerate(_cx, obj, &ids)) {
            leave();
            return false;
        }
        JS::RootedValue item(_cx);
        JS::RootedId id(_cx);
        bool ok = true;
        for (size_t i = 0; i < ids.length() && !stopped(); ++i) {
            id = ids[i];
            // Keeps only ids of the requested kind, and symbols are always skipped. Index-like
            // names come as integer ids, so {a: 1, "2": true} gives {"a": 1} as a string-keyed map
            // and {2: true} as an integer-keyed one.
            if (id.isInt() != intKeys || !(id.isInt() || id.isString()))
                continue;
            // A getter that throws ends the whole map with failure, without clearing its exception
            // here, unlike a failed array element, which is skipped.
            if (!JS_GetPropertyById(_cx, obj, id, &item)) {
                ok = false;
                break;
            }
            calyx::Value value;
            bool produced = false;
            element(item, &value, &produced);
            if (!produced)
                continue;
            // Entries go straight into out, so a map that fails partway keeps what was added;
            // emplace keeps any value out already had under the same key.
            if constexpr (std::is_same_v<Map, calyx::ValueMapIntKey>)
                out->emplace(id.toInt(), std::move(value));
            else
                out->emplace(JSStringWrapper(id.toString(), _cx).text(), std::move(value));
        }
        leave();
        return ok && !stopped();
    }

private:
    bool enter(JS::HandleObject obj)
    {
        // The path holds only the current object's ancestors, so its length is the nesting depth.
        if (_path.length() >= static_cast<size_t>(kMaxValueTreeDepth)) {
            _broken = true;
            return false;
        }
        // A repeat on the path means a loop; an object reached twice through separate branches is
        // converted twice without being treated as one.
        for (JSObject* onPath : _path) {
            if (onPath == obj) {
                _broken = true;
                return false;
            }
        }
        // A failed append is treated as broken too, so the walk stops rather than going on
        // unchecked.
        if (!_path.append(obj)) {
            _broken = true;
            return false;
        }
        return true;
    }

    // Must pair with every successful enter on each return path, or later siblings would be
    // checked against a stale path.
    void leave() { _path.popBack(); }

    JSContext* _cx;
    // Rooted, so objects on the path stay alive while the walk calls into the engine.
    JS::RootedVector<JSObject*> _path;
    bool _broken = false;
    bool _refused = false;
};

void logBroken(const char* function)
{
    calyx::logMessage(
        "%s: the value loops back on itself or nests deeper than %d levels", function, kMaxValueTreeDepth);
}

} // namespace

bool jsval_to_ccvalue(JSContext* cx, JS::HandleValue v, calyx::Value* out)
{
    TreeReader reader(cx);
    calyx::Value value;
    bool produced = false;
    reader.element(v, &value, &produced);
    if (reader.broken())
        logBroken("jsval_to_ccvalue");
    if (reader.stopped())
        return false;
    // A value that gives no entry, such as null or undefined, returns true and leaves *out as it
    // was.
    if (produced)
        *out = std::move(value);
    return true;
}

bool jsval_to_ccvaluemap(JSContext* cx, JS::HandleValue v, calyx::ValueMap* out)
{
    TreeReader reader(cx);
    const bool ok = reader.map_(v, out);
    if (reader.broken())
        logBroken("jsval_to_ccvaluemap");
    return ok;
}

bool jsval_to_ccvaluemapintkey(JSContext* cx, JS::HandleValue v, calyx::ValueMapIntKey* out)
{
    TreeReader reader(cx);
    const bool ok = reader.map_(v, out, true);
    if (reader.broken())
        logBroken("jsval_to_ccvaluemapintkey");
    return ok;
}

bool jsval_to_ccvaluevector(JSContext* cx, JS::HandleValue v, calyx::ValueVector* out)
{
    TreeReader reader(cx);
    const bool ok = reader.vector_(v, out);
    if (reader.broken())
        logBroken("jsval_to_ccvaluevector");
    return ok;
}

bool jsvals_variadic_to_ccvaluevector(JSContext* cx, JS::Value* argv, int argc, calyx::ValueVector* out)
{
    // One reader serves all arguments; since the path is empty between them, passing the same
    // object twice is not a loop.
    TreeReader reader(cx);
    for (int i = 0; i < argc; ++i) {
        calyx::Value value;
        bool produced = false;
        reader.element(JS::HandleValue::fromMarkedLocation(&argv[i]), &value, &produced);
        if (reader.broken())
            logBroken("jsvals_variadic_to_ccvaluevector");
        // Stops at the first argument that breaks or is refused; entries from earlier arguments
        // stay in out.
        if (reader.stopped())
            return false;
        if (produced)
            out->push_back(std::move(value));
    }
    return true;
}

namespace {

// The plain array behind v, or false.
bool asArray(JSContext* cx, JS::HandleValue v, JS::MutableHandleObject out, uint32_t* length)
{
    if (!v.isObject())
        return false;
    out.set(&v.toObject());
    bool isArray = false;
    // Non-objects and non-arrays fail without reporting anything; only arrayLength may report.
    return JS::IsArrayObject(cx, out, &isArray) && isArray && arrayLength(cx, out, length, "jsval_to_std_vector");
}

} // namespace

bool jsval_to_std_vector_string(JSContext* cx, JS::HandleValue v, std::vector<std::string>* out)
{
    JS::RootedObject array(cx);
    uint32_t length = 0;
    if (!asArray(cx, v, &array, &length))
        return false;
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < length; ++i) {
        // Unreadable elements are skipped, but an element that is not a string fails the whole
        // call with a script error, after earlier strings were already appended to out.
        if (!JS_GetElement(cx, array, i, &item)) {
            JS_ClearPendingException(cx);
            continue;
        }
        if (!item.isString()) {
            JS_ReportErrorUTF8(cx, "not supported type in array");
            return false;
        }
        out->emplace_back(JSStringWrapper(item.toString(), cx).text());
    }
    return true;
}

bool jsval_to_ccpoint_array(JSContext* cx, JS::HandleValue v, calyx::Vec2** points, int* count)
{
    JS::RootedObject array(cx);
    uint32_t length = 0;
    if (!asArray(cx, v, &array, &length))
        return false;
    // Converted one by one before the array is sized, so that a sparse array
    // with a huge length fails at its first hole rather than at allocation.
    std::vector<calyx::Vec2> converted;
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, array, i, &item))
            return false;
        calyx::Vec2 point;
        if (!jsval_to_ccpoint(cx, item, &point))
            return false;
        converted.push_back(point);
    }
    // The count must fit the int out-parameter.
    if (converted.size() > 0x7FFFFFFF)
        return false;
    // The caller owns the returned array, made with new[]; an empty script array gives a
    // zero-length allocation and a count of 0.
    calyx::Vec2* result = new calyx::Vec2[converted.size()];
    std::copy(converted.begin(), converted.end(), result);
    *points = result;
    *count = static_cast<int>(converted.size());
    return true;
}

// --- engine to script -------------------------------------------------------------

namespace {

// As ccvalue_to_jsval, with undefined for none and byte inside containers.
JS::Value elementToJsval(JSContext* cx, const calyx::Value& v, bool topLevel)
{
    using Kind = calyx::Value::Kind;
    // Containers recurse through the public builders, which call back here with topLevel false.
    switch (v.getKind()) {
    case Kind::Int:
        return JS::Int32Value(v.toInt());
    case Kind::Float:
    case Kind::Double:
        return numberValue(v.toDouble());
    case Kind::Bool:
        return JS::BooleanValue(v.toBool());
    case Kind::String:
        return std_string_to_jsval(cx, v.toString());
    case Kind::Vector:
        return ccvaluevector_to_jsval(cx, v.vectorRef());
    case Kind::Map:
        return ccvaluemap_to_jsval(cx, v.mapRef());
    case Kind::IntKeyMap:
        return ccvaluemapintkey_to_jsval(cx, v.intKeyMapRef());
    case Kind::None:
    case Kind::Byte:
        break;
    }
    return topLevel ? JS::NullValue() : JS::UndefinedValue();
}

// Sets the property named by UTF-8 text (non-ASCII names too); false when it
// cannot be set.
bool setNamedProperty(JSContext* cx, JS::HandleObject obj, const std::string& name, JS::HandleValue value)
{
    // The name becomes a script string first and then an id, so its UTF-8 text is decoded like any
    // string value.
    JS::RootedValue nameValue(cx, std_string_to_jsval(cx, name));
    if (!nameValue.isString())
        return false;
    JS::RootedString nameString(cx, nameValue.toString());
    JS::RootedId id(cx);
    return JS_StringToId(cx, nameString, &id) && JS_SetPropertyById(cx, obj, id, value);
}

template <class Map> JS::Value mapToJsval(JSContext* cx, const Map& map)
{
    JS::RootedObject obj(cx, JS_NewPlainObject(cx));
    if (!obj)
        return JS::NullValue();
    JS::RootedValue value(cx);
    for (const auto& [key, item] : map) {
        std::string name;
        // Integer keys become decimal names, so -3 gives "-3".
        if constexpr (std::is_same_v<Map, calyx::ValueMapIntKey>)
            name = std::to_string(key);
        else
            name = key;
        // Empty names are skipped, so an entry under "" is lost.
        if (name.empty())
            continue;
        value = elementToJsval(cx, item, false);
        // A property that cannot be set is dropped and its exception cleared, so one bad entry
        // does not fail the map.
        if (!setNamedProperty(cx, obj, name, value))
            JS_ClearPendingException(cx);
    }
    return JS::ObjectValue(*obj);
}

} // namespace

JS::Value ccvalue_to_jsval(JSContext* cx, const calyx::Value& v)
{
    return elementToJsval(cx, v, true);
}

JS::Value ccvaluevector_to_jsval(JSContext* cx, const calyx::ValueVector& v)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array)
        return JS::NullValue();
    JS::RootedValue value(cx);
    // Indices stay below 0xFFFFFFFF to fit uint32_t; the first failed set ends the array, which is
    // returned with the elements set so far.
    for (size_t i = 0; i < v.size() && i < 0xFFFFFFFFu; ++i) {
        value = elementToJsval(cx, v[i], false);
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), value))
            break;
    }
    return JS::ObjectValue(*array);
}

JS::Value ccvaluemap_to_jsval(JSContext* cx, const calyx::ValueMap& v)
{
    return mapToJsval(cx, v);
}

JS::Value ccvaluemapintkey_to_jsval(JSContext* cx, const calyx::ValueMapIntKey& v)
{
    return mapToJsval(cx, v);
}

JS::Value std_vector_string_to_jsval(JSContext* cx, const std::vector<std::string>& v)
{
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    // Unlike ccvaluevector_to_jsval, this clears the exception when the array cannot be made or
    // filled, so the caller sees only null or a shorter array.
    if (!array) {
        JS_ClearPendingException(cx);
        return JS::NullValue();
    }
    JS::RootedValue value(cx);
    for (size_t i = 0; i < v.size() && i < 0xFFFFFFFFu; ++i) {
        value = std_string_to_jsval(cx, v[i]);
        if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), value)) {
            JS_ClearPendingException(cx);
            break;
        }
    }
    return JS::ObjectValue(*array);
}

bool jsval_to_string_vector(JSContext* cx, JS::HandleValue v, std::vector<std::string>* out)
{
    constexpr const char* kFunction = "jsval_to_string_vector";
    JS::RootedObject obj(cx);
    // Null skips conversion, reaches the array check with no object and fails as "must be an
    // array"; numbers, strings and booleans are boxed and fail the same check.
    if (!v.isNull() && !JS_ValueToObject(cx, v, &obj))
        return jsb_report_failure(cx, __FILE__, __LINE__, kFunction, "Error converting value to object");
    bool isArray = false;
    if (!obj || !JS::IsArrayObject(cx, obj, &isArray) || !isArray)
        return jsb_report_failure(cx, __FILE__, __LINE__, kFunction, "Object must be an array");
    uint32_t length = 0;
    if (!arrayLength(cx, obj, &length, kFunction))
        return false;
    // Strings gather locally and are appended only at the end; existing contents of out are kept.
    std::vector<std::string> strings;
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
        if (!JS_GetElement(cx, obj, i, &element)) {
            JS_ClearPendingException(cx);
            continue;
        }
        // Non-string elements, unreadable ones and strings that fail to convert are skipped
        // silently, unlike jsval_to_std_vector_string, which fails on a non-string.
        if (!element.isString())
            continue;
        std::string text;
        if (jsval_to_std_string(cx, element, &text))
            strings.push_back(std::move(text));
    }
    out->insert(out->end(), strings.begin(), strings.end());
    return true;
}
